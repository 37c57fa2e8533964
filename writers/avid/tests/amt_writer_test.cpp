// The toolkit OP-Atom writer through a real amthost and the toolkit stand-in:
// ffmpeg-made essence in as the frame target hands it over, OP-Atom files
// out beside the target (read back by ffprobe), check-ins on a test clock,
// and the failures a scripted toolkit gives.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "writers/avid/tests/UmidTexts.h"
#include "mediavocab/vrkcommon/AMTReport.h"
#include "writers/avid/AvidOPAtomWriter.h"
#include "writers/avid/AvidOPAtomWriterAMT.h"
#include "writers/avid/common/FormatWriterInfo.h"
#include "writers/avid/isolation/AmtSession.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/types.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace {

using qvn::avid::test::ProbeUmid;
using qvn::avid::test::RecordUmid;

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::Ffprobe;
using qvn::testsupport::ReadFile;
using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;

// Runs clips through the writer and its server process, then looks at the files left on disk and
// at what was reported. Fixture turns ffmpeg-made pictures and a computed tone into frame
// containers, Init and Config describe the clip, and Spy keeps the reports for the checks. A
// clip's writer is configured, opened, initialized, fed frames and closed, in that order. Most
// tests do this in an inner block, so that the server is gone when processes, sockets and files
// are examined. The sandbox, script and environment must be in place before the writer is made.
struct Spy : VrkCommon::IReportHandler {
  struct Entry {
    int level;
    std::string text;
    int code;
  };
  std::vector<Entry> reports;
  std::vector<std::shared_ptr<VrkCommon::IReportable>> objects;
  std::function<void()> onCheckIn;
  void Report(int32_t level, const std::string& text, int32_t code) override {
    reports.push_back({level, text, code});
    if (code == CAvidOPAtomWriterAMT::kCheckInCode && onCheckIn) onCheckIn();
  }
  void ReportObject(const std::shared_ptr<VrkCommon::IReportable>& r) override { objects.push_back(r); }
  void SetValue(int32_t, int64_t) override {}
  void SetValue(int32_t, const std::string&) override {}
  // Keeps the order of arrival, so back() is the latest check-in; the text is the XML that
  // XmlFormatWriterInfo reads.
  std::vector<std::string> CheckIns() const {
    std::vector<std::string> out;
    for (const Entry& e : reports)
      if (e.code == CAvidOPAtomWriterAMT::kCheckInCode) out.push_back(e.text);
    return out;
  }
  bool Reported(const std::string& text) const {
    for (const Entry& e : reports)
      if (e.level == VrkCommon::kError && e.code == -1 && e.text == text) return true;
    return false;
  }
};

// A data root, runtime folder and amthost of the test's own.
struct Sandbox {
  TempDir dir;
  ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.MakeDir("run").string()};
  Sandbox() { CAvidOPAtomWriterAMT::SetServerProgram(QVN_AMTHOST); }
  void Script(const std::string& lines) const { std::ofstream(dir.File("amt-standin.conf")) << lines; }
  std::vector<std::string> Sockets() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(qvn::platform::RuntimeDir()))
      out.push_back(e.path().filename().string());
    return out;
  }
};

std::shared_ptr<const zok::ITrack> Track(const char* name, zok::content_type type) {
  return zok::CreateTrack(name, 1, type, 1, zok::CreateTrackCreatorIdentifier(""));
}

