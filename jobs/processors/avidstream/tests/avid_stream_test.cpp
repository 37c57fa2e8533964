// Avid ingest jobs end at once with 30; updates of a running Avid job are
// checked; the transfer-manager library is bound from the plug-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/handler/tests/HandlerFixture.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/processors/avidstream/AvidStreamProcessor.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace handler_test;

// What the processor's notification handler was asked to send.
struct SentReports {
  std::mutex mutex;
  std::vector<int> kinds;
  std::vector<bool> transcodingStatus;
};

class RecordingNotifications : public reporting::CJobNotificationHandler {
 public:
  explicit RecordingNotifications(std::shared_ptr<SentReports> sent) : m_sent(std::move(sent)) {}
  void SendReport(QUORVANE_JOB&, int kind, COvxGbJobHandler&) override {
    std::lock_guard l(m_sent->mutex);
    m_sent->kinds.push_back(kind);
    m_sent->transcodingStatus.push_back(GetPartState("transcoding_status") == kPartAsked);
  }

 private:
  std::shared_ptr<SentReports> m_sent;
};

TEST(AvidStreamJob, EndsAtOnceWith30AndTheFinalReportWithoutTouchingItsSource) {
  auto sent = std::make_shared<SentReports>();
  JobHandlerOptions options;
  options.makeNotificationHandler = [sent](COvxGbJobHandler&) {
    return std::make_unique<RecordingNotifications>(sent);
  };
  RecordingObserver observer;
  JobProcessorTable table;
  AddAvidStreamProcessor(table);
  COvxGbJobHandler handler(&observer, table, std::move(options));
  RecordingInitiator initiator(&handler);
  handler.StartJobHandler();

  qvn::testsupport::TempDir dir;
  const std::string source = dir.FileString("source.mxf");
  dir.WriteFile("source.mxf", "not media");
  QUORVANE_JOB* job = initiator.NewJob();
  job->jobType = QvnJobType::kAvidIngest;
  job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(source));
  job->AddDestinationPath(dir.FileString(""));
  const uint32_t id = job->jobId;
  ASSERT_EQ(handler.AddJob(job), 0);
  ASSERT_TRUE(WaitUntil([&] { return initiator.Count() == 1; }));
  handler.StopJobHandler();

  EXPECT_EQ(initiator.CodeOf(id), 30);
  EXPECT_EQ(observer.Finished(), 1u);
  EXPECT_EQ(observer.CountEvent(100), 0);
  EXPECT_EQ(observer.CountEvent(102), 0);
  std::lock_guard l(sent->mutex);
  EXPECT_EQ(sent->kinds, std::vector<int>{reporting::CJobNotificationHandler::kEnd});
  EXPECT_EQ(sent->transcodingStatus, std::vector<bool>{true});
  EXPECT_EQ(qvn::testsupport::ReadFile(source), "not media");
}

TcDate DateOf(uint64_t totalFields) {
  TcDate d;
  d.SetTotalFields(totalFields);
  return d;
}

constexpr uint64_t kNow = 2, kOpenEnd = 3;
constexpr uint64_t kDay = 50 * 86400;  // fields of a 25 Hz day

struct UpdateRow {
  const char* name;
  int32_t jobType, updateType;
  uint64_t jobOut, updateOut;     // protect OUT dates as total field counts (0: none)
  int32_t jobShort, updateShort;  // short OUT field counts (-1: none)
  const char* message;            // start of the refusal, null: accepted
};

void PrintTo(const UpdateRow& r, std::ostream* os) { *os << r.name; }

class AvidStreamUpdate : public ::testing::TestWithParam<UpdateRow> {};

TEST_P(AvidStreamUpdate, RefusesWhatExtendsTheStreamAndSignalsTheRest) {
  const UpdateRow& row = GetParam();
  COvxGbJobHandler handler(nullptr);
  COvxGbProcAvidStream processor(&handler);
  QUORVANE_JOB running, update;
  running.timecodesType = row.jobType;
  running.boundaries.protectOut.SetDate(DateOf(row.jobOut));
  running.boundaries.shortOut.SetFieldCount(row.jobShort);
  update.timecodesType = row.updateType;
  update.boundaries.protectOut.SetDate(DateOf(row.updateOut));
  update.boundaries.shortOut.SetFieldCount(row.updateShort);
  processor.SetJob(&running);

  processor.UpdateJob(&update);

  EXPECT_EQ(processor.UpdateShortOut(), row.updateShort);
  EXPECT_EQ(processor.UpdateProtectOut().GetTotalFields(), row.updateOut);
  EXPECT_EQ(processor.UpdateTimecodesType(), row.updateType);
  const bool signalled = processor.UpdateEvent().Wait(0) == qvn::platform::WaitStatus::Signaled;
  EXPECT_TRUE(running.xStatus.IsOk());
  if (row.message == nullptr) {
    EXPECT_EQ(update.xStatus.GetCode(), 0);
    EXPECT_TRUE(signalled);
  } else {
    EXPECT_EQ(update.xStatus.GetCode(), 53);
    EXPECT_EQ(update.xStatus.GetMessage().rfind(row.message, 0), 0u) << update.xStatus.GetMessage();
    EXPECT_FALSE(signalled);
  }
}

const char kType[] =
    "Invalid timecode type : the update is using a different type of timecode. You must use the type of the job.";
const char kOut64[] =
    "Invalid out 64: you can't extend a stream to avid. (You can use backup and referencing to Avid WS if you want to "
    "do that)";
const char kOut32[] =
    "Invalid out 32: you can't extend a stream to avid. (You can use backup and referencing to Avid WS if you want to "
    "do that)";

