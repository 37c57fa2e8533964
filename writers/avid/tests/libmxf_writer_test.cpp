// The in-process Avid OP-Atom writer driven as the frame target drives it:
// ffmpeg-made essence in, files read by ffprobe and by our OP-Atom readers
// out; check-ins to a report-handler spy on a test clock; the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstddef>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "writers/avid/tests/UmidTexts.h"
#include "vrkdatareader/opatom/OPAtomFiles.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/opatom/OPAtomReaders.h"
#include "writers/avid/AvidOPAtomWriter.h"
#include "writers/avid/AvidOPAtomWriterAMT.h"
#include "writers/avid/AvidOPAtomWriterLibMXF.h"
#include "writers/avid/common/FormatWriterInfo.h"
#include "writers/avid/common/Umid.h"

namespace {

using qvn::avid::test::ProbeUmid;
using qvn::avid::test::RecordUmid;

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::Ffprobe;
using qvn::testsupport::ProbeResult;
using qvn::testsupport::ReadFile;
using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;
using qvn::testsupport::VideoPacketMd5s;

// Records what a writer reports, in order of arrival; values set through SetValue are dropped. The
// writer is handed a plain pointer, so each test declares its spy before the writer, and the spy
// is destroyed after it.
struct MxfSpy : VrkCommon::IReportHandler {
  struct Entry {
    int level;
    std::string text;
    int code;
  };
  std::vector<Entry> reports;
  std::vector<std::pair<std::string, int>> errors;
  void Report(int32_t level, const std::string& text, int32_t code) override { reports.push_back({level, text, code}); }
  // Text and code are copied out, so nothing refers to the error object once the call is over.
  void ReportError(const VrkCommon::IErrors& e) override { errors.emplace_back(e.GetText(), e.GetCode()); }
  void SetValue(int32_t, int64_t) override {}
  void SetValue(int32_t, const std::string&) override {}
  // Check-ins arrive as ordinary reports and are told apart by their code. Their text is the
  // writer info XML, which the tests parse again.
  std::vector<std::string> CheckIns() const {
    std::vector<std::string> out;
    for (const Entry& e : reports)
      if (e.code == CAvidOPAtomWriterLibMXF::kCheckInCode) out.push_back(e.text);
    return out;
  }
  // Text, level 2 and code -1 all have to match, so the right words sent at another level do not
  // count.
  bool Reported(const std::string& text) const {
    for (const Entry& e : reports)
      if (e.level == 2 && e.code == -1 && e.text == text) return true;
    return false;
  }
};

// Time stands still until a test moves now. The function handed out captures this, so the clock
// has to outlive the writer and must not be moved or copied in the meantime.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  CAvidOPAtomWriterLibMXF::Clock Fn() {
    return [this] { return now; };
  }
};

// Width and height of 0 are what the audio-only tests pass. The start timecode, 10:00:00:00, is
// built with the same video system as the clip, so the two cannot disagree.
WriterInit Init(int vs, int width, int height, bool progressive, int bitRate, int audio) {
  WriterInit i;
  i.videoSystem = static_cast<uint8_t>(vs);
  i.width = width;
  i.height = height;
  i.progressive = progressive;
  i.bitRate = bitRate;
  i.audioChannels = audio;
  i.aspectRatio = 2;
  i.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(vs));
  return i;
}

// Gives each package its own UMID: 1 for the video file, 1 + a for audio track a, 9 for the
// material. They stay distinct up to seven audio tracks; an eighth would get 9 as well.
std::string Config(int audio) {
  std::string c = "<VrkBlockWriterCfg>\n  <VideoUMIDs>\n    <OPAtomVideoUMID1>" + RecordUmid(1) +
                  "</OPAtomVideoUMID1>\n  </VideoUMIDs>\n  <AudioUMIDs>\n";
  // Track 2, for example, gets RecordUmid(3), which the final check-in has to return at audio
  // index 1.
  for (int a = 1; a <= audio; ++a)
    c += "    <OPAtomAudioUMID" + std::to_string(a) + ">" + RecordUmid(1 + a) + "</OPAtomAudioUMID" + std::to_string(a) + ">\n";
  c += "  </AudioUMIDs>\n  <OPAtomMaterialUMID>" + RecordUmid(9) + "</OPAtomMaterialUMID>\n  <OPAtomTapeName>T</OPAtomTapeName>\n"
       "</VrkBlockWriterCfg>\n";
  return c;
}

// A data root of its own (the writers read the registry).
struct MxfSandbox {
  // dir comes before root because root is built from its path. The looping tests make a new
  // sandbox in each round, so files from one case cannot satisfy or spoil the checks of the next.
  TempDir dir;
  ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
};

// One codec's source and what the finished file must show. unitBytes times callsPerFrame is one
// whole frame: the DNxHD case passes 303104 bytes twice, 606208 a frame. The name ends up in the
// test's name, so it may hold letters, digits and underscores only.
struct EssenceCase {
  const char* name;
  int codec;
  std::string ffmpegArgs;
  uint32_t unitBytes;  // of each WriteVideoFrame call
  int vs, width, height;
  bool progressive;
  int bitRate;
  uint32_t callsPerFrame;
  const char* codecName;
  const char* mediainfoFormat;
  // The writer pads short frames: the pictures decoded are compared in
  // place of the packets.
  bool padded = false;
};

