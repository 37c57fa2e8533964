// The job reports a processor's notification handler builds: the values of
// the job and its destinations, and which report carries which part.

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/tests/RecordingNle.h"
#include "reporting/jobs/JobNotificationHandler.h"
#include "reporting/jobs/ReportFieldValues.h"
#include "testsupport/RequestPaths.h"

namespace reporting {
namespace {

using Pairs = std::map<std::string, std::string>;

// What the post of a notification would carry.
Pairs Posted(const NotificationPtr& n) {
  KeyValues pairs;
  n->GetKeyValues(pairs);
  return Pairs(pairs.begin(), pairs.end());
}

class RecordingReporter : public JobReportInterface {
 public:
  void Report(std::shared_ptr<JobReportRecord> report) override {
    sent.push_back(std::dynamic_pointer_cast<Notification>(report));
  }
  std::vector<NotificationPtr> sent;
};

// A clip record starting 2013-04-09 at 10:00:00:00 (PAL).
void AddClip(VrkMXFInfoEx& info, uint8_t primaryTc = 0) {
  VrkMXFClipInfo clip;
  std::tm day{};
  day.tm_year = 113;
  day.tm_mon = 3;
  day.tm_mday = 9;
  clip.SetShortInLtc(3, &day, 10 * 3600 * 50);
  clip.SetShortInUserTc(3, &day, 10 * 3600 * 50, 3);
  clip.m_byPrimaryTc = primaryTc;
  clip.m_cCamera = 'B';
  clip.m_wClipNumber = 42;
  info.AddClipInfo(clip);
}

VrkMXFInfoEx MakeInfo(bool withClip = true) {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = 3;
  if (withClip) AddClip(info);
  return info;
}

// A file destination with clip information, `fields` written.
QUORVANE_DESTINATION& AddFileDestination(QUORVANE_JOB& job, const std::string& path, int32_t fields = 0,
                                         bool compulsory = true) {
  QUORVANE_DESTINATION given;
  given.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(path));
  given.bCompulsory = compulsory;
  QUORVANE_DESTINATION& d = job.AddDestination(given);
  d.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined(path));
  d.metadataHandler.SetClipInfo(MakeInfo());
  d.progressCount = fields;
  return d;
}

struct JobFixture {
  JobFixture() {
    job.jobId = 77;
    job.jobType = QvnJobType::kCopy;
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("C:\\media\\source.mxf"));
    job.startedTime = 1700000000;
    job.endedTime = 1700000100;
  }
  QUORVANE_JOB job;
};

TEST(ReportFieldValues, SourceTypeAndFormatFollowThePathAndTheKind) {
  struct Case {
    const char* path;
    int32_t kind;
    QvnJobType jobType;
    const char* type;
    const char* format;
  } cases[] = {
      {"ftp://u:pw@10.0.0.1/CLIPS/123456A.CLP", -1, QvnJobType::kOvxTransfer, "clip", "Ovx"},
      {"ftp://10.0.0.1/TRAINS/train1.clp", -1, QvnJobType::kOvxTransfer, "train", "Ovx"},
      {"\\\\server\\share\\folder\\", -1, QvnJobType::kCopy, "folder", "file"},
      {"D:\\media\\a.mxf", -1, QvnJobType::kCopy, "file", "file"},
      {"media/a.mxf", -1, QvnJobType::kCopy, "", ""},
      {"/srv/media/a.mxf", -1, QvnJobType::kCopy, "file", "file"},
      {"/srv/media/", -1, QvnJobType::kCopy, "folder", "file"},
      {"D:\\seq\\img_0001.tga", 51, QvnJobType::kCopy, "graphical sequence", "graphical sequence (tga)"},
      {"D:\\sound.wav", 52, QvnJobType::kCopy, "audio", "file"},
      {"D:\\clip.mxf", 6, QvnJobType::kCopy, "file", "Ovx"},
      {"media/a.mxf", -1, QvnJobType::kBackup, "", "Ovx"},
      {"", 52, QvnJobType::kCopy, "audio", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QUORVANE_JOB job;
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(c.path));
    job.source.code = c.kind;
    job.jobType = c.jobType;
    EXPECT_EQ(values::SourceType(job), c.type);
    EXPECT_EQ(values::SourceFormat(job), c.format);
  }
}

