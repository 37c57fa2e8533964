// Video fields of 100 KB to 1 MB from the gateway simulator (in this
// process, over loopback): through the client and its wrappers, against the
// same frames read raw (length and body into one reused buffer, no parsing).

#include "protocol/GbEthernetClient.h"

#include "sim/ovxgw/GatewaySimulator.h"

#include "ProtocolApiMessages.pb.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace Msg = GbEthernetProtocol::Message;

// Clip numbers are the bit rates: 40 Mbit/s at 50 fields/s is 100 000 bytes a field.
constexpr int kBitrates[] = {40, 100, 200, 400};

// Serves one clip per bit rate, in this process. The port is taken from Listen before Start runs,
// so it is known as soon as the constructor is done.
struct Gateway {
  Gateway() {
    ovxgw::Scenario scenario;
    for (int rate : kBitrates) {
      auto* clip = scenario.add_clip();
      // The rate doubles as the clip number, which lets NameClip select a clip by the benchmark's
      // argument alone.
      clip->mutable_clipidentifier()->set_clipnumber(rate);
      clip->mutable_clipidentifier()->set_camera('A');
      clip->set_bitratembps(static_cast<uint32_t>(rate));
      // Far above the fields 0 to 999 that the benchmarks ask for.
      clip->mutable_limits()->set_out(100000);
      clip->mutable_videometadata()->set_interlaced(true);
    }
    simulator = std::make_unique<ovxgw::GatewaySimulator>(scenario, "");
    port = simulator->Listen(0);
    simulator->Start();
  }
  std::unique_ptr<ovxgw::GatewaySimulator> simulator;
  uint16_t port = 0;
};

Gateway& SharedGateway() {
  // Built on first use and then shared by all the runs, so its set-up happens once and outside the
  // timed loops.
  static Gateway gateway;
  return gateway;
}

// Both benchmarks name their clip through this function, so they ask for the same data. Number and
// camera have to match what Gateway put into the scenario.
void NameClip(Msg::CommonRequest& common, int rate) {
  common.SetClipNumber(rate);
  common.SetCamera('A');
  common.SetEssenceType(0);
  common.SetWait(false);
  common.SetServerLogin("ovx");
  common.SetServerPassword("ovx");
}

void BM_ClientVideoFields(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  // Connecting happens before the loop and is not timed. The field and vanc objects are reused
  // from one iteration to the next.
  GbEthernetProtocol::Interfaces::Client client("Ovx Video Reader", "127.0.0.1", SharedGateway().port);
  Msg::CommonRequest common;
  NameClip(common, rate);
  Msg::VideoRequest video;
  video.SetFrameType(2);
  Msg::VideoField field;
  Msg::VancField vanc;
  uint32_t n = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    // Cycles through fields 0 to 999, so the 1001st iteration asks for field 0 again. The raw
    // benchmark walks its prepared frames in the same order.
    client.GetVideoField(common, video, n++ % 1000, field, vanc);
    bytes += field.GetFieldsBufferSize();
    // Reads the last byte, which relies on the field not being empty.
    benchmark::DoNotOptimize(field.GetFieldsBuffer()[field.GetFieldsBufferSize() - 1]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // Counts the field buffers alone, while the raw benchmark counts whole message bodies, so its
  // byte rate includes the message overhead as well.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // Average size of a field; the maximum with 1 avoids a division by zero when no iteration ran.
  state.counters["field_bytes"] = static_cast<double>(bytes / std::max<size_t>(1, state.iterations()));
}

// False on end of stream and on any error, with no retry. A size of 0 succeeds without touching
// the socket.
bool ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void BM_RawVideoFrames(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(SharedGateway().port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("cannot connect to the simulator");
    return;
  }
  Msg::CommonRequest common;
  NameClip(common, rate);
  // The thousand requests are serialised ahead, which keeps that cost out of the timed loop.
  std::vector<std::string> frames;
  for (uint32_t f = 0; f < 1000; ++f) {
    ProtocolApi::Request request;
    request.set_operation(ProtocolApi::OPERATION_DataRequest_GetVideoField);
    auto* sub = request.mutable_datarequest_getvideofield();
    *sub->mutable_commonrequest() = common.GetProtocolMessage();
    sub->mutable_videorequest()->set_frametype(Protocol::FrameType_AnyType);
    sub->mutable_videorequest()->set_videofieldindex(0);
    sub->set_requestedfield(f);
    std::string body = request.SerializePartialAsString();
    std::string frame(4, '\0');
    // Writes the length lowest byte first, as the frame format wants: byte i takes bits 8*i to
    // 8*i+7, and the cast drops the rest.
    for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>(body.size() >> (8 * i));
    frames.push_back(frame + body);
  }
  std::vector<char> buffer;
  uint32_t n = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string& frame = frames[n++ % 1000];
    // A short send counts as a failure, since continuing would leave the stream inside a request
    // frame.
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
      state.SkipWithError("send failed");
      break;
    }
    unsigned char length[4];
    if (!ReadAll(fd, reinterpret_cast<char*>(length), 4)) {
      state.SkipWithError("receive failed");
      break;
    }
    // The top byte is widened before its shift, as 0x80 or more would not fit an int when shifted
    // by 24; the other three always fit.
    size_t size = length[0] | length[1] << 8 | length[2] << 16 | static_cast<size_t>(length[3]) << 24;
    // The vector keeps its capacity, so it allocates only when a body is larger than any before
    // it.
    buffer.resize(size);
    if (!ReadAll(fd, buffer.data(), size)) {
      state.SkipWithError("receive failed");
      break;
    }
    bytes += size;
    benchmark::DoNotOptimize(buffer.data());
  }
  ::close(fd);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

// Each argument must be one of kBitrates, because it is used as the clip number. Wall-clock time
// is used because the thread's CPU time would leave out the waits for the simulator's answers.
BENCHMARK(BM_ClientVideoFields)->Arg(40)->Arg(100)->Arg(200)->Arg(400)->UseRealTime();
BENCHMARK(BM_RawVideoFrames)->Arg(40)->Arg(100)->Arg(200)->Arg(400)->UseRealTime();
