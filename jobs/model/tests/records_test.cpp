// The job and destination records: progress, guardbands, the transcoding
// limit, EDL sources, copies, limiter and close mode, editing-system
// check-in, renditions and thumbnails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <list>
#include <string>
#include <type_traits>
#include <utility>

#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "ftp/jobio/FileNameText.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/tests/ModelFixture.h"
#include "jobs/model/tests/RecordingNle.h"
#include "testsupport/testsupport.h"
#include "testsupport/RequestPaths.h"

namespace {

constexpr uint32_t kPalDay = 4320000;

TEST(JobRecord, ProgressSkipsFailedDestinations) {
  LoadShippedStatusTable();
  QUORVANE_JOB job;
  QUORVANE_DESTINATION d;
  d.bCompulsory = false;
  job.AddDestination(d);
  job.AddDestination(d);
  job.SetProgressInfo(40, 1234);
  job.Dests.back().xStatus.SetCode(static_cast<XStatusCode>(4010));
  job.SetPercentCompleted(150);
  EXPECT_EQ(job.percentCompleted, 100);
  EXPECT_EQ(job.Dests.front().percentCompleted, 100);
  EXPECT_EQ(job.Dests.back().percentCompleted, 40);
  job.SetProgressInfo(120, 99);
  EXPECT_EQ(job.progressCount, 99);
  EXPECT_EQ(job.Dests.front().progressCount, 99);
  EXPECT_EQ(job.Dests.back().progressCount, 1234);
  EXPECT_EQ(job.nbDestinationsAdded, 2);
  EXPECT_EQ(job.Dests.front().GetJobId(), 0);
}

// An EDL backup's fields are those of its children, one after the other, in
// the system the first child counted them in.
TEST(JobRecord, ProcessedFieldsAddUpOverChildren) {
  QUORVANE_JOB meta, first, second;
  meta.AddProcessedFields(first.processedFields);  // a child that moved nothing
  EXPECT_EQ(meta.processedFields.count, 0);
  first.videoSystem = 5;
  first.SetProcessedFields(1800000, 24);
  second.SetProcessedFields(90000, -3);  // counts none
  EXPECT_EQ(second.processedFields.count, 0);
  EXPECT_EQ(second.processedFields.videoSystem, 3) << "without a system of its own or a clip's, PAL";
  second.SetProcessedFields(90000, 100);
  meta.AddProcessedFields(first.processedFields);
  meta.AddProcessedFields(second.processedFields);
  EXPECT_EQ(meta.processedFields.count, 124);
  EXPECT_EQ(meta.processedFields.first, 1800000);
  EXPECT_EQ(meta.processedFields.last, 1800124);
  EXPECT_EQ(meta.processedFields.videoSystem, 5);
}

TEST(JobRecord, Guardbands) {
  struct Case {
    int32_t shortIn, protectIn, shortOut, protectOut;
    int32_t newProtectIn, newProtectOut;
  } cases[] = {
      {100, 4319000, -1, -1, 4319000, -1},           // 1100 across midnight: kept
      {100, 4300000, -1, -1, 4305100, -1},           // 20100: cut back across midnight
      {20000, 4000, -1, -1, 5000, -1},               // 16000 the same day
      {20000, 5000, -1, -1, 5000, -1},               // exactly the limit
      {-1, -1, 4319000, 10000, -1, 10000},          // 11000 across midnight: kept
      {-1, -1, 4319000, 20000, -1, 4334000},         // 21000: beyond one day
      {-1, -1, 1000, 2000, -1, 2000},
      {-1, 500, 1000, -1, 500, -1},                  // undefined halves: nothing
  };
  for (const Case& c : cases) {
    QUORVANE_JOB job;
    job.boundaries.shortIn.SetFieldCount(c.shortIn);
    job.boundaries.protectIn.SetFieldCount(c.protectIn);
    job.boundaries.shortOut.SetFieldCount(c.shortOut);
    job.boundaries.protectOut.SetFieldCount(c.protectOut);
    job.ResizeGuarbandsIfTheyAreTooLarge(kPalDay, 15000);
    EXPECT_EQ(job.boundaries.protectIn.GetFieldCount(), c.newProtectIn) << c.shortIn << " " << c.protectIn;
    EXPECT_EQ(job.boundaries.protectOut.GetFieldCount(), c.newProtectOut) << c.shortOut << " " << c.protectOut;
  }
}

TEST(JobRecord, TranscodingLimitTypesAndIds) {
  LoadShippedStatusTable();
  QUORVANE_JOB none;
  none.maxTranscodingDestinations = 0;
  none.AddDestinationPath("/out/a");
  none.CheckTranscodingDestinationsLimit(0);
  EXPECT_EQ(none.xStatus.GetCode(), 0);
  none.Dests.front().SetTranscoding(true);  // the job's limit is checked
  EXPECT_EQ(none.xStatus.GetCode(), 30006);

  QUORVANE_JOB unlimited;
  unlimited.AddDestinationPath("/out/a").SetTranscoding(true);
  unlimited.CheckTranscodingDestinationsLimit(5);
  EXPECT_EQ(unlimited.xStatus.GetCode(), 0);

  EXPECT_STREQ(QUORVANE_JOB::JobTypeToString(QvnJobType::kReferencing), "Undefined");
  EXPECT_STREQ(QUORVANE_JOB::JobTypeToString(QvnJobTypeOf(10)), "Undefined");
  EXPECT_STREQ(QUORVANE_JOB::JobTypeToString(QvnJobType::kEdlBackup), "EDL Backup");

  struct Case {
    int type;
    bool train, parent;
    int32_t protectIn;
    bool recreate;
  } cases[] = {{1, false, false, -1, false}, {1, false, false, 500, true}, {1, true, false, -1, true},
               {2, true, false, -1, true},   {3, false, false, -1, true},  {11, false, true, -1, false},
               {7, false, false, 500, false}};
  QUORVANE_JOB parent;
  for (const Case& c : cases) {
    QUORVANE_JOB job;
    job.jobType = QvnJobTypeOf(c.type);
    job.source.isTrain = c.train;
    job.parentJob = c.parent ? &parent : nullptr;
    job.boundaries.protectIn.SetFieldCount(c.protectIn);
    EXPECT_EQ(job.IdsMustBeRecreated(), c.recreate) << c.type;
  }
}

TEST(JobRecord, EdlSources) {
  qvn::testsupport::TempDir dir;
  const std::string edl =
      "<edl:edl xmlns:edl='http://www.vrksystems.example/Vrk_EDL'><edl:edit><edl:editinfo/></edl:edit></edl:edl>";
  dir.WriteFile("cut.xml", edl);
  dir.WriteFile("other.xml", "<edl><edit><editinfo/></edit></edl>");
  struct Case {
    std::string path, text;
    bool edl;
  } cases[] = {{"/a/list.plst", "", true},           {"/a/LIST.AAF", "", true},
               {dir.FileString("cut.xml"), "", true}, {dir.FileString("other.xml"), "", false},
               {dir.FileString("none.xml"), "", false}, {"/a/clip.mxf", "", false},
               {"/a/clip.mxf", edl, true},           {"", "not xml", false}};
  for (const Case& c : cases) {
    QUORVANE_JOB job;
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(c.path));
    job.edlText = c.text;
    EXPECT_EQ(job.IsEdlSource(), c.edl) << c.path;
  }
}

