// The FTP clients' process-wide settings are one per process: a module
// loaded by the program (a source plug-in, a writer module) that links its
// own copy of the FTP client sees what the program set.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "ftp/VrkFtpClient.h"
#include "ftp/ovx/OvxRpcCommand.h"
#include "platform/plugin/LoadedModule.h"

namespace {

namespace plugin = qvn::platform::plugin;

class FtpProcessStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_passive = CVrkFtpClient::DefaultPassive();
    m_recovery = CVrkFtpClient::IsRecoveryEnabled();
    m_timings = CVrkFtpClient::DefaultTimings();
  }
  void TearDown() override {
    CVrkFtpClient::SetPassiveMode(m_passive);
    CVrkFtpClient::SetRecoveryEnabled(m_recovery);
    CVrkFtpClient::SetDefaultTimings(m_timings);
  }

 private:
  bool m_passive = true;
  bool m_recovery = true;
  FtpTimings m_timings;
};

using StateSeenFn = void (*)(bool*, bool*, FtpTimings*);
using NextRpcRequestIdFn = uint16_t (*)();

// The module with its own copy of the FTP client.
std::unique_ptr<plugin::LoadedModule> OpenStateProbe() {
  const std::filesystem::path probe = QVN_FTP_STATE_PROBE;
  plugin::LoadError error;
  auto module = plugin::LoadedModule::Open(
      {probe.filename().string(), "probe", {"qvnFtpStateSeen", "qvnFtpNextRpcRequestId"}, {}, probe.parent_path()},
      error);
  EXPECT_NE(module, nullptr) << error.text;
  return module;
}

TEST_F(FtpProcessStateTest, ALoadedModuleSeesWhatTheProgramSet) {
  auto module = OpenStateProbe();
  ASSERT_NE(module, nullptr);
  auto seen = module->EntryAs<StateSeenFn>("qvnFtpStateSeen");

  // Two rounds of values, none of them the built-in one: set before and
  // after the module was opened.
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    const FtpTimings builtIn;
    FtpTimings timings = WithAnswerWait(builtIn, flag ? 1500 : 700);
    timings.maxReopens = flag ? 2 : 3;
    CVrkFtpClient::SetPassiveMode(flag);
    CVrkFtpClient::SetRecoveryEnabled(flag);
    CVrkFtpClient::SetDefaultTimings(timings);
    if (flag) CVrkFtpClient::DisableRecovery();

    bool passive = !flag;
    bool recovery = true;
    FtpTimings got;
    seen(&passive, &recovery, &got);
    EXPECT_EQ(passive, flag);
    EXPECT_FALSE(recovery);
    EXPECT_EQ(got.controlTimeout, timings.controlTimeout);
    EXPECT_EQ(got.dataTimeout, timings.dataTimeout);
    EXPECT_EQ(got.connectTimeout, builtIn.connectTimeout);
    EXPECT_EQ(got.maxReopens, timings.maxReopens);
  }
}

// RPC request numbers go on from one sequence, whichever copy takes them.
TEST(FtpProcessState, RpcRequestNumbersAreOneSequenceForTheProgramAndItsModules) {
  auto module = OpenStateProbe();
  ASSERT_NE(module, nullptr);
  auto moduleNext = module->EntryAs<NextRpcRequestIdFn>("qvnFtpNextRpcRequestId");
  for (int i = 0; i < 3; ++i) {
    const uint16_t mine = OvxFtpClient::COvxRPCCommand::NextRequestId();
    const uint16_t theirs = moduleNext();
    EXPECT_EQ(theirs, static_cast<uint16_t>(mine + 1 == 0 ? 1 : mine + 1)) << i;
  }
}

}  // namespace