class AvidLibMxfEssence : public ::testing::TestWithParam<EssenceCase> {};

// Cuts the ffmpeg output into equal units, passes each to the writer with sound, then compares the
// files with the source by several independent readers. The cutting works only because each source
// has frames of a constant size.
TEST_P(AvidLibMxfEssence, WritesFilesThatReadersRead) {
  const EssenceCase& c = GetParam();
  MxfSandbox box;
  const std::string src = box.dir.FileString("src");
  Ffmpeg(c.ffmpegArgs + " '" + src + "'");
  const std::string bytes = ReadFile(src);
  // The division below rounds down, so a source that is not a whole number of units would lose its
  // tail unnoticed.
  ASSERT_EQ(0u, bytes.size() % c.unitBytes);
  const uint32_t calls = static_cast<uint32_t>(bytes.size() / c.unitBytes);
  const int audio = 4;
  MxfSpy spy;
  // 24 is the sample size that shows up as pcm_s24le below. The last argument is the flag that can
  // select the toolkit implementation, here off.
  CAvidOPAtomWriter w(qvn::media::OvxVideoCodecOf(c.codec), 1, 24, false);
  w.SetReportHandler(&spy);
  w.ConfigWriter(Config(audio).c_str(), nullptr);
  // The name given is only a pattern: the writer makes clip_V01.mxf and clip_A01.mxf to
  // clip_A04.mxf from it. Open has to come before Initialize, which refuses to run without a
  // destination.
  ASSERT_EQ(0, w.Open(box.dir.FileString("clip.mxf")));
  ASSERT_EQ(0, w.Initialize(Init(c.vs, c.width, c.height, c.progressive, c.bitRate, audio)));
  // 1920 samples are the sound of one frame at 25 frames per second and 48 kHz: 48000 / 25.
  std::vector<float> tone(1920);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 2 ? 0.25f : -0.25f);
  float* channels[4] = {tone.data(), tone.data(), tone.data(), tone.data()};
  // The channel count swings between 2 and 4 while four tracks were announced. A call that brings
  // fewer channels than tracks has to be accepted.
  for (uint32_t i = 0; i < calls; ++i)
    ASSERT_EQ(0, w.WriteVideoFrame(reinterpret_cast<const uint8_t*>(bytes.data()) + i * c.unitBytes, c.unitBytes,
                                   channels, 1920, i % 2 ? 4 : 2))
        << i;
  // The files are read back only after the close, which also sends the final check-in that is
  // examined at the end.
  w.CloseWriter();
  const uint32_t frames = calls / c.callsPerFrame;

  const ProbeResult v = Ffprobe(box.dir.FileString("clip_V01.mxf"));
  EXPECT_EQ(1, v.Streams());
  EXPECT_EQ(c.codecName, v.Value("codec_name"));
  // Packets are counted per frame, not per call, so two DNxHD fields have to end up in one packet.
  EXPECT_EQ(std::to_string(frames), v.Value("nb_read_packets"));
  // The material UMID is the same in each file of the clip and ties them together, while the file
  // package UMID differs from file to file.
  EXPECT_EQ(ProbeUmid(RecordUmid(9)), v.Value("TAG:material_package_umid"));
  EXPECT_EQ(ProbeUmid(RecordUmid(1)), v.Value("TAG:file_package_umid"));
  if (c.padded) {
    const std::string decoded = qvn::testsupport::DecodedVideoMd5s(src);
    // The count guards the comparison below it, which would also pass if both decodes came back
    // empty.
    EXPECT_EQ(static_cast<std::ptrdiff_t>(frames), std::count(decoded.begin(), decoded.end(), '\n'));
    EXPECT_EQ(decoded, qvn::testsupport::DecodedVideoMd5s(box.dir.FileString("clip_V01.mxf")));
  } else if (c.callsPerFrame == 1) {
    // Holds where one call is one frame. The DNxHD case, with two calls a frame, has neither its
    // packets nor its pictures compared, only its counts and labels.
    EXPECT_EQ(VideoPacketMd5s(src), VideoPacketMd5s(box.dir.FileString("clip_V01.mxf")));
  }
  for (int a = 1; a <= audio; ++a) {
    const std::string file = box.dir.FileString("clip_A0" + std::to_string(a) + ".mxf");
    const ProbeResult p = Ffprobe(file);
    EXPECT_EQ(1, p.Streams()) << file;
    EXPECT_EQ("pcm_s24le", p.Value("codec_name")) << file;
    EXPECT_EQ(ProbeUmid(RecordUmid(9)), p.Value("TAG:material_package_umid")) << file;
    EXPECT_EQ(ProbeUmid(RecordUmid(1 + a)), p.Value("TAG:file_package_umid")) << file;
  }
  const auto mediainfo = [](const std::string& file, const char* inform) {
    const auto r = qvn::testsupport::RunShell(std::string("mediainfo --Inform='") + inform + "' '" + file + "'");
    EXPECT_TRUE(r.Ok()) << r.err;
    // The tool ends its output with a line break, so only the first line is kept. If there is
    // none, find returns npos and the whole text is taken.
    return r.out.substr(0, r.out.find('\n'));
  };
  EXPECT_EQ(c.mediainfoFormat, mediainfo(box.dir.FileString("clip_V01.mxf"), "Video;%Format%"));
  EXPECT_EQ("PCM", mediainfo(box.dir.FileString("clip_A01.mxf"), "Audio;%Format%"));
  std::vector<std::string> members;
  // Starting from the video file, the search returns 4, the number of audio tracks, and not 5, the
  // number of files written.
  EXPECT_EQ(audio, VrkDataReader::FindMediaFiles(box.dir.FileString("clip_V01.mxf"), members));
  COPAtomVideoReader reader;
  ASSERT_EQ(0, reader.Open(VrkAccessHandler::CreateFileReaderWithSettings(box.dir.FileString("clip_V01.mxf").c_str(), 0,
                                                                         "test"),
                           1));
  EXPECT_EQ(static_cast<int64_t>(frames), static_cast<int64_t>(reader.Duration()));

  // The final check-in names what was written.
  const auto checkIns = spy.CheckIns();
  // No test clock is set here, so the writer runs on its own. Writing that took more than 20
  // seconds would add a check-in and break this count.
  ASSERT_EQ(1u, checkIns.size());
  XmlFormatWriterInfo info;
  info.Analyse(checkIns.back());
  // The reader's indexes start at 0 while file names and UMID elements count from 1: index 3 is
  // the file A04.
  EXPECT_EQ(box.dir.FileString("clip_V01.mxf"), info.GetOPAtomVideoFileName(0));
  EXPECT_EQ(box.dir.FileString("clip_A04.mxf"), info.GetOPAtomAudioFileName(3));
  EXPECT_EQ(RecordUmid(9), info.GetOPAtomMaterialUMID());
  EXPECT_EQ(RecordUmid(3), info.GetOPAtomAudioUMID(1));
  EXPECT_EQ(static_cast<int>(frames), info.GetWrittenVideoSamples());
}