TEST(ReportFieldValues, JobIdIsTheClientsElseTheJobsOwn) {
  JobFixture f;
  RecordingReporter reporter;
  CJobNotificationSender sender(reporter);
  EXPECT_EQ(Posted(sender.CreateReport(f.job, kStateStarted))["jobid_morvic"], "77");
  f.job.clientJobId = 4321;
  EXPECT_EQ(Posted(sender.CreateReport(f.job, kStateStarted))["jobid_morvic"], "4321");
}

TEST(ReportFieldValues, RatesAndPercent) {
  struct Case {
    double rate;
    int32_t percent;
    const char* rateText;  // null: not posted
    const char* percentText;
  } cases[] = {{25.0, 50, "25.00", "50"}, {3.5, 130, "03.50", "100"}, {-1.0, 0, nullptr, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    JobFixture f;
    f.job.rates.averageFrameRate = c.rate;
    f.job.rates.lastBlockMegabyteRate = c.rate;
    f.job.percentCompleted = c.percent;
    RecordingReporter reporter;
    CJobNotificationSender sender(reporter);
    Pairs p = Posted(sender.CreateReport(f.job, kStateProcessing));
    for (const char* key : {"status_meanframerate", "status_meanrate", "status_instantbyterate"}) {
      if (c.rateText != nullptr) EXPECT_EQ(p[key], c.rateText) << key;
      else EXPECT_EQ(p.count(key), 0u) << key;
    }
    EXPECT_EQ(p["status_percentcompleted"], c.percentText);
  }
}

TEST(ReportFieldValues, SourceClipIdsNeedAClipRecord) {
  for (bool withClip : {true, false}) {
    SCOPED_TRACE(withClip);
    JobFixture f;
    f.job.jobType = QvnJobType::kOvxTransfer;
    f.job.metaDataHandler.GetClipInfo() = MakeInfo(withClip);
    RecordingReporter reporter;
    CJobNotificationSender sender(reporter);
    sender.RequestSourceMetadata();
    Pairs p = Posted(sender.CreateReport(f.job, kStateStarted));
    if (withClip) {
      EXPECT_EQ(p["source_metadatas_camera"], "B");
      EXPECT_EQ(p["source_metadatas_numclip"], "42");
      EXPECT_EQ(p["source_tc_type"], "TOD");
      EXPECT_EQ(p["source_start_tc"], "10:00:00:00 ");
      EXPECT_EQ(p["source_start_date"], "2013-04-09");
    } else {
      for (const char* key : {"source_metadatas_camera", "source_metadatas_numclip", "source_tc_type",
                              "source_start_tc", "source_start_date"})
        EXPECT_EQ(p.count(key), 0u) << key;
    }
  }
  // A copy job reads clip ids only of a server-clip source.
  JobFixture f;
  f.job.metaDataHandler.GetClipInfo() = MakeInfo();
  RecordingReporter reporter;
  CJobNotificationSender sender(reporter);
  sender.RequestSourceMetadata();
  EXPECT_EQ(Posted(sender.CreateReport(f.job, kStateStarted)).count("source_metadatas_camera"), 0u);
}

TEST(ReportFieldValues, ARefusedTranscodingDestinationHasNoCurrentPosition) {
  JobFixture f;
  AddFileDestination(f.job, "/out/a.mov", 50);
  QUORVANE_DESTINATION& refused = AddFileDestination(f.job, "/out/b.mov", 50);
  refused.xStatus.SetCode(XStatus_TooManyTranscodes);
  RecordingReporter reporter;
  CJobNotificationSender sender(reporter);
  Pairs p = Posted(sender.CreateReport(f.job, kStateProcessing));
  // One second (50 fields) past the clip's start.
  EXPECT_EQ(p["targets_target0_current_tc"], std::to_string(10 * 3600 * 50 + 50));
  EXPECT_EQ(p["targets_target0_current_tc_str"], "10:00:01:00 ");
  EXPECT_EQ(p["targets_target0_current_date"], "2013-04-09");
  for (const char* key : {"current_tc", "current_tc_str", "current_date"})
    EXPECT_EQ(p.count(std::string("targets_target1_") + key), 0u) << key;
  EXPECT_EQ(p["targets_target1_state"], "Finished");
  EXPECT_EQ(p["targets_target1_xstatus_statuscode"], "30006");
}

TEST(ReportFieldValues, GrabFieldDestinationsReportTheGrabbedField) {
  JobFixture f;
  f.job.jobType = QvnJobType::kGrabField;
  f.job.videoSystem = 3;
  const int32_t field = 11 * 3600 * 50;
  f.job.boundaries.fieldTc.SetFieldCount(field);
  AddFileDestination(f.job, "/out/grab.jpg", 10);
  RecordingReporter reporter;
  CJobNotificationSender sender(reporter);
  sender.RequestDestinationMetadata();
  Pairs p = Posted(sender.CreateReport(f.job, kStateProcessing));
  for (const char* key : {"current_tc", "start_tc", "stop_tc"})
    EXPECT_EQ(p[std::string("targets_target0_") + key], std::to_string(field)) << key;
  for (const char* key : {"current_tc_str", "start_tc_str", "stop_tc_str"})
    EXPECT_EQ(p[std::string("targets_target0_") + key], "11:00:00:00 ") << key;
  for (const char* key : {"start_date", "stop_date", "gop_start_date", "gop_start_tc_str"})
    EXPECT_EQ(p.count(std::string("targets_target0_") + key), 0u) << key;
  EXPECT_EQ(p["targets_target0_format"], "JPEG");
}

TEST(ReportFieldValues, AFailedDestinationStopsAtItsCurrentPosition) {
  JobFixture f;
  QUORVANE_DESTINATION& d = AddFileDestination(f.job, "/out/a.mov", 100);
  VrkMXFInfoEx info = MakeInfo();
  info.m_nIn = 1000;
  info.m_nOut = 1000 + 500;
  d.metadataHandler.SetClipInfo(info);
  RecordingReporter reporter;
  CJobNotificationSender sender(reporter);
  sender.RequestDestinationMetadata();
  Pairs good = Posted(sender.CreateReport(f.job, kStateProcessing));
  const std::string current = std::to_string(10 * 3600 * 50 + 100);
  EXPECT_NE(good["targets_target0_stop_tc"], current);
  EXPECT_NE(good["targets_target0_stop_tc_str"], good["targets_target0_current_tc_str"]);

  d.xStatus.SetCode(XStatus_TargetNotWritable);
  d.xStatus.AppendMessage("disk full");
  Pairs failed = Posted(sender.CreateReport(f.job, kStateFinished));
  EXPECT_EQ(failed["targets_target0_stop_tc"], current);
  EXPECT_EQ(failed["targets_target0_stop_tc_str"], "10:00:02:00 ");
  EXPECT_EQ(failed["targets_target0_current_tc"], current);
  EXPECT_EQ(failed["targets_target0_state"], "Finished");
  EXPECT_EQ(failed["targets_target0_xstatus_extrainfo"], "disk full");
}

TEST(ReportFieldValues, EditingSystemReferencingOfADestination) {
  struct Case {
    NleKind nleType;
    const char* xsiType;  // null: no referencing reported
  } cases[] = {{NleKind::kFinalCut, "FinalCutProReferencing"},
               {NleKind::kVrkEdl, "VrkEDLReferencing"},
               {NleKind::kAvid, nullptr}};  // Avid only with a check-in
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nleType);
    JobFixture f;
    RecordingNle nle(c.nleType);
    nle.referenceId = "REF-0001";
    QUORVANE_DESTINATION& d = AddFileDestination(f.job, "/out/a.mov");
    d.nleProcessor = &nle;
    d.nleReferenceIndex = 0;
    VrkMXFInfoEx info = MakeInfo();
    info.GetClipInfo()->SetUmId("UMID0001");
    d.metadataHandler.SetClipInfo(info);
    RecordingReporter reporter;
    CJobNotificationSender sender(reporter);
    Pairs p = Posted(sender.CreateReport(f.job, kStateProcessing));
    if (c.xsiType == nullptr) {
      EXPECT_EQ(p.count("targets_target0_nles_referencing"), 0u);
      EXPECT_EQ(p.count("targets_target0_metadatas_umid"), 0u);
      continue;
    }
    const std::string xml = p["targets_target0_nles_referencing"];
    EXPECT_NE(xml.find(c.xsiType), std::string::npos) << xml;
    EXPECT_NE(xml.find("<MasterID>REF-0001</MasterID>"), std::string::npos) << xml;
    // The clip id goes with a referencing, without the metadata part.
    EXPECT_EQ(p["targets_target0_metadatas_umid"], "UMID0001");
  }
}

