#include <gtest/gtest.h>

#include <string>

#include "jobs/edl/EDLParserVrkEdl.h"
#include "jobs/edl/MetaProcEDLParser.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "testsupport/testsupport.h"

namespace {

constexpr const char* kLogger = "quorvane.jobs.edlbackup";

const std::string kEdl = R"(<?xml version="1.0" encoding="UTF-8"?>
<vrkedl:edl xmlns:vrkedl="http://www.vrksystems.example/Vrk_EDL"
     xmlns:vrkmd="http://www.vrksystems.example/XMLSchema/Metadatas/">
  <vrkedl:edit type="playlist">
    <vrkedl:track>
      <vrkedl:element><vrkedl:media id="m1"><vrkedl:mediaitem><vrkedl:file>/media/a.mxf</vrkedl:file></vrkedl:mediaitem></vrkedl:media><vrkedl:duration>25</vrkedl:duration></vrkedl:element>
    </vrkedl:track>
  </vrkedl:edit>
</vrkedl:edl>
)";

int CountLines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

const vrkedl::Edit& OnlyEdit(const COvxGbMetaProcEDLParser& parser) {
  const auto* vrk = dynamic_cast<const COvxGbMetaProcEDLParser_VRKEDL*>(&parser);
  EXPECT_NE(nullptr, vrk);
  EXPECT_NE(nullptr, vrk->Document());
  EXPECT_EQ(1u, vrk->Document()->edits.size());
  return *vrk->Document()->edits.at(0);
}

TEST(EdlParserFactory, RawTextAndFilePathGiveTheSameDocument) {
  XStatus status;
  LogCapture log(kLogger);
  auto raw = COvxGbMetaProcEDLParser::CreateEDLParser(kEdl.c_str(), nullptr, &status);
  ASSERT_NE(nullptr, raw);
  EXPECT_EQ(1, raw->GetEDLType());
  EXPECT_NE(0, raw->HasEDL());
  EXPECT_EQ(&status, raw->jobStatus);
  EXPECT_EQ("Composition", raw->timeLineInfo.name);
  EXPECT_NE(std::string::npos, log.Text().find("Trying to open raw XML data with VRKEDL parser..."));
  EXPECT_EQ(std::string::npos, log.Text().find("No parser found"));

  qvn::testsupport::TempDir dir;
  const std::string path = dir.File("source.xml");
  dir.WriteFile("source.xml", kEdl);
  auto fromFile = COvxGbMetaProcEDLParser::CreateEDLParser(path.c_str(), nullptr, &status);
  ASSERT_NE(nullptr, fromFile);
  EXPECT_NE(std::string::npos, log.Text().find("No parser found for RAW XML data"));
  EXPECT_NE(std::string::npos, log.Text().find("Trying to open XML file with VRKEDL parser..."));
  EXPECT_EQ(OnlyEdit(*raw).type, OnlyEdit(*fromFile).type);
  EXPECT_TRUE(status.IsOk());
}

TEST(EdlParserFactory, RefusedInputsGiveNoParserAndLeaveTheStatus) {
  struct Case {
    const char* name;
    std::string text;
    std::string errorLine;
    int errorLines;
  };
  const Case cases[] = {
      {"broken raw edl", "<edl><edit type=\"playlist\">", "VRKEDL parser failed [", 2},
      {"older format", "<VRKEDL version=\"1\"><CLIP/></VRKEDL>", "not supported any more", 1},
      {"older format broken", "<VRKEDL><CLIP>", "MSXMLParser failed to open data.", 2},
      {"missing file", "/nonexistent/edl.xml", "No parser found for RAW XML data", 2},
      {"empty", "", "Invalid source EDL (NULL)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XStatus status;
    LogCapture log(kLogger);
    EXPECT_EQ(nullptr, COvxGbMetaProcEDLParser::CreateEDLParser(c.text.c_str(), nullptr, &status));
    EXPECT_NE(std::string::npos, log.Text().find(c.errorLine)) << log.Text();
    EXPECT_TRUE(status.IsOk());
    // The error lines are those the factory writes for each reader it tried.
    const int errors = CountLines(log.Text(), "failed") + CountLines(log.Text(), "No parser found") +
                       CountLines(log.Text(), "Invalid source EDL") +
                       CountLines(log.Text(), "not supported any more");
    EXPECT_EQ(c.errorLines, errors) << log.Text();
  }
  EXPECT_EQ(nullptr, COvxGbMetaProcEDLParser::CreateEDLParser(nullptr, nullptr, nullptr));
}

TEST(EdlParserFactory, TargetClipInfoIsCopiedWhenGiven) {
  VrkMXFInfoEx info;
  info.m_szName = "target clip";
  auto with = COvxGbMetaProcEDLParser::CreateEDLParser(kEdl.c_str(), &info, nullptr);
  auto without = COvxGbMetaProcEDLParser::CreateEDLParser(kEdl.c_str(), nullptr, nullptr);
  ASSERT_NE(nullptr, with);
  ASSERT_NE(nullptr, without);
  EXPECT_EQ("target clip", with->targetClipInfo.m_szName);
  EXPECT_EQ(VrkMXFInfoEx().m_szName, without->targetClipInfo.m_szName);
}

}  // namespace