// The length times 25 gives the frames: 0.4 s makes 10 for Dv25 and 0.2 s makes 5 for the others,
// which is 10 calls for DnxhdFields. DVCPRO HD and AVC-Intra 50 are encoded 1440 wide, yet the
// writer is told 1920, the size of the picture as shown.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AvidLibMxfEssence,
    ::testing::Values(
        EssenceCase{"Dv25", 20, "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -pix_fmt yuv420p -c:v dvvideo -f dv",
                    144000, 3, 720, 576, false, 25000000, 1, "dvvideo", "DV"},
        EssenceCase{"Dvcpro50", 9,
                    "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -pix_fmt yuv422p -c:v dvvideo -f dv", 288000, 3,
                    720, 576, false, 50000000, 1, "dvvideo", "DV"},
        EssenceCase{"DnxhdFields", 5,
                    "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -pix_fmt yuv422p -flags +ildct+ilme -c:v dnxhd "
                    "-b:v 120M -f rawvideo",
                    303104, 3, 1920, 1080, false, 120000000, 2, "dnxhd", "VC-3"},
        EssenceCase{"DvcproHd1080i50", 8,
                    "-f lavfi -i testsrc=size=1440x1080:rate=25 -t 0.2 -pix_fmt yuv422p -flags +ildct -c:v dvvideo "
                    "-f dv",
                    576000, 3, 1920, 1080, false, 100000000, 1, "dvvideo", "DV"},
        EssenceCase{"AvcIntra100", 10,
                    "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -pix_fmt yuv422p10le -flags +ildct+ilme "
                    "-c:v libx264 -avcintra-class 100 -x264opts tff=1 -f h264",
                    568832, 3, 1920, 1080, false, 100000000, 1, "h264", "AVC"},
        EssenceCase{"AvcIntra50", 12,
                    "-f lavfi -i testsrc=size=1440x1080:rate=25 -t 0.2 -pix_fmt yuv420p10le -flags +ildct+ilme "
                    "-c:v libx264 -avcintra-class 50 -x264opts tff=1 -f h264",
                    281088, 3, 1920, 1080, false, 50000000, 1, "h264", "AVC"},
        // D-10 at 30 Mbit/s: ffmpeg's 150000-byte pictures are padded to
        // the 151552 bytes of the format.
        EssenceCase{"Imx30", 4,
                    "-f lavfi -i testsrc=size=720x608:rate=25 -t 0.2 -pix_fmt yuv422p " +
                    qvn::testsupport::Mpeg2CbrVideo() +
                    "-flags +ildct+ilme -top 1 -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 -qmax 12 -b:v 30M "
                    "-minrate 30M -maxrate 30M -bufsize 1200000 -rc_init_occupancy 1200000 -profile:v 0 -level:v 5 "
                    "-g 1 -ps 1 -f mpeg2video",
                    150000, 3, 720, 608, false, 30000000, 1, "mpeg2video", "MPEG Video", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first check-in depends on the clock and the later ones on the frame count. 180 s at 25
// frames per second are 4500 frames. At 29.97 they are 5394.6, cut to 5394, and the next one comes
// at twice that, 10788, so the fraction is not carried over.
TEST(AvidLibMxfWriter, ChecksInAfter20SecondsThenEvery180SecondsOfFrames) {
  const struct {
    int vs;
    std::vector<int64_t> at;
  } rates[] = {{3, {4500, 9000}}, {4, {5394, 10788}}};
  for (const auto& r : rates) {
    MxfSandbox box;
    MxfSpy spy;
    TestClock clock;
    CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodec::kNotSet, 1, 16);
    w.SetClock(clock.Fn());
    w.SetReportHandler(&spy);
    w.ConfigWriter("<VrkBlockWriterCfg/>", nullptr);
    w.Open(box.dir.FileString("clip.mxf"));
    ASSERT_EQ(0, w.Initialize(Init(r.vs, 0, 0, false, 0, 1)));
    float sample = 0.5f;
    float* channels[1] = {&sample};
    std::vector<int64_t> seen;
    // Runs ten frames past the last expected check-in, so that one arriving too many would be
    // seen.
    for (int64_t n = 1; n <= r.at.back() + 10; ++n) {
      // At exactly 20 s nothing may happen yet; the extra millisecond at frame 200 brings the
      // first check-in. The clock then stands still, so the rest can come only from counting
      // frames.
      if (n == 100) clock.now += std::chrono::seconds(20);  // not more than 20 s yet
      if (n == 200) clock.now += std::chrono::milliseconds(1);
      // Comparing the number of check-ins around the call tells which frame caused one.
      const size_t before = spy.CheckIns().size();
      ASSERT_EQ(0, w.WriteVideoFrame(nullptr, 0, channels, 1, 1));
      if (spy.CheckIns().size() != before) seen.push_back(n);
    }
    // The count by frames is not restarted by the early check-in: the next comes at 4500, not at
    // 4700.
    const std::vector<int64_t> expected = {200, r.at[0], r.at[1]};
    EXPECT_EQ(expected, seen) << "video system " << r.vs;
    w.CloseWriter();
    // A second close must do nothing. Three check-ins came during the run and the first close adds
    // the fourth.
    w.CloseWriter();
    EXPECT_EQ(4u, spy.CheckIns().size()) << "one final check-in";
    XmlFormatWriterInfo last;
    last.Analyse(spy.CheckIns().back());
    EXPECT_EQ(0, last.GetVideoFiles());
    EXPECT_EQ(box.dir.FileString("clip_A01.mxf"), last.GetOPAtomAudioFileName(0));
    // With no video at all the written samples still count the calls, 9010 in the first round and
    // 10798 in the second.
    EXPECT_EQ(r.at.back() + 10, last.GetWrittenVideoSamples());
  }
}

TEST(AvidLibMxfWriter, AudioOnlyNamesFillsSilenceClampsAndCarriesTheComments) {
  MxfSandbox box;
  MxfSpy spy;
  CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodec::kNotSet, 1, 16);
  w.SetReportHandler(&spy);
  const std::string metadata = ReadFile(std::string(AVIDWRITERS_DATA_DIR) + "/clip_metadata.vrk.xml");
  ASSERT_FALSE(metadata.empty());
  w.ConfigWriter(nullptr, metadata.c_str());
  // The destination already carries a track suffix. It has to be taken off first, since the files
  // are expected as clip_A01 and clip_A02.
  w.Open(box.dir.FileString("clip_V01.mxf"));
  ASSERT_EQ(0, w.Initialize(Init(3, 0, 0, false, 0, 2)));
  // Full scale, negative full scale and a value beyond the range. In 16 bits they become 0x7FFF,
  // 0x8000 and, because 2.0 is clamped and must not wrap, 0x7FFF again.
  float loud[3] = {1.0f, -1.0f, 2.0f};
  // Two tracks were announced but one channel is passed, so the second track has to be filled with
  // silence.
  float* channels[1] = {loud};
  ASSERT_EQ(0, w.WriteVideoFrame(nullptr, 0, channels, 3, 1));
  w.CloseWriter();
  ASSERT_EQ(1u, spy.CheckIns().size());
  const std::string a1 = ReadFile(box.dir.File("clip_A01.mxf"));
  const std::string a2 = ReadFile(box.dir.File("clip_A02.mxf"));
  // The samples are stored low byte first. The length is given because the text holds a zero byte,
  // where a plain literal would end.
  const std::string clamped("\xFF\x7F\x00\x80\xFF\x7F", 6);
  EXPECT_NE(std::string::npos, a1.find(clamped));
  EXPECT_EQ(std::string::npos, a2.find(clamped)) << "the second track is silent";
  const ProbeResult second = Ffprobe(box.dir.FileString("clip_A02.mxf"));
  EXPECT_EQ("pcm_s16le", second.Value("codec_name"));
  // Read from the second audio file, so the comments must reach the audio files and not just the
  // first file of the clip.
  EXPECT_EQ("UMID0001", second.Value("TAG:comment_Vrk_UmID")) << "the clip's user comments";
  EXPECT_EQ("sys_25 (PAL)", second.Value("TAG:comment_Vrk_Video_System"));
}

