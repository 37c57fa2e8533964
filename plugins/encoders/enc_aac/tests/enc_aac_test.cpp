/*
 * Tests the AAC encoder from its tags down to its sinks. Some tests drive the class directly, and
 * one goes through the transcoder module, which loads the plug-in, and probes the resulting files.
 * A recorder registered as a memory receiver logs each call it gets, so the tests can check the
 * order of start, write and end calls and make the receiver refuse some of them. The frames hold
 * 1920 samples per channel at 48 kHz, so 25 of them make one second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/encoder/tests/EncoderOutputProbes.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_aac/AACEncoder.h"
#include "plugins/encoders/enc_aac/SampleSinks.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/capi/byte_writer_callbacks.h"

namespace ts = qvn::testsupport;
using encodertest::Bytes;
using encodertest::Cfg;
using encodertest::DecodedSeconds;
using encodertest::ProbeStream;
using VrkEncoder::CAACEncoder;

namespace {

// Channels of tones at 220 Hz and up.
struct Tones {
  std::vector<std::vector<float>> data;
  // Points into the buffers of data, so a copied Tones would still refer to the original's
  // samples.
  std::vector<float*> pointers;
  Tones(int channels, int samples) : data(static_cast<std::size_t>(channels)) {
    // Each channel has its own pitch, 220 Hz times its number counted from 1, so the sixth carries
    // 1320 Hz.
    for (int c = 0; c < channels; ++c) {
      auto& d = data[static_cast<std::size_t>(c)];
      d.resize(static_cast<std::size_t>(samples));
      for (int s = 0; s < samples; ++s)
        d[static_cast<std::size_t>(s)] = 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * (c + 1) * static_cast<float>(s) / 48000.0f);
      pointers.push_back(d.data());
    }
  }
};

// The container holds one sample per channel. That suits PushFrame, while a sink given two
// channels this way must refuse them.
std::shared_ptr<zok::ISampleContainer> Frame(Tones& t, int samples) {
  auto c = zok::CreateSampleContainer();
  const auto list = zok::CreateAudioSampleListCopyPointer(t.pointers.data(), samples, static_cast<std::int32_t>(t.pointers.size()), 48000, 0.0);
  c->AddSampleList(zok::ISampleContainer::AudioSamples(list.begin(), list.end()));
  return c;
}

// What a registered receiver was given.
struct Recorder {
  struct Call {
    std::uintptr_t operation, kind, size;
    std::int64_t duration;
  };
  std::vector<Call> calls;
  // Returned by the callback for start and write calls; any nonzero value is a refusal.
  int refuseOpen = 0, refuseWrites = 0;
  std::uint32_t number = 0;

  static int Callback(std::uintptr_t context, std::uintptr_t kind, std::uintptr_t, std::uintptr_t operation,
                      std::uintptr_t, std::uintptr_t size, std::uintptr_t duration, std::uintptr_t) {
    auto* r = reinterpret_cast<Recorder*>(context);
    // Logged before the answer is chosen, so refused calls count too. The duration travels
    // unsigned and is cast back to its signed form.
    r->calls.push_back({operation, kind, size, static_cast<std::int64_t>(duration)});
    if (operation == 0) return r->refuseOpen;
    return operation == 1 ? r->refuseWrites : 0;
  }
  // The object's own address is the registered context, so a Recorder must stay where it was built
  // for as long as it is registered.
  Recorder() { number = zok::RegisterByteWriterCallback(&Recorder::Callback, reinterpret_cast<std::uintptr_t>(this)); }
  ~Recorder() { zok::UnregisterByteWriterCallback(number); }
  // With 0 the address carries the recorder's own number; another number gives a well-formed
  // address that does not match the registration.
  std::string Address(std::uint32_t n = 0) const {
    // The longest text is 51 characters: 22 of prefix, 10 for the number, a comma and 18 for a
    // 64-bit context.
    char text[96];
    std::snprintf(text, sizeof text, "ByteWriterCallback1://0x%X,0x%llX", n ? n : number,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)));
    return text;
  }
  std::size_t Count(std::uintptr_t op) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c.operation == op;
    return n;
  }
};

class EncAacTest : public ::testing::Test {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override {
    // The plug-in folder is a process-wide setting, so it is put back for the tests that follow.
    // The output files are kept when a test failed, for inspection.
    qvn::platform::plugin::SetPluginFolder({});
    if (HasFailure()) dir.Keep();
  }
  ts::TempDir dir{"qvn-encaac-"};
};

}  // namespace

// Each row gives the tags, the input channels and the settings expected. Rows at the edges show
// the rules: 31 and 400 lie outside the kbit/s range and stay as written, -5 becomes 0, and 20
// bits is ignored.
TEST(AacConfig, RatesBitsAndChannels) {
  struct Case {
    const char* tags;
    int inputChannels;
    std::uint32_t rate, bits;
    int outputChannels;
  } cases[] = {
      {"", 6, 128000, 24, 2},
      {"<ARate>192</ARate>", 2, 192000, 24, 2},
      {"<ARate>400</ARate>", 2, 400, 24, 2},
      {"<ARate>31</ARate>", 2, 31, 24, 2},
      {"<ARate>-5</ARate>", 2, 0, 24, 2},
      {"<AudioBits>20</AudioBits>", 2, 128000, 24, 2},
      {"<AudioBits>16</AudioBits>", 2, 128000, 16, 2},
      {"<Stereo>0</Stereo>", 2, 128000, 24, 1},
      {"<Stereo>5</Stereo><MaxAudiosOut>8</MaxAudiosOut>", 2, 128000, 24, 8},
      {"<Stereo>1</Stereo>", 1, 128000, 24, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tags);
    // A new encoder for each row, because tag values outlive a Config call and would leak into the
    // next row.
    CAACEncoder e;
    ASSERT_EQ(e.Config("x.aac", Cfg(std::string("<Other/>") + k.tags).c_str()), 0);
    EXPECT_EQ(e.Tags().bitRate, k.rate);
    EXPECT_EQ(e.Tags().bitsPerSample, k.bits);
    // Computed here from the tags, since the encoder settles its own count at the first pushed
    // frame.
    EXPECT_EQ(VrkEncoder::AACOutputChannels(e.Tags(), k.inputChannels), k.outputChannels);
  }
  CAACEncoder e;
  EXPECT_EQ(e.Config("ab", Cfg("").c_str()), 102);
  EXPECT_EQ(e.Config(nullptr, Cfg("").c_str()), 102);
  EXPECT_EQ(e.Config("abc", nullptr), 102);
  EXPECT_EQ(e.Config("abc", "<Wrong/>"), 101);
  // Config opens its target before it walks the tags, so files can be left in the working
  // directory even though no audio was pushed.
  std::remove("x.aac");
  std::remove("abc");
}

// Six input channels must come out as stereo by default, and two as mono when Stereo is 0.
TEST_F(EncAacTest, FileThroughThePlugin) {
  struct Case {
    const char* name;
    const char* tags;
    int channels;
    const char* stream;  // codec, sample rate, channels
  } cases[] = {{"six.aac", "<Other/>", 6, "aac,48000,2"}, {"mono.aac", "<Stereo>0</Stereo>", 2, "aac,48000,1"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.FileString(k.name);
    CMMETranscoderModule m;
    ASSERT_EQ(m.LoadEncoder("enc_aac.dll", "", nullptr, 0), 0);
    ASSERT_EQ(m.Config(path.c_str(), Cfg(k.tags).c_str()), 0);
    ASSERT_EQ(m.Initialize(3, 0, 50, 2, k.channels), 0);
    Tones t(k.channels, 1920);
    // 25 frames of 1920 samples are 48000 samples, exactly one second.
    for (int i = 0; i < 25; ++i) ASSERT_EQ(m.PushRawFrame(nullptr, 0, 0, 2, 0, t.pointers.data(), 1920, k.channels), 0);
    ASSERT_EQ(m.Close(), 0);
    EXPECT_EQ(ProbeStream(path, "a:0", "stream=codec_name,sample_rate,channels"), k.stream);
    // One second in; the encoder's priming and last frame add at most a few frames.
    const double seconds = DecodedSeconds(path);
    // The decoded audio may not be shorter than the input, which would mean the final flush was
    // lost. The upper bound allows three AAC frames more, 0.064 s.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 1.0 + 3 * 1024.0 / 48000.0);
  }
  // 128 kbit/s stereo: about 16 kB a second.
  const auto size = std::filesystem::file_size(dir.File("six.aac"));
  // 128000 bits are 16000 bytes, and the bounds leave 4000 on either side.
  EXPECT_GT(size, 12000u);
  EXPECT_LT(size, 20000u);
}

TEST_F(EncAacTest, RegisteredReceiverGetsEverySample) {
  Recorder rec;
  CAACEncoder e;
  ASSERT_EQ(e.Config(rec.Address().c_str(), Cfg("<Other/>").c_str()), 0);
  // The start call comes from Config, before any frame is pushed.
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].operation, 0u);
  Tones t(2, 1920);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(e.PushFrame(Frame(t, 1920)), 0);
  EXPECT_EQ(rec.Count(2), 0u);
  ASSERT_EQ(e.Close(0), 0);
  ASSERT_GE(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls.back().operation, 2u);
  EXPECT_EQ(rec.Count(2), 1u);
  // 19200 samples: at least 18 frames of 1024, each 21.3333 ms.
  EXPECT_GE(rec.Count(1), 18u);
  // Skips the first and last calls, which are the start and the end; all between them must be
  // audio writes.
  for (std::size_t i = 1; i + 1 < rec.calls.size(); ++i) {
    EXPECT_EQ(rec.calls[i].operation, 1u);
    EXPECT_EQ(rec.calls[i].kind, 1u);
    EXPECT_EQ(rec.calls[i].duration, 213333);
    EXPECT_GT(rec.calls[i].size, 7u);  // an ADTS header at least
  }
  // After Close no stream is open: a frame is refused.
  EXPECT_EQ(e.PushFrame(Frame(t, 1920)), 113);
}

TEST_F(EncAacTest, RefusedAddressesAndReceivers) {
  // Declared before the encoder and so destroyed after it. The last stream below is left open, and
  // the encoder's destructor still calls this recorder to end it.
  Recorder rec;
  CAACEncoder e;
  // A token nobody registered, a context that is not the registered one, and
  // addresses not in the exact form are all refused, never taken for files.
  const std::string wrongContext = "ByteWriterCallback1://0x" + rec.Address().substr(rec.Address().find("0x") + 2,
                                                                                   rec.Address().find(',') - rec.Address().find("0x") - 2) + ",0x1";
  for (const std::string& address :
       {rec.Address(rec.number + 1000), wrongContext, std::string("ByteWriterCallback1://0X1,0x1"),
        rec.Address() + " ", std::string("ByteWriterCallback1://0x1, 0x1")}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(e.Config(address.c_str(), Cfg("<Other/>").c_str()), 102);
    // A refused address must not have produced a file of that name.
    EXPECT_FALSE(std::filesystem::exists(address));
  }
  // The addresses fail at the lookup, before any callback is made.
  EXPECT_TRUE(rec.calls.empty());
  // A receiver that refuses the stream.
  rec.refuseOpen = 1;
  EXPECT_EQ(e.Config(rec.Address().c_str(), Cfg("<Other/>").c_str()), 102);
  EXPECT_NE(e.GetLastErrorMsg().find("error in the first callback call"), std::string::npos);
  // A receiver that refuses samples fails the frame.
  rec.refuseOpen = 0;
  rec.refuseWrites = 1;
  ASSERT_EQ(e.Config(rec.Address().c_str(), Cfg("<Other/>").c_str()), 0);
  Tones t(2, 1920);
  int rc = 0;
  // The refusal shows when the filter first yields a packet, which need not be at the first frame,
  // so up to five are tried.
  for (int i = 0; i < 5 && rc == 0; ++i) rc = e.PushFrame(Frame(t, 1920));
  // The sink's exception reaches PushFrame through the drain and becomes this code.
  EXPECT_EQ(rc, 109);
  // No target at all.
  CAACEncoder none;
  EXPECT_EQ(none.PushFrame(Frame(t, 1920)), 113);
}

TEST_F(EncAacTest, SecondConfigEndsTheFirstStream) {
  Recorder rec;
  CAACEncoder e;
  ASSERT_EQ(e.Config(rec.Address().c_str(), Cfg("<Other/>").c_str()), 0);
  Tones t(2, 1920);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(e.PushFrame(Frame(t, 1920)), 0);
  const std::string path = dir.FileString("second.aac");
  ASSERT_EQ(e.Config(path.c_str(), Cfg("<Other/>").c_str()), 0);
  // The second Config has ended the first stream, although Close was not called.
  EXPECT_EQ(rec.calls.back().operation, 2u);
  const std::size_t first = rec.calls.size();
  for (int i = 0; i < 25; ++i) ASSERT_EQ(e.PushFrame(Frame(t, 1920)), 0);
  ASSERT_EQ(e.Close(1), 0);
  // The receiver heard nothing more, so the second stream went to the file alone.
  EXPECT_EQ(rec.calls.size(), first);
  // A full second in the file shows that the second stream got a working filter of its own.
  EXPECT_GE(DecodedSeconds(path), 1.0);
}

TEST(AacSinks, OneSamplePerWriteAndDurations) {
  zok::TimeLimits l(0, 1, 48000, 1024);
  EXPECT_EQ(VrkEncoder::HundredNanoseconds(l), 213333);
  EXPECT_EQ(VrkEncoder::HundredNanoseconds(zok::TimeLimits(0, 1, 20000000, 1)), 0);  // a half toward zero
  // Three ticks are 1.5 units, and the half is dropped; two ticks of the next line are 0.67 units
  // and round up to 1.
  EXPECT_EQ(VrkEncoder::HundredNanoseconds(zok::TimeLimits(0, 1, 20000000, 3)), 1);
  EXPECT_EQ(VrkEncoder::HundredNanoseconds(zok::TimeLimits(0, 1, 30000000, 2)), 1);

  Recorder rec;
  VrkEncoder::MemoryCallbackSampleWriter sink(rec.Address());
  // An empty container is accepted without a call to the receiver.
  sink.Write(zok::CreateSampleContainer());
  EXPECT_EQ(rec.calls.size(), 1u);  // the start call only
  // Two channels become two samples in one container, more than a sink takes.
  Tones t(2, 16);
  try {
    sink.Write(Frame(t, 16));
    FAIL() << "two samples were taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "[] [ value1 (2) is not == value2 (1) ]");
  }
  sink.Close();
  // Repeated on purpose: the receiver must still see a single end call.
  sink.Close();
  EXPECT_EQ(rec.Count(2), 1u);
  EXPECT_THROW(VrkEncoder::MemoryCallbackSampleWriter("ByteWriterCallback1://0x1234,0xABCD"), std::runtime_error);
}
