// The job service's operations over HTTP on loopback: requests posted with
// curl reach the server, which hands their jobs to a recording submission
// (or the real job handler) and answers with the empty response or a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/text/Secrets.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/XStatus.h"
#include "services/OvxGbSOAPServer.h"
#include "services/tests/JobServiceFixture.h"
#include "services/tests/RequestFixture.h"
#include "services/tests/ServiceFixture.h"
#include "testsupport/testsupport.h"

#include "services/NleProcessorFactory.h"
#include "services/testdoubles/RecordingJobSubmission.h"
#include "services/testdoubles/RecordingNLEProcessorFactory.h"

namespace {

using jobsv2::COvxGbSOAPServer;
using jobsv2::JobServiceOptions;
using jobsv2::RecordingJobSubmission;

const std::string kAgents =
    "<Agents><Agent xsi:type=\"entities:JobInitiator\"><Name>Desk</Name><Version>2.1</Version>"
    "<MachineName>edit-4</MachineName><UserName>ann</UserName></Agent></Agents>";

const std::string kFileToFile =
    "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
    "location=\"/media/in.mxf\"/></Source><Dests><Dest xsi:type=\"entities:DestFile\" path=\"/out\" "
    "filename=\"copy\"><Format xsi:type=\"entities:FormatFileWrapperProfile\"><VrkWrapper "
    "xsi:type=\"MXFOP1aWrapper\"/></Format></Dest></Dests>";

std::string Transfer(int64_t jobId, const std::string& body = kFileToFile, const std::string& agents = kAgents) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope "
         "xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body><qs:Transfer xmlns:qs=\"" +
         std::string(svc_test::kServicesNs) + "\"><qs:job" + svc_test::kEntities +
         " xsi:type=\"qvn:TransferJob\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>" + agents + body +
         "</qs:job><qs:jobId>" + std::to_string(jobId) +
         "</qs:jobId><qs:maxRunningDestinations>3</qs:maxRunningDestinations><qs:maxTranscodingDestinations>2"
         "</qs:maxTranscodingDestinations></qs:Transfer></env:Body></env:Envelope>";
}

class JobOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE));
    Start(&recording);
  }
  void Start(jobsv2::IJobSubmission* submission) {
    server.reset();
    JobServiceOptions o;
    o.port = 0;
    o.host = svc_test::FastOptions();
    o.registration = &registration;
    o.canProcessJobs = [this] { return configured.load(); };
    o.nleProcessors = nle;
    server = std::make_unique<COvxGbSOAPServer>(submission, o);
    server->StartService();
    ASSERT_TRUE(server->IsRunning());
    port = server->GetServer()->Port();
  }
  void TearDown() override {
    recording.FinishAll();
    server.reset();
  }
  svc_test::HttpAnswer Post(const std::string& body) { return svc_test::PostJob(port, body); }

  reqtest::RequestRoot root;
  jobsv2::BonjourRegistration registration;
  RecordingJobSubmission recording;
  std::atomic<bool> configured{true};
  std::unique_ptr<COvxGbSOAPServer> server;
  int port = 0;
  // The referencings' processors of the next Start; none: referencing is refused.
  std::shared_ptr<jobsv2::INLEProcessorFactory> nle;
};

TEST_F(JobOperations, TransferReachesTheSubmissionWithItsJob) {
  const auto a = Post(Transfer(4242));
  ASSERT_EQ(a.http, 200) << a.body;
  EXPECT_NE(a.body.find("TransferResponse"), std::string::npos) << a.body;
  const auto jobs = recording.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const QUORVANE_JOB& j = *jobs[0];
  EXPECT_EQ(j.initiator, server.get());
  EXPECT_EQ(j.jobType, QvnJobType::kRewrap);
  EXPECT_EQ(j.maxRunningDestinations, 3);
  EXPECT_EQ(j.maxTranscodingDestinations, 2);
  EXPECT_EQ(j.requestAgent.name, "Desk");
  EXPECT_EQ(j.requestAgent.machine, "edit-4");
  EXPECT_EQ(j.requestAgent.user, "ann");
  EXPECT_EQ(j.requestAgent.version, "2.1");
  EXPECT_EQ(j.source.path.GetPath(), "/media/in.mxf");
  ASSERT_EQ(j.Dests.size(), 1u);
  EXPECT_EQ(j.Dests.front().szPath, "/out/");
  EXPECT_EQ(j.Dests.front().szFileNameFormat, "copy");
  EXPECT_TRUE(server->HasClientId(4242));
}