struct Fixture {
  std::vector<std::string> pictures;
  std::vector<std::vector<float>> tone;
  std::shared_ptr<zok::ISampleContainer> Frame(size_t i, int channels, bool mpeg2) {
    auto f = zok::CreateSampleContainer();
    std::shared_ptr<zok::IVideoParameters> params;
    if (mpeg2) {
      auto m = std::make_shared<zok::Mpeg2VideoParameters>();
      params = m;
    } else {
      params = zok::CreateVideoParameters(zok::VCodecFamily_VC3);
    }
    params->SetCodecVariant(static_cast<zok::CodecVariant>(2));
    // Wraps round, so a clip may be longer than the prepared pictures. The list must not be empty,
    // as a remainder by 0 is undefined.
    const std::string& p = pictures[i % pictures.size()];
    f->AddSample(zok::CreateVideoSample(params, zok::CreateChannelInfo(Track("v", zok::kContentVideo), {}),
                                        zok::CreateBuffer(reinterpret_cast<const uint8_t*>(p.data()),
                                                          static_cast<uint32_t>(p.size())),
                                        zok::TimeLimits(static_cast<int64_t>(i), 1, 25, 1)));
    // 1920 samples are one frame's sound at 48000 Hz and 25 frames a second. The next call refills
    // this buffer, so the list made from it has to hold a copy.
    tone.assign(static_cast<size_t>(channels), std::vector<float>(1920));
    std::vector<float*> planes;
    for (int c = 0; c < channels; ++c) {
      // A square wave that changes sign at each sample and grows with the channel: channel 1 has
      // 0.25 / 8 = 0.03125, channel 8 the full 0.25.
      for (size_t s = 0; s < 1920; ++s) tone[static_cast<size_t>(c)][s] = (s % 2 ? 0.25f : -0.25f) * float(c + 1) / 8;
      planes.push_back(tone[static_cast<size_t>(c)].data());
    }
    auto list = zok::CreateAudioSampleListCopyData(planes.data(), 1920, channels, 48000, 0.0);
    f->AddSampleList(zok::ISampleContainer::AudioSamples(list.begin(), list.end()));
    return f;
  }
};

// The essence made below is interlaced, so progressive is false. The timecode has to be given the
// same video system, 3, as the videoSystem field.
WriterInit Init(int width, int height, int bitRate, int audio) {
  WriterInit i;
  i.videoSystem = 3;
  i.width = width;
  i.height = height;
  i.progressive = false;
  i.bitRate = bitRate;
  i.audioChannels = audio;
  i.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(3));
  return i;
}

// Fixes the material UMID and the tape name, so that tests can look for RecordUmid(9) in the files
// and in the check-in.
std::string Config() {
  return "<VrkBlockWriterCfg><OPAtomMaterialUMID>" + RecordUmid(9) +
         "</OPAtomMaterialUMID><OPAtomTapeName>TAPE1</OPAtomTapeName></VrkBlockWriterCfg>";
}

// One second at 25 frames a second gives 25 pictures. With -bf 2 the stream has B pictures, so the
// split yields them in coded order, which differs from display order.
std::vector<std::string> XdcamPictures(const TempDir& dir) {
  const std::string es = dir.FileString("xd.m2v");
  Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 1 -pix_fmt yuv422p " + qvn::testsupport::Mpeg2CbrVideo() +
         "-b:v 50M -minrate 50M "
         "-maxrate 50M -bufsize 17825792 -flags +ilme+ildct -top 1 -g 12 -bf 2 -f mpeg2video '" + es + "'");
  return qvn::testsupport::SplitMpeg2Pictures(ReadFile(es));
}

std::vector<std::string> DnxhdPictures(const TempDir& dir) {
  const std::string raw = dir.FileString("dnx.raw");
  Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -pix_fmt yuv422p -flags +ildct+ilme -c:v dnxhd -b:v 120M "
         "-f rawvideo '" + raw + "'");
  const std::string all = ReadFile(raw);
  std::vector<std::string> out;
  // Cuts at a fixed size: two parts of 303104 bytes make a frame of 606208, and 0.4 s gives 10 of
  // them. A shorter rest at the end is left out.
  for (size_t at = 0; at + 2 * 303104 <= all.size(); at += 2 * 303104) out.push_back(all.substr(at, 2 * 303104));
  return out;
}

