// The simulator's scenario files: the shared clip table loads, files merge
// in order, and a broken file stops the program with its name.

#include "sim/ovxgw/GatewaySimulator.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(OvxgwScenario, ClipTableLoadsAndFilesMerge) {
  qvn::testsupport::TempDir dir;
  auto extra = dir.WriteFile("faults.txt", "hello_minor: 4\nfault { operation: 6 nth: 2 kind: LATE delay_ms: 5 }\n");
  ovxgw::Scenario scenario = ovxgw::LoadScenario({std::string(QVN_OVXGW_SCENARIOS) + "/clips.txt", extra});
  ASSERT_EQ(scenario.clip_size(), 2);
  EXPECT_EQ(scenario.clip(0).clipidentifier().clipname(), "Evening news");
  EXPECT_EQ(scenario.clip(1).limits().finalout(), 160u);
  EXPECT_EQ(scenario.hello_major(), 5);
  EXPECT_EQ(scenario.hello_minor(), 4);
  ASSERT_EQ(scenario.fault_size(), 1);
  EXPECT_EQ(scenario.fault(0).kind(), ovxgw::Fault::LATE);
  EXPECT_EQ(scenario.fault(0).error_code(), 1);
}

TEST(OvxgwScenario, BrokenOrMissingFileStopsTheProgram) {
  qvn::testsupport::TempDir dir;
  auto broken = dir.WriteFile("broken.txt", "clip { nbAudio: \"four\" }\n");
  for (const std::string& file : {broken.string(), dir.FileString("missing.txt")}) {
    auto result = qvn::testsupport::RunCommand({QVN_OVXGW_SIM, "--scenario", file});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("PORT"), std::string::npos);
  }
  auto usage = qvn::testsupport::RunCommand({QVN_OVXGW_SIM, "--port"});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