TEST_F(JobOperations, ClientJobIdsAreUniqueWhileTheirJobLives) {
  ASSERT_EQ(Post(Transfer(7)).http, 200);
  const auto again = Post(Transfer(7));
  EXPECT_EQ(again.http, 500);
  EXPECT_NE(again.body.find("job/Morvic_JobID=7 was received for a previous job"), std::string::npos) << again.body;
  EXPECT_EQ(recording.Jobs().size(), 1u);
  // Id 0 is never recorded.
  ASSERT_EQ(Post(Transfer(0)).http, 200);
  ASSERT_EQ(Post(Transfer(0)).http, 200);
  EXPECT_FALSE(server->HasClientId(0));
  // Once the job has ended (PostProcess) the id is free again.
  recording.FinishAll();
  EXPECT_FALSE(server->HasClientId(7));
  EXPECT_EQ(Post(Transfer(7)).http, 200);
}

TEST_F(JobOperations, RefusalsBecomeStatusFaults) {
  const std::string plainAgent = "<Agents><Agent><Name>x</Name><MachineName>m</MachineName></Agent></Agents>";
  const struct {
    const char* name;
    std::string body;
    std::string text;
  } cases[] = {
      {"agent that is no job initiator", Transfer(1, kFileToFile, plainAgent),
       "Could not determine concrete type for abstract [Agent]"},
      {"no agents", Transfer(1, kFileToFile, ""), "job/Agents/Agent"},
      {"no destinations", Transfer(1, "<Source xsi:type=\"entities:MediaSources\"><Media "
                                      "xsi:type=\"entities:SourceMediaFile\" location=\"/media/a.mxf\"/></Source>"),
       "Dests/Dest"},
      {"no source", Transfer(1, "<Dests/>"), "[Source]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = Post(c.body);
    EXPECT_EQ(a.http, 500);
    EXPECT_NE(a.body.find(c.text), std::string::npos) << a.body;
    EXPECT_FALSE(server->HasClientId(1));
  }
  EXPECT_TRUE(recording.Jobs().empty());

  configured = false;
  const auto early = Post(Transfer(2));
  EXPECT_EQ(early.http, 500);
  EXPECT_NE(early.body.find("Quorvane cannot process SOAP jobs before receiving remote configuration"),
            std::string::npos)
      << early.body;
}

TEST_F(JobOperations, FailedHandOversForgetTheirJob) {
  for (int result : {-1, 1, -2, 7}) {  // 7: an observer's refusal
    SCOPED_TRACE(result);
    recording.result = result;
    const auto a = Post(Transfer(55));
    EXPECT_EQ(a.http, 500);
    EXPECT_NE(a.body.find("ProcessJob failed"), std::string::npos) << a.body;
    EXPECT_FALSE(server->HasClientId(55));
  }
  recording.result = 0;
  EXPECT_EQ(Post(Transfer(55)).http, 200);
  EXPECT_EQ(recording.Jobs().size(), 1u);
}

TEST_F(JobOperations, DumpsMaskPasswords) {
  svc_test::SharedLogCapture dumps("quorvane.soap.jobsdump");
  const std::string withPasswords =
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaClip\" qzlId=\"111A\">"
      "<Server><GigE login=\"op\" password=\"s3cr3t-src\"><IPAddress1>127.0.0.1</IPAddress1></GigE></Server>"
      "</Media></Source><Dests><Dest xsi:type=\"entities:DestClip\"><Server><GigE password=\"s3cr3t-dst\">"
      "<IPAddress1>127.0.0.2</IPAddress1></GigE></Server><Format xsi:type=\"entities:FormatClipSameAsSource\"/>"
      "</Dest></Dests>";
  svc_test::SharedLogCapture soapLog("quorvane.soap");
  ASSERT_EQ(Post(Transfer(9, withPasswords)).http, 200);
  // A failing request is dumped too.
  EXPECT_EQ(Post(Transfer(9, withPasswords)).http, 500);
  ASSERT_EQ(dumps.Count("New job started"), 2u);
  EXPECT_GE(soapLog.Count("Job V2 request agent data (from [127.0.0.1]):"), 1u);
  EXPECT_GE(dumps.Count("password=\"*****\""), 2u);
  for (const auto* logs : {&dumps, &soapLog}) {
    for (const std::string& line : logs->Lines()) {
      EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    }
  }
}

// A Transfer whose log is written leaves each step's line, in order, and
// the job's dump; above INFO only the host's warnings are left.
TEST_F(JobOperations, TransferLogsEachStepWhenItsLogIsWritten) {
  const auto parts = [](const std::vector<std::string>& lines, const std::vector<std::string>& want) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
      if (line.rfind("Job V2 request agent data", 0) != 0) kept.push_back(line);
    EXPECT_EQ(kept.size(), want.size()) << testing::PrintToString(kept);
    for (size_t i = 0; i < std::min(kept.size(), want.size()); ++i)
      EXPECT_NE(kept[i].find(want[i]), std::string::npos) << kept[i];
  };
  // The host logs the request's end after its answer has gone out.
  const auto served = [](svc_test::SharedLogCapture& log) {
    for (int i = 0; i < 1000 && log.Count("process_pool_request soap_serve success") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  auto logger = log4cxx::Logger::getLogger("quorvane.soap");
  {
    svc_test::SharedLogCapture soapLog("quorvane.soap");
    ASSERT_EQ(Post(Transfer(21)).http, 200);
    served(soapLog);
    const std::string job = std::to_string(recording.Jobs().at(0)->GetJobId());
    parts(soapLog.Lines(), {
                               "accepts connection from 127.0.0.1",
                               "Job_Transfer request received",
                               "Job request received, trying to validate...",
                               "JobID " + job + " assigned to Job request",
                               "created job " + job + "/21 for request _qvnservices__Transfer",
                               "FormatFileWrapperProfile: <VrkWrapper xsi:type=\"MXFOP1aWrapper\"/>",
                               "Job_Transfer request loaded ---> StoreJobByMorvicId (jobId=21)",
                               "[" + job + "] Dest 1/1\n[" + job + "] bCompulsory1  bKeepPartial=0\n[" + job +
                                   "] szPath=[/out/]",
                               "Job_Transfer request scheduled ---> return SOAP_OK (jobId=21)",
                               "process_pool_request soap_serve success (returned 0)",
                           });
  }
  const log4cxx::LevelPtr was = logger->getLevel();
  logger->setLevel(log4cxx::Level::getWarn());
  svc_test::SharedLogCapture quiet("quorvane.soap");
  EXPECT_EQ(Post(Transfer(22)).http, 200);
  served(quiet);
  logger->setLevel(was);
  parts(quiet.Lines(), {"accepts connection from 127.0.0.1", "process_pool_request soap_serve success"});
}

TEST(JobDumps, SecretsAreMasked) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<GigE password=\"pw\" login=\"u\"/>", "<GigE password=\"*****\" login=\"u\"/>"},
      {"<CheckIn password='a\"b'/>", "<CheckIn password='*****'/>"},
      // Any value named as a password (an old one, a gateway's) is one.
      {"<x oldpassword=\"old\"/>", "<x oldpassword=\"*****\"/>"},
      {"<p>ftp://user:pw@10.0.0.1:21/clip</p>", "<p>ftp://user:*****@10.0.0.1:21/clip</p>"},
      {"ftp://a:p1@h1:21|b:p2@h2:21/Seq/1.CLP", "ftp://a:*****@h1:21|b:*****@h2:21/Seq/1.CLP"},
      {"ftp://host:21/clip", "ftp://host:21/clip"},
      {"<v password=\"\"/>", "<v password=\"\"/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(VrkTbx::MaskSecrets(c.in), c.out) << c.in;
}

TEST_F(JobOperations, EndpointIsAdvertisedWhileRunning) {
  const std::string url = registration.Values().at(jobsv2::kTxtJobsSoapEndpoint);
  EXPECT_NE(url.find(":" + std::to_string(port) + "/Services/Morvic/JobServer"), std::string::npos) << url;
  server->StopService();
  EXPECT_EQ(registration.Values().at(jobsv2::kTxtJobsSoapEndpoint), "");
}

std::string Operation(const std::string& name, const std::string& kind, int64_t jobId, const std::string& attributes,
                      const std::string& inner) {
  return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body>"
         "<qs:" + name + " xmlns:qs=\"" + std::string(svc_test::kServicesNs) + "\"><qs:job" + svc_test::kEntities +
         " xsi:type=\"qvn:" + kind + "\" " + attributes +
         "><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>" + kAgents + inner + "</qs:job><qs:jobId>" +
         std::to_string(jobId) + "</qs:jobId></qs:" + name + "></env:Body></env:Envelope>";
}

TEST_F(JobOperations, CancelNamesALiveRecordedJob) {
  const auto unknown = Post(Operation("Cancel", "CancelJob", 0, "jobId=\"31\"", ""));
  EXPECT_EQ(unknown.http, 500);
  EXPECT_NE(unknown.body.find("; Related Job not found by JobID."), std::string::npos) << unknown.body;

  ASSERT_EQ(Post(Transfer(31)).http, 200);
  const uint32_t target = recording.Jobs().at(0)->GetJobId();
  const auto a = Post(Operation("Cancel", "CancelJob", 0, "jobId=\"31\"", ""));
  ASSERT_EQ(a.http, 200) << a.body;
  const auto jobs = recording.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  const QUORVANE_JOB& cancel = *jobs[1];
  EXPECT_EQ(cancel.jobType, QvnJobType::kCancel);
  EXPECT_EQ(cancel.source.path.GetPath(), "Cancel Job");
  ASSERT_EQ(cancel.Dests.size(), 1u);
  EXPECT_EQ(COvxGbSOAPServer::RelatedJobId(cancel.Dests.front()), target);
  // A cancel is not recorded; its failed hand-over still frees only its own job.
  recording.result = 3;
  EXPECT_EQ(Post(Operation("Cancel", "CancelJob", 31, "jobId=\"31\"", "")).http, 500);
  EXPECT_TRUE(server->HasClientId(31));
}

TEST_F(JobOperations, UpdateChecksItsBoundariesAgainstTheTarget) {
  const std::string tc64Source =
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
      "location=\"/media/in.mxf\"/><Boundaries xsi:type=\"entities:BoundariesTC64\" tcSystem=\"pal\" tcType=\"1\">"
      "<ShortIn xsi:type=\"entities:TC64Specified\" timecode=\"10:00:00:00\" date=\"2026-12-27\"/><ShortOut xsi:type=\"entities:TC64Specified\" "
      "timecode=\"12:00:00:00\" date=\"2026-12-27\"/></Boundaries></Source>";
  const std::string dests = kFileToFile.substr(kFileToFile.find("<Dests>"));
  {
    const auto t = Post(Transfer(40, tc64Source + dests));
    ASSERT_EQ(t.http, 200) << t.body;
  }
  ASSERT_EQ(Post(Transfer(41)).http, 200);  // no boundaries: tcType unset
  const uint32_t target40 = recording.Jobs().at(0)->GetJobId();

  const auto tc64 = [](const std::string& type, const std::string& inner) {
    return "<Boundaries xsi:type=\"entities:BoundariesTC64\" tcSystem=\"pal\" tcType=\"" + type + "\">" + inner +
           "</Boundaries>";
  };
  const auto at = [](const std::string& which, const std::string& time) {
    return "<" + which + " xsi:type=\"entities:TC64Specified\" timecode=\"" + time + "\" date=\"2026-12-27\"/>";
  };
  const std::string tc32 =
      "<Boundaries xsi:type=\"entities:BoundariesTC32\" tcSystem=\"pal\"><ProtectOut xsi:type=\"entities:"
      "TC32Specified\" timecode=\"11:00:00:00\"/><ShortOut xsi:type=\"entities:TC32Specified\" "
      "timecode=\"11:00:00:00\"/></Boundaries>";
  const struct {
    const char* name;
    int64_t target;
    std::string boundaries;
    std::string text;  // empty: accepted
  } cases[] = {
      {"unknown target", 99, tc64("1", at("ShortOut", "11:00:00:00")), "Related Job not found by JobID"},
      {"no boundaries", 40, "", "[Boundaries]"},
      {"no short out", 40, tc64("1", at("ShortIn", "10:00:00:00")), "Boundaries/ShortOut"},
      {"short out by ShortRef", 40, tc64("1", "<ShortOut xsi:type=\"entities:TC64ByName\" name=\"ShortRef\"/>"),
       "Boundaries/ShortRef only for a Grab"},
      {"protect out differs", 40, tc64("1", at("ProtectOut", "11:00:01:00") + at("ShortOut", "11:00:00:00")),
       "ProtectOut must be equal to ShortOut for an update of train's backup."},
      {"short out before short in", 40, tc64("1", at("ShortIn", "10:00:00:00") + at("ShortOut", "09:00:00:00")),
       "Boundaries ShortOut before ShortIn."},
      {"tcType differs", 40, tc64("0", at("ShortOut", "11:00:00:00")),
       "The provided job/Boundaries tcType doesn't match the original job value"},
      {"short in differs", 40, tc64("1", at("ShortIn", "10:00:05:00") + at("ShortOut", "11:00:00:00")),
       "The provided job/Boundaries/ShortIn time doesn't match original job value"},
      {"accepted with the same short in", 40, tc64("1", at("ShortIn", "10:00:00:00") + at("ShortOut", "11:00:00:00")),
       ""},
      {"32-bit positions on an unset tcType", 41, tc32, ""},
      {"32-bit positions on a job with a tcType", 40, tc32, ""},
  };
  size_t accepted = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = Post(Operation("Update", "UpdateJob", 0, "jobId=\"" + std::to_string(c.target) + "\"",
                                  c.boundaries));
    if (c.text.empty()) {
      ASSERT_EQ(a.http, 200) << a.body;
      ++accepted;
    } else {
      EXPECT_EQ(a.http, 500);
      EXPECT_NE(a.body.find(c.text), std::string::npos) << a.body;
    }
    EXPECT_EQ(recording.Jobs().size(), accepted);
  }
  const QUORVANE_JOB& update = *recording.Jobs().at(2);
  EXPECT_EQ(update.jobType, QvnJobType::kUpdate);
  EXPECT_EQ(update.source.path.GetPath(), "Update Job");
  ASSERT_EQ(update.Dests.size(), 1u);
  EXPECT_EQ(COvxGbSOAPServer::RelatedJobId(update.Dests.front()), target40);
}

