/*
 * Tests the VC-1 encoder in two settings: over a fake codec layer that records the settings and
 * counts handed to it, and over the real layer, where an audio-only profile is what yields a file.
 * Two drivers push grey pictures and float audio through Config, Init and AddFrame and return the
 * first non-zero code, so a test can check a finished run or a refusal alike. The fake keeps its
 * records in statics, so they must be reset before each run. Files written over the real layer are
 * read back with ffprobe and ffmpeg.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_vc1/VC1ConfigTags.h"
#include "plugins/encoders/enc_vc1/VC1Encoder.h"
#include "vrktranscoder/encoder/tests/StatusRecorder.h"

namespace kit = qvn::platform::codec::kit;
using namespace VrkEncoder;

namespace {

// The bytes 55 59 56 59, lowest first, spell U, Y, V, Y.
constexpr std::uint32_t kUYVY = 0x59565955u;

// A codec layer that records what it is given and makes dummy objects.
struct Fake {
  // The layer's functions below capture nothing, so what they record has to live in statics. The
  // records outlast an encoder and a test, and Reset must run before counts are compared.
  static inline std::vector<kit::Vc1VideoSettings> videos;
  static inline std::vector<unsigned> audioChannels;
  static inline int pictures = 0, audioBytes = 0, muxInputs = 0, done = 0;
  static void Reset() { videos.clear(), audioChannels.clear(), pictures = audioBytes = muxInputs = done = 0; }
  // Starts from the real layer and replaces entries one by one, so an entry not assigned here
  // keeps its real behaviour.
  static kit::Vc1Layer Layer() {
    kit::Vc1Layer l = kit::RealVc1Layer();
    // The settings are copied, so they can be checked after the call. The handle is merely some
    // non-null address: the fake entries never look behind it.
    l.videoCreate = [](qvn::platform::codec::ResourceCallback, const kit::Vc1VideoSettings* s) {
      videos.push_back(*s);
      return reinterpret_cast<kit::Vc1Encoder*>(&videos);
    };
    l.videoStart = [](kit::Vc1Encoder*, kit::ByteStream*) { return 0; };
    // The comma operator counts the call and then answers 0, the success code.
    l.videoPut = [](kit::Vc1Encoder*, const std::uint8_t*, std::uint32_t, std::uint32_t) { return ++pictures, 0; };
    l.videoDone = [](kit::Vc1Encoder*, std::int32_t) { return ++done, 0; };
    l.videoFree = [](kit::Vc1Encoder*) {};
    l.audioCreate = [](qvn::platform::codec::ResourceCallback, const kit::WmaSettings* s) {
      audioChannels.push_back(s->channels);
      return reinterpret_cast<kit::WmaEncoder*>(&audioChannels);
    };
    l.audioStart = [](kit::WmaEncoder*, kit::ByteStream*) { return 0; };
    // Sums bytes, not samples: one 16-bit sample of one channel adds 2.
    l.audioPut = [](kit::WmaEncoder*, const std::uint8_t*, std::uint32_t n) { return audioBytes += int(n), 0; };
    l.audioDone = [](kit::WmaEncoder*, std::int32_t) { return 0; };
    l.audioFree = [](kit::WmaEncoder*) {};
    l.muxCreate = [](qvn::platform::codec::ResourceCallback, const kit::AsfMuxSettings*, kit::ByteStream*) {
      return reinterpret_cast<kit::AsfMuxer*>(&muxInputs);
    };
    // Counts video and audio inputs together, so a file with one video and two audio streams ends
    // at 3.
    l.muxAddStream = [](kit::AsfMuxer*, kit::ByteStream*) { return ++muxInputs, 0; };
    l.muxDone = [](kit::AsfMuxer*, std::int32_t) { return 0; };
    l.muxFree = [](kit::AsfMuxer*) {};
    return l;
  }
};

// Runs Config, Init and then AddFrame once per picture, stopping at the first non-zero code and
// returning it. The length given to Init is two per picture, that is, in fields. Close is left to
// the caller, who may want to check its result.
int Drive(CVC1Encoder& e, const std::string& target, const std::string& tags, int w, int h, char aspect, int channels,
        int frames = 2) {
  int rc = e.Config(target.c_str(), ("<VrkEncoderCfg>" + tags + "<VType>VC1</VType></VrkEncoderCfg>").c_str());
  if (rc == 0) rc = e.Init(3, 0, frames * 2, aspect, channels);
  // UYVY takes two bytes per pixel, so 720x576 needs 829440 bytes; 128 in every byte is mid-grey.
  std::vector<std::uint8_t> picture(std::size_t(w) * h * 2, 128);
  std::vector<std::vector<float>> audio(std::size_t(channels), std::vector<float>(1920, 0.25f));
  std::vector<float*> p;
  for (auto& a : audio) p.push_back(a.data());
  // 1920 samples are one picture's worth at 48 kHz and 25 pictures a second. Without channels the
  // audio pointer is null.
  for (int i = 0; i < frames && rc == 0; ++i)
    rc = e.AddFrame(picture.data(), w, h, 2, kUYVY, channels ? p.data() : nullptr, 1920, channels);
  return rc;
}

}  // namespace

TEST(Vc1Config, TagsAndTables) {
  VC1TagValues v;
  EXPECT_TRUE(ParseVC1Tag({"VPreset", "vc1_high"}, v));
  EXPECT_EQ(v.preset, 5);
  ParseVC1Tag({"VProfile", "VC1_PROFILE_MAIN"}, v);
  EXPECT_EQ(v.profile, 1);
  // The audio preset tag counts as known whatever its text, while a tag name that merely begins
  // like a known one is not taken.
  EXPECT_TRUE(ParseVC1Tag({"APreset", "anything"}, v));
  EXPECT_FALSE(ParseVC1Tag({"VPresetX", "VC1_MAIN"}, v));
  // Rounding goes to the nearest multiple of 1024 with halves upward: 6000000 / 1024 is 5859.375,
  // so 5859 * 1024 = 5999616, while 1536 is exactly one and a half and becomes 2048.
  struct Round {
    int in, out;
  } rounds[] = {{6000000, 5999616}, {1024, 1024}, {1535, 1024}, {1536, 2048}, {0, 0}};
  for (const auto& r : rounds) EXPECT_EQ(RoundTo1024(r.in), r.out) << r.in;
  // 150000 lies between two table rates and gets 160000, and 1000 gets 6000. The far too large
  // 2000000 ends at 19, the index passed as second argument.
  struct Wma {
    long in;
    int index;
    long out;
  } rates[] = {{128000, 19, 128000}, {150000, 20, 160000}, {2000000, 19, 128000}, {1000, 1, 6000}};
  for (const auto& r : rates) {
    EXPECT_EQ(WmaRateIndex(r.in, 19), r.index) << r.in;
    EXPECT_EQ(WmaIndexRate(WmaRateIndex(r.in, 19)), r.out) << r.in;
  }
}

TEST(Vc1Encoder, SettingsAndStreamsOnAFakeLayer) {
  qvn::testsupport::TempDir dir{"qvn-encvc1-"};
  const kit::Vc1Layer layer = Fake::Layer();
  // Both aspect pairs of the first case are 16:15, the pixel shape of a 4:3 picture at 720x576:
  // 576:540 divides by 36 and 144:135 by 9. With Stereo 0 each channel becomes a mono stream; with
  // Stereo 1 three channels become one pair and one single.
  struct Case {
    const char* tags;
    int w, h;
    char aspect;
    int channels;
    std::uint32_t ax, ay, bx, by;
    std::vector<unsigned> streams;
  } cases[] = {
      {"<Stereo>0</Stereo>", 720, 576, 2, 4, 576, 540, 144, 135, {1, 1, 1, 1}},
      {"<Stereo>1</Stereo><TargetRes>HD1080i</TargetRes>", 1920, 1080, 3, 3, 1, 1, 1, 1, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    Fake::Reset();
    CVC1Encoder e(layer);
    ASSERT_EQ(Drive(e, dir.FileString("clip.wmv"), c.tags, c.w, c.h, c.aspect, c.channels), 0) << e.GetLastErrorMsg();
    ASSERT_EQ(Fake::videos.size(), 1u);
    const auto& v = Fake::videos[0];
    EXPECT_EQ(v.width, static_cast<unsigned>(c.w));
    // Packs both terms into one number so that one check covers the pair: 576 and 540 give
    // 5760540. This is unambiguous while the second term stays below 10000.
    EXPECT_EQ(v.pixelAspectX * 10000 + v.pixelAspectY, c.ax * 10000 + c.ay);
    EXPECT_EQ(v.pixelAspectX2 * 10000 + v.pixelAspectY2, c.bx * 10000 + c.by);
    EXPECT_EQ(v.interlace, 2);
    EXPECT_EQ(Fake::audioChannels, c.streams);
    EXPECT_EQ(Fake::muxInputs, 1 + static_cast<int>(c.streams.size()));
    EXPECT_EQ(Fake::pictures, 2);
    // Two pictures of 1920 samples at 2 bytes each: four channels make 30720 bytes over all
    // streams.
    EXPECT_EQ(Fake::audioBytes, 2 * 1920 * 2 * c.channels);
    EXPECT_EQ(e.Close(0), 0);
    // Close must finish the video encoder exactly once.
    EXPECT_EQ(Fake::done, 1);
  }
}

// Init's pairs in order, with the stream description on the start timecode
// given to Init (500 fields), not the target's, and format 1000.
TEST(Vc1Encoder, StatusPairsInOrder) {
  qvn::testsupport::TempDir dir{"qvn-encvc1-"};
  Fake::Reset();
  const kit::Vc1Layer layer = Fake::Layer();
  CVC1Encoder e(layer);
  VrkEncoder::test::StatusRecorder r;
  e.SetReportHandler(&r);
  ASSERT_EQ(e.Config(dir.FileString("clip.wmv").c_str(), "<VrkEncoderCfg><VType>VC1</VType></VrkEncoderCfg>"), 0);
  ASSERT_EQ(e.Init(3, 500, 4, 2, 2), 0) << e.GetLastErrorMsg();
  // The set-up runs with the first frame.
  std::vector<std::uint8_t> picture(720 * 576 * 2, 128);
  std::vector<float> left(1920, 0.25f), right(1920, 0.25f);
  float* sound[] = {left.data(), right.data()};
  ASSERT_EQ(e.AddFrame(picture.data(), 720, 576, 2, kUYVY, sound, 1920, 2), 0) << e.GetLastErrorMsg();
  const std::vector<std::string> want = {"3=6",   "23=100", "12=2", "5=3",  "14=0",
                                         "26=500", "1=2",    "16=1000", "0=2", "10=0", "27=1"};
  // Whole vectors are compared, so a pair in the wrong place fails as well as a missing one.
  EXPECT_EQ(r.PairsAmong(want), want);
  EXPECT_EQ(e.Close(0), 0);
}

TEST(Vc1Encoder, TheRealLayerHasNoEncoder) {
  qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR);
  qvn::testsupport::TempDir dir{"qvn-encvc1-"};
  CMMETranscoderModule m;
  ASSERT_EQ(m.LoadEncoder("enc_vc1.dll", "", nullptr, 0), 0);
  const std::string target = dir.FileString("clip.wmv");
  ASSERT_EQ(m.Config(target.c_str(), "<VrkEncoderCfg><VPreset>VC1_MAIN</VPreset></VrkEncoderCfg>"), 0);
  // Initialize succeeds even though no video encoder can be made, because the codec set-up waits
  // for the first picture. The refusal therefore shows at PushRawFrame.
  ASSERT_EQ(m.Initialize(3, 0, 4, 2, 2), 0);
  std::vector<std::uint8_t> picture(720 * 576 * 2, 128);
  // The host's frame intake turns a failed set-up into -1; the text says why.
  EXPECT_NE(m.PushRawFrame(picture.data(), 720, 576, 2, kUYVY, nullptr, 0, 0), 0);
  std::string error;
  m.GetLastErrorMsg(&error);
  EXPECT_EQ(error, "VC1Encoder: InitVideo() - Create Video Encoder FAILED!");
  m.Close();
  // Puts the folder setting back to empty; the direct run below links the encoder in and needs no
  // plug-in folder.
  qvn::platform::plugin::SetPluginFolder({});
  // The encoder itself answers 114.
  CVC1Encoder e;
  EXPECT_EQ(Drive(e, dir.FileString("direct.wmv"), "", 720, 576, 2, 2), 114);
  EXPECT_EQ(e.GetLastErrorMsg(), "VC1Encoder: InitVideo() - Create Video Encoder FAILED!");
}

namespace {

// FRAMES PAL frames of a 440 Hz tone at half scale on every channel.
int DriveTone(CVC1Encoder& e, const std::string& target, const std::string& tags, int channels, int frames) {
  int rc = e.Config(target.c_str(), ("<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>").c_str());
  if (rc == 0) rc = e.Init(3, 0, frames * 2, 2, channels);
  std::vector<std::uint8_t> picture(720 * 576 * 2, 128);
  std::vector<std::vector<float>> audio(std::size_t(channels), std::vector<float>(1920));
  std::vector<float*> p;
  for (auto& a : audio) p.push_back(a.data());
  for (int f = 0; f < frames && rc == 0; ++f) {
    // The phase counts from the first picture, not from the current one. A picture holds 440 *
    // 1920 / 48000 = 17.6 cycles, so restarting the sine each time would put a jump at every
    // boundary and disturb the measured level.
    for (auto& a : audio)
      for (int i = 0; i < 1920; ++i) a[std::size_t(i)] = 0.5f * float(std::sin(2 * M_PI * 440 * (f * 1920 + i) / 48000.0));
    rc = e.AddFrame(picture.data(), 720, 576, 2, kUYVY, channels ? p.data() : nullptr, 1920, channels);
  }
  return rc;
}

// The RMS of stream STREAM of FILE as ffmpeg decodes it (16-bit, full scale 1).
double DecodedRms(const std::string& file, int stream) {
  // Mixing down to one channel keeps the level here, since both channels of a pair carry the same
  // tone.
  const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-i", file, "-map",
                                               "0:a:" + std::to_string(stream), "-ac", "1", "-f", "s16le", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  double sum = 0;
  const std::size_t n = r.out.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::int16_t v;
    std::memcpy(&v, r.out.data() + 2 * i, 2);
    sum += double(v) * v;
  }
  // No decoded samples give 0, which misses the expected level, instead of a division by zero.
  return n ? std::sqrt(sum / double(n)) / 32768.0 : 0;
}

}  // namespace

// An audio-only profile writes WMA streams into an ASF file that ffprobe
// reads with the source's length and layout, and the tone decodes back;
// through a plain file or through the data writers.
TEST(Vc1Encoder, AudioOnlyFileIsWmaInAsf) {
  qvn::testsupport::TempDir dir{"qvn-encvc1-"};
  for (const std::string output : {"", "<VrkWriter>1</VrkWriter>"}) {
    SCOPED_TRACE(output);
    CVC1Encoder e;
    const std::string target = dir.FileString(output.empty() ? "plain.wma" : "writers.wma");
    // 50 pictures of 1920 samples are 96000 samples, or 2 seconds at 48 kHz. The three channels
    // become a stereo and a mono stream, and ARate 96 shows up as 96000 bits a second on each of
    // them.
    ASSERT_EQ(DriveTone(e, target, "<AudioOnly>1</AudioOnly><Stereo>1</Stereo><ARate>96</ARate>" + output, 3, 50), 0)
        << e.GetLastErrorMsg();
    EXPECT_EQ(e.AudioStreamChannels(), (std::vector<int>{2, 1}));
    ASSERT_EQ(e.Close(0), 0) << e.GetLastErrorMsg();
    const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                                 "stream=codec_name,channels,sample_rate,bit_rate:format=format_name",
                                                 "-of", "csv=p=0", target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wmav2,48000,2,96000\nwmav2,48000,1,96000\nasf\n");
    // The length comes from the header written last, over the first one.
    const double duration = std::atof(qvn::testsupport::Ffprobe(target).Value("duration").c_str());
    EXPECT_NEAR(duration, 2.0, 0.1);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354; the margin leaves room for
    // the lossy coding.
    for (int s = 0; s < 2; ++s) EXPECT_NEAR(DecodedRms(target, s), 0.5 / std::sqrt(2.0), 0.03) << s;
  }
}

// What an audio-only profile refuses: no channel to write, or a rate the
// WMA encoder does not code.
TEST(Vc1Encoder, AudioOnlyRefusals) {
  qvn::testsupport::TempDir dir{"qvn-encvc1-"};
  // Code 113 comes from the audio set-up and 114 from the video set-up. The last case shows that
  // AudioOnly with 0 takes the ordinary video path.
  struct Case {
    const char* tags;
    int channels;
    int rc;
    const char* error;
  } cases[] = {
      {"<AudioOnly>1</AudioOnly>", 0, 113, "VC1Encoder: InitAudio() - an audio-only file needs at least one audio channel"},
      {"<AudioOnly>1</AudioOnly><ARate>16</ARate>", 2, 113, "VC1Encoder: InitAudio() - Check WMA Audio Settings FAILED!"},
      {"<AudioOnly>0</AudioOnly>", 2, 114, "VC1Encoder: InitVideo() - Create Video Encoder FAILED!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    CVC1Encoder e;
    const std::string target = dir.FileString("refused.wma");
    EXPECT_EQ(DriveTone(e, target, c.tags, c.channels, 2), c.rc);
    EXPECT_EQ(e.GetLastErrorMsg(), c.error);
    // Close is also called after a failed set-up; its result is not checked.
    e.Close(0);
  }
}