// ---- parts and the sending

struct SenderFixture : JobFixture {
  SenderFixture() : handler(nullptr), sender(reporter) {}
  COvxGbJobHandler handler;
  RecordingReporter reporter;
  CJobNotificationSender sender;
  Pairs Send(int kind) {
    sender.SendReport(job, kind, handler);
    return reporter.sent.empty() ? Pairs{} : Posted(reporter.sent.back());
  }
};

TEST(JobNotificationSender, AChildJobOfAnEditListSendsNothing) {
  SenderFixture f;
  QUORVANE_JOB parent;
  f.job.parentJob = &parent;
  f.sender.SendReport(f.job, kStateStarted, f.handler);
  f.sender.SendReport(f.job, kStateFinished, f.handler);
  EXPECT_TRUE(f.reporter.sent.empty());
  f.job.parentJob = nullptr;
  f.sender.SendReport(f.job, kStateStarted, f.handler);
  EXPECT_EQ(f.reporter.sent.size(), 1u);
}

TEST(JobNotificationSender, EachPartIsDeliveredOnceInTheFirstReportAfterItsRequest) {
  SenderFixture f;
  f.job.metaDataHandler.GetClipInfo() = MakeInfo();
  AddFileDestination(f.job, "/out/a.mov");
  f.sender.RequestSourceMetadata();
  f.sender.RequestSourceMetadata();
  f.sender.RequestDestinationMetadata();
  Pairs first = f.Send(kStateStarted);
  EXPECT_EQ(first["state"], "Started");
  EXPECT_EQ(first["status_start_datetime"], "1700000000");
  EXPECT_EQ(first["source_name"], "C:\\media\\source.mxf");
  EXPECT_EQ(first["source_type"], "file");
  EXPECT_EQ(first["targets_target0_destination"], "/out/a.mov");
  EXPECT_EQ(first["targets_target0_status_percentcompleted"], "0");
  EXPECT_EQ(first.count("targets_target0_transcoded"), 0u);

  f.sender.RequestSourceMetadata();  // after delivery: no effect
  Pairs second = f.Send(kStateProcessing);
  for (const char* key : {"status_start_datetime", "source_name", "source_type", "targets_target0_destination"})
    EXPECT_EQ(second.count(key), 0u) << key;
  EXPECT_EQ(second["state"], "Processing");
  EXPECT_EQ(f.sender.GetPartState("src_metadata"), CJobNotificationHandler::kPartDelivered);
  EXPECT_EQ(f.sender.GetPartState("transcoding_status"), CJobNotificationHandler::kPartNotAsked);

  f.sender.RequestTranscodingStatus();
  Pairs last = f.Send(kStateFinished);
  EXPECT_EQ(last["targets_target0_transcoded"], "false");
  EXPECT_EQ(last["status_end_datetime"], "1700000100");
  EXPECT_EQ(last["targets_target0_status_percentcompleted"], "100");
  EXPECT_EQ(last.count("status_start_datetime"), 0u);
}

