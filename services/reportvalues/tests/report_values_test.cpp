#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "jobs/model/QvnJob.h"
#include "services/reportvalues/ReportValues.h"
#include "testsupport/RequestPaths.h"

using jobsv2::reportvalues::CutUtf8;
using jobsv2::reportvalues::DestinationValue;
using jobsv2::reportvalues::FormatRate;
using jobsv2::reportvalues::JobValue;

namespace {

// A source clip starting 2013-04-09 at 10:00:00:00 (PAL, LTC primary).
void GiveSourceClip(QUORVANE_JOB& job) {
  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  VrkMXFClipInfo clip;
  std::tm day{};
  day.tm_year = 113;
  day.tm_mon = 3;
  day.tm_mday = 9;
  clip.SetShortInLtc(3, &day, 10 * 3600 * 50);
  clip.m_byPrimaryTc = 0;
  info.AddClipInfo(clip);
  info.m_nVideoSystem = 3;
}

}  // namespace

TEST(ReportValues, RatesAndPercent) {
  struct Case {
    double rate;
    const char* text;
  } cases[] = {{-1.0, ""}, {0.0, "00.00"}, {3.5, "03.50"}, {125.0, "125.00"}, {12345.678, "12345.68"}};
  for (const Case& c : cases) EXPECT_EQ(FormatRate(c.rate), c.text) << c.rate;

  QUORVANE_JOB job;
  job.rates.averageFrameRate = 25.0;
  job.rates.lastBlockFrameRate = 3.5;
  job.rates.averageMegabyteRate = -1.0;
  job.rates.lastBlockMegabyteRate = 12345.678;
  EXPECT_EQ(JobValue(&job, "status_meanframerate"), "25.00");
  EXPECT_EQ(JobValue(&job, "status_meanrate"), "25.00");
  EXPECT_EQ(JobValue(&job, "status_instantframerate"), "03.50");
  EXPECT_EQ(JobValue(&job, "status_instantrate"), "03.50");
  EXPECT_EQ(JobValue(&job, "status_meanbyterate"), "");
  EXPECT_EQ(JobValue(&job, "status_instantbyterate"), "12345.68");
  job.percentCompleted = 130;
  EXPECT_EQ(JobValue(&job, "status_percentcompleted"), "100");
  job.percentCompleted = 42;
  EXPECT_EQ(JobValue(&job, "status_percentcompleted"), "42");
  EXPECT_EQ(JobValue(nullptr, "status_percentcompleted"), "");
  EXPECT_EQ(JobValue(&job, "no_such_key"), "");
}

TEST(ReportValues, SourcePositionFollowsProgressExceptForGrabAndEdlBackup) {
  QUORVANE_JOB job;
  job.jobType = QvnJobType::kOvxTransfer;
  GiveSourceClip(job);
  job.progressCount = 0;
  EXPECT_EQ(JobValue(&job, "source_current_tc"), "10:00:00:00 ");  // format 4098 keeps a field mark
  EXPECT_EQ(JobValue(&job, "source_current_date"), "2013-04-09");
  // 14 hours later the clip runs past midnight into the next day.
  job.progressCount = 14 * 3600 * 50 + 2 * 50;
  EXPECT_EQ(JobValue(&job, "source_current_tc"), "00:00:02:00 ");
  EXPECT_EQ(JobValue(&job, "source_current_date"), "2013-04-10");
  for (QvnJobType type : {QvnJobType::kGrabField, QvnJobType::kEdlBackup}) {
    job.jobType = type;
    EXPECT_EQ(JobValue(&job, "source_current_tc"), "") << type;
    EXPECT_EQ(JobValue(&job, "source_current_date"), "") << type;
  }
  QUORVANE_JOB noClip;
  noClip.jobType = QvnJobType::kOvxTransfer;
  EXPECT_EQ(JobValue(&noClip, "source_current_tc"), "");
}

TEST(ReportValues, StatusCodeAndExtraInfo) {
  QUORVANE_JOB job;
  job.xStatus.SetCode(static_cast<XStatusCode>(10001));
  job.xStatus.AppendMessage("Caf\xE9");  // ANSI (1252) e-acute
  EXPECT_EQ(JobValue(&job, "xstatus_statuscode"), "10001");
  EXPECT_EQ(JobValue(&job, "xstatus_extrainfo"), "Caf\xC3\xA9");

  QUORVANE_DESTINATION& dest = job.AddDestinationPath("/media/out/a.mxf");
  dest.xStatus.SetCode(XStatus_OK);
  EXPECT_EQ(DestinationValue(&dest, "xstatus_statuscode"), "0");
  EXPECT_EQ(DestinationValue(nullptr, "xstatus_statuscode"), "");
}

