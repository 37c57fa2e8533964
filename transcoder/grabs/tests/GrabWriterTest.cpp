/*
 * Drives the one-shot and the automatic grab writers end to end with real M-JPEG pictures and
 * checks the JPEG files, reports, log lines and decode counts they leave. A test builds a writer
 * through a factory, configures it, usually calls Initialize with a first container, then feeds
 * WriteFrame samples whose field positions decide what is grabbed. The decoder double records the
 * positions it decoded, so a test can also show that a frame was skipped. Several results exist
 * once the writer is gone, which is why writers sit in inner scopes there. The compressed pictures
 * are made once and shared by the suite.
 */
#include "transcoder/grabs/GrabWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "GrabWriterTestSupport.h"
#include "zok/core/media/video_info.h"

namespace {

using namespace grabstest;
namespace fs = std::filesystem;

std::shared_ptr<zok::IInfoContainer> ViewLayout() {
  auto params = std::make_shared<zok::VideoParameters>();
  auto info = zok::CreateInfoContainer();
  info->AddInfo(zok::CreateVideoInfo(params, View0()));
  return info;
}

class GrabWriterTest : public ::testing::Test {
 protected:
  // Six pictures serve the whole suite, since making them runs ffmpeg. Frame(i) is therefore valid
  // for i from 0 to 5 only.
  static void SetUpTestSuite() { frames_ = new std::vector<std::string>(MjpegFrames(6)); }
  static void TearDownTestSuite() {
    delete frames_;
    frames_ = nullptr;
  }
  // Frame i of the fixture at field position base + 2i.
  static std::shared_ptr<zok::ISampleContainer> Frame(int i, int64_t base = 1000) {
    // With the default base, Frame(2) lies at 1000 + 2 x 2 = 1004, the position several tests aim
    // at.
    return Container({{&(*frames_)[static_cast<size_t>(i)], base + 2 * i}});
  }
  static std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order, so the names are sorted before they are
    // compared with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline std::vector<std::string>* frames_ = nullptr;
  qvn::testsupport::ScopedRoot root_;
  qvn::testsupport::TempDir dir_{"qvn-gw-"};
};

TEST_F(GrabWriterTest, SizesByStandardCodeAndTheLongGopVariant) {
  struct Case {
    int code;
    uint32_t w, h;
  } cases[] = {{1, 720, 480}, {2, 720, 576}, {3, 1280, 720}, {7, 1920, 1080}};
  auto decoder = std::make_shared<AdapterDecoderEx>(1);
  for (const Case& c : cases) {
    auto w = CreateGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir_.FileString("g.jpg"), c.code, decoder, 1005);
    EXPECT_EQ(w->GrabWidth(), c.w);
    EXPECT_EQ(w->GrabHeight(), c.h);
  }
  auto plain = CreateGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir_.FileString("g.jpg"), 1, decoder, 1005);
  // Both factories return a base pointer, so the cast is what tells the long-GOP variant from the
  // plain one.
  EXPECT_EQ(dynamic_cast<CGrabXDCamWriter*>(plain.get()), nullptr);
  EXPECT_EQ(plain->TargetPosition(), 1005u);
  auto xdcam = CreateGrabWriter(qvn::media::OvxVideoCodec::kXdcamHd, dir_.FileString("g.jpg"), 1, decoder, 1005);
  ASSERT_NE(dynamic_cast<CGrabXDCamWriter*>(xdcam.get()), nullptr);
  // The same request for 1005 is kept by the plain writer but becomes 1004 here. Tests that ask
  // the long-GOP writer for 1005 therefore wait for the sample at 1004.
  EXPECT_EQ(xdcam->TargetPosition(), 1004u);
  EXPECT_NE(dynamic_cast<CNewAutoGrabXdcamWriter*>(CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kXdcamHd, dir_.FileString("a"), 1, decoder).get()),
            nullptr);

  // The exception is caught by hand because its text is compared too, which EXPECT_THROW does not
  // do.
  try {
    plain->InitDecoder(nullptr);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "CrabWriter initialize failed");
  }
  // A null decoder is refused by the factory itself, before there is a writer to initialize.
  EXPECT_THROW(CreateGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir_.FileString("g.jpg"), 1, nullptr, 0), std::runtime_error);
}

