// What a restore refuses, and how it ends when stopped early.
#include <filesystem>
#include <memory>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "transcoder/processors/restore/JobInitiatorAdapters.h"
#include "transcoder/processors/restore/tests/RestoreFixture.h"
#include "testsupport/RequestPaths.h"

namespace {

using namespace restoretest;

// The clip information the source's handler gives, as a request would carry it.
VrkMXFInfoEx InfoOf(const std::string& path) {
  std::unique_ptr<CFormatHandler> h(CreateFormatHandler(path.c_str(), 3));
  EXPECT_TRUE(h);
  VrkMXFInfoEx info;
  int fields = 0;
  if (h) {
    EXPECT_EQ(h->InitVrkDataEx(&info, &fields, 0, 1, nullptr), 0);
  }
  return info;
}

class RestoreEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    src = run.dir.FileString("d10.mxf");
    qvn::testsupport::Ffmpeg(D10Args(12) + " '" + src + "'");
    out = run.dir.FileString("out");
    std::filesystem::create_directories(out);
  }
  RestoreRun run;
  std::string src, out;
};

TEST_F(RestoreEdges, SetUpRefusals) {
  const std::string text = run.dir.FileString("notes.txt");
  run.dir.WriteFile("notes.txt", "not a media file");
  struct Case {
    const char* name;
    std::function<std::string()> source;
    std::function<void(QUORVANE_JOB&)> edit;
    int code;
    std::string message;
  } cases[] = {
      {"no target", [&] { return src; }, [](QUORVANE_JOB&) {}, 56, " No target !!!"},
      {"no handler", [&] { return text; }, [&](QUORVANE_JOB& j) { RestoreRun::AddFile(j, out, "a", "mov"); }, 4500,
       " FAILED To Create Format Handler !!: the file's format is not one the readers recognise"},
      {"dual link to a file",
       [&] { return src; },
       [&](QUORVANE_JOB& j) {
         VrkMXFInfoEx info = InfoOf(src);
         info.m_nVideoType = 1;
         j.metaDataHandler.SetClipInfo(info);
         RestoreRun::AddFile(j, out, "b", "mov");
       },
       4521, "Can't rewrap 1080p duallink / 3d files / 4 quadrant files"},
      {"empty range",
       [&] { return src; },
       [&](QUORVANE_JOB& j) {
         VrkMXFInfoEx info = InfoOf(src);
         info.m_nOut = info.m_nIn;
         info.GetClipInfo()->m_nShortIn = info.m_nIn;
         info.GetClipInfo()->m_nShortOut = info.m_nIn;
         j.metaDataHandler.SetClipInfo(info);
         RestoreRun::AddFile(j, out, "c", "mov");
       },
       8000, " ERROR : _OvxFldOut ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int code = run.Run(QvnJobType::kCopy, c.source(), c.edit);
    EXPECT_EQ(code, c.code) << run.initiator.message;
    EXPECT_NE(run.initiator.message.find(c.message), std::string::npos) << run.initiator.message;
    if (c.code != 4521) {
      EXPECT_EQ(run.initiator.message.rfind("[" + std::to_string(run.lastId) + "]", 0), 0u) << run.initiator.message;
    }
  }
  // Nothing was written by any of them.
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

// A file cut short of what its description gives is a source that could not
// be read whole (not one of a format not known).
TEST_F(RestoreEdges, FileShorterThanItsDescriptionFailsAsAReadFailure) {
  const int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
    VrkMXFInfoEx info = InfoOf(src);
    info.m_nOut += 20;
    info.m_nFileEndField += 20;
    info.GetClipInfo()->m_nShortOut += 20;
    if (info.m_ulMediaLimitOut != VrkMXFInfoEx::kNoField) info.m_ulMediaLimitOut += 20;
    j.metaDataHandler.SetClipInfo(info);
    RestoreRun::AddFile(j, out, "short", "mov");
  });
  EXPECT_EQ(code, 4510) << run.initiator.message;
  EXPECT_NE(run.initiator.message.find("The source ended after "), std::string::npos) << run.initiator.message;
  // The movie of the pictures read does not stay: it would look whole.
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

// A job asked to remove its source does so only once it was written; a
// failed job, or one not asked, keeps it.
TEST_F(RestoreEdges, ASourceAskedToGoIsRemovedOnlyAfterASuccessfulJob) {
  int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
    j.srcFileDestiny = kSourceFileDelete;
    VrkMXFInfoEx info = InfoOf(src);
    info.m_nOut += 20;
    info.m_nFileEndField += 20;
    info.GetClipInfo()->m_nShortOut += 20;
    if (info.m_ulMediaLimitOut != VrkMXFInfoEx::kNoField) info.m_ulMediaLimitOut += 20;
    j.metaDataHandler.SetClipInfo(info);
    RestoreRun::AddFile(j, out, "short", "mov");
  });
  EXPECT_EQ(code, 4510) << run.initiator.message;
  EXPECT_TRUE(std::filesystem::exists(src));
  code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) { RestoreRun::AddFile(j, out, "kept", "mov"); });
  EXPECT_EQ(code, 0) << run.initiator.message;
  EXPECT_TRUE(std::filesystem::exists(src));
  code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
    j.srcFileDestiny = kSourceFileDelete;
    RestoreRun::AddFile(j, out, "moved", "mov");
  });
  EXPECT_EQ(code, 0) << run.initiator.message;
  EXPECT_FALSE(std::filesystem::exists(src));
  EXPECT_GT(std::filesystem::file_size(out + "/moved.mov"), 0u);
}