TEST(AvidLibMxfWriter, RefusesWhatItCannotWrite) {
  // Refusals take two routes: bad parameters return -1 and send a report text, while 1080p returns
  // 11 and comes through ReportError. A null report marks the second route.
  const struct {
    const char* name;
    int codec;
    WriterInit init;
    int result;
    const char* report;
  } cases[] = {
      {"17 channels", 20, Init(3, 720, 576, false, 25000000, 17), -1, "CAvidOPAtomWriterLibMXF::Initialize : Invalid audio count"},
      {"IMX rate", 4, Init(3, 720, 608, false, 45000000, 2), -1, "CAvidOPAtomWriterLibMXF::Initialize : Unsupported IMX Bitrate"},
      {"M-JPEG 753 wide", 1, Init(3, 753, 576, false, 0, 2), -1,
       "CAvidOPAtomWriterLibMXF::Initialize : Unsupported MJPEG resolution"},
      {"1080p", 5, Init(3, 1920, 1080, true, 185000000, 2), 11, nullptr},
  };
  for (const auto& c : cases) {
    MxfSandbox box;
    MxfSpy spy;
    CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodecOf(c.codec), 1, 16);
    w.SetReportHandler(&spy);
    w.ConfigWriter(nullptr, nullptr);
    w.Open(box.dir.FileString("clip.mxf"));
    EXPECT_EQ(c.result, w.Initialize(c.init)) << c.name;
    if (c.report) EXPECT_TRUE(spy.Reported(c.report)) << c.name;
    else {
      ASSERT_EQ(1u, spy.errors.size()) << c.name;
      EXPECT_EQ("1080p is not supported in Avid MXF OPAtom", spy.errors[0].first);
      EXPECT_EQ(11, spy.errors[0].second);
    }
    // The refusal has to come before the video file is created, so that no stub is left at the
    // destination.
    EXPECT_FALSE(std::filesystem::exists(box.dir.File("clip_V01.mxf"))) << c.name;
    uint8_t byte = 0;
    // A real byte with a matching size is passed, so the -1 can be put down to the failed
    // Initialize and not to a bad argument.
    EXPECT_EQ(-1, w.WriteVideoFrame(&byte, 1, nullptr, 0, 0)) << c.name;
    EXPECT_TRUE(spy.Reported("CAvidOPAtomWriterLibMXF::WriteVideoFrame : Writer was not initialized")) << c.name;
  }
  MxfSandbox box;
  MxfSpy spy;
  CAvidOPAtomWriterLibMXF empty(qvn::media::OvxVideoCodec::kDv, 1, 16);
  empty.SetReportHandler(&spy);
  // Open was never called, so there is no destination; the parameters themselves are ones the DV
  // case above is accepted with.
  EXPECT_EQ(-1, empty.Initialize(Init(3, 720, 576, false, 25000000, 2)));
  EXPECT_TRUE(spy.Reported("CAvidOPAtomWriterLibMXF::Initialize : Invalid destination file name"));
}