TEST_F(GrabWriterTest, TargetFieldIsDecodedOnceAndSaved) {
  auto decoder = std::make_shared<AdapterDecoderEx>(1);
  RecordingReport report;
  const fs::path out = dir_.File("grab.jpg");
  {
    // The scope ends the writer before the file is read. Code 2 asks for 720 x 576 while the
    // source pictures are 320 x 240, so the sizes checked below also prove the scaling.
    auto w = CreateGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, out.string(), 2, decoder, 1004);
    w->SetReportHandler(&report);
    w->InitDecoder(ViewLayout());
    ASSERT_TRUE(w->Initialize(Frame(0), 0, CTimeCode()));
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(w->WriteFrame(Frame(i)));
      // i = 2 is the sample at 1004, the target. The writer stays finished for the two frames
      // after it and still accepts them with true.
      EXPECT_EQ(w->IsFinished(), i >= 2) << i;
    }
  }
  // The first frame for the geometry, then only the target.
  EXPECT_EQ(decoder->decoded, (std::vector<int64_t>{1000, 1004}));
  const JpegFacts facts = InspectJpeg(qvn::testsupport::ReadFile(out));
  EXPECT_EQ(facts.width, 720);
  EXPECT_EQ(facts.height, 576);
  // InspectJpeg leaves the mean at -1 when it cannot find a size, so this shows both that the file
  // decodes and that the picture is not black.
  EXPECT_GT(facts.meanLuma, 60.0);
  EXPECT_TRUE(report.reports.empty());
}

TEST_F(GrabWriterTest, MissingTargetAndDecodeFailuresAreReported) {
  auto decoder = std::make_shared<AdapterDecoderEx>(1);
  RecordingReport report;
  LogCapture log;
  {
    // The frames written reach 1004 at most, so target 5000 is not met. The missing frame has been
    // reported by the time the writer is destroyed, and no file is left behind.
    auto w = CreateGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir_.FileString("never.jpg"), 1, decoder, 5000);
    w->SetReportHandler(&report);
    ASSERT_TRUE(w->Initialize(Frame(0), 0, CTimeCode()));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w->WriteFrame(Frame(i)));
  }
  ASSERT_EQ(report.reports.size(), 1u);
  EXPECT_EQ(report.reports[0], std::make_tuple(2, std::string("Frame to decode is missing ?"), 6005));
  EXPECT_FALSE(fs::exists(dir_.File("never.jpg")));

  report.reports.clear();
  // The double refuses 1002, which is Frame(1), while Frame(0) at 1000 still passes, so Initialize
  // succeeds and the failure falls on WriteFrame.
  decoder->failAt = 1002;
  {
    auto w = CreateGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir_.FileString("fail.jpg"), 1, decoder, 1002);
    w->SetReportHandler(&report);
    ASSERT_TRUE(w->Initialize(Frame(0), 0, CTimeCode()));
    EXPECT_FALSE(w->WriteFrame(Frame(1)));
    EXPECT_FALSE(w->IsFinished());
  }
  EXPECT_EQ(log.Count("Decode frame failed"), 1u);
  // A failed decode leaves the writer unfinished, so its end adds the missing-frame report to the
  // one for the decode itself. The order matters: failure first, missing frame second.
  ASSERT_EQ(report.reports.size(), 2u);
  EXPECT_EQ(report.reports[0], std::make_tuple(2, std::string("Decode frame failed"), 6005));
  EXPECT_EQ(std::get<1>(report.reports[1]), "Frame to decode is missing ?");
}

TEST_F(GrabWriterTest, LongGopGrabStillInTheDecoderIsSavedAtDestruction) {
  // The decoder gives each picture one frame late.
  auto decoder = std::make_shared<AdapterDecoderEx>(1, 1);
  RecordingReport report;
  const fs::path out = dir_.File("late.jpg");
  {
    auto w = CreateGrabWriter(qvn::media::OvxVideoCodec::kXdcamHd, out.string(), 1, decoder, 1005);
    w->SetReportHandler(&report);
    ASSERT_TRUE(w->Initialize(Frame(0), 0, CTimeCode()));
    // One picture is always held back, so after these three writes the one at 1004 is still
    // pending. It can come out only through FlushFrames, and the file appears when the scope
    // closes.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w->WriteFrame(Frame(i)));
    EXPECT_FALSE(w->IsFinished());
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_EQ(InspectJpeg(qvn::testsupport::ReadFile(out)).width, 720);
  EXPECT_TRUE(report.reports.empty());
}

TEST_F(GrabWriterTest, AutomaticGrabsEveryIntervalNamedByDate) {
  auto decoder = std::make_shared<AdapterDecoderEx>(1);
  const fs::path folder = dir_.Path() / "auto";
  auto w = CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, (folder / "cam").string(), 1, decoder);
  // The folder is there as soon as the factory returns, before a first grab.
  EXPECT_TRUE(fs::is_directory(folder));
  AutoGrabConfiguration config;
  config.interval = 4;
  config.date = TcDate(0, 2014, 10, 5, 12, 30, 15, 0, 0);
  config.startField = 1000;
  config.sslmFactor = 1;
  w->SetGrabConfiguration(config);
  // Zero for both sides keeps the size of the standard, 720 x 480 for code 1, as the height at the
  // end confirms.
  w->SetGrabSize(0, 0);
  w->InitDecoder(ViewLayout());
  // The base of 998 puts the first sample one frame before startField, so it must give no file.
  ASSERT_TRUE(w->Initialize(Frame(0, 998), 0, CTimeCode()));
  // Samples at 998 ... 1008: grabs at 1000, 1004 and 1008 (fields 0, 4, 8).
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(w->WriteFrame(Frame(i, 998)));
  EXPECT_FALSE(w->IsFinished());
  EXPECT_EQ(w->NextGrabPosition(), 1012u);
  // The interval of 4 fields is two frames, so the last number of the name goes 00, 02, 04,
  // counted from the configured date at startField.
  EXPECT_EQ(Files(folder), (std::vector<std::string>{"cam 05-OCT-2014 12h30m15s00.jpg",
                                                     "cam 05-OCT-2014 12h30m15s02.jpg",
                                                     "cam 05-OCT-2014 12h30m15s04.jpg"}));
  EXPECT_EQ(InspectJpeg(qvn::testsupport::ReadFile(folder / "cam 05-OCT-2014 12h30m15s02.jpg")).height, 480);
}

