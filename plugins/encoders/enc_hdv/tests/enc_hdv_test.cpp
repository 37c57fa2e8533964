/*
 * Drives the HDV encoder through Config, Init, AddFrame and Close and checks both its accessors
 * and the files it writes, which are read back with ffprobe, ffmpeg or byte by byte. Tests that
 * need a clip go through the fixture's Encode, which makes the pictures and sound itself; tests of
 * settings or failed starts call InitFrameFormat directly. CountingPipes is handed to the encoder
 * as its pipe source and shares g_pipes and g_refuse with the test bodies, so the fixture resets
 * both before each test. Errors come back through a Reports handler in order of arrival, and
 * several tests read that list from its end.
 */
#include <gtest/gtest.h>
#include <log4cxx/basicconfigurator.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "vrktranscoder/encoder/tests/EncoderTestSupport.h"
#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_hdv/HDVEncoder.h"
#include "writers/avid/AvidOPAtomWriterAMT.h"

using qvn::testsupport::TempDir;
using VrkEncoder::CHDVEncoder;
namespace kit = qvn::platform::codec::kit;

namespace {

// The characters Y, U, Y, 2 with the first in the lowest byte: 0x59, 0x55, 0x59, 0x32.
constexpr std::uint32_t kYUY2 = 0x32595559u;

// An empty tag list still gives the root element one child, Note, and the cases for default values
// rely on that child changing no setting.
std::string Cfg(const std::string& tags) {
  return "<VrkEncoderCfg>" + (tags.empty() ? std::string("<Note>none</Note>") : tags) + "</VrkEncoderCfg>";
}

struct Reports : VrkCommon::IReportHandler {
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    // Reports below level 2 are dropped, so a test that expects an empty list still tolerates
    // them.
    if (level >= 2) errors.emplace_back(code, text);
  }
  void SetValue(std::int32_t, std::int64_t) override {}
  void SetValue(std::int32_t, const std::string&) override {}
  // Error objects are stored whatever their level, in the same list as the plain reports, so the
  // order between the two kinds is kept.
  void ReportError(const VrkCommon::IErrors& e) override { errors.emplace_back(e.GetCode(), e.GetText()); }
  std::string Text() const {
    std::string t;
    for (const auto& [c, m] : errors) t += std::to_string(c) + " " + m + "\n";
    return t;
  }
  std::vector<std::pair<int, std::string>> errors;
};

TEST(HDVEncoderConfig, FileTypeRouteAndTags) {
  // The file type and the writer route are separate results. A rate of 50000000 without FType
  // changes the type to XDCAM HD but stays on the kit route, while QT at 17500000 drops to the MXF
  // type and keeps its own-writer route. Lower-case "xdcamsxs" is accepted, and "QTx" is treated
  // as unknown, not as QT.
  struct Case {
    const char* tags;
    int fileType;
    bool ownRoute;
  } cases[] = {
      {"", VrkEncoder::kHdvMxf, false},
      {"<FType>xdcamsxs</FType>", VrkEncoder::kHdvXdcamSxS, false},
      {"<FType>XDCamHD422</FType>", VrkEncoder::kHdvXdcamHd, false},
      {"<FType>XDCamEX</FType>", VrkEncoder::kHdvXdcamEx, false},
      {"<FType>QTx</FType>", VrkEncoder::kHdvMxf, false},
      {"<FType>QT</FType>", VrkEncoder::kHdvQuickTime, true},
      {"<FType>MXFOPAtomAvid</FType>", VrkEncoder::kHdvOPAtom, true},
      {"<FType>XDCamHD</FType><VRate>50000000</VRate>", VrkEncoder::kHdvXdcamHd, true},
      {"<VRate>50000000</VRate>", VrkEncoder::kHdvXdcamHd, false},  // the kit route
      {"<FType>QT</FType><VRate>17500000</VRate>", VrkEncoder::kHdvMxf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    CHDVEncoder e;
    ASSERT_EQ(e.Config("/tmp/x.mxf", Cfg(c.tags).c_str()), 0);
    EXPECT_EQ(e.FileType(), c.fileType);
    EXPECT_EQ(e.OwnWriterRoute(), c.ownRoute);
  }
  // Sizes are read as decimal or as hexadecimal with either case of prefix: 0x20000 is 2 * 65536 =
  // 131072. Zero and negative sizes both read back as -1.
  struct Buffer {
    const char* value;
    int size;
  } buffers[] = {{"0x20000", 131072}, {"0X10", 16}, {"65536", 65536}, {"0", -1}, {"-5", -1}};
  for (const Buffer& b : buffers) {
    SCOPED_TRACE(b.value);
    CHDVEncoder e;
    ASSERT_EQ(e.Config("/tmp/x.mxf", Cfg(std::string("<VrkBufferSz>") + b.value + "</VrkBufferSz>").c_str()), 0);
    EXPECT_EQ(e.Tags().bufferSize, b.size);
  }
  // One encoder is configured several times from here on, because what carries over from one
  // Config to the next can only be seen on the same object.
  CHDVEncoder e;
  ASSERT_EQ(e.Config("/tmp/x.mxf", Cfg("<AudioBitsPerSample>16</AudioBitsPerSample><SceneDetection>0</SceneDetection>"
                                       "<MinimizeVBVActivity>1</MinimizeVBVActivity>").c_str()), 0);
  EXPECT_EQ(e.Tags().audioBits, 16);
  EXPECT_EQ(e.Tags().sceneDetection, 0);
  EXPECT_EQ(e.Tags().minimizeVbvActivity, true);
  // AudioBits and MinimizeVBVActivity survive the next configuration.
  ASSERT_EQ(e.Config("/tmp/x.mxf", Cfg("").c_str()), 0);
  EXPECT_EQ(e.Tags().audioBits, 16);
  EXPECT_EQ(e.Tags().minimizeVbvActivity, true);
  // Scene detection does not carry over: the 0 set before returns to -1, which keeps "not given"
  // apart from an explicit "off".
  EXPECT_EQ(e.Tags().sceneDetection, -1);
  Reports r;
  // The handler is attached only now, so the count of one below belongs to the refused Config
  // alone.
  e.SetReportHandler(&r);
  EXPECT_EQ(e.Config("", Cfg("").c_str()), 107);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].second, "HDVEncoder: Invalid target destination !");
}

