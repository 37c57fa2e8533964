#include <gtest/gtest.h>

#include <memory>

#include "mediavocab/vrkcommon/AMTReport.h"

namespace {

TEST(AMTReport, SharesOneAafBufferAndNamesItself) {
  AMTReport report;
  EXPECT_EQ("AMTReport", report.GetReportName());
  const auto first = report.Infos().GetAafBuffer();
  ASSERT_TRUE(first);
  EXPECT_EQ(0u, first->GetDataSize()) << "never filled";
  const uint8_t bytes[] = {1, 2, 3};
  first->Reserve(sizeof bytes);
  first->SetData(bytes, sizeof bytes);
  const auto second = report.Infos().GetAafBuffer();
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(3u, second->GetDataSize());
  EXPECT_EQ(2, second->GetInnerBuffer()[1]);
}

TEST(FormatWriterError, KeepsCategoryMessageAndCodeThroughACopy) {
  try {
    throw VrkCommon::FormatWriterError(11, "1080p is not supported in Avid MXF OPAtom");
  } catch (const VrkCommon::IErrors& e) {
    EXPECT_STREQ("FormatWriter", e.GetKind());
    EXPECT_EQ(11, e.GetCode());
    EXPECT_EQ("1080p is not supported in Avid MXF OPAtom", e.GetText());
  }
}

}  // namespace