// The folder of automatic grabs is the local form of the one the job
// formatted: a drive path is mapped; none at all, or a share that maps
// nowhere, writes nothing (the text would be a name below the working
// folder); a grab's name that is a link is not written through.
TEST_F(GrabWriterTest, AutomaticGrabsGoOnlyWhereTheirFolderMaps) {
  const fs::path cwd = dir_.Path() / "cwd";
  fs::create_directories(cwd);
  const fs::path was = fs::current_path();
  // An empty working folder makes a stray write visible: a prefix taken as a relative name would
  // leave a file here.
  fs::current_path(cwd);
  AutoGrabConfiguration config;
  config.interval = 2;
  config.date = TcDate(0, 2014, 10, 5, 12, 30, 15, 0, 0);
  config.startField = 1000;
  const struct {
    std::string prefix;
    fs::path folder;  // where the grabs go; empty: nowhere
  } cases[] = {
      {"C:\\grabs\\cam", root_.Root() / "C" / "grabs"},
      {"cam", {}},
      {"\\\\nowhere\\share\\cam", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto decoder = std::make_shared<AdapterDecoderEx>(1);
    auto w = CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, c.prefix, 1, decoder);
    w->SetGrabConfiguration(config);
    ASSERT_TRUE(w->Initialize(Frame(0), 0, CTimeCode()));
    // The sample lies exactly on startField, so a grab is due at once and the result of WriteFrame
    // tells whether it could be stored.
    const bool wrote = w->WriteFrame(Container({{&(*frames_)[0], 1000}}));
    EXPECT_EQ(wrote, !c.folder.empty());
    if (!c.folder.empty()) {
      EXPECT_EQ(Files(c.folder), std::vector<std::string>{"cam 05-OCT-2014 12h30m15s00.jpg"});
    }
  }
  EXPECT_EQ(Files(cwd), std::vector<std::string>{});
  // A link at the next grab's name, placed beside the grabs.
  const fs::path folder = root_.Root() / "C" / "grabs";
  const fs::path kept = dir_.File("kept.jpg");
  { std::ofstream(kept) << "kept"; }
  // The real grab has to go first, because a symbolic link cannot be created over an existing
  // name.
  fs::remove(folder / "cam 05-OCT-2014 12h30m15s00.jpg");
  fs::create_symlink(kept, folder / "cam 05-OCT-2014 12h30m15s00.jpg");
  auto decoder = std::make_shared<AdapterDecoderEx>(1);
  auto w = CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, "C:\\grabs\\cam", 1, decoder);
  w->SetGrabConfiguration(config);
  ASSERT_TRUE(w->Initialize(Frame(0), 0, CTimeCode()));
  EXPECT_FALSE(w->WriteFrame(Container({{&(*frames_)[0], 1000}})));
  // The refusal alone is not enough; the file behind the link must keep its content.
  EXPECT_EQ(qvn::testsupport::ReadFile(kept), "kept");
  fs::current_path(was);
}