// Returns ffprobe's CSV with trailing newlines and commas removed; several streams stay one per
// line. With -count_frames the stream is read through, so nb_read_frames is a real count and not a
// header value. ffprobe prints fields in its own order, not the order asked for:
// "Main,1440,1080,6,14" has the level, 6, after the height.
std::string Probe(const std::string& path, const std::string& stream, const std::string& entries) {
  const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                               "-show_entries", entries, "-of", "csv=p=0", path});
  // A failed run is recorded without stopping, since gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

// The numbers of the I pictures among the pictures ffprobe decodes.
std::string IntraPictures(const std::string& path) {
  const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "frame=pict_type", "-of", "csv=p=0", path});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string intra;
  int n = 0;
  std::size_t at = 0;
  while (at < r.out.size()) {
    std::size_t end = r.out.find('\n', at);
    // The last line may have no newline; its end is then the end of the text, and the step past it
    // finishes the loop.
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    const std::size_t c = line.find_first_not_of(" ");
    // Only lines that start with a picture type advance the number, so blank or other output does
    // not shift the positions that follow.
    if (c != std::string::npos && (line[c] == 'I' || line[c] == 'P' || line[c] == 'B')) {
      if (line[c] == 'I') intra += std::to_string(n) + " ";
      ++n;
    }
    at = end + 1;
  }
  return intra;
}

// Pipes as the encoder asks for them, the first audio one refused.
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_pipes;
// Index of the pipe request to refuse, counted from 0 over all requests since SetUp. The value -1
// matches none, because the index compared with it is at least 0.
int g_refuse = -1;
// The request is recorded before it can be refused, so g_pipes also counts refused ones. The state
// is global because a plain function is passed to the encoder and cannot carry any of its own.
kit::FifoStream* CountingPipes(std::uint32_t capacity, std::uint32_t window) {
  g_pipes.emplace_back(capacity, window);
  if (static_cast<int>(g_pipes.size()) - 1 == g_refuse) return nullptr;
  return kit::OpenFifoBufstream(capacity, window);
}

class HDVEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setting HDV_DEBUG in the environment sends the log4cxx output to the console.
    if (std::getenv("HDV_DEBUG")) log4cxx::BasicConfigurator::configure();
    g_pipes.clear();
    g_refuse = -1;
  }
  // Encodes FRAMES moving pictures with two channels of a ramp.
  // From picture `cut` on, a still vertical ramp of other colours follows.
  int Encode(CHDVEncoder& e, const std::string& target, const std::string& tags, int frames, int system, int w, int h,
             int channels = 2, int cut = -1) {
    // The first nonzero code from Config or AddFrame ends the run and is returned; Close is
    // reached only when every picture was accepted.
    if (int rc = e.Config(target.c_str(), Cfg(tags).c_str())) return rc;
    e.Init(system, 1800000, frames * 2, 3, channels);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(w) * h * 2);
    // The encoder gets bare pointers, so these buffers must hold at least the largest count
    // AudioSamplesPerFrame gives for the systems used: 1920 at 25 frames per second, and 1602 at
    // 29.97.
    std::vector<float> left(2002), right(2002);
    for (int i = 0; i < frames; ++i) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // A negative cut means no cut at all; otherwise picture number cut is already the first
          // of the still ones.
          const bool after = cut >= 0 && i >= cut;
          picture[(static_cast<std::size_t>(y) * w + x) * 2] =
              static_cast<std::uint8_t>(after ? 235 - y * 200 / h : 16 + (x + 4 * i + y / 3) % 200);
          // The odd bytes are chroma, U at even x and V at odd x, so the cut changes both colour
          // components as well as the brightness.
          picture[(static_cast<std::size_t>(y) * w + x) * 2 + 1] =
              static_cast<std::uint8_t>(after ? (x % 2 ? 200 : 60) : (x % 2 ? 150 : 110));
        }
      // A sawtooth 64 samples long that starts one sample later in each picture. Its peak, 0.3 *
      // 63 / 64, is about 0.295, well below clipping.
      for (std::size_t k = 0; k < left.size(); ++k) left[k] = right[k] = 0.3f * static_cast<float>((k + i) % 64) / 64.0f;
      std::vector<float*> audio;
      // Channels take the two buffers in turn, so any channel count works without more memory.
      for (int c = 0; c < channels; ++c) audio.push_back(c % 2 ? right.data() : left.data());
      // The count depends on the frame number: 29.97 starts with 1600 samples for frame 0 and 1602
      // for frame 1.
      const int samples = VrkEncoder::CVrkEncoder::AudioSamplesPerFrame(system, i);
      if (int rc = e.AddFrame(picture.data(), w, h, 2, kYUY2, audio.data(), samples, channels)) return rc;
    }
    // The code of Close is the result of the whole run, so a failure while finishing the file also
    // fails the caller.
    return e.Close(0);
  }
  // Declared before dir, so it is made first and removed last; encoders are locals of the test
  // bodies and are gone before either.
  InstallationRoot install_{"qvn-enchdv-root-"};
  TempDir dir{"qvn-enchdv-"};
};

// Two channels go in and eight mono 24-bit tracks come out, because this target fixes the track
// count at eight unless MaxAudiosOut lowers it. Fourteen pictures are enough to pass the start of
// the second GOP.
TEST_F(HDVEncoderTest, XdcamHd50Op1aWithEightChannels) {
  const std::string path = dir.FileString("hd50.mxf");
  CHDVEncoder e{CountingPipes};
  Reports r;
  e.SetReportHandler(&r);
  ASSERT_EQ(Encode(e, path, "<FType>XDCamHD</FType><VRate>50000000</VRate>", 14, 3, 1920, 1080), 0) << e.GetLastErrorMsg();
  EXPECT_TRUE(r.errors.empty()) << r.Text();
  EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,profile,width,height,nb_read_frames"), "mpeg2video,4:2:2,1920,1080,14");
  const std::string audio = Probe(path, "a", "stream=codec_name,channels");
  EXPECT_EQ(audio, "pcm_s24le,1\npcm_s24le,1\npcm_s24le,1\npcm_s24le,1\npcm_s24le,1\npcm_s24le,1\npcm_s24le,1\npcm_s24le,1");
  // A GOP of 12 at 25 frames per second: the thirteenth picture is the next I picture.
  EXPECT_EQ(IntraPictures(path), "0 12 ");
  // The pipes: video 2 MiB with 64 KiB windows, one 8-channel audio stream.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> pipes{{2097152, 65536}, {524288, 92160}};
  // The audio window of 92160 bytes equals two pictures of sound: 1920 samples * 8 channels * 3
  // bytes is 46080, twice. The comparison also fixes the order, video pipe first.
  EXPECT_EQ(g_pipes, pipes);
}

TEST_F(HDVEncoderTest, XdcamQuickTimeAt29_97) {
  const std::string path = dir.FileString("hd.mov");
  CHDVEncoder e{CountingPipes};
  ASSERT_EQ(Encode(e, path, "<FType>QT</FType><VRate>35000000</VRate><AudioBits>16</AudioBits>", 17, 5, 1920, 1080), 0)
      << e.GetLastErrorMsg();
  EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,profile,width,height,nb_read_frames"), "mpeg2video,Main,1920,1080,17");
  EXPECT_EQ(Probe(path, "a:0", "stream=codec_name"), "pcm_s16le");
  EXPECT_EQ(IntraPictures(path), "0 15 ");
}

// The clip is shorter than one GOP of 12. The encoder's own count and the count read from the file
// must both be 3, so a picture still held back at Close would show.
TEST_F(HDVEncoderTest, AThreeFrameClipHasThreeFrames) {
  const std::string path = dir.FileString("three.mxf");
  CHDVEncoder e{CountingPipes};
  ASSERT_EQ(Encode(e, path, "<FType>XDCamHD</FType><VRate>50000000</VRate>", 3, 3, 1920, 1080), 0) << e.GetLastErrorMsg();
  EXPECT_EQ(e.EncodedPictures(), 3);
  EXPECT_EQ(Probe(path, "v:0", "stream=nb_read_frames"), "3");
}