TEST(JobRecord, LogDumpMasksPasswords) {
  QUORVANE_JOB job;
  job.jobId = 105;
  job.jobType = QvnJobType::kOvxTransfer;
  job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("ftp://user:secret@10.0.0.1/clips/000123A.CLP"));
  QUORVANE_DESTINATION d;
  d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("ftp://op:hidden@10.0.0.2/clips/"));
  job.AddDestination(d);
  job.database.name = "VelmacutDB";
  job.database.user = "vrk";
  job.database.password.SetText("dbpass");
  LogCapture log("quorvane.test.dump");
  auto logger = log4cxx::Logger::getLogger("quorvane.test.dump");
  logger->setLevel(log4cxx::Level::getInfo());
  job.Log_Full(logger);
  const std::string& text = log.Text();
  EXPECT_NE(text.find("[105] JobType=4 (Ovx Transfer)  NbDests=1"), std::string::npos) << text;
  EXPECT_NE(text.find("[105] Dest 1/1"), std::string::npos);
  EXPECT_NE(text.find("ProtectIn=[--undefined--]"), std::string::npos);
  EXPECT_NE(text.find("pszNew_Keyword_4=[NULL]"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
  EXPECT_NE(text.find("szDbName=[VelmacutDB]  szDbUser=[vrk]"), std::string::npos) << text;
  EXPECT_EQ(text.find("dbpass"), std::string::npos) << text;
  EXPECT_NE(text.find("*****"), std::string::npos);
}

// A job's source and the files it names besides its media, a destination's
// path, media file and side file are made from the request parser's confined path,
// never from a text: a request's raw string does not compile into them. Reads
// still see the text.
TEST(DestinationRecord, RequestPathsAreTypedAndReadAsText) {
  static_assert(!std::is_assignable_v<CDestPath&, std::string>);
  static_assert(!std::is_assignable_v<CDestPath&, const char*>);
  static_assert(!std::is_constructible_v<CDestPath, std::string>);
  static_assert(!std::is_invocable_v<decltype(&DestMetadataHandler::SetMetadataPath), DestMetadataHandler&, std::string>);
  static_assert(!std::is_assignable_v<CDestMediaPath&, CJobPath>);
  static_assert(!std::is_assignable_v<CDestMediaPath&, std::string>);
  static_assert(!std::is_assignable_v<CSourceFile&, std::string>);
  static_assert(!std::is_assignable_v<CSourcePath&, CJobPath>);
  static_assert(!std::is_assignable_v<CSourcePath&, std::string>);
  static_assert(!std::is_constructible_v<CSourceFile, std::string>);
  QUORVANE_DESTINATION d;
  d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("C:\\out\\"));
  const std::string& text = d.szPath;
  EXPECT_EQ(text, "C:\\out\\");
  EXPECT_EQ(d.szPath + "a.mxf", "C:\\out\\a.mxf");
  EXPECT_TRUE(d.szPath == std::string("C:\\out\\"));
  EXPECT_EQ(d.szPath.rfind('\\'), 6u);
  QUORVANE_DESTINATION copy = d;
  EXPECT_EQ(copy.szPath, d.szPath);
}

