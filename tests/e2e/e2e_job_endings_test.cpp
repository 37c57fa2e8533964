// What the program says of a job that ended: one line in its status CSV and
// one "Job TERMINATED" for every kind of job, and the length its CSV line
// gives for each kind of job that moves media.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// Copy, rewrap, transcode, backup and transfer of a 12- and a 50-frame clip:
// the CSV's Duration is the length moved, a PAL timecode.
TEST_F(ServerCase, StatusCsvDurationIsTheLengthMoved) {
  OvxServer target(program.Scratch().Path() / "target");
  const struct {
    int frames;
    const char* duration;
  } lengths[] = {{12, "00:00:00:12 "}, {50, "00:00:02:00 "}};
  for (const auto& l : lengths) {
    const std::string n = std::to_string(l.frames);
    SCOPED_TRACE(n + " frames");
    const fs::path source = Fixture("src" + n + ".mxf", MakeD10, l.frames);
    const std::string clip = std::to_string(100 + l.frames) + "A";
    const Source file = Source::File(Windows(source));
    const struct {
      const char* jobType;
      Source from;
      Dest to;
    } jobs[] = {
        {"Copy", file, Dest::Clip(server.Ref(), clip)},
        {"Rewrap", file, Dest::File("C:\\e2e\\rewrap\\", "QuickTime_Movie", "rewrap" + n)},
        {"Transcode", file, Dest::Encoded("C:\\e2e\\dv\\", "dv" + n, "enc_dv.dll", ".mov", "<FType>QT</FType>")},
        {"Backup", Source::Clip(server.Ref(), clip), Dest::File("C:\\e2e\\backup\\", "MXF_OP1a_XDCAM", "backup" + n)},
        {"Ovx Transfer", Source::Clip(server.Ref(), clip),
         Dest::Clip(target.Ref(), std::to_string(200 + l.frames) + "B")},
    };
    for (const auto& j : jobs) {
      SCOPED_TRACE(j.jobType);
      const JobOutcome outcome = Run(TransferEnvelope(NextId(), j.from, {j.to}));
      ASSERT_TRUE(outcome.Done()) << Report();
      EXPECT_EQ(outcome.jobType, j.jobType) << outcome.line;
      EXPECT_EQ(outcome.duration, l.duration) << outcome.line;
    }
  }
}

// One job of each kind ends once: one line in the status CSV and one "Job
// TERMINATED" in the log, counted once the program has stopped.
TEST_F(ServerCase, EveryKindOfJobEndsOnce) {
  OvxServer target(program.Scratch().Path() / "target");
  const fs::path source = Fixture("src.mxf", MakeD10, 5);
  const Source file = Source::File(Windows(source));
  const std::string metadata = "<Media xsi:type=\"entities:SourceMediaFile\" location=\"" + Windows(source) +
                               "\"/><MetadataOutputFile path=\"C:\\e2e\\side\\\" filename=\"a.vrk.xml\"/>";
  fs::create_directories(program.Mapped("C:\\e2e\\side"));
  using Request = std::function<std::string(int64_t)>;
  const struct {
    const char* jobType;
    Request request;
  } jobs[] = {
      {"Copy", [&](int64_t id) { return TransferEnvelope(id, file, {Dest::Clip(server.Ref(), "110A")}); }},
      {"Rewrap",
       [&](int64_t id) {
         return TransferEnvelope(id, file, {Dest::File("C:\\e2e\\rewrap\\", "QuickTime_Movie", "rewrap")});
       }},
      {"Transcode",
       [&](int64_t id) {
         return TransferEnvelope(
             id, file, {Dest::Encoded("C:\\e2e\\dv\\", "dv", "enc_dv.dll", ".mov", "<FType>QT</FType>")});
       }},
      {"Backup",
       [&](int64_t id) {
         return TransferEnvelope(id, Source::Clip(server.Ref(), "110A"),
                                 {Dest::File("C:\\e2e\\backup\\", "MXF_OP1a_XDCAM", "backup")});
       }},
      {"Ovx Transfer",
       [&](int64_t id) {
         return TransferEnvelope(id, Source::Clip(server.Ref(), "110A"), {Dest::Clip(target.Ref(), "210B")});
       }},
      {"Metadata", [&](int64_t id) { return JobEnvelope("CreateMetadata", "qvn:CreateMetadataJob", metadata, id); }},
      {"Move",
       [&](int64_t id) {
         return MoveFileEnvelope(id, "C:\\e2e\\rewrap\\rewrap.mov", "C:\\e2e\\moved\\", "rewrap.mov");
       }},
      {"Delete", [&](int64_t id) { return DeleteMediaEnvelope(id, "C:\\e2e\\moved\\rewrap.mov"); }},
      {"GrabField", [&](int64_t id) { return GrabEnvelope(id, file, "10:00:00:02", "C:\\e2e\\grab\\", "g"); }},
  };
  std::map<int64_t, const char*> programIds;
  for (const auto& j : jobs) {
    SCOPED_TRACE(j.jobType);
    const JobOutcome outcome = Run(j.request(NextId()));
    ASSERT_FALSE(outcome.line.empty()) << Report();
    EXPECT_EQ(outcome.jobType, j.jobType) << outcome.line;
    programIds[outcome.programJobId] = j.jobType;
  }
  // A cancel of a copy that a slow server holds: the cancel and the copy.
  OvxServer slow(program.Scratch().Path() / "slow", {"--late-data", "1000000=3000"});
  const int64_t copy = NextId();
  const SoapReply posted = program.PostJob(TransferEnvelope(copy, file, {Dest::Clip(slow.Ref(), "111A")}));
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  ASSERT_TRUE(WaitForCommand(slow, "STOR", ".CLP")) << Report();
  const JobOutcome cancel = Run(JobEnvelope("Cancel", "qvn:CancelJob\" jobId=\"" + std::to_string(copy), "", NextId()));
  ASSERT_TRUE(cancel.Done()) << Report();
  programIds[cancel.programJobId] = "Cancel";
  const auto cancelled = WaitForJob(program, copy);
  ASSERT_TRUE(cancelled) << JobReport(program, copy);
  programIds[cancelled->programJobId] = "cancelled Copy";

  ASSERT_EQ(program.Stop(), 0);
  const std::string csv = qvn::testsupport::ReadFile(program.StatusCsv());
  const std::string log = qvn::testsupport::ReadFile(program.MainLog());
  for (const auto& [id, jobType] : programIds) {
    SCOPED_TRACE(jobType);
    size_t lines = 0;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> fields = SplitCsvLine(line);
      if (fields.size() > 6 && fields[6] == std::to_string(id)) ++lines;
    }
    EXPECT_EQ(lines, 1u) << csv;
    char tag[64];
    std::snprintf(tag, sizeof tag, "[%08lld] Job TERMINATED", static_cast<long long>(id));
    size_t terminated = 0;
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) ++terminated;
    EXPECT_EQ(terminated, 1u) << tag;
  }
}

}  // namespace