TEST_F(HDVEncoderTest, AudioStreamsOfEightChannelsAtMost) {
  // Ten channels: streams of 8 and 2; the first audio pipe refused: code 8,
  // the second stream still made.
  CHDVEncoder e{CountingPipes};
  Reports r;
  e.SetReportHandler(&r);
  g_refuse = 1;
  ASSERT_EQ(e.Config(dir.FileString("ten.mov").c_str(),
                     Cfg("<FType>QT</FType><VRate>50000000</VRate><MaxAudiosOut>10</MaxAudiosOut>").c_str()),
            0);
  e.Init(3, 0, 10, 3, 10);
  EXPECT_EQ(e.InitFrameFormat(10, 1920, 1080, 0), 113);
  EXPECT_EQ(e.AudioStreamChannels(), (std::vector<int>{8, 2}));
  // One video pipe and two audio pipes, the refused one included.
  EXPECT_EQ(g_pipes.size(), 3u);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors.back().second, "HDVEncoder: InitAudio() FAILED [8]");
  // Frames after a failed start fail without touching a missing encoder.
  std::vector<std::uint8_t> picture(1920 * 1080 * 2, 128);
  EXPECT_EQ(e.AddFrame(picture.data(), 1920, 1080, 2, kYUY2, nullptr, 0, 0), 120);
  e.Close(1);
}

TEST_F(HDVEncoderTest, SilenceFillsFramesWithoutSamples) {
  // 29.97: 1600 samples for frame 0, 1602 for frame 1; two 16-bit channels.
  EncoderLogCapture log;
  CHDVEncoder e{CountingPipes};
  Reports r;
  e.SetReportHandler(&r);
  ASSERT_EQ(e.Config(dir.FileString("silent.mov").c_str(), Cfg("<FType>QT</FType><VRate>35000000</VRate><AudioBits>16</AudioBits>").c_str()), 0);
  e.Init(5, 0, 10, 3, 2);
  std::vector<std::uint8_t> picture(1920 * 1080 * 2, 128);
  std::vector<float> loud(1602, 1.0f);
  // The pointers lead to full-scale samples on purpose: with a sample count of 0 the encoder must
  // write silence and not read them.
  float* none[] = {loud.data(), loud.data()};
  // Samples times two channels times two bytes: 6400 bytes for frame 0 and 6408 for frame 1.
  const std::size_t expected[] = {1600u * 2u * 2u, 1602u * 2u * 2u};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(e.AddFrame(picture.data(), 1920, 1080, 2, kYUY2, none, 0, 2), 0);
    EXPECT_EQ(e.LastAudioBytes().size(), expected[i]);
    bool silent = true;
    for (std::uint8_t b : e.LastAudioBytes()) silent = silent && b == 0;
    EXPECT_TRUE(silent);
  }
  // +1.0 clips at full scale instead of wrapping to the most negative value.
  ASSERT_EQ(e.AddFrame(picture.data(), 1920, 1080, 2, kYUY2, none, 1602, 2), 0);
  ASSERT_GE(e.LastAudioBytes().size(), 2u);
  // The two bytes, low one first, are 0x7FFF or 32767. Scaling +1.0 to 32768 without a limit would
  // give 0x8000, which reads as -32768.
  EXPECT_EQ(e.LastAudioBytes()[0], 0xFF);
  EXPECT_EQ(e.LastAudioBytes()[1], 0x7F);
  EXPECT_EQ(e.Close(0), 0) << r.Text() << [&] { std::string t; for (auto& l : log.Lines()) t += l + "\n"; return t; }();
}