INSTANTIATE_TEST_SUITE_P(
    Rows, AvidStreamUpdate,
    ::testing::Values(
        UpdateRow{"ShorterShortOut", 1, 1, 0, 0, 5000, 4000, nullptr},
        UpdateRow{"EqualShortOut", 1, 1, 0, 0, 5000, 5000, nullptr},
        UpdateRow{"LongerShortOut", 1, 1, 0, 0, 5000, 5001, kOut32},
        // Compared unsigned: a job without a short OUT takes any.
        UpdateRow{"JobWithoutShortOut", 1, 1, 0, 0, -1, 90000, nullptr},
        UpdateRow{"NoShortOutGiven", 1, 1, 0, 0, 5000, -1, nullptr},
        UpdateRow{"DateToNow", 1, 1, 1000 * kDay, kNow, 5000, -1, nullptr},
        UpdateRow{"EarlierDate", 1, 1, 1000 * kDay, 999 * kDay, 5000, -1, nullptr},
        UpdateRow{"LaterDate", 1, 1, 1000 * kDay, 1001 * kDay, 5000, -1, kOut64},
        UpdateRow{"LaterDateOfAnOpenEnd", 1, 1, kOpenEnd, 1001 * kDay, 5000, 4000, nullptr},
        // The date is looked at before the short OUT.
        UpdateRow{"LaterDateAndShorterShortOut", 1, 1, 1000 * kDay, 1001 * kDay, 5000, 4000, kOut64},
        // The type is looked at before any limit.
        UpdateRow{"OtherTimecodeType", 1, 2, 1000 * kDay, 1001 * kDay, 5000, 5001, kType}),
    [](const ::testing::TestParamInfo<UpdateRow>& info) { return std::string(info.param.name); });

class TransferManagerLoader : public ::testing::Test {
 protected:
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }
  // The folder list holding one variant of the library.
  static std::vector<std::filesystem::path> Installed(const std::string& variant) {
    return {std::filesystem::path(QVN_TM_PLUGIN_ROOT) / variant};
  }
};

TEST_F(TransferManagerLoader, BindsTheFourEntriesOfTheInstalledLibrary) {
  COvxGbProcAvidStream::CAvidTM tm;
  ASSERT_EQ(tm.LoadVrkTM(Installed("full")), 0);
  EXPECT_TRUE(tm.IsLoaded());
  // The addresses are the library's own entries.
  using Cancel = int (*)(void*);
  using Release = int (*)(void*);
  ASSERT_NE(tm.RequestTransferXML(), nullptr);
  ASSERT_NE(tm.TransferStatus(), nullptr);
  EXPECT_EQ(reinterpret_cast<Cancel>(tm.CancelTransfer())(nullptr), 3);
  EXPECT_EQ(reinterpret_cast<Release>(tm.ReleaseHandle())(nullptr), 4);
}

TEST_F(TransferManagerLoader, ALibraryLackingAnEntryIsUnloadedWithTheEntrysResult) {
  for (int missing = 1; missing <= 4; ++missing) {
    SCOPED_TRACE(missing);
    COvxGbProcAvidStream::CAvidTM tm;
    EXPECT_EQ(tm.LoadVrkTM(Installed("omit" + std::to_string(missing))), missing + 1);
    EXPECT_FALSE(tm.IsLoaded());
    EXPECT_EQ(tm.RequestTransferXML(), nullptr);
    EXPECT_EQ(tm.TransferStatus(), nullptr);
    EXPECT_EQ(tm.CancelTransfer(), nullptr);
    EXPECT_EQ(tm.ReleaseHandle(), nullptr);
  }
}

TEST_F(TransferManagerLoader, NoUsableLibraryGives1AndTheErrorLine) {
  qvn::testsupport::TempDir empty, broken;
  broken.WriteFile("ROVEVOdir.so", "not a library");
  struct Case {
    std::filesystem::path folder;
    std::string code;
  };
  for (const Case& c : {Case{empty.Path(), "2"}, Case{broken.Path(), "8"}}) {
    SCOPED_TRACE(c.folder);
    LogCapture log("quorvane.jobs.avidstream");
    COvxGbProcAvidStream::CAvidTM tm;
    EXPECT_EQ(tm.LoadVrkTM({c.folder}), 1);
    EXPECT_FALSE(tm.IsLoaded());
    EXPECT_EQ(tm.RequestTransferXML(), nullptr);
    const std::string first = log.Text().substr(0, log.Text().find('\n'));
    EXPECT_EQ(first, "Failed to load ROVEVOdir.dll : ERROR CODE " + c.code);
  }
}

TEST_F(TransferManagerLoader, OnlyTheGivenFoldersAreSearched) {
  // The full library is on the loader's path and in the process's plug-in
  // folder, but not among the folders given.
  qvn::testsupport::TempDir empty;
  qvn::platform::plugin::SetPluginFolder(Installed("full").front());
  qvn::testsupport::ScopedEnv path("LD_LIBRARY_PATH", std::string(QVN_TM_PLUGIN_ROOT) + "/full");
  COvxGbProcAvidStream::CAvidTM tm;
  EXPECT_EQ(tm.LoadVrkTM({empty.Path()}), 1);
  EXPECT_FALSE(tm.IsLoaded());
  // A later load through folders that hold it binds it, the first one
  // holding it winning.
  std::vector<std::filesystem::path> folders{empty.Path(), Installed("omit1").front(), Installed("full").front()};
  EXPECT_EQ(tm.LoadVrkTM(folders), 2);
  folders.erase(folders.begin() + 1);
  EXPECT_EQ(tm.LoadVrkTM(folders), 0);
  EXPECT_TRUE(tm.IsLoaded());
}

}  // namespace
