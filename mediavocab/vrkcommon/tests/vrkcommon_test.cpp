#include "mediavocab/vrkcommon/VrkCommon.h"
#include "toolbox/text/Secrets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder : VrkCommon::IReportHandler {
  std::vector<std::tuple<int, std::string, int>> reports;
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    reports.emplace_back(level, text, code);
  }
  using VrkCommon::IReportHandler::Report;
};

TEST(VrkCommon, FileFormatNames) {
  EXPECT_STREQ(VrkCommon::FileFormatName(100), "Ovx Ftp");
  EXPECT_STREQ(VrkCommon::FileFormatName(50), "WAVE");
  EXPECT_STREQ(VrkCommon::FileFormatName(6), "Ovx Reference File");
  EXPECT_STREQ(VrkCommon::FileFormatName(0), "Undefined Format");
  EXPECT_STREQ(VrkCommon::FileFormatName(51), "Undefined Format");
}

TEST(VrkCommon, DefaultReportErrorReportsAtErrorLevel) {
  Recorder r;
  r.ReportError(VrkCommon::FormatWriterError(4010, "open failed"));
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0], std::make_tuple(2, std::string("open failed"), 4010));
  EXPECT_TRUE(r.HandleManageableError("OvxFtpServerBusy", 3));
  EXPECT_STREQ(VrkCommon::FrameWriterError(1, "x").GetKind(), "FrameWriter");
}

TEST(VrkCommon, MasksFtpPasswords) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"ftp://user:secret@host:21/clip.mxf", "ftp://user:*****@host:21/clip.mxf"},
      {"FTP://u:p@h1|v:q@h2/Seq/1.CLP", "FTP://u:*****@h1|v:*****@h2/Seq/1.CLP"},
      {"ftp:user:pw@host/x", "ftp:user:*****@host/x"},
      {"ftp://host/clip", "ftp://host/clip"},
      {"ftp://anon@host/clip", "ftp://anon@host/clip"},
      {"C:\\media\\clip.mxf", "C:\\media\\clip.mxf"},
      {"Master file: ftp://a:b@c/d", "Master file: ftp://a:*****@c/d"},
      {"ftp:", "ftp:"},
  };
  for (const auto& c : cases) EXPECT_EQ(VrkTbx::MaskSecrets(c.in), c.out) << c.in;
}

}  // namespace