TEST(AvidLibMxfWriter, TakesEachCodecAsTheVariantItWritesAndOthersAsAudioOnly) {
  // MPEG-2 intra as IMX, DVCPRO HD and AVC-Intra as their interlaced variants
  // until the video system picks the scan; a codec it has no essence for: none.
  const struct {
    int given, taken;
  } cases[] = {{1, 1},   {2, 0},   {3, 4},   {4, 4},   {5, 5},  {6, 0},  {7, 8},   {8, 8},  {9, 9},
               {10, 11}, {11, 11}, {12, 13}, {13, 13}, {14, 0}, {15, 0}, {18, 0},  {20, 20}, {21, 21},
               {31, 31}, {32, 0},  {64, 0},  {103, 0}, {0, 0},  {-1, 0}, {201, 0}};
  // Only the constructor runs, so the mapping is settled there and VideoCodec can be asked before
  // Initialize. For example 10 becomes 11, 11 stays 11, and 6 or 201 becomes 0.
  for (const auto& c : cases) {
    CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodecOf(c.given), 1, 16);
    EXPECT_EQ(qvn::media::OvxVideoCodecOf(c.taken), w.VideoCodec()) << c.given;
  }
}

TEST(AvidLibMxfWriter, ImxShortFramesArePaddedAndDvcproOfTheWrongSizeIsRefused) {
  MxfSandbox box;
  MxfSpy spy;
  CAvidOPAtomWriterLibMXF imx(qvn::media::OvxVideoCodec::kMpeg2Intra, 1, 16);
  imx.SetReportHandler(&spy);
  imx.ConfigWriter(nullptr, nullptr);
  imx.Open(box.dir.FileString("imx.mxf"));
  ASSERT_EQ(0, imx.Initialize(Init(3, 720, 608, false, 30000000, 0)));
  // 120000 bytes are fewer than the format's 151552. The fill byte is not zero, so padding can be
  // told from picture data.
  const std::vector<uint8_t> frame(120000, 0xAB);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, imx.WriteVideoFrame(frame.data(), 120000, nullptr, 0, 0));
  imx.CloseWriter();
  const std::string file = ReadFile(box.dir.File("imx_V01.mxf"));
  const size_t first = file.find(std::string(120000, '\xAB'));
  ASSERT_NE(std::string::npos, first);
  // The space up to the fixed frame size, 151552 - 120000 = 31552 bytes, has to be zeros.
  EXPECT_EQ(std::string(151552 - 120000, '\0'), file.substr(first + 120000, 151552 - 120000));
  // Searching from first + 1 cannot hit the first frame again, since only 119999 of its bytes are
  // left there. The next match is therefore the second frame, exactly 151552 bytes on.
  EXPECT_EQ(first + 151552, file.find(std::string(120000, '\xAB'), first + 1)) << "each frame 151552 bytes";

  CAvidOPAtomWriterLibMXF dvcpro(qvn::media::OvxVideoCodec::kDvcPro50, 1, 16);
  dvcpro.SetReportHandler(&spy);
  dvcpro.ConfigWriter(nullptr, nullptr);
  dvcpro.Open(box.dir.FileString("dvc.mxf"));
  // Initialize succeeds because the size of the pictures is not known yet; a wrong size shows only
  // when the first frame arrives.
  ASSERT_EQ(0, dvcpro.Initialize(Init(3, 720, 576, false, 50000000, 0)));
  const std::vector<uint8_t> junk(1000, 0x1F);
  EXPECT_EQ(-1, dvcpro.WriteVideoFrame(junk.data(), 1000, nullptr, 0, 0));
  // Closing after the failed write must not send a final check-in. The spy is shared with the IMX
  // writer above, whose close accounts for the one counted below.
  dvcpro.CloseWriter();
  EXPECT_TRUE(spy.Reported("CAvidOPAtomWriterLibMXF::WriteVideoFrame : Failed to initialize DVCPro"));
  EXPECT_EQ(1u, spy.CheckIns().size()) << "the IMX clip only: none after the abort";
  EXPECT_TRUE(std::filesystem::exists(box.dir.File("dvc_V01.mxf"))) << "abort keeps the files";
}