TEST_F(GrabWriterTest, AutomaticGrabTakesEverySampleOfAContainerThatPasses) {
  auto decoder = std::make_shared<AdapterDecoderEx>(1);
  const fs::path folder = dir_.Path() / "two";
  auto w = CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, (folder / "x").string(), 1, decoder);
  AutoGrabConfiguration config;
  config.interval = 2;
  config.startField = 1000;
  w->SetGrabConfiguration(config);
  ASSERT_TRUE(w->Initialize(Frame(0), 0, CTimeCode()));
  // Both samples are saved though 1001 is less than an interval after 1000, and the next position
  // moves one interval for each: 1000 + 2 x 2 = 1004.
  ASSERT_TRUE(w->WriteFrame(Container({{&(*frames_)[0], 1000}, {&(*frames_)[1], 1001}})));
  EXPECT_EQ(w->NextGrabPosition(), 1004u);
  EXPECT_EQ(Files(folder).size(), 2u);
}

TEST_F(GrabWriterTest, GrabConfigurationIntervalsAndSizes) {
  auto decoder = std::make_shared<AdapterDecoderEx>(1);
  LogCapture log;
  // An interval of 1 is raised to 3 at factor 3, with a log line, and to 2 at factors 1 and 0,
  // without one. An interval of 25 is kept as it is.
  struct Interval {
    uint32_t interval, sslm, want;
    size_t lines;
  } intervals[] = {{1, 3, 3, 1}, {1, 1, 2, 0}, {25, 3, 25, 0}, {1, 0, 2, 0}};
  for (const Interval& c : intervals) {
    auto w = CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir_.FileString("a"), 1, decoder);
    AutoGrabConfiguration config;
    config.interval = c.interval;
    config.sslmFactor = c.sslm;
    config.startField = 100;
    // One capture spans all cases, so each case compares the count before and after its own call.
    const size_t before = log.Count("Field interval too small (SSLM ?), using minimum interval");
    w->SetGrabConfiguration(config);
    EXPECT_EQ(w->Interval(), c.want) << c.interval << "/" << c.sslm;
    EXPECT_EQ(log.Count("Field interval too small (SSLM ?), using minimum interval") - before, c.lines);
    // The start field is scaled by the factor, 100 x 3 = 300, and a factor of 0 counts as 1,
    // giving 100.
    EXPECT_EQ(w->NextGrabPosition(), 100u * std::max(c.sslm, 1u));
    // A factor of 0 names grabs as a factor of 1 would.
    EXPECT_FALSE(w->BuildAutoGrabFileName(300).empty());
  }
  // A side given as 0 follows from the other at 720 : 480. Width 100 goes up to 104, a multiple of
  // 8, and the height comes from that rounded width: 104 x 480 / 720 = 69.3, so 70. Likewise 721
  // gives 728 and 485.3, so 486. Neither side goes below 32.
  struct Size {
    uint32_t w, h, width, height;
  } sizes[] = {{0, 0, 720, 480}, {100, 0, 104, 70}, {10, 10, 32, 32}, {0, 240, 360, 240}, {721, 0, 728, 486}};
  for (const Size& c : sizes) {
    auto w = CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kMjpeg, dir_.FileString("a"), 1, decoder);
    w->SetGrabSize(c.w, c.h);
    EXPECT_EQ(w->GrabWidth(), c.width) << c.w << "x" << c.h;
    EXPECT_EQ(w->GrabHeight(), c.height) << c.w << "x" << c.h;
  }
}

TEST_F(GrabWriterTest, LongGopAutomaticGrabSkipsDecodingFarFromTheNextGrab) {
  auto decoder = std::make_shared<AdapterDecoderEx>(1);
  const fs::path folder = dir_.Path() / "xd";
  auto w = CreateAutoGrabWriter(qvn::media::OvxVideoCodec::kXdcamHd, (folder / "x").string(), 1, decoder);
  AutoGrabConfiguration config;
  config.interval = 100;
  config.startField = 1100;
  w->SetGrabConfiguration(config);
  // 1000 + 30 is short of 1100: not decoded (but the geometry is learnt once).
  ASSERT_TRUE(w->WriteFrame(Frame(0)));
  EXPECT_EQ(decoder->decoded, (std::vector<int64_t>{1000}));
  // 1002 + 30 is still short of 1100 and the geometry is known by now, so the decode count stays
  // at 1.
  ASSERT_TRUE(w->WriteFrame(Frame(1)));
  EXPECT_EQ(decoder->decoded.size(), 1u);
  // 1070 + 30 reaches it: decoded, but the picture at 1070 is before the grab.
  ASSERT_TRUE(w->WriteFrame(Container({{&(*frames_)[2], 1070}})));
  EXPECT_EQ(decoder->decoded.size(), 2u);
  EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));
  // A picture at 1099 is taken for the grab due at 1100. The next one is counted from the due
  // position, 1100 + 100, not from 1099.
  ASSERT_TRUE(w->WriteFrame(Container({{&(*frames_)[3], 1099}})));
  EXPECT_EQ(Files(folder).size(), 1u);
  EXPECT_EQ(w->NextGrabPosition(), 1200u);
}

}  // namespace
