// A destination's report handler: error codes, error objects, announced
// paths, final information and the chained handler; the log stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/model/Log4cxxStream.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/tests/ModelFixture.h"
#include "jobs/model/tests/RecordingNle.h"
#include "testsupport/RequestPaths.h"

namespace {

class ChainedHandler : public VrkCommon::IReportHandler {
 public:
  void Report(int32_t kind, const std::string& text, int32_t code) override {
    lines.push_back(std::to_string(kind) + "|" + text + "|" + std::to_string(code));
  }
  bool Query(int32_t, int32_t) override { return goOn; }
  std::vector<std::string> lines;
  bool goOn = true;
};

class NamedError : public VrkCommon::ErrorBase {
 public:
  NamedError(const char* kind, int32_t code, std::string text) : ErrorBase(code, std::move(text)), m_kind(kind) {}
  const char* GetKind() const override { return m_kind; }

 private:
  const char* m_kind;
};

TEST(DestinationReport, ErrorReports) {
  LoadShippedStatusTable();
  struct Case {
    bool transcode;
    int32_t code;
    std::string text;
    int status;
    std::string message;
  } cases[] = {{false, 1234, "", 4100, "No Infos"},
               {true, 1234, "enc", 6230, "enc"},
               {false, 5512, "x", 5512, "x"},
               {true, 4010, "open", 4010, "open"}};
  for (const Case& c : cases) {
    QUORVANE_DESTINATION d;
    d.bTranscode = c.transcode;
    d.report.Report(2, c.text, c.code);
    EXPECT_EQ(d.xStatus.GetCode(), c.status) << c.code;
    EXPECT_EQ(d.xStatus.GetMessage(), c.message);
  }
  QUORVANE_DESTINATION d;
  d.report.Report(2, "x", 5512);
  d.report.Report(2, "y", 4010);
  EXPECT_EQ(d.xStatus.GetCode(), 5512);
  EXPECT_EQ(d.xStatus.GetMessage(), "x\r\ny");
}

TEST(DestinationReport, ErrorObjects) {
  struct Case {
    const char* kind;
    int32_t code;
    int status;  // 0: none set
  } cases[] = {{"FormatWriter", 0, 4010},  {"FormatWriter", 10, 4100}, {"FormatWriter", 14, 4012},
               {"FormatWriter", 99, 4100}, {"FrameWriter", 2, 6231},   {"FrameWriter", 7, 0},
               {"Encoders", 0, 0},         {"Encoders", 104, 0},       {"Encoders", 115, 4020},
               {"Encoders", 119, 4101},    {"Encoders", 555, 6230},    {"Other", 1, 0}};
  for (const Case& c : cases) {
    QUORVANE_DESTINATION d;
    LogCapture log("quorvane.CDestinationReport");
    d.report.ReportError(NamedError(c.kind, c.code, "what"));
    EXPECT_EQ(d.xStatus.GetCode(), c.status) << c.kind << " " << c.code;
    EXPECT_EQ(d.xStatus.GetMessage(), "what") << c.kind << " " << c.code;
    const bool warned = log.Text().find("A no error code was reported !!!") != std::string::npos;
    EXPECT_EQ(warned, std::string(c.kind) == "Encoders" && c.status == 0) << c.code;
  }
}

TEST(DestinationReport, PathsFinalInformationAndChaining) {
  RecordingNle tolvo(NleKind::kTolvo);
  tolvo.addResult = 5;
  QUORVANE_JOB job;
  job.jobId = 321;
  QUORVANE_DESTINATION& d = job.AddDestinationPath("/out");
  d.nleProcessor = &tolvo;
  ChainedHandler next;
  d.report.SetNextHandler(&next);
  LogCapture log("quorvane.CDestinationReport");

  d.report.Report(0, "OvxFtp Clip Opened: ftp://srv/clips/000123A.CLP", 0);
  EXPECT_EQ(d.szMediaPath.GetPath(), "ftp://srv/clips/000123A.CLP");
  EXPECT_EQ(d.szMediaPath.GetLocalPath(), "ftp://srv/clips/000123A.CLP");

  d.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined("\\\\nas\\media\\clip.mov"));
  d.report.Report(0, "Master file: E:\\render\\clip_1.mov", 0);
  EXPECT_EQ(d.szMediaPath.GetLocalPath(), "E:\\render\\clip_1.mov");
  EXPECT_EQ(d.szMediaPath.GetPath(), "\\\\nas\\media\\clip_1.mov");