// A cancel flushes the written part and makes the side file; a destination
// that asked to keep what was written keeps both, any other loses both.
TEST_F(RestoreEdges, CancelFlushesTheWrittenPartAndMakesTheSideFile) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    RestoreProcessorOptions options;
    RestoreRun* self = nullptr;
    options.afterIteration = [&self](int i) {
      if (i == 3) self->handler->CancelJob(self->lastId);
    };
    RestoreRun cancelling(options);
    self = &cancelling;
    const std::string side = cancelling.dir.FileString("cut.vrk.xml");
    const int code = cancelling.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
      RestoreRun::AddFile(j, out, "cut", "mov");
      j.Dests.front().bKeepPartial = keep;
      j.Dests.front().metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(side));
      j.Dests.front().metadataHandler.SetEnabled(true);
    });
    EXPECT_EQ(code, 10) << cancelling.initiator.message;
    EXPECT_EQ(cancelling.observer.CountEvent(102), 1);
    ASSERT_EQ(cancelling.initiator.written.size(), 1u);
    const std::string movie = cancelling.initiator.written[0];
    if (!keep) {
      EXPECT_FALSE(std::filesystem::exists(movie));
      EXPECT_FALSE(std::filesystem::exists(side));
      continue;
    }
    const auto want = FrameMd5s(src);
    const auto got = FrameMd5s(movie);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    EXPECT_TRUE(std::filesystem::exists(side));
    EXPECT_NE(qvn::testsupport::ReadFile(side).find("Vrk_Metadatas"), std::string::npos);
    std::filesystem::remove(movie);
  }
}

TEST(RestorePreroll, XdcamHdReadsFieldsBeforeTheInPoint) {
  struct Case {
    int32_t codec;
    bool progressive;
    int64_t preroll;
  } cases[] = {{31, false, 4}, {31, true, 2}, {4, false, 0}, {5, true, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(COvxGbProcRestore::PrerollFields(qvn::media::OvxVideoCodecOf(c.codec), c.progressive), c.preroll) << c.codec;
}

// Material whose timecode offset puts the start before midnight moves by
// whole days; the first field then advances by the start.
TEST(RestoreDayWrap, LimitsMoveByWholeDaysUntilTheStartIsAfterMidnight) {
  constexpr int64_t kDay = 4320000;  // PAL fields
  struct Case {
    int32_t offset;
    int64_t start;
    int64_t days;
  } cases[] = {{0, 0, 0}, {-1000, 0, 1}, {-1000, 1000, 0}, {-1000, 996, 1}, {static_cast<int32_t>(-kDay - 10), 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset * 10 + c.start);
    QUORVANE_JOB job;
    VrkMXFInfoEx info;
    info.m_nVideoSystem = 3;
    info.m_nFileFirstField = 0;
    info.m_nIn = 0;
    info.m_nOut = 100;
    info.m_nFileEndField = 100;
    VrkMXFClipInfo clip;
    clip.m_nOffsetTc = c.offset;
    info.AddClipInfo(clip);
    CQvnMetadataHandler& md = job.metaDataHandler;
    md._OvxFldIn = 4;
    md._OvxFldOut = 90;
    md._OvxShortIn = 10;
    md._OvxShortOut = 80;
    COvxGbProcRestore::SeekWithDayWrap(job, info, c.start);
    const int64_t moved = c.days * kDay;
    EXPECT_EQ(info.m_nFileFirstField, moved + c.start);
    EXPECT_EQ(info.m_nIn, moved);
    EXPECT_EQ(info.m_nOut, moved + 100);
    EXPECT_EQ(info.m_nFileEndField, moved + 100);
    EXPECT_EQ(md._OvxFldIn, moved + 4);
    EXPECT_EQ(md._OvxFldOut, moved + 90);
    EXPECT_EQ(md._OvxShortIn, moved + 10);
    EXPECT_EQ(md._OvxShortOut, moved + 80);
  }
}


// The destination's wrapper choices are what its writers are configured with.
TEST(RestoreSetUp, WrapperChoicesOfTheDestinationReachItsWriters) {
  QUORVANE_JOB job;
  QUORVANE_DESTINATION& d = job.AddDestinationPath("/out/");
  d.fileSettings.targetFormat = qvn::media::WrapperType::kWav;
  d.fileSettings.wrapper.stereo = false;
  d.fileSettings.wrapper.channelsOut = "3,4";
  d.fileSettings.wrapper.broadcastWaveHeaders = false;
  d.fileSettings.wrapper.bigEndianAudio = true;
  d.fileSettings.wrapper.writerType = 0;
  qvn::jobmodel::JobIoDestination base(d);
  qvn::restore::InitiatorDestination initiator(base);
  const qvn::jobio::DestinationWrapperSettings& s = initiator.GetWrapperSettings();
  EXPECT_EQ(s.sChannelsOut, "3,4");
  EXPECT_FALSE(s.bBroadcastWaveHeaders);
  qvn::jobio::WriterConfig config;
  qvn::jobio::CopyWrapperSettingsToWriterConfig(s, config);
  EXPECT_FALSE(config.bStereo);
  EXPECT_TRUE(config.bBigEndianAudio);
  EXPECT_EQ(config.nWriterType, 0);
  EXPECT_EQ(qvn::media::Code(config.nWrapperType), 20);

  // Without a profile: stereo pairs and broadcast-wave headers.
  QUORVANE_DESTINATION& plain = job.AddDestinationPath("/plain/");
  qvn::jobmodel::JobIoDestination plainBase(plain);
  qvn::restore::InitiatorDestination plainInitiator(plainBase);
  EXPECT_TRUE(plainInitiator.GetWrapperSettings().bStereo);
  EXPECT_TRUE(plainInitiator.GetWrapperSettings().bBroadcastWaveHeaders);
}

}  // namespace