// A job path's local form: a drive or share path mapped, links followed; one
// the mapping refuses has none (its raw text would be a name below the
// working folder).
TEST(DestinationRecord, JobPathsHaveALocalFormOnlyInsideTheRoots) {
  qvn::testsupport::ScopedRoot root("qvn-jobpath-");
  const std::string r = root.Root().string();
  std::filesystem::create_directories(root.Root() / "C");
  std::filesystem::create_directory_symlink(root.Dir().Path(), root.Root() / "C" / "linked");
  {
    std::ofstream(root.Root() / "unc-shares.conf") << "\\\\nas\\media = " << r << "/share\n";
  }
  const struct {
    std::string path;
    std::string local;
  } cases[] = {
      {"C:\\out\\a.mxf", r + "/C/out/a.mxf"},
      {"\\\\nas\\media\\a.mxf", r + "/share/a.mxf"},
      {"\\\\myhost\\media\\a.mxf", ""},  // a share named by a macro, expanded to no share
      {"\\\\nas\\media\\..\\..\\a.mxf", ""},
      {"C:\\linked\\a.mxf", ""},
      {"/srv/a.mxf", "/srv/a.mxf"},
      {"ftp://h/a.mxf", "ftp://h/a.mxf"},
  };
  for (const auto& c : cases) {
    const CJobPath p(c.path);
    EXPECT_EQ(p.GetLocalPath(), c.local) << c.path;
    EXPECT_EQ(p.GetPath(), c.path);
    // The file named on this machine: a server address names none.
    EXPECT_EQ(p.LocalFile(), c.path.rfind("ftp://", 0) == 0 ? "" : c.local) << c.path;
  }
  // A writer reports its file in the request's form: the file removed after
  // a failure is the mapped one, not a name of that text.
  CDestMediaPath reported = CDestMediaPath::Formatted("C:\\out\\a.mxf");
  reported.SetLocalPath("C:\\out\\a (1).mxf");
  EXPECT_EQ(reported.GetLocalPath(), "C:\\out\\a (1).mxf");
  EXPECT_EQ(reported.LocalFile(), r + "/C/out/a (1).mxf");
  reported.SetLocalPath(r + "/C/out/b.mxf");
  EXPECT_EQ(reported.LocalFile(), r + "/C/out/b.mxf");
  // A writer that reports its file by this machine's path: the file keeps
  // the request's folder (what editing systems and reports name), the
  // writer's name; a file elsewhere is named as reported.
  CDestMediaPath local = CDestMediaPath::Formatted("C:\\out\\a.mxf");
  local.SetLocalPath(r + "/C/out/a (1).mxf");
  EXPECT_EQ(local.GetPath(), "C:\\out\\a (1).mxf");
  EXPECT_EQ(local.LocalFile(), r + "/C/out/a (1).mxf");
  local.SetLocalPath(r + "/C/other/c.mxf");
  EXPECT_EQ(local.GetPath(), r + "/C/other/c.mxf");
}

