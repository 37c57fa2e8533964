// The simulator's scenario files: the shared clip table loads, files merge
// in order, and a broken file stops the program with its name.

#include "sim/ovxgw/GatewaySimulator.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

// Merging is seen from both sides: the clips can come only from the first file, the fault only
// from the second.
TEST(OvxgwScenario, ClipTableLoadsAndFilesMerge) {
  qvn::testsupport::TempDir dir;
  auto extra = dir.WriteFile("faults.txt", "hello_minor: 4\nfault { operation: 6 nth: 2 kind: LATE delay_ms: 5 }\n");
  ovxgw::Scenario scenario = ovxgw::LoadScenario({std::string(QVN_OVXGW_SCENARIOS) + "/clips.txt", extra});
  ASSERT_EQ(scenario.clip_size(), 2);
  EXPECT_EQ(scenario.clip(0).clipidentifier().clipname(), "Evening news");
  EXPECT_EQ(scenario.clip(1).limits().finalout(), 160u);
  EXPECT_EQ(scenario.hello_major(), 5);
  // The later file set this to 4, so a single value read last wins, while repeated entries such as
  // clips and faults add up.
  EXPECT_EQ(scenario.hello_minor(), 4);
  ASSERT_EQ(scenario.fault_size(), 1);
  EXPECT_EQ(scenario.fault(0).kind(), ovxgw::Fault::LATE);
  // The fault text gives no error_code, so 1 is what an unset field reads as.
  EXPECT_EQ(scenario.fault(0).error_code(), 1);
}

TEST(OvxgwScenario, BrokenOrMissingFileStopsTheProgram) {
  qvn::testsupport::TempDir dir;
  auto broken = dir.WriteFile("broken.txt", "clip { nbAudio: \"four\" }\n");
  // One path exists and fails to parse, the other can't be opened. Both must end in main's catch
  // block, which prints the message and returns 1.
  for (const std::string& file : {broken.string(), dir.FileString("missing.txt")}) {
    auto result = qvn::testsupport::RunCommand({QVN_OVXGW_SIM, "--scenario", file});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("PORT"), std::string::npos);
  }
  // A flag without its value is refused in the argument loop, before a scenario is read, hence
  // status 2 and not 1.
  auto usage = qvn::testsupport::RunCommand({QVN_OVXGW_SIM, "--port"});
  EXPECT_EQ(usage.status, 2);
}

// Stored essence names a clip of the table and a folder holding fields.
TEST(OvxgwScenario, StoredEssenceNeedsItsClipAndFields) {
  qvn::testsupport::TempDir dir;
  const auto empty = dir.MakeDir("empty");
  const std::string clip = "clip { clipIdentifier { clipNumber: 7 camera: 65 } limits { in: 0 out: 10 } }\n";
  struct Case {
    std::string scenario, message;
  };
  // Clip 7 is the whole table here, so 8 has no match. The second case points at a folder that
  // exists but is empty, the third at a file that was never written.
  const Case cases[] = {
      {clip + "stored { clip_number: 8 }", "clip 8 that is not in the table"},
      {clip + "stored { clip_number: 7 channel_folder: \"" + empty.string() + "\" }", "no stored fields in"},
      {clip + "stored { clip_number: 7 audio { file: \"" + dir.FileString("none.pcm") + "\" } }", "cannot open"},
  };
  for (const Case& c : cases) {
    const auto file = dir.WriteFile("stored.txt", c.scenario);
    auto result = qvn::testsupport::RunCommand({QVN_OVXGW_SIM, "--scenario", file.string()});
    EXPECT_EQ(result.status, 1) << c.scenario;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // main prints PORT after Listen returns, so its absence shows that the scenario was refused
    // before a client could connect.
    EXPECT_EQ(result.out.find("PORT"), std::string::npos);
  }
}

}  // namespace