TEST(JobNotificationSender, FinishedGivesEveryTargetItsStatusAndExtraInfoOnlyInError) {
  SenderFixture f;
  AddFileDestination(f.job, "/out/a.mov");
  // Not compulsory: its failure leaves the job and the other destination good.
  QUORVANE_DESTINATION& bad = AddFileDestination(f.job, "/out/b.mov", 0, false);
  Pairs running = f.Send(kStateProcessing);
  EXPECT_EQ(running.count("targets_target0_xstatus_statuscode"), 0u);
  EXPECT_EQ(running.count("xstatus_statuscode"), 0u);

  bad.xStatus.SetCode(XStatus_TargetNotWritable);
  bad.xStatus.AppendMessage("cannot write");
  Pairs midway = f.Send(kStateProcessing);
  EXPECT_EQ(midway["targets_target1_xstatus_statuscode"], std::to_string(XStatus_TargetNotWritable));
  EXPECT_EQ(midway.count("targets_target0_xstatus_statuscode"), 0u);

  Pairs end = f.Send(kStateFinished);
  EXPECT_EQ(end["targets_target0_xstatus_statuscode"], "0");
  EXPECT_EQ(end.count("targets_target0_xstatus_extrainfo"), 0u);
  EXPECT_EQ(end["targets_target1_xstatus_extrainfo"], "cannot write");
  EXPECT_EQ(end["targets_target1_state"], "Finished");
  EXPECT_EQ(end.count("xstatus_statuscode"), 1u);
}