TEST(DestinationRecord, CopiesKeepTheirOwnBindings) {
  QUORVANE_DESTINATION a;
  a.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("/out"));
  a.SetAutograb({qvn::testsupport::RequestPaths::Confined("/grabs"), "g%N", 0});
  QUORVANE_DESTINATION b(a);
  EXPECT_EQ(b.szPath, "/out");
  EXPECT_EQ(b.GetAutograb()->intervalInFields, 1);
  // The copy's report writes into the copy, not into the original.
  b.report.Report(2, "broken", 4010);
  EXPECT_EQ(b.xStatus.GetCode(), 4010);
  EXPECT_EQ(a.xStatus.GetCode(), 0);
  EXPECT_EQ(b.closeMode.GetCloseMode(), 1);
  EXPECT_EQ(a.closeMode.GetCloseMode(), 0);

  QUORVANE_JOB job;
  QUORVANE_DESTINATION& stored = job.AddDestination(b);
  EXPECT_EQ(stored.job, &job);
  EXPECT_EQ(stored.xStatus.GetCode(), 4010);
  stored.report.Report(2, "again", 5512);
  EXPECT_EQ(stored.xStatus.GetMessage(), "broken\r\nagain");
  EXPECT_EQ(b.xStatus.GetMessage(), "broken");

  // A destination moved into the job takes the settings; its report and
  // status are the stored one's, tied to the job like a copy's.
  QUORVANE_DESTINATION moved(b);
  moved.szFileNameFormat = "%N_%D";
  QUORVANE_DESTINATION& taken = job.AddDestination(std::move(moved));
  EXPECT_EQ(job.Dests.size(), 2u);
  EXPECT_EQ(taken.job, &job);
  EXPECT_EQ(taken.szPath, "/out");
  EXPECT_EQ(taken.szFileNameFormat, "%N_%D");
  EXPECT_EQ(taken.GetAutograb()->folder, "/grabs");
  taken.report.Report(2, "third", 5513);
  EXPECT_EQ(taken.xStatus.GetCode(), 4010);
  EXPECT_EQ(taken.xStatus.GetMessage(), "broken\r\nthird");
  EXPECT_EQ(stored.xStatus.GetMessage(), "broken\r\nagain");
}

// Destinations handed over in their list nodes are the job's as they
// stand: the same objects, bound to the job, in order.
TEST(DestinationRecord, NodesAreTakenOverUncopied) {
  QUORVANE_JOB job;
  job.AddDestinationPath("/out/a");
  std::list<QUORVANE_DESTINATION> nodes(2);
  nodes.front().szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("/out/b"));
  nodes.back().szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("/out/c"));
  const QUORVANE_DESTINATION* b = &nodes.front();
  const QUORVANE_DESTINATION* c = &nodes.back();
  QUORVANE_DESTINATION& last = job.AddDestinations(std::move(nodes));
  EXPECT_EQ(&last, c);
  ASSERT_EQ(job.Dests.size(), 3u);
  EXPECT_EQ(&*std::next(job.Dests.begin()), b);
  for (const QUORVANE_DESTINATION& d : job.Dests) EXPECT_EQ(d.job, &job) << d.szPath;
  EXPECT_EQ(job.Dests.back().szPath, "/out/c");
  last.report.Report(2, "broken", 4010);
  EXPECT_EQ(last.xStatus.GetCode(), 4010);
  EXPECT_THROW(job.AddDestinations({}), std::invalid_argument);
  EXPECT_EQ(job.Dests.size(), 3u);
}