// Meaningful only after the writer's block has ended, because a live session still has its server
// as a child. A child that had finished but was not yet reaped counts as left too.
bool NoChildLeft() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(AvidToolkitWriter, XdcamHdWithEightChannelsBecomesOpAtomFilesBesideTheTarget) {
  Sandbox box;
  Fixture fx;
  fx.pictures = XdcamPictures(box.dir);
  ASSERT_EQ(25u, fx.pictures.size());
  Spy spy;
  // Starts at the clock's zero and moves only when the test moves it. It outlives the writer,
  // whose clock function refers to it.
  std::chrono::steady_clock::time_point now{};
  {
    CAvidOPAtomWriter front(qvn::media::OvxVideoCodec::kXdcamHd, 1, 24, false);
    // The front class picks the implementation; the cast shows that it chose the toolkit one and
    // gives access to SetClock.
    auto* w = dynamic_cast<CAvidOPAtomWriterAMT*>(front.Implementation());
    ASSERT_NE(nullptr, w);
    w->SetClock([&] { return now; });
    front.SetReportHandler(&spy);
    front.ConfigWriter(Config().c_str(), nullptr);
    ASSERT_EQ(0, front.Open(box.dir.FileString("CLIP_V01.mxf")));
    ASSERT_EQ(0, front.Initialize(Init(1920, 1080, 50000000, 8)));
    for (size_t i = 0; i < 25; ++i) {
      // The jump of 21 s passes the 20 s limit once. Frame 10 brings the check-in, and as the
      // clock stands still afterwards none follows up to frame 24.
      if (i == 10) now += std::chrono::seconds(21);
      ASSERT_EQ(0, front.WriteFrame(fx.Frame(i, 8, true))) << i;
      EXPECT_EQ(i < 10 ? 0u : 1u, spy.CheckIns().size()) << "the initial check-in comes after 20 s: " << i;
    }
    front.CloseWriter();
  }
  EXPECT_TRUE(NoChildLeft());
  EXPECT_TRUE(box.Sockets().empty());
  const auto v = Ffprobe(box.dir.FileString("CLIP_V01.mxf"));
  EXPECT_EQ("mpeg2video", v.Value("codec_name"));
  EXPECT_EQ("25", v.Value("nb_read_packets"));
  EXPECT_EQ(ProbeUmid(RecordUmid(9)), v.Value("TAG:material_package_umid"));
  // The long-GOP pictures went over in coded order and play in display order.
  const std::string decoded = qvn::testsupport::DecodedVideoMd5s(box.dir.FileString("xd.m2v"));
  EXPECT_EQ(25, std::count(decoded.begin(), decoded.end(), '\n'));
  // One MD5 line for each decoded picture, so equal text means that none is missing, changed or
  // out of place.
  EXPECT_EQ(decoded, qvn::testsupport::DecodedVideoMd5s(box.dir.FileString("CLIP_V01.mxf")));
  for (int a = 1; a <= 8; ++a) {
    const std::string file = box.dir.FileString("CLIP_A0" + std::to_string(a) + ".mxf");
    const auto p = Ffprobe(file);
    // The 24 passed to the constructor is the sample depth; a writer made with 16 gives pcm_s16le
    // in a later test.
    EXPECT_EQ("pcm_s24le", p.Value("codec_name")) << file;
    EXPECT_EQ(ProbeUmid(RecordUmid(9)), p.Value("TAG:material_package_umid")) << file;
  }
  // The final check-in names the real files and the toolkit's identifiers.
  const auto checkIns = spy.CheckIns();
  // One from frame 10 and one from CloseWriter.
  ASSERT_EQ(2u, checkIns.size());
  XmlFormatWriterInfo info;
  info.Analyse(checkIns.back());
  EXPECT_EQ(box.dir.FileString("CLIP_V01.mxf"), info.GetOPAtomVideoFileName(0));
  EXPECT_EQ(box.dir.FileString("CLIP_A08.mxf"), info.GetOPAtomAudioFileName(7));
  EXPECT_EQ(RecordUmid(9), info.GetOPAtomMaterialUMID());
  EXPECT_EQ(25, info.GetWrittenVideoSamples());
  const auto a3 = Ffprobe(box.dir.FileString("CLIP_A03.mxf"));
  // The material UMID is shared by the whole clip, while the file UMID belongs to a single file;
  // index 2 is the third channel, hence A03.
  EXPECT_EQ(ProbeUmid(info.GetOPAtomAudioUMID(2)), a3.Value("TAG:file_package_umid"))
      << "the UMIDs read from the toolkit's AAF are the files' own";
  EXPECT_TRUE(spy.objects.empty()) << "XDCAM HD checks in as XML";
}