TEST_F(JobOperations, DeleteMediaIsRecordedUnderItsId) {
  const auto a = Post(Operation("DeleteMedia", "DeleteMediaJob", 64, "",
                                "<Media xsi:type=\"entities:SourceMediaFile\" location=\"/media/old.mxf\"/>"));
  ASSERT_EQ(a.http, 200) << a.body;
  ASSERT_EQ(recording.Jobs().size(), 1u);
  EXPECT_EQ(recording.Jobs()[0]->jobType, QvnJobType::kDelete);
  EXPECT_EQ(recording.Jobs()[0]->source.path.GetPath(), "/media/old.mxf");
  EXPECT_TRUE(server->HasClientId(64));
  const auto none = Post(Operation("DeleteMedia", "DeleteMediaJob", 65, "", ""));
  EXPECT_EQ(none.http, 500);
  EXPECT_NE(none.body.find("[Media]"), std::string::npos) << none.body;
}

TEST_F(JobOperations, MoveFileKeepsTheSourceName) {
  const std::string source = "<Source location=\"/media/in/clip.mxf\"/>";
  const auto move = [&](const std::string& dest) {
    return Post(Operation("MoveFile", "MoveFileJob", 0, "", source + dest));
  };
  const struct {
    const char* name;
    std::string dest;
    std::string text;  // empty: accepted
  } cases[] = {
      {"empty path", "<Dest path=\"\"/>", "Destination CAN NOT have an empty path"},
      {"another name", "<Dest path=\"/archive\" filename=\"other.mxf\"/>", "Can't change the filename for a move !"},
      {"overwrite", "<Dest path=\"/archive\" filenameCollisionPolicy=\"Overwrite\"/>", "only increment is supported"},
      {"outside the roots", "<Dest path=\"/etc/cron.d\"/>", "[Dest/@path] has an invalid value; The path leaves"},
      {"climbing out", "<Dest path=\"/archive\" filename=\"../../etc/clip.mxf\"/>",
       "[Dest/@path] has an invalid value; The path leaves"},
      {"name with a folder", "<Dest path=\"/archive\" filename=\"2026/clip.mxf\" filenameCollisionPolicy=\"Increment\"/>",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = move(c.dest);
    if (c.text.empty()) {
      ASSERT_EQ(a.http, 200) << a.body;
    } else {
      EXPECT_EQ(a.http, 500);
      EXPECT_NE(a.body.find(c.text), std::string::npos) << a.body;
    }
  }
  ASSERT_EQ(recording.Jobs().size(), 1u);
  const QUORVANE_JOB& j = *recording.Jobs()[0];
  EXPECT_EQ(j.jobType, QvnJobType::kMove);
  ASSERT_EQ(j.Dests.size(), 1u);
  EXPECT_EQ(j.Dests.front().szPath, "/archive/2026/");
  EXPECT_EQ(j.Dests.front().filenameCollisionPolicy, 0);
}

TEST_F(JobOperations, CreateMetadataWritesBesideTheMediaInUpdateMode) {
  const std::string media = "<Media xsi:type=\"entities:SourceMediaFile\" location=\"/media/in/clip.mxf\"/>";
  const auto a = Post(Operation("CreateMetadata", "CreateMetadataJob", 12, "",
                                media + "<MetadataOutputFile path=\"/meta\" filename=\"side\"/>"));
  ASSERT_EQ(a.http, 200) << a.body;
  ASSERT_EQ(recording.Jobs().size(), 1u);
  const QUORVANE_JOB& j = *recording.Jobs()[0];
  EXPECT_EQ(j.jobType, QvnJobType::kMetadata);
  ASSERT_EQ(j.Dests.size(), 1u);
  EXPECT_EQ(j.Dests.front().szPath, "/meta/");
  EXPECT_EQ(j.Dests.front().szFileNameFormat, "side");
  EXPECT_EQ(j.Dests.front().filenameCollisionPolicy, 3);
  EXPECT_TRUE(server->HasClientId(12));

  const auto increment = Post(Operation("CreateMetadata", "CreateMetadataJob", 13, "",
                                        media + "<MetadataOutputFile path=\"/meta\" "
                                                "filenameCollisionPolicy=\"Increment\"/>"));
  EXPECT_EQ(increment.http, 500);
  EXPECT_NE(increment.body.find("(only update)"), std::string::npos) << increment.body;
  const auto noPath = Post(Operation("CreateMetadata", "CreateMetadataJob", 14, "", media));
  EXPECT_EQ(noPath.http, 500);
  EXPECT_NE(noPath.body.find("MetadataOutputFile/@path"), std::string::npos) << noPath.body;
  for (const char* outside : {"/etc/cron.d", "/meta/../../etc", "\\\\nowhere\\meta"}) {
    SCOPED_TRACE(outside);
    const auto refused = Post(Operation("CreateMetadata", "CreateMetadataJob", 15, "",
                                        media + "<MetadataOutputFile path=\"" + std::string(outside) + "\"/>"));
    EXPECT_EQ(refused.http, 500);
    EXPECT_NE(refused.body.find("[MetadataOutputFile/@path] has an invalid value; The path leaves"), std::string::npos)
        << refused.body;
  }
  EXPECT_EQ(recording.Jobs().size(), 1u);
}

TEST_F(JobOperations, GrabWritesToOneOrSeveralFolders) {
  const std::string source =
      "<Source><Media xsi:type=\"entities:SourceMediaClip\" qzlId=\"42D\"><Server><GigE><IPAddress1>127.0.0.1"
      "</IPAddress1></GigE></Server></Media></Source><Image xsi:type=\"entities:ImageTC32\" tcSystem=\"pal\">"
      "<Location xsi:type=\"entities:TC32ByName\" name=\"ShortRef\"/></Image>";
  const std::string multiple =
      "<MultipleMedia><Media xsi:type=\"entities:Media3DDestGrab\" path=\"/left\"><Views3D>Left</Views3D></Media>"
      "<Media xsi:type=\"entities:MultiViewMediaDestGrab\" path=\"/second\" filename=\"g-%n\"><ViewSelection>View2"
      "</ViewSelection></Media></MultipleMedia>";
  const auto one = Post(Operation("Grab", "GrabJob", 20, "", source + "<Media path=\"/grabs\"/>"));
  ASSERT_EQ(one.http, 200) << one.body;
  const auto several = Post(Operation("Grab", "GrabJob", 21, "", source + multiple));
  ASSERT_EQ(several.http, 200) << several.body;
  const auto both = Post(Operation("Grab", "GrabJob", 22, "", source + "<Media path=\"/grabs\"/>" + multiple));
  EXPECT_EQ(both.http, 500);
  EXPECT_NE(both.body.find("one and only one of those tags must be specified"), std::string::npos) << both.body;
  const auto neither = Post(Operation("Grab", "GrabJob", 23, "", source));
  EXPECT_EQ(neither.http, 500);

  const auto jobs = recording.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]->jobType, QvnJobType::kGrabField);
  ASSERT_EQ(jobs[0]->Dests.size(), 1u);
  EXPECT_EQ(jobs[0]->Dests.front().szPath, "/grabs/");
  EXPECT_EQ(jobs[0]->Dests.front().szFileNameFormat, "Vrk-%NAME-%CNB%CAM");
  ASSERT_EQ(jobs[1]->Dests.size(), 2u);
  EXPECT_EQ(jobs[1]->Dests.front().view3D, 0);
  EXPECT_EQ(jobs[1]->Dests.back().viewIndex, 1);
  EXPECT_EQ(jobs[1]->Dests.back().szFileNameFormat, "g-%n");
  EXPECT_TRUE(server->HasClientId(20));
  EXPECT_FALSE(server->HasClientId(22));
}