TEST(DestinationRecord, WriterSettingsFromTheClipSettings) {
  QUORVANE_DESTINATION d;
  d.bDestIsClip = true;
  d.bTranscode = true;
  d.clipSettings.audioBits = 16;
  d.clipSettings.singleAudioFile = true;
  d.clipSettings.maxAudioOuts = 8;
  d.clipSettings.targetFormat = qvn::media::WrapperType::kServerClip;
  EXPECT_TRUE(d.fileSettings.audioBits.isDefault);
  d.PrepareWriterSettings();
  EXPECT_FALSE(d.IsTranscoding());
  EXPECT_TRUE(d.fileSettings.clipFlag);
  EXPECT_EQ(d.fileSettings.audioBits.value, 16u);
  EXPECT_EQ(d.fileSettings.audioBits.text, "16");
  EXPECT_FALSE(d.fileSettings.audioBits.isDefault);
  EXPECT_EQ(d.fileSettings.singleAudioFile.text, "True");
  EXPECT_EQ(d.fileSettings.asyncWrite.text, "False");
  EXPECT_EQ(d.fileSettings.maxAudiosOut.value, 8u);
  EXPECT_EQ(d.fileSettings.targetFormat, qvn::media::WrapperType::kServerClip);
}

TEST(DestinationRecord, LimiterAcrossMidnightAndCloseMode) {
  DestinationBoundariesLimiter l;
  l.SetLimits({4319000, 4319500, 1000}, 3);
  EXPECT_EQ(l.GetLowerBound(), 4319500u);
  EXPECT_EQ(l.GetUpperBound(), 4321000u);
  EXPECT_TRUE(l.IsInBoundaries(500));
  EXPECT_FALSE(l.IsInBoundaries(4318000));
  EXPECT_FALSE(l.IsInBoundaries(1000));
  EXPECT_TRUE(l.IsInBoundaries(4319500));
  EXPECT_EQ(l.LimitToBoundaries(4319100), 4319500u);
  EXPECT_EQ(l.LimitToBoundaries(2000), 4322000u);

  struct Case {
    int code;
    bool keep;
    int mode;
  } cases[] = {{0, false, 0}, {4010, false, 1}, {4010, true, 0}};
  for (const Case& c : cases) {
    QUORVANE_DESTINATION d;
    d.bKeepPartial = c.keep;
    if (c.code != 0) d.xStatus.SetCode(static_cast<XStatusCode>(c.code));
    EXPECT_EQ(d.closeMode.GetCloseMode(), c.mode) << c.code << c.keep;
    EXPECT_EQ(static_cast<const VrkCommon::ICloseMode&>(d.closeMode).IsAbandon(), c.mode == 1);
  }
}