// Variable-size pictures: each frame gets its own index entry, so the
// packets read back are the frames written, size for size. (The reader
// names no codec: the Avid JFIF labels are Avid's own.)
TEST(AvidLibMxfWriter, MjpegSingleFieldFramesAreIndexedOneByOne) {
  MxfSandbox box;
  Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -t 0.2 -c:v mjpeg -q:v 5 -f image2 '" + box.dir.FileString("m%02d.jpg") + "'");
  CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodec::kMjpeg, 1, 16);
  w.ConfigWriter(nullptr, nullptr);
  w.Open(box.dir.FileString("mjpeg.mxf"));
  // Progressive 352x288 takes one picture a call as a whole sample, unlike the interlaced 720x576
  // pictures further down.
  ASSERT_EQ(0, w.Initialize(Init(3, 352, 288, true, 0, 0)));
  std::string sizes;
  // 0.2 s at 25 frames per second are five pictures, which the image2 output numbers from 1.
  for (int i = 1; i <= 5; ++i) {
    const std::string frame = ReadFile(box.dir.File("m0" + std::to_string(i) + ".jpg"));
    ASSERT_EQ(0, w.WriteVideoFrame(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()),
                                   nullptr, 0, 0));
    // Builds the text ffprobe prints, one size a line, so a single comparison covers the number,
    // the order and the size of the packets.
    sizes += std::to_string(frame.size()) + "\n";
  }
  w.CloseWriter();
  const auto r = qvn::testsupport::RunShell("ffprobe -v error -show_entries packet=size -of csv=p=0 '" +
                                            box.dir.FileString("mjpeg_V01.mxf") + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  EXPECT_EQ(sizes, r.out);
}

// 10:1 pictures come a field a call: two fields make one sample, each
// behind the 89-byte Avid field header in place of its start-of-image.
TEST(AvidLibMxfWriter, Mjpeg10To1FieldsArePairedBehindTheirHeaders) {
  MxfSandbox box;
  CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodec::kMjpeg, 1, 16);
  w.ConfigWriter(nullptr, nullptr);
  w.Open(box.dir.FileString("m.mxf"));
  ASSERT_EQ(0, w.Initialize(Init(3, 720, 576, false, 0, 0)));
  // The two fields differ in length and content, so swapped or merged fields would not match.
  const std::string a = std::string("\xFF\xD8", 2) + std::string(1000, 'a'), b = std::string("\xFF\xD8", 2) + std::string(900, 'b');
  ASSERT_EQ(0, w.WriteVideoFrame(reinterpret_cast<const uint8_t*>(a.data()), static_cast<uint32_t>(a.size()), nullptr, 0, 0));
  ASSERT_EQ(0, w.WriteVideoFrame(reinterpret_cast<const uint8_t*>(b.data()), static_cast<uint32_t>(b.size()), nullptr, 0, 0));
  w.CloseWriter();
  // The literals are split before the letter A because A is a hex digit and would be read as part
  // of the escape in front of it. The lengths are given because of the zero bytes inside.
  std::string header = std::string("\xFF\xD8\xFF\xE0\x00\x10" "AVI1", 10) + std::string(10, '\0') +
                       std::string("\xFF\xFE\x00\x3D" "AVID\x11", 9) + std::string(6, '\0') + "\x4B\x02" +
                       std::string(46, '\0') + std::string("\xFF\xDD\x00\x04\x00\x00", 6);
  ASSERT_EQ(89u, header.size());
  const std::string file = ReadFile(box.dir.File("m_V01.mxf"));
  // The header brings its own start-of-image, so the two bytes that open each field passed in must
  // not appear a second time behind it.
  EXPECT_NE(std::string::npos, file.find(header + std::string(1000, 'a') + header + std::string(900, 'b')));
  const auto r = qvn::testsupport::RunShell("ffprobe -v error -show_entries packet=size -of csv=p=0 '" +
                                            box.dir.FileString("m_V01.mxf") + "'");
  // A single line of output means a single packet: 178 bytes of headers and 1900 of picture data,
  // 2078 in all.
  EXPECT_EQ(std::to_string(2 * 89 + 1000 + 900) + "\n", r.out) << "one sample of two fields";
}