TEST(ReportValues, DestinationExtraInfoOnlyForErrors) {
  QUORVANE_JOB job;
  job.xStatus.AppendMessage("job message");
  QUORVANE_DESTINATION& dest = job.AddDestinationPath("/media/out/a.mxf");
  dest.xStatus.SetCode(XStatus_OK);
  dest.xStatus.AppendMessage("a note");
  EXPECT_EQ(DestinationValue(&dest, "xstatus_extrainfo"), "");

  QUORVANE_JOB other;
  other.xStatus.AppendMessage("job message");
  QUORVANE_DESTINATION failed;
  failed.job = &other;
  failed.xStatus.SetCode(static_cast<XStatusCode>(10001));
  EXPECT_EQ(DestinationValue(&failed, "xstatus_extrainfo"), "job message");  // own message empty
  failed.xStatus.AppendMessage("own message");
  EXPECT_EQ(DestinationValue(&failed, "xstatus_extrainfo"), "own message");
}

TEST(ReportValues, ExtraInfoIsCutTo512BytesOnACharacterBoundary) {
  EXPECT_EQ(CutUtf8(std::string(600, 'x'), 512), std::string(512, 'x'));
  // 511 ASCII bytes then a two-byte character: cutting at 512 would split it.
  const std::string split = std::string(511, 'x') + "\xC3\xA9" + "yy";
  EXPECT_EQ(CutUtf8(split, 512), std::string(511, 'x'));
  EXPECT_EQ(CutUtf8("short", 512), "short");

  // The ANSI message fits 512 bytes; its UTF-8 form does not, and the cut
  // must not split a two-byte character.
  QUORVANE_JOB job;
  job.xStatus.SetCode(static_cast<XStatusCode>(10001));
  job.xStatus.AppendMessage(std::string(401, 'a') + std::string(100, '\xE9'));
  std::string expected = std::string(401, 'a');
  for (int i = 0; i < 55; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(JobValue(&job, "xstatus_extrainfo"), expected);
}

TEST(ReportValues, DestinationCameraAndClipNumber) {
  struct Case {
    const char* path;
    const char* camera;
    const char* number;
  } serverClips[] = {
      {"ftp://10.0.0.5/clips/123456?.clp", "", ""},
      {"ftp://10.0.0.5/clips/123456B.clp", "B", "456"},
      {"C:\\clips\\123456B.clp", "B", "456"},
      {"ftp://10.0.0.5/clips/12345", "", ""},
  };
  for (const Case& c : serverClips) {
    QUORVANE_DESTINATION dest;
    dest.bDestIsClip = true;
    dest.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(c.path));
    VrkMXFInfoEx info;
    VrkMXFClipInfo clip;
    clip.m_cCamera = 'Z';
    clip.m_wClipNumber = 999;
    info.AddClipInfo(clip);
    dest.metadataHandler.SetClipInfo(info);  // ignored for server clips
    EXPECT_EQ(DestinationValue(&dest, "metadatas_camera"), c.camera) << c.path;
    EXPECT_EQ(DestinationValue(&dest, "metadatas_numclip"), c.number) << c.path;
  }

  QUORVANE_DESTINATION file;
  file.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("/media/out/123456B.mxf"));
  EXPECT_EQ(DestinationValue(&file, "metadatas_camera"), "");  // no clip information
  VrkMXFInfoEx info;
  VrkMXFClipInfo clip;
  clip.m_cCamera = 'C';
  clip.m_wClipNumber = 42;
  info.AddClipInfo(clip);
  file.metadataHandler.SetClipInfo(info);
  EXPECT_EQ(DestinationValue(&file, "metadatas_camera"), "C");
  EXPECT_EQ(DestinationValue(&file, "metadatas_numclip"), "42");

  QUORVANE_DESTINATION emptyInfo;
  emptyInfo.metadataHandler.SetClipInfo(VrkMXFInfoEx());
  EXPECT_EQ(DestinationValue(&emptyInfo, "metadatas_numclip"), "");
}

TEST(ReportValues, DestinationClipNameAndSideFile) {
  QUORVANE_DESTINATION dest;
  EXPECT_EQ(DestinationValue(&dest, "metadatas_clipname"), "");
  EXPECT_EQ(DestinationValue(&dest, "metadatas_fullfilename"), "");
  VrkMXFInfoEx info;
  VrkMXFClipInfo clip;
  info.AddClipInfo(clip);
  info.SetClipNameAndLongName("Evening news");
  dest.metadataHandler.SetClipInfo(info);
  dest.metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined("/media/out/a.mxf.vrk.xml"));
  EXPECT_EQ(DestinationValue(&dest, "metadatas_clipname"), "Evening news");
  EXPECT_EQ(DestinationValue(&dest, "metadatas_fullfilename"), "/media/out/a.mxf.vrk.xml");
}
