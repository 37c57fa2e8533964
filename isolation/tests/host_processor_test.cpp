// amthost's processor against the generated one: for the same wire bytes,
// through the same socket transport, the same answers, the same samples
// handed to the session and the same error ending the connection. Two read
// buffer sizes: a sample inside the buffer, and one read past it.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <typeinfo>
#include <utility>
#include <vector>

#include "AMTIsolationService.h"
#include "isolation/AmtHostProcessor.h"
#include "isolation/AmtHostTransport.h"
#include "isolation/AmtServiceHandler.h"
#include "isolation/tests/WireBytes.h"
#include "writers/avid/isolation/IAMT.h"

namespace {

using namespace amtwire;

// Records the samples; track 66 is refused.
struct SampleRecorder : IAMT {
  std::vector<std::pair<int32_t, std::string>> samples;
  const char* GetAmtVersion() override { return "v1"; }
  void SetVrkFilePath(const char*) override {}
  void CreateAmtInterplayClip(const char*, const char*, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*, const char*, const char*) override {}
  void CreateAmtTrack(std::int32_t, std::int32_t) override {}
  void CloseAmtTrack(std::int32_t) override {}
  void WriteAmtTrackSample(std::int32_t track, const std::uint8_t* data, std::uint32_t count) override {
    if ((count == 0) != (data == nullptr)) throw std::logic_error("a null buffer goes with an empty sample only");
    samples.emplace_back(track, std::string(reinterpret_cast<const char*>(data), count));
    if (track == 66) throw std::runtime_error("track 66 refused");
  }
  void GetAmtFileSpecification(std::int32_t, std::int32_t, const char** out) override { *out = "f"; }
  void GetMobIDs(const char** m, const char** s) override { *m = *s = "m"; }
  void CreateMobIDs(const char** m, const char** s) override { *m = *s = "m"; }
  void GetUpdatedAaf(std::uint32_t* n, const std::uint8_t** b, bool) override {
    *n = 0;
    *b = nullptr;
  }
  void CloseAmtFile() override {}
};

struct Outcome {
  std::string answers;
  std::vector<std::pair<int32_t, std::string>> samples;
  std::string end;  // what ended the serving: the error, or "" for the end of the input
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << o.answers.size() << " answer bytes, end \"" << o.end << "\", samples:";
  for (const auto& [track, bytes] : o.samples) os << " " << track << "/" << bytes.size();
  return os;
}

// BYTES sent by a peer over a socket pair and served by the processor that
// MAKE returns until the input ends or a call fails the connection.
template <class Make>
Outcome Serve(const std::string& bytes, std::size_t bufferSize, Make make) {
  using namespace apache::thrift;
  Outcome o;
  auto recorder = std::make_shared<SampleRecorder>();
  auto handler = std::make_shared<AMTIsolationServiceHandler>(recorder, [] {});
  std::shared_ptr<TProcessor> processor = make(handler);
  int fds[2];
  EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  std::thread peer([&] {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = send(fds[1], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
  });
  auto transport = std::make_shared<AmtHostTransport>(std::make_shared<transport::TSocket>(fds[0]), bufferSize);
  auto in = std::make_shared<protocol::TBinaryProtocol>(transport, kAmtWireStringLimit, kAmtWireContainerLimit,
                                                        false, true);
  auto answers = std::make_shared<transport::TMemoryBuffer>();
  auto out = std::make_shared<protocol::TBinaryProtocol>(answers);
  try {
    while (transport->peek())
      if (!processor->process(in, out, nullptr)) {
        o.end = "refused message type";
        break;
      }
  } catch (const TException& e) {
    o.end = std::string(typeid(e).name()) + ": " + e.what();
  }
  peer.join();
  transport->close();
  close(fds[1]);
  o.answers = answers->getBufferAsString();
  o.samples = recorder->samples;
  return o;
}

std::string Pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + static_cast<std::size_t>(seed) * 7 + (i >> 8));
  return s;
}

std::string Sample(const std::string& fields) { return Call("WriteAmtTrackSample", fields); }

TEST(AmtHostProcessor, AnswersAndSamplesAsTheGeneratedProcessor) {
  const std::string picture = Pattern(5000, 1), sound = Pattern(120, 2);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a frame: picture, sound, then other calls",
       Sample(I32Field(1, 0) + StringField(2, picture)) + Sample(I32Field(1, 1) + StringField(2, sound)) +
           Call("GetAmtVersion") + Call("Foo", I32Field(1, 2))},
      {"fields in the other order", Sample(StringField(2, sound) + I32Field(1, 5))},
      {"unknown and mistyped fields skipped",
       Sample(I32Field(9, 1) + StringField(1, "not a number") + I32Field(2, 7) + StringField(3, picture))},
      {"a repeated field: the last counts", Sample(StringField(2, picture) + StringField(2, "abc") + I32Field(1, 2))},
      {"empty data and no data", Sample(I32Field(1, 3) + StringField(2, "")) + Sample("")},
      {"the room kept across samples of other sizes",
       Sample(StringField(2, sound)) + Sample(StringField(2, picture)) + Sample(StringField(2, Pattern(300, 3))) +
           Sample(StringField(2, Pattern(4000, 4)))},
      {"refused by the session, the next call served",
       Sample(I32Field(1, 66) + StringField(2, sound)) + Sample(I32Field(1, 1) + StringField(2, sound))},
      {"a negative size", Sample(I32Field(1, 1)) + Header(1, "WriteAmtTrackSample") + std::string{11, 0, 2} +
                              I32(0xFFFFFFF0u) + kStop},
      {"a size over the limit", Header(1, "WriteAmtTrackSample") + std::string{11, 0, 2} +
                                    I32(static_cast<uint32_t>(kAmtWireStringLimit) + 1) + kStop},
      {"cut short inside a sample", Sample(StringField(2, picture)).substr(0, 3000)},
      {"a reply instead of a call", Header(2, "WriteAmtTrackSample") + kStop + Call("GetAmtVersion")},
  };
  for (const std::size_t buffer : {std::size_t(256), std::size_t(64 * 1024)}) {
    for (const auto& c : cases) {
      const Outcome generated = Serve(c.bytes, buffer, [](auto h) {
        return std::make_shared<AMTIsolationServiceProcessor>(h);
      });
      const Outcome ours = Serve(c.bytes, buffer, [](auto h) { return std::make_shared<AmtHostProcessor>(h); });
      EXPECT_EQ(generated, ours) << c.what << ", read buffer " << buffer;
    }
  }
}

// The comparison above would pass if neither processor did anything: the
// outcome of a frame, spelt out.
TEST(AmtHostProcessor, AFrameOfSamplesIsWrittenAndAnswered) {
  const std::string picture = Pattern(70 * 1024, 5);
  const Outcome o = Serve(Sample(I32Field(1, 0) + StringField(2, picture)) +
                              Sample(I32Field(1, 66) + StringField(2, "pcm")),
                          256, [](auto h) { return std::make_shared<AmtHostProcessor>(h); });
  const std::vector<std::pair<int32_t, std::string>> samples{{0, picture}, {66, "pcm"}};
  EXPECT_EQ(samples, o.samples);
  EXPECT_EQ(Header(2, "WriteAmtTrackSample") + kStop + Exception("WriteAmtTrackSample", "track 66 refused", 0),
            o.answers);
  EXPECT_EQ("", o.end);
}

}  // namespace