  // Files written beside the master file are kept in its form, in order,
  // and forgotten when a master file is named again.
  d.report.Report(0, "Further file: E:\\render\\clip_2.mov", 0);
  d.report.Report(0, "Further file: E:\\render\\clip_3.mov", 0);
  ASSERT_EQ(d.furtherFiles.size(), 2u);
  EXPECT_EQ(d.furtherFiles[0].GetPath(), "\\\\nas\\media\\clip_2.mov");
  EXPECT_EQ(d.furtherFiles[1].GetLocalPath(), "E:\\render\\clip_3.mov");
  EXPECT_EQ(d.szMediaPath.GetLocalPath(), "E:\\render\\clip_1.mov");
  d.report.Report(0, "Master file: E:\\render\\clip_1.mov", 0);
  EXPECT_TRUE(d.furtherFiles.empty());

  d.report.Report(0, "AsyncFileWriter: buffer 50%", 0);
  d.report.Report(1, "slow disk", 7);
  d.report.Report(0, "<FormatWriterInfo file='x'/>", 0);
  ASSERT_EQ(next.lines.size(), 7u);  // the final information is consumed
  EXPECT_EQ(next.lines[5], "0|AsyncFileWriter: buffer 50%|0");
  EXPECT_EQ(next.lines[6], "1|slow disk|7");
  ASSERT_FALSE(tolvo.calls.empty());
  EXPECT_EQ(tolvo.calls.back().rfind("AddClip ", 0), 0u);
  EXPECT_EQ(d.nleReferenceIndex, 5);

  const std::string& text = log.Text();
  EXPECT_EQ(text.find("AsyncFileWriter"), std::string::npos);
  EXPECT_NE(text.find("[321] Report Message warn : slow disk, code 7"), std::string::npos) << text;
  EXPECT_NE(text.find("[321] Report Message info : Master file: "), std::string::npos);

  next.goOn = false;
  EXPECT_FALSE(d.report.Query(1, 2));
  d.report.SetNextHandler(nullptr);
  EXPECT_TRUE(d.report.Query(1, 2));

  CDestinationReport unbound(nullptr);
  unbound.Report(2, "lost", 1);
  EXPECT_NE(log.Text().find("[_pDestination is null]"), std::string::npos);
}

// Writers report server addresses masked; the destination keeps its own
// logins (its failed clip is deleted over a login of its own), one per
// server of a mirrored address.
TEST(DestinationReport, MaskedServerPathsKeepTheDestinationsLogins) {
  QUORVANE_JOB job;
  QUORVANE_DESTINATION& d = job.AddDestinationPath("ftp://ovx:pw1@10.0.0.1:21*adm:p@2@10.0.0.2:21/clips/");
  d.szMediaPath = CDestMediaPath(d.szPath);
  d.report.Report(0, "OvxFtp Clip Opened: ftp://ovx:*****@10.0.0.1:21/clips/000123A.CLP // "
                     "ftp://adm:*****@10.0.0.2:21/clips/000123A.CLP", 0);
  EXPECT_EQ(d.szMediaPath.GetPath(), "ftp://ovx:pw1@10.0.0.1:21/clips/000123A.CLP // "
                                     "ftp://adm:p@2@10.0.0.2:21/clips/000123A.CLP");
  d.report.Report(0, "Master file: ftp://ovx:*****@10.0.0.1:21/clips/000123A.CLP", 0);
  EXPECT_EQ(d.szMediaPath.GetPath(), "ftp://ovx:pw1@10.0.0.1:21/clips/000123A.CLP");
  // A server the destination has no login for stays masked.
  d.report.Report(0, "OvxFtp Clip Opened: ftp://ovx:*****@10.0.0.9:21/clips/000124A.CLP", 0);
  EXPECT_EQ(d.szMediaPath.GetPath(), "ftp://ovx:*****@10.0.0.9:21/clips/000124A.CLP");
}

TEST(LogStream, EveryCompleteLineIsOneWarning) {
  LogCapture log("quorvane.test.stream");
  auto logger = log4cxx::Logger::getLogger("quorvane.test.stream");
  logger->setLevel(log4cxx::Level::getWarn());
  {
    log4cxxStream s("quorvane.test.stream", "Notification Engine ");
    s << "a\nb\n" << std::flush;
    s << "tail" << std::flush;  // never logged
  }
  EXPECT_EQ(log.Text(), "Notification Engine a\nNotification Engine b\n");
  logger->setLevel(log4cxx::Level::getError());
  {
    log4cxxStream s("quorvane.test.stream", "P ");
    s << "hidden\nnext";
  }
  logger->setLevel(log4cxx::Level::getWarn());
  {
    log4cxxStream s("quorvane.test.stream", "P ");
    s << "x\n";
  }
  EXPECT_EQ(log.Text(), "Notification Engine a\nNotification Engine b\nP x\n");
  {
    // Characters, pieces holding several lines, empty lines and std::endl.
    log4cxxStream s("quorvane.test.stream", "Q ");
    s << 'c' << "d\n\ne" << 7 << std::endl;
    s.put('f');
    s.put('\n');
  }
  EXPECT_EQ(log.Text(), "Notification Engine a\nNotification Engine b\nP x\nQ cd\nQ \nQ e7\nQ f\n");
}

}  // namespace