// ffmpeg-made JPEG pictures through the writer decode (ffmpeg's M-JPEG
// decoder, asked for by name: its MXF reader knows no Avid JFIF label) to
// the pictures that went in: 15:1s frame by frame, 10:1 as the two fields
// of each call pair woven into one frame.
TEST(AvidLibMxfWriter, MjpegPicturesDecodeToThePicturesWritten) {
  struct Case {
    const char* name;
    const char* size;
    bool progressive;
    const char* fieldFilter;  // how the JPEG pictures are made from the frames
    const char* expected;     // how the pictures are put back together
  };
  // In the 10:1 case separatefields turns each frame into two JPEG pictures of half the height,
  // and weave joins them again with the top field first. In the 15:1s case null leaves the
  // pictures alone on both sides.
  const Case cases[] = {
      {"15:1s", "352x288", true, "null", "null"},
      {"10:1", "720x576", false, "separatefields", "weave=first_field=top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MxfSandbox box;
    // 0.12 s at 25 frames per second are three frames, which gives three whole pictures or six
    // fields.
    Ffmpeg(std::string("-f lavfi -i testsrc=size=") + c.size + ":rate=25 -t 0.12 -vf " + c.fieldFilter +
           " -pix_fmt yuvj422p -c:v mjpeg -q:v 3 -f image2 '" + box.dir.FileString("p%02d.jpg") + "'");
    const int width = c.size[0] == '3' ? 352 : 720, height = c.size[0] == '3' ? 288 : 576;
    CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodec::kMjpeg, 1, 16);
    w.ConfigWriter(nullptr, nullptr);
    w.Open(box.dir.FileString("m.mxf"));
    ASSERT_EQ(0, w.Initialize(Init(3, width, height, c.progressive, 0, 0)));
    int pictures = 0;
    // Takes pictures until a number is missing. The name has a fixed 0 in front of the number, so
    // this works for up to nine pictures.
    for (; std::filesystem::exists(box.dir.File("p0" + std::to_string(pictures + 1) + ".jpg")); ++pictures) {
      const std::string jpeg = ReadFile(box.dir.File("p0" + std::to_string(pictures + 1) + ".jpg"));
      ASSERT_EQ(0, w.WriteVideoFrame(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<uint32_t>(jpeg.size()),
                                     nullptr, 0, 0));
    }
    w.CloseWriter();
    ASSERT_EQ(c.progressive ? 3 : 6, pictures);

    // Returns just the MD5 column, so the two sides are compared by picture content and not by the
    // other columns framemd5 prints.
    const auto md5s = [](std::vector<std::string> args) {
      const auto r = qvn::testsupport::RunCommand(args);
      EXPECT_TRUE(r.Ok()) << r.err;
      return qvn::testsupport::FrameMd5Column(r.out);
    };
    // The reference is decoded from the same JPEG pictures and not from the test source, because
    // JPEG loses detail and the source pictures would not match.
    const std::string expected = md5s({"ffmpeg", "-nostdin", "-v", "error", "-i", box.dir.FileString("p%02d.jpg"), "-vf",
                                       c.expected, "-f", "framemd5", "-"});
    // Makes sure there is something to compare: two empty results would be equal too.
    EXPECT_EQ(3, std::count(expected.begin(), expected.end(), '\n'));
    EXPECT_EQ(expected, md5s({"ffmpeg", "-nostdin", "-v", "error", "-c:v", "mjpeg", "-i", box.dir.FileString("m_V01.mxf"),
                              "-map", "0:v", "-f", "framemd5", "-"}));
    const ProbeResult v = Ffprobe(box.dir.FileString("m_V01.mxf"));
    EXPECT_EQ(std::to_string(width), v.Value("width"));
    EXPECT_EQ("3", v.Value("nb_read_packets"));
    COPAtomVideoReader reader;
    ASSERT_EQ(0, reader.Open(VrkAccessHandler::CreateFileReaderWithSettings(box.dir.FileString("m_V01.mxf").c_str(), 0,
                                                                           "test"),
                             1));
    EXPECT_EQ(3, static_cast<int64_t>(reader.Duration()));
  }
}