TEST_F(HDVEncoderTest, PresetRateAudioAndChannels) {
  struct Case {
    const char* tags;
    int system, w, h, channels;
    std::uint32_t preset;
    // The rate asked for is not always the one used: XDCamHD at 35000000 becomes 25000000 in 1080
    // lines but stays 35000000 in 720, and XDCamEX at 25000000 becomes 35000000 in 720. The
    // channel count also follows the target: six inputs give 4 for HDV, 8 for 50 Mbit/s XDCAM HD
    // and 6 for QuickTime, and MaxAudiosOut 2 caps the eight at 2.
    int rate, targetChannels;
    // At 50 Mbit/s sound is 24-bit by default, and AudioBits 20 also gives 24, while 16 turns it
    // off. For XDCamHD at 35000000 the same 20 leaves it at 16-bit.
    bool audio24;
  } cases[] = {
      {"", 3, 1920, 1080, 2, VrkEncoder::kPresetHdv25, 25000000, 2, false},
      {"<AudioBits>24</AudioBits>", 3, 1920, 1080, 6, VrkEncoder::kPresetHdv25, 25000000, 4, true},
      {"<VRate>35000000</VRate>", 3, 1920, 1080, 2, VrkEncoder::kPresetHdv35, 35000000, 2, false},
      {"<FType>XDCamEX</FType><VRate>25000000</VRate>", 6, 1280, 720, 2, VrkEncoder::kPresetEx720, 35000000, 2, false},
      {"<FType>XDCamEX</FType><VRate>25000000</VRate>", 3, 1920, 1080, 4, VrkEncoder::kPresetEx25, 25000000, 2, false},
      {"<FType>XDCamEX</FType><VRate>35000000</VRate>", 3, 1920, 1080, 2, VrkEncoder::kPresetEx1080, 35000000, 2, false},
      {"<FType>XDCamHD</FType><VRate>35000000</VRate>", 3, 1920, 1080, 2, VrkEncoder::kPresetHd1080, 25000000, 2, false},
      {"<FType>XDCamHD</FType><VRate>17500000</VRate>", 3, 1920, 1080, 2, VrkEncoder::kPresetHdv17, 17500000, 2, false},
      {"<FType>XDCamHD</FType><VRate>35000000</VRate>", 6, 1280, 720, 2, VrkEncoder::kPresetHd720, 35000000, 4, false},
      {"<FType>XDCamHD</FType><VRate>50000000</VRate><AudioBits>20</AudioBits>", 3, 1920, 1080, 6,
       VrkEncoder::kPreset422_1080, 50000000, 8, true},
      {"<FType>XDCamHD</FType><VRate>50000000</VRate><AudioBits>16</AudioBits>", 6, 1280, 720, 2,
       VrkEncoder::kPreset422_720, 50000000, 8, false},
      {"<FType>XDCamHD</FType><VRate>35000000</VRate><AudioBits>20</AudioBits>", 3, 1920, 1080, 2,
       VrkEncoder::kPresetHd1080, 25000000, 2, false},
      {"<FType>XDCamHD</FType><VRate>50000000</VRate><MaxAudiosOut>2</MaxAudiosOut>", 3, 1920, 1080, 6,
       VrkEncoder::kPreset422_1080, 50000000, 2, true},
      {"<FType>QT</FType><VRate>50000000</VRate>", 3, 1920, 1080, 6, VrkEncoder::kPreset422_1080, 50000000, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tags) + " system " + std::to_string(c.system));
    CHDVEncoder e{CountingPipes};
    ASSERT_EQ(e.Config(dir.FileString("preset.mxf").c_str(), Cfg(c.tags).c_str()), 0);
    e.Init(c.system, 0, 10, 3, c.channels);
    // The preset, rate and channel values are read after this call, as it is the one that brings
    // in the picture size they depend on.
    e.InitFrameFormat(c.channels, c.w, c.h, 0);
    EXPECT_EQ(e.Preset(), c.preset) << std::hex << e.Preset();
    EXPECT_EQ(e.TargetBitRate(), c.rate);
    EXPECT_EQ(e.TargetAudioChannels(), c.targetChannels);
    EXPECT_EQ(e.Audio24(), c.audio24);
    e.Close(1);
  }
}

// The clip written into a card's Clip folder is entered into the card.
TEST_F(HDVEncoderTest, EntersItsClipIntoAnSxsCard) {
  const std::filesystem::path root = dir.Path() / "card";
  std::filesystem::create_directories(root / "Clip");
  {
    // The temporary stream is closed at the end of the statement, so the profile, with its empty
    // Contents, is complete on disk before an encoder starts.
    std::ofstream(root / "MEDIAPRO.XML") << "<?xml version=\"1.0\"?><MediaProfile><Contents/></MediaProfile>";
  }
  const std::string clip = (root / "Clip" / "C0001.MXF").string();
  // The second run writes the same clip again. The card must then still have a single entry for
  // it, which the search from first + 1 checks below.
  for (int run = 0; run < 2; ++run) {
    CHDVEncoder e{CountingPipes};
    Reports r;
    e.SetReportHandler(&r);
    ASSERT_EQ(Encode(e, clip, "<FType>XDCamHD</FType><VRate>50000000</VRate>", 3, 3, 1920, 1080), 0)
        << r.Text();
  }
  const std::string meta = qvn::testsupport::ReadFile(root / "Clip" / "C0001M01.XML");
  EXPECT_NE(meta.find("MPEG2HD50CBR_1920_1080_422P@HL"), std::string::npos) << meta;
  EXPECT_NE(meta.find("value=\"3\""), std::string::npos) << meta;
  const std::string profile = qvn::testsupport::ReadFile(root / "MEDIAPRO.XML");
  const std::size_t first = profile.find("./Clip/C0001.MXF");
  ASSERT_NE(first, std::string::npos) << profile;
  EXPECT_EQ(profile.find("./Clip/C0001.MXF", first + 1), std::string::npos) << "one entry after two encodes";
}