TEST(DestinationRecord, ViewSelection) {
  struct Case {
    int type, view3D, viewIndex;
    bool result;
    const char* error;
  } cases[] = {{1, 2, 0, false, nullptr},
               {1, 1, 0, true, nullptr},
               {2, 2, 1, true, nullptr},
               {0, 2, 1, false, "This clip contain only one view, you can only select the first one."},
               {0, 1, 0, false, "You can't select a 3D view if the clip isn't 3D"},
               {4, 2, 0, false, "decode 4K quadrants not supported"}};
  for (const Case& c : cases) {
    QUORVANE_DESTINATION d;
    d.view3D = c.view3D;
    d.viewIndex = c.viewIndex;
    if (c.error == nullptr) {
      EXPECT_EQ(d.CheckViewSelection(c.type, 0), c.result) << c.type;
    } else {
      try {
        d.CheckViewSelection(c.type, 0);
        ADD_FAILURE() << c.type;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST(DestinationNle, CheckInsAndFailures) {
  LoadShippedStatusTable();
  {
    QUORVANE_JOB job;
    QUORVANE_DESTINATION& d = job.AddDestinationPath("/out");
    EXPECT_EQ(d.HandleNleImplementation(nullptr, 10, false), 0);  // no processor
    EXPECT_EQ(d.nleReferenceIndex, -1);
    QUORVANE_DESTINATION lone;
    EXPECT_EQ(lone.HandleNleImplementation(nullptr, 10, false), -1);  // no job
  }
  RecordingNle fcp(NleKind::kFinalCut);
  QUORVANE_JOB job;
  QUORVANE_DESTINATION& d = job.AddDestinationPath("/out");
  d.nleProcessor = &fcp;
  d.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined("/media/clip.mov"));
  fcp.addResult = 3;
  EXPECT_EQ(d.HandleNleImplementation(nullptr, 10, false), 0);  // growing: unfinished clip
  EXPECT_EQ(d.nleReferenceIndex, 3);
  ASSERT_EQ(fcp.calls.size(), 1u);
  EXPECT_EQ(fcp.calls[0], "AddUnfinishedClip /media/clip.mov");
  const std::string final = "/media/clip.mov";
  fcp.addResult = 7;
  d.HandleNleImplementation(&final, -1, false);
  EXPECT_EQ(fcp.calls.back(), "AddClip /media/clip.mov 3 /media/clip.mov ");
  EXPECT_EQ(d.nleReferenceIndex, 7);

  d.ProcessAddClipResponse(-99);
  EXPECT_EQ(d.xStatus.GetCode(), 0);

  // A thrown status becomes the destination's; the failed clip is removed
  // at the next check-in since nothing partial is kept.
  fcp.throwOnAdd = true;
  d.HandleNleImplementation(&final, -1, false);
  EXPECT_EQ(d.xStatus.GetCode(), 6810);
  EXPECT_EQ(d.xStatus.GetMessage(), "nle says no");
  fcp.calls.clear();
  EXPECT_EQ(d.HandleNleImplementation(&final, -1, false), 0);
  ASSERT_EQ(fcp.calls.size(), 1u);
  EXPECT_EQ(fcp.calls[0], "RemoveClip 7");

  // A format the editing system refuses.
  RecordingNle avid(NleKind::kAvid);
  avid.formatValid = false;
  QUORVANE_JOB job2;
  QUORVANE_DESTINATION& e = job2.AddDestinationPath("/out");
  e.nleProcessor = &avid;
  e.HandleNLE(nullptr);
  EXPECT_EQ(e.xStatus.GetCode(), 21020);
  EXPECT_NE(e.xStatus.GetMessage().find("Avid DB"), std::string::npos);

  // An Avid check-in with its AAF.
  avid.formatValid = true;
  QUORVANE_JOB job3;
  QUORVANE_DESTINATION& f = job3.AddDestinationPath("/out");
  f.nleProcessor = &avid;
  avid.addResult = 2;
  AMTReport noAaf;
  noAaf.Infos().SetDescription("/media/a.mxf");
  EXPECT_EQ(f.HandleNLE(&noAaf), -1);
  AMTReport amt;
  amt.Infos().SetDescription("/media/a.mxf");
  const uint8_t aaf[] = {1, 2, 3};
  amt.Infos().GetAafBuffer()->Reserve(sizeof aaf);
  amt.Infos().GetAafBuffer()->SetData(aaf, sizeof aaf);
  EXPECT_EQ(f.HandleNLE(&amt), 0);
  EXPECT_EQ(avid.calls.back(), "AddClipWithAaf /media/a.mxf 3");
  EXPECT_EQ(f.nleReferenceIndex, 2);
  f.ProcessAddClipResponse(-1);
  EXPECT_EQ(f.xStatus.GetCode(), 6810);
}

TEST(DestinationNle, TolvoPairsAndThumbnails) {
  RecordingNle hi(NleKind::kTolvo), lo(NleKind::kTolvo), third(NleKind::kTolvo);
  for (RecordingNle* p : {&hi, &lo, &third}) p->m_szSetting1 = "same";
  QUORVANE_JOB job;
  QUORVANE_DESTINATION& a = job.AddDestinationPath("/hi");
  QUORVANE_DESTINATION& b = job.AddDestinationPath("/lo");
  a.nleProcessor = &hi;
  b.nleProcessor = &lo;
  a.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined("/media/hi.mxf"));
  b.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined("/media/lo.mxf"));
  b.metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined("/media/lo.mxf.vrk.xml"));
  std::string media, meta;
  EXPECT_EQ(a.IsTolvoRefValid(media, meta), 0);
  EXPECT_EQ(media, "/media/lo.mxf");
  EXPECT_EQ(meta, "/media/lo.mxf.vrk.xml");
  QUORVANE_DESTINATION& c = job.AddDestinationPath("/third");
  c.nleProcessor = &third;
  c.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined("/media/third.mxf"));
  std::string m2, x2;
  EXPECT_EQ(a.IsTolvoRefValid(m2, x2), 6812);
  QUORVANE_DESTINATION lone;
  EXPECT_EQ(lone.IsTolvoRefValid(m2, x2), 6810);

  RecordingNle avid(NleKind::kAvid);
  avid.m_bThumbnailOption = true;
  QUORVANE_JOB job2;
  QUORVANE_DESTINATION& d = job2.AddDestinationPath("/out");
  d.nleProcessor = &avid;
  d.SetThumbnail(std::make_shared<std::vector<uint8_t>>(100, 0xFF), 100);
  EXPECT_TRUE(d.nleThumbnailPending);
  EXPECT_TRUE(avid.calls.empty());
  d.nleReferenceIndex = 4;
  avid.referenceId = "ab";  // too short: still waiting
  d.UpdateThumbnails();
  EXPECT_TRUE(avid.calls.empty());
  avid.referenceId = "ref-4";
  d.UpdateThumbnails();
  ASSERT_EQ(avid.calls.size(), 1u);
  EXPECT_EQ(avid.calls[0], "Thumbnail ref-4 100");
  EXPECT_FALSE(d.nleThumbnailPending);
  d.UpdateThumbnails();
  EXPECT_EQ(avid.calls.size(), 1u);
}

}  // namespace