TEST(AvidToolkitWriter, DnxhdWithTheFlagChecksInWithTheToolkitsAaf) {
  Sandbox box;
  Fixture fx;
  fx.pictures = DnxhdPictures(box.dir);
  ASSERT_EQ(10u, fx.pictures.size());
  Spy spy;
  {
    // With true as the last argument, the DNxHD check-in comes as an object through ReportObject
    // and not as text.
    CAvidOPAtomWriter front(qvn::media::OvxVideoCodec::kDnxhd, 1, 16, true);
    front.SetReportHandler(&spy);
    front.ConfigWriter(Config().c_str(), nullptr);
    ASSERT_EQ(0, front.Open(box.dir.FileString("CLIP_V01.mxf")));
    ASSERT_EQ(0, front.Initialize(Init(1920, 1080, 120000000, 2)));
    for (size_t i = 0; i < 10; ++i) ASSERT_EQ(0, front.WriteFrame(fx.Frame(i, 2, false))) << i;
    front.CloseWriter();
  }
  const auto v = Ffprobe(box.dir.FileString("CLIP_V01.mxf"));
  EXPECT_EQ("dnxhd", v.Value("codec_name"));
  EXPECT_EQ("10", v.Value("nb_read_packets"));
  EXPECT_TRUE(spy.CheckIns().empty()) << "DNxHD checks in with an AMTReport";
  ASSERT_EQ(1u, spy.objects.size());
  const auto* report = dynamic_cast<const AMTReport*>(spy.objects.front().get());
  ASSERT_NE(nullptr, report);
  EXPECT_GT(report->Infos().GetAafBuffer()->GetDataSize(), 512u);
  XmlFormatWriterInfo info;
  info.Analyse(report->Infos().GetDescription());
  EXPECT_EQ(ProbeUmid(info.GetOPAtomVideoUMID(0)), v.Value("TAG:file_package_umid"));
  EXPECT_EQ(ProbeUmid(info.GetOPAtomAudioUMID(1)),
            Ffprobe(box.dir.FileString("CLIP_A02.mxf")).Value("TAG:file_package_umid"));
}

TEST(AvidToolkitWriter, AFailingTrackCloseStillClosesTheRestAndIsReported) {
  Sandbox box;
  // The first track close answers -5. The remaining track and the file must still be closed, or
  // the probes below would not find complete files.
  box.Script("CloseAmtTrack 1 result -5\n");
  const std::filesystem::path temp = box.dir.MakeDir("tmp");
  // Set before the writer exists so that its temporary folder is made in here, where the test can
  // see it come and go.
  ScopedEnv tmpdir("TMPDIR", temp.string());
  Fixture fx;
  fx.pictures = XdcamPictures(box.dir);
  Spy spy;
  {
    CAvidOPAtomWriterAMT w(qvn::media::OvxVideoCodec::kXdcamHd, 1, 16);
    w.SetReportHandler(&spy);
    w.ConfigWriter(Config().c_str(), nullptr);
    w.Open(box.dir.FileString("CLIP_V01.mxf"));
    w.Initialize(Init(1920, 1080, 50000000, 2));
    for (size_t i = 0; i < 5; ++i) ASSERT_EQ(0, w.WriteFrame(fx.Frame(i, 2, true)));
    EXPECT_FALSE(std::filesystem::is_empty(temp)) << "the clip's temporary folder";
    w.CloseWriter();
  }
  EXPECT_TRUE(spy.Reported("AvidOPAtomWriterAMT can't close writer"));
  EXPECT_TRUE(spy.CheckIns().empty()) << "a clip whose close failed is not checked in";
  EXPECT_EQ("pcm_s16le", Ffprobe(box.dir.FileString("CLIP_A02.mxf")).Value("codec_name"));
  EXPECT_EQ("5", Ffprobe(box.dir.FileString("CLIP_V01.mxf")).Value("nb_read_packets")) << "the file was closed";
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the temporary folder is removed";
}

