/*
 * Tests the PCM encoder at three levels: the sample and tag functions alone, CVrkPCMEncoder used
 * directly, and the built plug-in loaded through the transcoder module. Encode drives the plug-in
 * path from Config to Close or Abort, while Frame builds sample containers for PushFrame. Results
 * are judged from the files, either byte by byte against values built with Le or by what ffprobe
 * and the wave reader find in them. The fixture points the plug-in loader at the build's folder
 * and gives each test its own temporary directory.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/encoder/tests/EncoderOutputProbes.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "vrkdatareader/riff/WaveDataReader.h"
#include "plugins/encoders/enc_pcm/PCMEncoder.h"
#include "plugins/encoders/enc_pcm/PCMWriters.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"

namespace ts = qvn::testsupport;
using encodertest::Bytes;
using encodertest::Cfg;
using encodertest::DecodedSeconds;
using encodertest::ProbeStream;
using VrkEncoder::CVrkPCMEncoder;

namespace {

// Builds expected file contents, lowest byte first: -2 in 2 bytes gives FE FF. The unsigned cast
// makes the shifts of negative values plain bit moves.
std::string Le(std::initializer_list<std::int64_t> values, int bytes) {
  std::string s;
  for (std::int64_t v : values)
    for (int b = 0; b < bytes; ++b) s.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * b)) & 0xFF));
  return s;
}

// Channels of a ramp, channel c at c/10 plus a small step per sample.
struct Audio {
  std::vector<std::vector<float>> data;
  // Points into the vectors of data, so the inner vectors must not be resized after construction,
  // and a copied Audio would still point at the original's samples.
  std::vector<float*> pointers;
  Audio(int channels, int samples) : data(static_cast<std::size_t>(channels)) {
    for (int c = 0; c < channels; ++c) {
      auto& d = data[static_cast<std::size_t>(c)];
      d.resize(static_cast<std::size_t>(samples));
      // The step starts over after 1000 samples, which keeps 8 channels below 0.8, so that no
      // sample saturates.
      for (int s = 0; s < samples; ++s) d[static_cast<std::size_t>(s)] = 0.1f * c + 0.0001f * (s % 1000);
      pointers.push_back(d.data());
    }
  }
};

// Runs FRAMES frames of CHANNELS channels through the plug-in into TARGET.
int Encode(const std::string& target, const std::string& tags, int channels, int frames = 3, int closeMode = 0,
           int samples = 1920) {
  CMMETranscoderModule m;
  EXPECT_EQ(m.LoadEncoder("enc_pcm.dll", "", nullptr, 0), 0);
  // A refused configuration is returned as it is, before anything is initialised.
  if (int rc = m.Config(target.c_str(), Cfg(tags).c_str())) return rc;
  EXPECT_EQ(m.Initialize(3, 0, frames * 2, 2, channels), 0);
  Audio a(channels, samples);
  int rc = 0;
  // Stops at the first frame that fails and keeps its code.
  for (int i = 0; i < frames && rc == 0; ++i) rc = m.PushRawFrame(nullptr, 0, 0, 2, 0, a.pointers.data(), samples, channels);
  // Runs even after a failed frame, so the encoder is ended in either case; the frame's error then
  // takes precedence over this result.
  const int closed = closeMode ? m.Abort() : m.Close();
  return rc ? rc : closed;
}

class EncPcmTest : public ::testing::Test {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  // The folder is set outside the fixture object, so it is cleared again after each test.
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }
  ts::TempDir dir{"qvn-encpcm-"};
};

// A frame built by hand: one sample per entry of CHANNELS (a list of channel
// numbers each), LENGTHS samples each.
std::shared_ptr<zok::ISampleContainer> Frame(const std::vector<std::vector<std::int32_t>>& channels,
                                             const std::vector<int>& lengths, std::vector<std::vector<float>>& keep) {
  auto c = zok::CreateSampleContainer();
  const auto track = zok::CreateTrack("Track Audio", 2, zok::kContentAudio, 1, zok::CreateTrackCreatorIdentifier(""));
  // Sized once before the loop. The samples live in the caller's vector, so the addresses given to
  // Attach still refer to live memory after the return.
  keep.resize(channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i) {
    keep[i].assign(static_cast<std::size_t>(lengths[i]), 0.25f);
    auto buffer = zok::CreateBuffer();
    const auto size = static_cast<std::uint32_t>(keep[i].size() * sizeof(float));
    buffer->Attach(reinterpret_cast<std::uint8_t*>(keep[i].data()), size, size);
    // The length also goes into the time limits, because PushFrame takes its sample count from
    // there and not from the buffer size.
    c->AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(zok::ACodecFamily_PCM),
                                        zok::CreateChannelInfo(track, channels[i]), buffer,
                                        zok::TimeLimits(0, 1, 48000, lengths[i])));
  }
  return c;
}

}  // namespace

// The scale is the largest positive value, so -1.0 in 2 bytes gives -32767, and it takes -1.5 to
// reach -32768. Halves truncate: 0.5 x 127 = 63.5 gives 63.
TEST(PcmSampleValues, SaturateInsteadOfWrapping) {
  struct Case {
    float in;
    int bytes;
    std::int32_t out;
  } cases[] = {{1.0f, 2, 32767},        {-1.0f, 2, -32767},      {1.5f, 2, 32767},         {-1.5f, 2, -32768},
               {0.5f, 2, 16383},        {1.0f, 3, 8388607},      {-1.5f, 3, -8388608},     {1.5f, 4, 2147483647},
               {-1.5f, 4, INT32_MIN},   {1.0f, 4, 2147483647},   {0.5f, 1, 63},            {-2.0f, 1, -128}};
  for (const auto& k : cases) EXPECT_EQ(VrkEncoder::RawPcmValue(k.in, k.bytes), k.out) << k.in << " in " << k.bytes;
  EXPECT_EQ(VrkEncoder::ShortPcmValue(1.0f), 32767);
  EXPECT_EQ(VrkEncoder::ShortPcmValue(-1.0f), -32768);
  // 0.5 x 32768 is exact here, whereas the 2-byte row above gives 16383 for the same sample.
  EXPECT_EQ(VrkEncoder::ShortPcmValue(0.5f), 16384);
  EXPECT_EQ(VrkEncoder::ShortPcmValue(std::nanf("")), 0);
}

// In the rows that name a type, the value before differs from the one expected after, so an
// ignored name cannot pass. The rows "pcm", "Raw" and the empty text must hand back what they were
// given.
TEST(PcmConfig, OutputTypeNames) {
  struct Case {
    const char* value;
    int before, after;
  } cases[] = {{"float", 2, 0},   {"Short", 2, 1},         {"Wave", 0, 2},         {"WAVE", 0, 2},
               {"bwave", 2, 3},   {"RawPCM16", 2, 104},    {"RawPC", 2, 104},      {"MXFOPAtomAvid2", 2, 10},
               {"MXFOP", 2, 10},  {"pcm", 3, 3},           {"Raw", 2, 2},          {"", 1, 1}};
  for (const auto& k : cases) EXPECT_EQ(VrkEncoder::ParsePCMOutputType(k.value, k.before), k.after) << k.value;

  CVrkPCMEncoder e;
  // The tag ChannelsMapXYZ is accepted because only its first 11 letters are compared.
  ASSERT_EQ(e.Config("x.wav", Cfg("<FType>RawPCM</FType><AudioBits>16</AudioBits><ChannelsMapXYZ>0 1</ChannelsMapXYZ>").c_str()), 0);
  EXPECT_EQ(e.OutputType(), 104);
  EXPECT_EQ(e.ChannelsMap(), "0 1");
  // A new configuration resets the type and the map but keeps the depth.
  ASSERT_EQ(e.Config("x.wav", Cfg("<FType>pcm</FType>").c_str()), 0);
  // "pcm" names no type, so this is the value put there by the reset and not the 104 of the
  // configuration before.
  EXPECT_EQ(e.OutputType(), 2);
  EXPECT_EQ(e.ChannelsMap(), "");
  EXPECT_EQ(e.AudioBits(), 16);
  EXPECT_EQ(e.Config("x.wav", "<Other/>"), 101);
  EXPECT_EQ(e.Config("x.wav", "<VrkEncoderCfg>"), 101);
}

// The depth is cut to whole bytes, which is why 20 bits are expected to give the same 2-byte
// samples as 16.
TEST_F(EncPcmTest, RawPcmGoldenBytesPerDepth) {
  struct Case {
    int bits, bytes;
  } cases[] = {{8, 1}, {16, 2}, {20, 2}, {24, 3}, {32, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.bits);
    CVrkPCMEncoder e;
    const std::string path = dir.FileString("raw" + std::to_string(k.bits) + ".pcm");
    ASSERT_EQ(e.Config(path.c_str(), Cfg("<FType>RawPCM</FType><AudioBits>" + std::to_string(k.bits) + "</AudioBits>").c_str()), 0);
    std::vector<float> left{1.0f, -1.0f, 1.5f, 0.0f}, right{-1.5f, 0.5f, 0.0f, -0.25f};
    float* audio[] = {left.data(), right.data()};
    ASSERT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, audio, 4, 2), 0);
    // Closed before the file is read, as the last bytes may still be in the stdio buffer.
    ASSERT_EQ(e.Close(0), 0);
    const std::int64_t full = (std::int64_t{1} << (8 * k.bytes - 1)) - 1;
    // Worked for 2 bytes: 0.5 x 32767 truncates to 16383, which is 32767 / 2, and 0.25 x 32767 =
    // 8191.75 truncates to 8191, which is 32768 / 4 - 1.
    const std::int64_t half = full / 2, quarter = (full + 1) / 4 - 1;
    // Interleaved: L0 R0 L1 R1 ...; ±1.5 saturate at the format's limits.
    EXPECT_EQ(Bytes(path), Le({full, -full - 1, -full, half, full, 0, 0, -quarter}, k.bytes));
  }
}

TEST_F(EncPcmTest, WaveAndBroadcastWaveReadBack) {
  struct Case {
    const char* name;
    const char* type;
    int bits;
    const char* codec;
  } cases[] = {{"plain.wav", "Wave", 16, "pcm_s16le"}, {"bwf.wav", "BWave", 24, "pcm_s24le"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.FileString(k.name);
    ASSERT_EQ(Encode(path, std::string("<FType>") + k.type + "</FType><AudioBits>" + std::to_string(k.bits) +
                               "</AudioBits>",
                     2, 25),
              0);
    // The fields come back in ffprobe's own order, with the sample rate before the channels, and
    // not in the order of the request.
    EXPECT_EQ(ProbeStream(path, "a:0", "stream=codec_name,channels,sample_rate"), std::string(k.codec) + ",48000,2");
    // 25 frames of 1920 samples are 48000, exactly one second at 48 kHz.
    EXPECT_EQ(ProbeStream(path, "a:0", "stream=duration"), "1.000000");
    CWaveDataReader r("wav");
    auto* f = new CLocalFileReader();
    ASSERT_EQ(f->OpenFile(path.c_str(), 0), 0);
    ASSERT_EQ(r.Open(f, 1), 0);
    EXPECT_EQ(r.Channels(), 2);
    EXPECT_EQ(r.BitsPerSample(), k.bits);
    EXPECT_EQ(r.SampleCount(), 25u * 1920u);
  }
  // Only the broadcast file carries a bext chunk.
  EXPECT_EQ(Bytes(dir.FileString("bwf.wav")).substr(12, 4), "bext");
  // Offset 12 is the name of the first chunk, after RIFF, the 4-byte size and WAVE.
  EXPECT_EQ(Bytes(dir.FileString("plain.wav")).substr(12, 4), "fmt ");
}

TEST_F(EncPcmTest, FilesPerChannelOrPair) {
  // Stereo off: one file per channel, numbered before the extension.
  ASSERT_EQ(Encode(dir.FileString("mono.raw"), "<FType>short</FType><Stereo>0</Stereo>", 3, 2), 0);
  for (const char* n : {"mono.00.raw", "mono.01.raw", "mono.02.raw"})
    EXPECT_EQ(std::filesystem::file_size(dir.File(n)), 2u * 1920u * 2u) << n;
  // The bare name must not appear beside the numbered ones.
  EXPECT_FALSE(std::filesystem::exists(dir.File("mono.raw")));
  // Stereo on with three channels: one pair, at the bare path; channel 2 is dropped.
  ASSERT_EQ(Encode(dir.FileString("pair.f32"), "<FType>float</FType>", 3, 2), 0);
  // 2 frames of 1920 samples, 2 channels and 4 bytes make 30720 bytes; a third channel would show
  // as half as much again.
  EXPECT_EQ(std::filesystem::file_size(dir.File("pair.f32")), 2u * 1920u * 2u * 4u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("pair.00.f32")));
  const std::string pair = Bytes(dir.FileString("pair.f32"));
  // The first two floats are sample 0 of channels 0 and 1, which shows that the pair is
  // interleaved and not stored channel after channel.
  float first[2];
  std::memcpy(first, pair.data(), sizeof first);
  EXPECT_FLOAT_EQ(first[0], 0.0f);
  EXPECT_FLOAT_EQ(first[1], 0.1f);
}

TEST_F(EncPcmTest, ShortFilesSaturate) {
  CVrkPCMEncoder e;
  const std::string path = dir.FileString("s.raw");
  ASSERT_EQ(e.Config(path.c_str(), Cfg("<FType>short</FType><Stereo>0</Stereo>").c_str()), 0);
  // Full scale up and down, one value beyond the range and one exact half, so that both limits and
  // the 32768 scale are covered.
  std::vector<float> one{1.0f, -1.0f, 2.0f, 0.5f};
  float* audio[] = {one.data()};
  ASSERT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, audio, 4, 1), 0);
  e.Close(0);
  EXPECT_EQ(Bytes(path), Le({32767, -32768, 32767, 16384}, 2));
}

// The limit shortens the channel list and must not move the remaining six channels into a second
// file.
TEST_F(EncPcmTest, MaxAudiosOutLimitsTheChannels) {
  const std::string path = dir.FileString("two.wav");
  ASSERT_EQ(Encode(path, "<MaxAudiosOut>2</MaxAudiosOut><AudioBits>16</AudioBits>", 8, 2), 0);
  EXPECT_EQ(ProbeStream(path, "a:0", "stream=channels"), "2");
  EXPECT_FALSE(std::filesystem::exists(dir.File("two.01.wav")));
}

// Ending with Abort has to leave the same bytes as a normal Close for each kind of writer tried
// here.
TEST_F(EncPcmTest, AbortWritesTheSameFiles) {
  for (const char* type : {"Wave", "RawPCM", "short"}) {
    SCOPED_TRACE(type);
    const std::string tags = std::string("<FType>") + type + "</FType>";
    ASSERT_EQ(Encode(dir.FileString("c0.bin"), tags, 2, 3, 0), 0);
    ASSERT_EQ(Encode(dir.FileString("c1.bin"), tags, 2, 3, 1), 0);
    const std::string a = Bytes(dir.FileString("c0.bin"));
    // Two empty files would compare equal, so the first must hold something for the comparison to
    // mean anything.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, Bytes(dir.FileString("c1.bin")));
  }
}

// Refused frames are tried on one encoder before a good one, which shows that they leave it
// usable.
TEST_F(EncPcmTest, RefusedFramesAndFailedWriters) {
  std::vector<std::vector<float>> keep;
  {
    CVrkPCMEncoder e;
    ASSERT_EQ(e.Config(dir.FileString("bad.wav").c_str(), Cfg("<Stereo>1</Stereo>").c_str()), 0);
    // Two channels in one sample; a channel number past the frame's samples; unequal lengths.
    EXPECT_EQ(e.PushFrame(Frame({{0, 1}}, {1920}, keep)), 6);
    // Channel 5 is no valid slot in a frame of two samples, where only 0 and 1 are.
    EXPECT_EQ(e.PushFrame(Frame({{0}, {5}}, {1920, 1920}, keep)), 6);
    EXPECT_EQ(e.PushFrame(Frame({{0}, {1}}, {1920, 1000}, keep)), 6);
    // Still no writer, because the frame checks run before the setup.
    EXPECT_FALSE(e.HasWriter());
    // Channels 1 and 0 given out of order are placed by number.
    EXPECT_EQ(e.PushFrame(Frame({{1}, {0}}, {1920, 1920}, keep)), 0);
    e.Close(0);
    EXPECT_EQ(ProbeStream(dir.FileString("bad.wav"), "a:0", "stream=channels"), "2");
  }
  {
    // A target that cannot be made.
    CVrkPCMEncoder e;
    ASSERT_EQ(e.Config(dir.FileString("no/such/dir/x.pcm").c_str(), Cfg("<FType>RawPCM</FType>").c_str()), 0);
    Audio a(2, 1920);
    EXPECT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, a.pointers.data(), 1920, 2), 113);
    // The same encoder is configured again, which works because the failed writer was dropped.
    ASSERT_EQ(e.Config(dir.FileString("no/such/dir/x.wav").c_str(), Cfg("<Stereo>1</Stereo>").c_str()), 0);
    EXPECT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, a.pointers.data(), 1920, 2), 113);
  }
  {
    // A device that takes nothing: the write fails.
    CVrkPCMEncoder e;
    ASSERT_EQ(e.Config("/dev/full", Cfg("<FType>RawPCM</FType>").c_str()), 0);
    // At the default 24 bits this makes 8192 x 2 x 3 = 49152 bytes in one write, more than stdio
    // normally buffers, so the error shows in this call and not only at the close.
    Audio a(2, 8192);
    EXPECT_NE(e.AddFrame(nullptr, -1, -1, 0, 0, a.pointers.data(), 8192, 2), 0);
  }
}

TEST_F(EncPcmTest, RawWriterWithoutChannelsLeavesNoFile) {
  VrkEncoder::CPCMRawWriter w(3);
  const std::string path = dir.FileString("none.pcm");
  ASSERT_EQ(w.Open(path), 0);
  ASSERT_TRUE(std::filesystem::exists(path));
  WriterInit init;
  init.audioChannels = 0;
  // Success and not an error: 3 bytes is a valid depth, and a missing audio track simply means no
  // file.
  EXPECT_EQ(w.Initialize(init), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The null channel is not read, since the closed file ends the call first.
  float* none[1] = {nullptr};
  EXPECT_EQ(w.WriteVideoFrame(nullptr, 0, none, 10, 1), 0);
}

namespace {

}  // namespace

// Avid OP-Atom: one audio file per channel, named after the target.
TEST_F(EncPcmTest, OPAtomWritesOneFilePerChannel) {
  Audio a(2, 1920);
  const std::string target = dir.FileString("clip.mxf");
  {
    CVrkPCMEncoder e;
    ASSERT_EQ(e.Config(target.c_str(), Cfg("<FType>MXFOPAtomAvid</FType><AudioBits>16</AudioBits>").c_str()), 0);
    // The channel count is given here, ahead of the first frame.
    ASSERT_EQ(e.Init(3, 0, 5, 2, 2), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, a.pointers.data(), 1920, 2), 0);
    EXPECT_EQ(e.Close(0), 0);
  }
  for (const char* name : {"clip_A01.mxf", "clip_A02.mxf"}) {
    SCOPED_TRACE(name);
    const auto r = ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                   "stream=codec_name,channels", "-of", "csv=p=0", dir.FileString(name)});
    ASSERT_TRUE(r.Ok()) << r.err;
    // Only the first line of ffprobe's output is compared, so further lines do not matter.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "pcm_s16le,1");
  }
  // The target serves only as a pattern for the channel files and must not be created itself.
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(EncPcmTest, ExportsTheOlderFrameEntryAndNoLastError) {
  // Opened by hand instead of through the module, so that the exported names themselves can be
  // looked up.
  void* lib = dlopen((std::string(QVN_PLUGIN_DIR) + "/enc_pcm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(dlsym(lib, "Vrk_Encoder_GetLastErrorMsg"), nullptr);
  EXPECT_EQ(dlsym(lib, "Vrk_Encoder_AppendTarget"), nullptr);
  using AddFrameFn = int (*)(void*, std::uint8_t*, int, int, int, std::uint32_t, float**, int, int);
  auto add = reinterpret_cast<AddFrameFn>(dlsym(lib, "Vrk_Encoder_AddFrame"));
  ASSERT_NE(add, nullptr);
  // A null handle must be answered with its own code before any encoder is touched.
  EXPECT_EQ(add(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0), -100);
  dlclose(lib);
  // The module goes without the last error text and still encodes.
  const std::string path = dir.FileString("m.wav");
  // No type or depth is given, so the result also pins the defaults: a wave file with 24 bits.
  ASSERT_EQ(Encode(path, "<Stereo>1</Stereo>", 2, 1), 0);
  EXPECT_EQ(ProbeStream(path, "a:0", "stream=codec_name"), "pcm_s24le");
}