TEST(JobNotificationSender, UpdateJobsReportNoTargets) {
  SenderFixture f;
  f.job.jobType = QvnJobType::kUpdate;
  AddFileDestination(f.job, "/out/a.mov");
  Pairs p = f.Send(kStateFinished);
  EXPECT_EQ(p.count("targets_number"), 0u);
  for (const auto& [key, value] : p) EXPECT_NE(key.rfind("targets_target", 0), 0u) << key;
  EXPECT_EQ(p["state"], "Finished");
}

TEST(JobNotificationSender, DestinationsKeepTheJobsListOrder) {
  SenderFixture f;
  for (const char* path : {"/out/first.mov", "/out/second.mov", "/out/third.mov"}) AddFileDestination(f.job, path);
  f.sender.RequestDestinationMetadata();
  Pairs p = f.Send(kStateStarted);
  EXPECT_EQ(p["targets_number"], "3");
  EXPECT_EQ(p["targets_target0_destination"], "/out/first.mov");
  EXPECT_EQ(p["targets_target1_destination"], "/out/second.mov");
  EXPECT_EQ(p["targets_target2_destination"], "/out/third.mov");
  EXPECT_EQ(p.count("targets_target3_destination"), 0u);
}

TEST(JobNotificationSender, ServerPasswordsAreMaskedInEveryValue) {
  SenderFixture f;
  f.job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("ftp://user:s3cret@10.0.0.1/CLIPS/123456A.CLP"));
  QUORVANE_DESTINATION& d = AddFileDestination(f.job, "ftp://user:s3cret@10.0.0.2/out/a.mxf");
  d.metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined("ftp://user:s3cret@10.0.0.2/out/a.xml"));
  d.xStatus.SetCode(XStatus_TargetNotWritable);
  d.xStatus.AppendMessage("cannot open ftp://user:s3cret@10.0.0.2/out/a.mxf");
  f.sender.RequestSourceMetadata();
  f.sender.RequestDestinationMetadata();
  Pairs p = f.Send(kStateFinished);
  ASSERT_EQ(p.count("source_name"), 1u);
  ASSERT_EQ(p.count("targets_target0_destination"), 1u);
  ASSERT_EQ(p.count("targets_target0_xstatus_extrainfo"), 1u);
  for (const auto& [key, value] : p) EXPECT_EQ(value.find("s3cret"), std::string::npos) << key << "=" << value;
  std::ostringstream xml;
  f.reporter.sent.back()->WriteXml(xml);
  EXPECT_EQ(xml.str().find("s3cret"), std::string::npos);
}

TEST(JobNotificationSender, ANotificationThatCannotBeMadeSendsNothingAndKeepsTheParts) {
  SenderFixture f;
  CJobNotificationSender failing(f.reporter, [] { return NotificationPtr(); });
  failing.RequestSourceMetadata();
  failing.SendReport(f.job, kStateStarted, f.handler);
  EXPECT_TRUE(f.reporter.sent.empty());
  EXPECT_EQ(failing.GetPartState("src_metadata"), CJobNotificationHandler::kPartAsked);
  EXPECT_EQ(failing.GetPartState("start_status"), CJobNotificationHandler::kPartAsked);
}

TEST(JobNotificationSender, AScheduledReportCarriesOnlyTheStateAndIds) {
  SenderFixture f;
  f.job.source.umId = "ABCDEFGH";
  AddFileDestination(f.job, "/out/a.mov");
  f.sender.RequestSourceMetadata();
  NotificationPtr n = f.sender.CreateReport(f.job, kStateScheduled);
  Pairs p = Posted(n);
  EXPECT_EQ(p, (Pairs{{"jobid_morvic", "77"}, {"notification_type", "3"}, {"source_metadatas_umid", "ABCDEFGH"},
                      {"state", "Scheduled"}}));
  EXPECT_EQ(f.sender.GetPartState("src_metadata"), CJobNotificationHandler::kPartAsked);
}

}  // namespace
}  // namespace reporting