TEST(AvidToolkitWriter, AToolkitCrashMidClipFailsThatFrameAndTheNextSessionWorks) {
  Sandbox box;
  // The 50th sample: frame 17's first audio channel (3 samples a frame).
  box.Script("WriteAmtTrackSample 50 crash\n");
  Fixture fx;
  fx.pictures = XdcamPictures(box.dir);
  Spy spy;
  {
    CAvidOPAtomWriterAMT w(qvn::media::OvxVideoCodec::kXdcamHd, 1, 16);
    w.SetReportHandler(&spy);
    w.ConfigWriter(Config().c_str(), nullptr);
    w.Open(box.dir.FileString("CLIP_V01.mxf"));
    w.Initialize(Init(1920, 1080, 50000000, 2));
    int failedAt = -1;
    for (int i = 0; i < 25 && failedAt < 0; ++i)
      if (w.WriteFrame(fx.Frame(static_cast<size_t>(i), 2, true)) != 0) failedAt = i;
    // Frames 0 to 15 send samples 1 to 48, so the 50th belongs to frame 16. Its failure shows in
    // that same WriteFrame only if the frame's answers are read before the call returns.
    EXPECT_EQ(16, failedAt);
    EXPECT_TRUE(spy.Reported("AvidOPAtomWriterAMT can't write frame"));
    w.CloseWriter();
    EXPECT_TRUE(spy.Reported("AvidOPAtomWriterAMT can't close writer"));
  }
  EXPECT_TRUE(NoChildLeft());
  EXPECT_TRUE(box.Sockets().empty());
  // Empties the script; the next server would otherwise find the crash order too.
  box.Script("");
  CAvidOPAtomWriterAMT again(qvn::media::OvxVideoCodec::kXdcamHd, 1, 16);
  EXPECT_STRNE("", again.Session().GetAmtVersion());
}

TEST(AvidToolkitWriter, AHangInCloseEndsWithTheServersWatchdog) {
  Sandbox box;
  box.Script("CloseAmtFile 1 hang\n");
  // The hanging close never answers, so the server has to end itself after 1500 ms of idling. The
  // writer then sees the connection break, and CloseWriter returns with a reported error.
  ScopedEnv idle("QUORVANE_AMTHOST_IDLE_MS", "1500");
  Fixture fx;
  fx.pictures = XdcamPictures(box.dir);
  Spy spy;
  {
    CAvidOPAtomWriterAMT w(qvn::media::OvxVideoCodec::kXdcamHd, 1, 16);
    w.SetReportHandler(&spy);
    w.ConfigWriter(Config().c_str(), nullptr);
    w.Open(box.dir.FileString("CLIP_V01.mxf"));
    w.Initialize(Init(1920, 1080, 50000000, 1));
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(0, w.WriteFrame(fx.Frame(i, 1, true)));
    w.CloseWriter();
    EXPECT_TRUE(spy.Reported("AvidOPAtomWriterAMT can't close writer"));
  }
  EXPECT_TRUE(NoChildLeft());
  EXPECT_TRUE(box.Sockets().empty());
}

TEST(AvidToolkitWriter, WriteVideoFrameIsRefused) {
  Sandbox box;
  CAvidOPAtomWriterAMT w(qvn::media::OvxVideoCodec::kXdcamHd, 1, 16);
  // Frames go in through WriteFrame; this entry returns -1 even with no clip open and null
  // arguments.
  EXPECT_EQ(-1, w.WriteVideoFrame(nullptr, 0, nullptr, 0, 0));
}

}  // namespace