// QuickTime at 17.5 Mbit/s falls back to file type 0 on the own-writer
// route, which has no writer for it; the start names the step and its code.
TEST_F(HDVEncoderTest, OwnWriterRouteWithoutAWriter) {
  CHDVEncoder e{CountingPipes};
  Reports r;
  e.SetReportHandler(&r);
  ASSERT_EQ(e.Config(dir.FileString("slow.mov").c_str(), Cfg("<FType>QT</FType><VRate>17500000</VRate>").c_str()), 0);
  e.Init(3, 0, 10, 3, 2);
  // The call returns 112, the step's error code; the 10 in brackets in the message is a separate
  // number and appears only in the text.
  EXPECT_EQ(e.InitFrameFormat(2, 1920, 1080, 0), 112);
  // The writer's own reason comes first and the error of the start step last, so both are taken
  // from the end of the list.
  ASSERT_GE(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[r.errors.size() - 2].second, "CHDVEncoder: VrkMuxer() - failed to create writer");
  EXPECT_EQ(r.errors.back(), (std::pair<int, std::string>{112, "HDVEncoder: InitVrkMuxer() FAILED [10]"}));
  EXPECT_EQ(e.GetLastErrorMsg(), "HDVEncoder: InitVrkMuxer() - HDVEncoder: InitVrkMuxer() FAILED [10]");
  std::vector<std::uint8_t> picture(1920 * 1080 * 2, 128);
  EXPECT_EQ(e.AddFrame(picture.data(), 1920, 1080, 2, kYUY2, nullptr, 0, 0), 120);
  // Close returns 0 even after a failed start and a refused picture, so a caller can close in
  // every case.
  EXPECT_EQ(e.Close(0), 0);
}

// Avid OP-Atom takes XDCAM HD through the toolkit writer, which refuses when
// its server (amthost beside the running program) is missing, as beside this
// test; its reason reaches the handler before the start step's own error.
TEST_F(HDVEncoderTest, AvidOpAtomTargetNamesTheToolkitRefusal) {
  CHDVEncoder e{CountingPipes};
  Reports r;
  e.SetReportHandler(&r);
  ASSERT_EQ(e.Config(dir.FileString("atom.mxf").c_str(), Cfg("<FType>MXFOPAtomAvid</FType>").c_str()), 0);
  e.Init(3, 0, 10, 3, 2);
  EXPECT_EQ(e.InitFrameFormat(2, 1920, 1080, 0), 112);
  ASSERT_GE(r.errors.size(), 3u);
  // Three errors are expected in this order: the toolkit's refusal, the missing writer, then the
  // failed start step.
  const auto& refusal = r.errors[r.errors.size() - 3];
  EXPECT_EQ(refusal.first, 4050);
  EXPECT_NE(refusal.second.find("toolkit OP-Atom writer cannot start its server"), std::string::npos) << refusal.second;
  EXPECT_EQ(r.errors[r.errors.size() - 2].second, "CHDVEncoder: VrkMuxer() - failed to create writer");
  // The refusal must leave no video file behind. The name has _V01 because OP-Atom files carry a
  // track suffix.
  EXPECT_FALSE(std::filesystem::exists(dir.File("atom_V01.mxf")));
  EXPECT_EQ(e.Close(0), 0);
}

