// A server clip backed up to an MXF file, the file restored by a Copy job to
// a new clip on the same server, and that clip backed up again: through an
// OP1a file and through the maker's own MXF.
#include <filesystem>
#include <optional>

#include "jobs/processors/backup/BackupProcessor.h"
#include "transcoder/processors/backup/blocknav/tests/BackupRun.h"
#include "transcoder/processors/restore/tests/RestoreFixture.h"
#include "transcoder/processors/restore/tests/FastServerWriters.h"
#include "transcoder/processors/restore/RestoreWriterFactories.h"
#include "testsupport/RequestPaths.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"

namespace {

std::string Fetch(const ovxtest::OvxSim& sim, const std::string& path) {
  ovxtest::TestOvxClient c;
  std::string data(8192, '\0');
  uint32_t got = 0;
  if (c.OpenOvxClip("ftp://" + sim.Server() + path, true) == 0 && c.OpenClipFile(kFtpTransferRetrieve, 0) == 0)
    c.FtpReadFileWithRate(data.data(), static_cast<uint32_t>(data.size()), &got, 0);
  c.CloseClip(false);
  data.resize(got);
  return data;
}

std::string Element(const std::string& xml, const std::string& name) {
  const auto a = xml.find("<" + name + ">");
  if (a == std::string::npos) return {};
  const auto b = xml.find("</" + name + ">", a);
  return xml.substr(a + name.size() + 2, b - a - name.size() - 2);
}

// The packed date-timecode of a clip table's field; nullopt when it does not
// decode.
std::optional<TcDate> DateTimecode(const std::string& hex) {
  if (hex.size() != 16) return std::nullopt;
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  TcDate date;
  if (date.Decode8(false, bytes) < 0) return std::nullopt;
  return date;
}

// Time of day, and with `withDate` the date too, in fields; -1 when absent.
int64_t Fields(const std::string& hex, bool withDate) {
  const auto date = DateTimecode(hex);
  if (!date) return -1;
  return withDate ? static_cast<int64_t>(date->GetTotalFields()) : date->GetFieldOfDay();
}

// WRAPPER: the first backup's file format. The maker's MXF keeps the clip's
// date-timecodes; an OP1a file has only a timecode track, so the restored
// clip's date is that of the file (the day the test runs).
void RoundTrip(int wrapper, bool keepsDate) {
  ftptest::ScopedFtpRecovery flags(true);
  backuptest::ServedImxClip clip(12);
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir out("qvn-roundtrip-");
  handler_test::RecordingObserver observer;
  restoretest::KeepingInitiator initiator;
  JobProcessorTable table;
  AddBackupProcessor(table, backuptest::TestOptions());
  AddRestoreProcessor(table, restoretest::FastServerWriters());
  COvxGbJobHandler handler(&observer, table, handler_test::GeneratedIdOptions("RTR"));
  initiator.SetHandler(&handler);
  handler.StartJobHandler();
  auto run = [&](QvnJobType type, const std::string& source, const std::function<void(QUORVANE_JOB&)>& edit) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = type;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(source));
    job->videoSystem = 3;
    edit(*job);
    const uint32_t id = job->jobId;
    const size_t before = initiator.Count();
    EXPECT_EQ(handler.AddJob(job), 0);
    EXPECT_TRUE(handler_test::WaitUntil([&] { return initiator.Count() == before + 1; }));
    return initiator.CodeOf(id);
  };
  const std::string folder = out.Path().string() + "/";

  ASSERT_EQ(run(QvnJobType::kBackup, clip.Url(), [&](QUORVANE_JOB& j) { backuptest::BackupRun::AddFile(j, folder, "first", wrapper, "mxf"); }), 0)
      << initiator.message;
  const std::string first = initiator.written[0];
  const auto original = backuptest::FrameMd5s(clip.reference);
  ASSERT_EQ(original.size(), 12u);
  if (wrapper == 14) {  // ffmpeg reads no file of the maker's; the second backup shows its pictures
    EXPECT_EQ(backuptest::FrameMd5s(first), original);
  }

  ASSERT_EQ(run(QvnJobType::kCopy, first, [&](QUORVANE_JOB& j) {
              QUORVANE_DESTINATION& d = j.AddDestinationPath("ftp://" + clip.sim->Server() + "/clips/");
              d.bDestIsClip = true;
            }),
            0)
      << initiator.message;
  std::string restored;
  for (const auto& l : clip.sim->Commands())
    if (l.rfind("STOR ", 0) == 0 && l.find(".CLP") != std::string::npos) restored = l.substr(5);
  ASSERT_FALSE(restored.empty());

  ASSERT_EQ(run(QvnJobType::kBackup, "ftp://" + clip.sim->Server() + "/clips/" + restored,
                [&](QUORVANE_JOB& j) { backuptest::BackupRun::AddFile(j, folder, "second", 14, "mxf"); }),
            0)
      << initiator.message;
  EXPECT_EQ(backuptest::FrameMd5s(initiator.written[0]), original);

  // The new clip's table: its name, IN, OUT and the source's time of day,
  // with its date where the file kept it.
  const std::string table2 = Fetch(*clip.sim, "/clips/" + restored.substr(0, restored.size() - 4) + ".XML");
  const std::string table1 = Fetch(*clip.sim, "/clips/110A_NEWS.XML");
  EXPECT_FALSE(Element(table2, "CLIPNAME").empty()) << table2;
  const long in = std::stol("0" + Element(table2, "IN")), outField = std::stol("0" + Element(table2, "OUT"));
  EXPECT_EQ(outField - in, 24) << table2;
  const int64_t when = Fields(Element(table1, "TC_TOD_CURRENT"), keepsDate);
  EXPECT_GT(when, 0) << table1;
  EXPECT_EQ(Fields(Element(table2, "TC_TOD_CURRENT"), keepsDate), when) << table2;
  EXPECT_EQ(Fields(Element(table2, "TC_TOD_SOURCE"), keepsDate), when) << table2;
  handler.StopJobHandler();
}

TEST(RoundTrip, BackupRestoreBackupKeepsEveryPictureAndTheClipTable) {
  {
    SCOPED_TRACE("OP1a MXF");
    RoundTrip(14, false);
  }
  {
    SCOPED_TRACE("the maker's MXF");
    RoundTrip(3, true);
  }
}

}  // namespace
