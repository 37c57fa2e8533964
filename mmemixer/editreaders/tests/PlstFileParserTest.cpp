#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mmemixer/editreaders/PlstFileParser.h"
#include "mmemixer/editreaders/tests/RecordingEditHandler.h"

namespace fs = std::filesystem;

namespace {

// The calls a file gives (application mode 1), then the parser's two results.
std::string Transcript(const fs::path& file, int appMode = 1) {
  CRecordingEditHandler handler(appMode);
  CPlstFileParser parser(&handler);
  parser.videoSystem = 7;  // shows whether a reader ran
  parser.Parse(file.c_str());
  std::string out;
  for (const std::string& call : handler.calls) out += call + '\n';
  out += "videoSystem " + std::to_string(parser.videoSystem) + '\n';
  out += "outputMask " + std::to_string(parser.outputMask) + '\n';
  return out;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream is(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
}

}  // namespace

// Every hand-written file against its golden transcript (".calls" beside it).
// QVN_UPDATE_GOLDEN=1 rewrites the goldens instead.
TEST(PlstFileParser, EachFileGivesTheCallsOfItsGolden) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(QVN_PLST_FILES_DIR)) {
    if (entry.path().extension() == ".plst") files.push_back(entry.path());
  }
  ASSERT_FALSE(files.empty());
  const bool update = std::getenv("QVN_UPDATE_GOLDEN") != nullptr;
  for (const fs::path& file : files) {
    fs::path golden = file;
    golden.replace_extension(".calls");
    const std::string actual = Transcript(file);
    if (update) {
      std::ofstream(golden, std::ios::binary) << actual;
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(actual, ReadAll(golden)) << file.filename();
  }
}

TEST(PlstFileParser, WithoutAnApplicationModeTheEffectConfigurationIsPassedUnchanged) {
  const std::string calls = Transcript(fs::path(QVN_PLST_FILES_DIR) / "v06.plst", -1);
  EXPECT_NE(calls.find("AddVideoFx \"fx_probe.dll\" 0 1000 0 \"<config><a>1</a></config><config/>\""),
            std::string::npos)
      << calls;
  EXPECT_EQ(calls.find("app_mode"), std::string::npos) << calls;
}

TEST(PlstFileParser, AMissingFileMakesNoCallAndKeepsTheVideoSystem) {
  EXPECT_EQ(Transcript(fs::path(QVN_PLST_FILES_DIR) / "no such file.plst"), "videoSystem 7\noutputMask -1\n");
  CPlstFileParser parser(nullptr);
  parser.Parse(nullptr);
  EXPECT_EQ(parser.outputMask, -1);
}

TEST(PlstFileParser, ChannelMatrixMaskOfConnectOutputs) {
  const struct {
    const char* xml;
    uint32_t mask;
  } cases[] = {
      {"<config><connect in=\"0\" out=\"0\"/><connect out=\"5\"/></config>", 0x21u},
      {"<config><connect out=\"33\"/><connect out=\"-1\"/></config>", 0x80000002u},
      {"<config><other out=\"3\"/><connect/></config>", 0u},
      {"<root><config><connect out=\"2\"/></config><config><connect out=\"3\"/></config></root>", 0x4u},
      {"<config><connect out=\"2\">", 0u},
      {"", 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseChanMatrixConfig(c.xml), c.mask) << c.xml;
}