// With its server beside it, the toolkit writer writes the XDCAM HD pictures
// and the sound as Avid OP-Atom files, one a track, beside the target.
TEST_F(HDVEncoderTest, AvidOpAtomTargetWritesThroughTheToolkitServer) {
  qvn::testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.MakeDir("run").string());
  // The server path is a static setting shared by the whole process. It is put back after the
  // encode, since the refusal test depends on the default path finding no server.
  CAvidOPAtomWriterAMT::SetServerProgram(QVN_AMTHOST);
  {
    // The inner scope destroys the encoder before the server path is put back and the files are
    // probed.
    CHDVEncoder e{CountingPipes};
    Reports r;
    e.SetReportHandler(&r);
    ASSERT_EQ(Encode(e, dir.FileString("atom_V01.mxf"), "<FType>MXFOPAtomAvid</FType>", 14, 3, 1920, 1080, 2), 0)
        << r.Text();
  }
  CAvidOPAtomWriterAMT::SetServerProgram("AMT/amthost.exe");
  // A target that already ends in _V01 keeps its name for the video, and the sound is found beside
  // it under an _A suffix.
  EXPECT_EQ(Probe(dir.FileString("atom_V01.mxf"), "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "mpeg2video,1920,1080,14");
  EXPECT_EQ(Probe(dir.FileString("atom_A02.mxf"), "a", "stream=codec_name"), "pcm_s24le") << "the writers' default depth";
}

// The kit route: the file multiplexers write HDV and XDCAM HD into MXF and
// XDCAM EX into MP4.
TEST_F(HDVEncoderTest, KitMultiplexerTargets) {
  // All cases are fed 1920 by 1080 pictures; the two MXF targets store them 1440 wide, while the
  // MP4 target keeps 1920.
  struct Case {
    const char* name;
    const char* tags;
    int frames, system, channels;
    const char* video;  // codec_name,profile,level,width,height,frames
    const char* audio;  // codec of every track, one line each
  } cases[] = {
      {"hdv.mxf", "<AudioBits>24</AudioBits>", 14, 3, 4, "mpeg2video,Main,1440,1080,6,14",
       "pcm_s24le\npcm_s24le\npcm_s24le\npcm_s24le"},
      {"hd35.mxf", "<FType>XDCamHD</FType><VRate>35000000</VRate>", 3, 3, 2, "mpeg2video,Main,1440,1080,6,3",
       "pcm_s16le\npcm_s16le"},
      {"ex.mp4", "<FType>XDCamEX</FType><VRate>35000000</VRate><AudioBits>24</AudioBits>", 5, 3, 2,
       "mpeg2video,Main,1920,1080,4,5", "pcm_s24le\npcm_s24le"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    CHDVEncoder e{CountingPipes};
    Reports r;
    e.SetReportHandler(&r);
    ASSERT_EQ(Encode(e, path, c.tags, c.frames, c.system, 1920, 1080, c.channels), 0) << r.Text();
    EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,profile,level,width,height,nb_read_frames"), c.video);
    EXPECT_EQ(Probe(path, "a", "stream=codec_name"), c.audio);
  }
}

// The MXF multiplexer writes through the data writers when VrkWriter is on
// (the default): a target naming two folders ("a/*b/") is written whole into
// each, header completed; with VrkWriter 0 the target is one plain file.
TEST_F(HDVEncoderTest, KitMxfTargetGoesThroughTheDataWriters) {
  const std::string a = dir.FileString("a"), b = dir.FileString("b");
  ASSERT_TRUE(std::filesystem::create_directory(a) && std::filesystem::create_directory(b));
  const std::string tags = "<FType>XDCamHD</FType><VRate>35000000</VRate><VrkBufferSz>0x10000</VrkBufferSz>";
  const std::string video = "mpeg2video,Main,1440,1080,6,4";
  {
    CHDVEncoder e{CountingPipes};
    Reports r;
    e.SetReportHandler(&r);
    // The target is one string with both folders, the second starting after the "*"; the file name
    // at the end serves for both.
    ASSERT_EQ(Encode(e, a + "/*" + b + "/two.mxf", tags, 4, 3, 1920, 1080), 0) << r.Text();
    std::string first;
    for (const std::string& folder : {a, b}) {
      SCOPED_TRACE(folder);
      const std::string path = folder + "/two.mxf";
      EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,profile,level,width,height,nb_read_frames"), video);
      EXPECT_EQ(Probe(path, "a", "stream=codec_name"), "pcm_s16le\npcm_s16le");
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      // The header partition as completed at the end (closed and complete),
      // not the open one first written.
      EXPECT_EQ(bytes.compare(0, 16, std::string("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02\x04\x00", 16)), 0);
      // The first folder's file becomes the reference, and the second must match it byte for byte.
      if (first.empty()) first = bytes;
      else EXPECT_TRUE(bytes == first) << "the two copies differ";
    }
  }
  {
    CHDVEncoder e{CountingPipes};
    Reports r;
    e.SetReportHandler(&r);
    // Without the data writers the two-folder string is not split, so the encode has to fail.
    EXPECT_NE(Encode(e, a + "/*" + b + "/plain.mxf", tags + "<VrkWriter>0</VrkWriter>", 2, 3, 1920, 1080), 0);
    const std::string path = dir.FileString("plain.mxf");
    CHDVEncoder plain{CountingPipes};
    ASSERT_EQ(Encode(plain, path, tags + "<VrkWriter>0</VrkWriter>", 4, 3, 1920, 1080), 0);
    EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,profile,level,width,height,nb_read_frames"), video);
  }
}

// Over FTP (Debian's vsftpd) an XDCAM EX MP4 is made locally and stored
// whole (libavformat's MP4 writer needs a file it can go back into).
TEST_F(HDVEncoderTest, KitMp4TargetOverFtpArrivesWhole) {
  qvn::testpeers::VsftpdPeer server{dir.Path() / "ftp"};
  const std::string url = "ftp://anonymous:guest@" + server.Address() + "/data/ex.mp4";
  CHDVEncoder e{CountingPipes};
  Reports r;
  e.SetReportHandler(&r);
  // Encode returns after Close, and the file is probed at once in the server's own folder, so the
  // upload must be finished by the time Close returns.
  ASSERT_EQ(Encode(e, url, "<FType>XDCamEX</FType><VRate>35000000</VRate>", 4, 3, 1920, 1080), 0) << r.Text();
  EXPECT_EQ(Probe((server.Root() / "data" / "ex.mp4").string(), "v:0",
                  "stream=codec_name,profile,level,width,height,nb_read_frames"),
            "mpeg2video,Main,1920,1080,4,4");
}

// Over FTP (Debian's vsftpd): the MXF is stored through the program's FTP
// writer, its header completed on the server once the upload is closed.
TEST_F(HDVEncoderTest, KitMxfTargetOverFtpIsCompletedOnTheServer) {
  qvn::testpeers::VsftpdPeer server{dir.Path() / "ftp"};
  const std::string url = "ftp://anonymous:guest@" + server.Address() + "/data/hd.mxf";
  CHDVEncoder e{CountingPipes};
  Reports r;
  e.SetReportHandler(&r);
  // The encoder is still alive while the file is checked, so completing the header must be the
  // work of Close and not of the destructor.
  ASSERT_EQ(Encode(e, url, "<FType>XDCamHD</FType><VRate>35000000</VRate>", 4, 3, 1920, 1080), 0) << r.Text();
  const std::string path = (server.Root() / "data" / "hd.mxf").string();
  EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,profile,level,width,height,nb_read_frames"),
            "mpeg2video,Main,1440,1080,6,4");
  std::ifstream in(path, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  // The length 16 is given because the expected bytes end in a zero, where a plain C string would
  // stop.
  EXPECT_EQ(head, std::string("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02\x04\x00", 16));
}

// The VBV buffer size (16 kbit units) of the first MPEG-2 sequence header in a
// file: its ten low bits and the eight high ones of the sequence extension.
int VbvBufferUnits(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  // The margin of 20 bytes keeps the fixed offsets below inside the text. Without any sequence
  // header the result is -1.
  for (std::size_t i = 0; i + 20 < text.size(); ++i) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || b[i + 3] != 0xB3) continue;
    // The ten low bits straddle two bytes: five from the end of byte 10 and five from the start of
    // byte 11, counted from the start code.
    const int low = ((b[i + 10] & 0x1F) << 5) | (b[i + 11] >> 3);
    // Quantiser matrices may lie between the header and its extension, so the extension is
    // searched for over up to 200 bytes. Its eight bits go above the ten: 2 and 832 give 2 * 1024
    // + 832 = 2880.
    for (std::size_t j = i + 12; j + 8 < text.size() && j < i + 200; ++j)
      if (b[j] == 0 && b[j + 1] == 0 && b[j + 2] == 1 && b[j + 3] == 0xB5 && (b[j + 4] >> 4) == 1)
        return (b[j + 8] << 10) | low;
    // With no sequence extension nearby, the low ten bits are the whole value.
    return low;
  }
  return -1;
}