namespace {

TEST(JobRecord, ClipBoundariesAndMaterialDate) {
  VrkMXFInfoEx info;
  VrkMXFClipInfo clip;
  clip.m_nShortIn = 1100;
  clip.m_nShortOut = 1900;
  clip.m_byPrimaryTc = 1;
  std::tm day{};
  day.tm_year = 124;
  day.tm_mon = 1;
  day.tm_mday = 29;
  clip.SetShortInLtc(3, &day, 1100);
  info.AddClipInfo(clip);

  QUORVANE_JOB job;
  job.metaDataHandler.SetClipInfo(info);
  job.metaDataHandler._OvxFldIn = 1000;
  job.boundaries.shortIn.SetFieldCount(QvnJob::Timecode::kShortIn);
  job.boundaries.protectOut.SetFieldCount(QvnJob::Timecode::kShortOut);
  job.SetupClipBoundaries();
  EXPECT_EQ(job.GetTimecodesType(), 1);
  EXPECT_EQ(job.boundaries.shortIn.GetFieldCount(), 1100);
  EXPECT_EQ(job.boundaries.protectOut.GetFieldCount(), 1900);
  EXPECT_EQ(job.boundaries.protectIn.GetFieldCount(), -1);
  ASSERT_TRUE(job.boundaries.shortIn.HasValidDate());
  EXPECT_EQ(job.boundaries.protectOut.Date().GetTotalFields() - job.boundaries.shortIn.Date().GetTotalFields(), 800u);
  std::tm date{};
  job.GetMaterialDate(date);
  EXPECT_EQ(date.tm_year, 124);
  EXPECT_EQ(date.tm_mon, 1);
  EXPECT_EQ(date.tm_mday, 29);

  QUORVANE_JOB train;
  train.source.isTrain = true;
  train.metaDataHandler.SetClipInfo(info);
  train.boundaries.shortIn.SetFieldCount(QvnJob::Timecode::kShortIn);
  train.SetupClipBoundaries();
  EXPECT_EQ(train.boundaries.shortIn.GetFieldCount(), QvnJob::Timecode::kShortIn);
  EXPECT_EQ(train.GetTimecodesType(), -1);
}

// The %VCODEC text of a destination's clip information names the record's
// own codec (its variants and bit rate), not another numbering's code.
TEST(ClipInformationAdapter, NamesTheRecordsVideoCodec) {
  using qvn::media::OvxVideoCodec;
  const struct {
    OvxVideoCodec codec;
    int32_t proResKind, bitrate;
    const char* name;
  } cases[] = {{OvxVideoCodec::kProRes, 2, 0, "Apple ProRes 422 (HQ)"},
               {OvxVideoCodec::kDvcProHdP, 0, 0, "DVCPRO HD"},
               {OvxVideoCodec::kImx, 0, 50, "IMX 50"},
               {OvxVideoCodec::kAvcIntra100I, 0, 0, "AVC-Intra 100"},
               {OvxVideoCodec::kNotSet, 0, 0, "Unknown"}};
  for (const auto& c : cases) {
    VrkMXFInfoEx info;
    info.m_nVideoCodec = c.codec;
    info.m_nProResKind = c.proResKind;
    info.m_nVideoBitrate = c.bitrate;
    qvn::jobmodel::JobIoClipInformation clip(info);
    EXPECT_EQ(clip.GetVideoCodec(), c.codec);
    EXPECT_EQ(qvn::jobio::GetVideoCodecDescription(&clip), c.name) << c.codec;
  }
}

}  // namespace