TEST_F(JobOperations, ReferenceHandsOverOneReferencingDestination) {
  auto factory = std::make_shared<jobsv2::RecordingNLEProcessorFactory>();
  nle = factory;
  Start(&recording);
  const std::string ns2 = "xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\"";
  const std::string source =
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
      "location=\"/media/clips/in.mxf\"/></Source>";
  const std::string dests =
      "<Dests><Dest xsi:type=\"entities:DestReferencing\"><Referencings><Referencing "
      "xsi:type=\"ns2:AdobeReferencing\"><EDLTargetPath/></Referencing></Referencings></Dest></Dests>";

  ASSERT_EQ(Post(Transfer(40)).http, 200);
  const auto a = Post(Operation("Reference", "ReferenceJob", 40, ns2, source + dests));
  ASSERT_EQ(a.http, 200) << a.body;
  auto jobs = recording.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  const QUORVANE_JOB& reference = *jobs[1];
  EXPECT_EQ(reference.jobType, QvnJobType::kReferencing);
  ASSERT_EQ(reference.Dests.size(), 1u);
  ASSERT_NE(reference.Dests.front().nleProcessor, nullptr);
  EXPECT_EQ(reference.Dests.front().nleProcessor->GetNLEType(), NleKind::kAdobe);
  // Without a destination path, the EDL goes beside the source.
  ASSERT_EQ(factory->Texts().size(), 1u);
  EXPECT_NE(factory->Texts()[0].find(">/media/clips/</EDLTargetPath>"), std::string::npos) << factory->Texts()[0];

  // Not recorded: a failed hand-over under the same client id leaves the
  // other job's entry.
  recording.result = -1;
  EXPECT_EQ(Post(Operation("Reference", "ReferenceJob", 40, ns2, source + dests)).http, 500);
  EXPECT_TRUE(server->HasClientId(40));
  recording.result = 0;

  const std::string clip =
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaClip\" qzlId=\"111A\">"
      "<Server><GigE><IPAddress1>127.0.0.1</IPAddress1></GigE></Server></Media></Source>";
  const auto b = Post(Operation("Reference", "ReferenceJob", 41, ns2, clip + dests));
  EXPECT_EQ(b.http, 500);
  EXPECT_NE(b.body.find("Unsupported source type (only file is supported)"), std::string::npos) << b.body;
  const auto c = Post(Operation("Reference", "ReferenceJob", 42, ns2, source));
  EXPECT_NE(c.body.find("[Dests/Dest] is missing"), std::string::npos) << c.body;
}

TEST_F(JobOperations, TheRealJobHandlerRefusesWhileNotStarted) {
  COvxGbJobHandler handler(nullptr);
  jobsv2::JobHandlerSubmission submission(handler);
  Start(&submission);
  const auto a = Post(Transfer(11));
  EXPECT_EQ(a.http, 500);
  EXPECT_NE(a.body.find("JobHandler not started"), std::string::npos) << a.body;
  server.reset();
}

}  // namespace