// MD5 of the video elementary stream of a file.
std::string VideoDigest(const std::string& path) {
  // The stream is copied, not decoded, so the digest follows the coded bytes and ignores the
  // container around them.
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "md5", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

}  // namespace

// Scene detection, the VBV buffer, the half-pixel search and the speed level
// each show in the stream: an I picture at the cut, a half-size buffer in the
// sequence header, other coded pictures.
TEST_F(HDVEncoderTest, CodingTagsReachTheStream) {
  const std::string base = "<FType>XDCamHD</FType><VRate>50000000</VRate>";
  const auto encode = [&](const std::string& name, const std::string& tags) {
    CHDVEncoder e{CountingPipes};
    const std::string path = dir.FileString(name);
    EXPECT_EQ(Encode(e, path, base + tags, 12, 3, 1920, 1080, 2, 6), 0) << e.GetLastErrorMsg();
    return path;
  };
  const std::string plain = encode("plain.mxf", "");
  EXPECT_EQ(IntraPictures(plain), "0 ");
  // Leaving the tag out and setting it to 0 must give the same pattern.
  EXPECT_EQ(IntraPictures(encode("nosc.mxf", "<SceneDetection>0</SceneDetection>")), "0 ");
  const std::string cuts = IntraPictures(encode("sc.mxf", "<SceneDetection>1</SceneDetection>"));
  // Searching backwards from position 0 tests that the text starts with picture 0.
  EXPECT_EQ(cuts.rfind("0 ", 0), 0u) << cuts;
  EXPECT_EQ(std::count(cuts.begin(), cuts.end(), ' '), 2) << "one more I picture, at the cut: " << cuts;

  // 50 Mbit/s 4:2:2: the profile's 47185920-bit buffer, or half a second (25000000 bits).
  EXPECT_EQ(VbvBufferUnits(plain), 2880);
  // Units are 16384 bits: 47185920 / 16384 is exactly 2880, and 25000000 / 16384 is about 1525.9,
  // rounded up to 1526.
  EXPECT_EQ(VbvBufferUnits(encode("vbv.mxf", "<MinimizeVBVActivity>1</MinimizeVBVActivity>")), 1526);

  const std::string digest = VideoDigest(plain);
  EXPECT_NE(VideoDigest(encode("hp.mxf", "<EnableHalfPixelSearch>1</EnableHalfPixelSearch>")), digest);
  EXPECT_NE(VideoDigest(encode("perf.mxf", "<OnLinePerf>12</OnLinePerf>")), digest);
  // Level 0 must match the default byte for byte. This also shows that equal settings give equal
  // streams, without which the two differences above would prove nothing.
  EXPECT_EQ(VideoDigest(encode("perf0.mxf", "<OnLinePerf>0</OnLinePerf>")), digest);
}