// XDCAM HD long-GOP pictures, written in coded order as the frame target
// hands them over: the packets are the source's, and the pictures decode in
// the source's display order.
TEST(AvidLibMxfWriter, XdcamHdLongGopDecodesInDisplayOrder) {
  MxfSandbox box;
  const std::string src = box.dir.FileString("xdcam.m2v");
  // 0.96 s at 25 frames per second are 24 pictures, two groups of 12. With two B-pictures between
  // references, coded order and display order differ, which the test depends on.
  Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.96 -pix_fmt yuv422p " + qvn::testsupport::Mpeg2CbrVideo() +
         "-profile:v 0 -level:v 2 "
         "-b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video '" +
         src + "'");
  const std::vector<std::string> pictures = qvn::testsupport::SplitMpeg2Pictures(ReadFile(src));
  ASSERT_EQ(24u, pictures.size());
  CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodec::kXdcamHd, 1, 16);
  w.ConfigWriter(nullptr, nullptr);
  w.Open(box.dir.FileString("x.mxf"));
  ASSERT_EQ(0, w.Initialize(Init(3, 1920, 1080, false, 50000000, 0)));
  // Pictures go in one a call, in the order they stand in the stream, and the writer has to keep
  // that order.
  for (const std::string& p : pictures)
    ASSERT_EQ(0, w.WriteVideoFrame(reinterpret_cast<const uint8_t*>(p.data()), static_cast<uint32_t>(p.size()), nullptr, 0, 0));
  w.CloseWriter();
  const std::string out = box.dir.FileString("x_V01.mxf");
  const ProbeResult v = Ffprobe(out);
  EXPECT_EQ("mpeg2video", v.Value("codec_name"));
  EXPECT_EQ("24", v.Value("nb_read_packets"));
  // Equal packets show that nothing was altered or reordered, but say nothing about the order of
  // display; the decoded pictures below cover that.
  EXPECT_EQ(VideoPacketMd5s(src), VideoPacketMd5s(out));
  const std::string decoded = qvn::testsupport::DecodedVideoMd5s(src);
  EXPECT_EQ(24, std::count(decoded.begin(), decoded.end(), '\n'));
  EXPECT_EQ(decoded, qvn::testsupport::DecodedVideoMd5s(out));
}

TEST(AvidLibMxfWriter, ClosingShorterThanAnnouncedRewritesTheOutPoints) {
  const std::string metadata =
      "<Vrk_Metadatas><Clips_Infos><Clip><Tarro_Clip_Infos><Ovx_Clip_Name>Shot</Ovx_Clip_Name></Tarro_Clip_Infos>"
      "</Clip></Clips_Infos></Vrk_Metadatas>";
  UserComments comments;
  // The two numbers are the frames written and the frames announced. When they are equal there is
  // nothing to correct, and without readable metadata nothing to rebuild from, so all three calls
  // return false.
  EXPECT_FALSE(AvidOPAtomWriterCommon::UpdateUserComments(metadata.c_str(), 40, 40, comments)) << "as announced";
  EXPECT_FALSE(AvidOPAtomWriterCommon::UpdateUserComments("", 20, 40, comments)) << "no metadata";
  EXPECT_FALSE(AvidOPAtomWriterCommon::UpdateUserComments("<not xml", 20, 40, comments));
  // An entry left from before must not survive: the comments are built anew from the metadata and
  // not added to the old ones.
  comments.comments = {{L"stale", L"x"}};
  EXPECT_TRUE(AvidOPAtomWriterCommon::UpdateUserComments(metadata.c_str(), 20, 40, comments));
  for (const auto& [name, value] : comments.comments) EXPECT_NE(L"stale", name);
}

TEST(AvidOPAtomWriterFront, PicksTheImplementationByTypeAndFlag) {
  // Type 5 goes by the flag, while 31 and 103 use the toolkit with or without it. Type 20 stays
  // with the in-process writer even when the flag is set.
  const struct {
    int type;
    bool flag;
    bool toolkit;
  } cases[] = {{5, false, false}, {5, true, true}, {31, false, true}, {31, true, true}, {103, false, true},
               {103, true, true}, {20, true, false}, {4, false, false}, {99, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.toolkit, CAvidOPAtomWriter::UsesToolkit(qvn::media::OvxVideoCodecOf(c.type), c.flag)) << c.type << " " << c.flag;
    if (c.toolkit) {
      // The server program is set through a static call, and it has to be in place before the
      // front's constructor makes its implementation.
      CAvidOPAtomWriterAMT::SetServerProgram(QVN_AMTHOST);
      CAvidOPAtomWriter w(qvn::media::OvxVideoCodecOf(c.type), 1, 16, c.flag);
      EXPECT_NE(nullptr, dynamic_cast<CAvidOPAtomWriterAMT*>(w.Implementation())) << c.type;
      // The front gives the same file format number whichever implementation is behind it.
      EXPECT_EQ(9, w.GetFileFormat());
    } else {
      CAvidOPAtomWriter w(qvn::media::OvxVideoCodecOf(c.type), 1, 16, c.flag);
      EXPECT_NE(nullptr, dynamic_cast<CAvidOPAtomWriterLibMXF*>(w.Implementation()));
      EXPECT_EQ(9, w.GetFileFormat());
    }
  }
  MxfSandbox box;
  MxfSpy spy;
  CAvidOPAtomWriter w(qvn::media::OvxVideoCodec::kNotSet, 1, 16, false);
  // The front has to pass the handler on, not just remember it, since the implementation sends the
  // reports itself. That is why both are asked below.
  w.SetReportHandler(&spy);
  EXPECT_EQ(&spy, w.GetReportHandler());
  EXPECT_EQ(&spy, w.Implementation()->GetReportHandler());
  w.ConfigWriter(nullptr, nullptr);
  w.Open(box.dir.FileString("f.mxf"));
  // An audio-only clip with one track is enough to have a writer open, without any picture data.
  ASSERT_EQ(0, w.Initialize(Init(3, 0, 0, false, 0, 1)));
  w.ForceCloseWriter();
  EXPECT_EQ(1u, spy.CheckIns().size()) << "a force-close closes the implementation";
}

}  // namespace
