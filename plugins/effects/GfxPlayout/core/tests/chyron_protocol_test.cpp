/*
 * Drives the playout protocol against a simulated graphics server and compares the logged command
 * bytes, the accept or refuse results and the log text. Each server fixture writes a settings file
 * naming its own port, and the protocol made afterwards finds the server through that file.
 * Scripted answers then cover refusal, silence and a closed connection.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/core/ChyronProtocol.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxServerPeer.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "sim/testpeers/peer_process.h"

using namespace mmeVideoFx::Orad::Playout;

namespace {

namespace PlayoutFactory = mmeVideoFx::Orad::Playout::Factory;

// The graphics server simulator on loopback, the settings naming it, and
// the commands it logged (hexadecimal, one per line).
class CServer : public gfxtest::CGfxServer {
 public:
  using CGfxServer::CGfxServer;
  // Call this only while the fixture lives: the address, port and output come from the settings
  // file in its data root.
  std::shared_ptr<IProtocol> Protocol(CTimeouts timeouts = {}) const {
    return PlayoutFactory::CChyronProtocolFactory::Create(mmeVideoFx::Orad::EffectLogger(), timeouts);
  }
};

using Lines = std::vector<std::string>;

// Load sends two lines, first the output selection (Y\, D5 F7, output 1) and then the page
// (Y\1234, F8). Play is V\6\1, which carries the output but no page id, and Unload is
// V\5\3\1\1\1234\2 with both. Each line ends in two backslashes, CR and LF.
TEST(ChyronProtocol, LoadPlayAndUnloadSendTheServersBytes) {
  CServer server;
  auto protocol = server.Protocol();
  EXPECT_TRUE(protocol->Load("1234"));
  EXPECT_EQ(server.Commands(), (Lines{"595CD5F7315C5C0D0A", "595C31323334F85C5C0D0A"}));
  EXPECT_TRUE(protocol->Play("1234"));
  EXPECT_TRUE(protocol->Unload("1234"));
  EXPECT_EQ(server.Commands(), (Lines{"595CD5F7315C5C0D0A", "595C31323334F85C5C0D0A", "565C365C315C5C0D0A",
                                      "565C355C335C315C315C313233345C325C5C0D0A"}));
}

TEST(ChyronProtocol, EmptyOutputAndIdAreSentAsNothingBetweenTheirSeparators) {
  CServer server({}, "");
  auto protocol = server.Protocol();
  EXPECT_TRUE(protocol->Load(""));
  EXPECT_TRUE(protocol->Play(""));
  EXPECT_TRUE(protocol->Unload(""));
  EXPECT_EQ(server.Commands(), (Lines{"595CD5F75C5C0D0A", "595CF85C5C0D0A", "565C365C5C5C0D0A",
                                      "565C355C335C315C5C5C325C5C0D0A"}));
}

// The command count is checked for refused answers too, which shows that the command went out once
// and was not repeated.
TEST(ChyronProtocol, OnlyStarCrLfAcceptsACommand) {
  struct Case {
    const char* answer;
    bool accepted;
  } cases[] = {
      {"accept", true},        {"split", true},          {"slow:100", true}, {"refuse-lf", false},
      {"refuse-space", false}, {"extra", false},         {"empty", false},
  };
  for (const auto& c : cases) {
    CServer server({"--answer", c.answer});
    EXPECT_EQ(server.Protocol()->Play("1"), c.accepted) << c.answer;
    EXPECT_EQ(server.Commands().size(), 1u) << c.answer;
  }
}

// The second time-out, 200 ms, is the one that limits the wait for an answer. Error 110 is
// ETIMEDOUT on Linux.
TEST(ChyronProtocol, ASilentServerRefusesWithinTheTimeOut) {
  gfxtest::CLogLines log;
  CServer server({"--answer-at", "1=silent"});
  auto protocol = server.Protocol({std::chrono::milliseconds(2000), std::chrono::milliseconds(200)});
  EXPECT_FALSE(protocol->Play("1"));
  // The error names the server and the wait.
  EXPECT_TRUE(log.Contains("Failed to receive, error = 110 (127.0.0.1:"));
  EXPECT_TRUE(log.Contains(" did not answer within 200 ms)\n"));
  EXPECT_TRUE(log.Contains("Error to send or receive command = V\\6\\1\\\\\r\n"));
  // The connection still serves the next command.
  EXPECT_TRUE(protocol->Play("1"));
}

TEST(ChyronProtocol, AClosedConnectionRefusesThisAndEveryLaterCommand) {
  gfxtest::CLogLines log;
  CServer server({"--answer-at", "1=close"});
  auto protocol = server.Protocol();
  EXPECT_FALSE(protocol->Play("1"));
  EXPECT_EQ(log.At("ERROR").at(0), "Failed to receive error = connection closed");
  EXPECT_FALSE(protocol->Unload("1"));
}

// Load stops after its first line when that is refused, so the page id never goes to an output
// that was not selected.
TEST(ChyronProtocol, ARefusedOutputSelectionSendsNothingMore) {
  CServer server({"--answer-at", "1=refuse-space"});
  EXPECT_FALSE(server.Protocol()->Load("1234"));
  EXPECT_EQ(server.Commands(), Lines{"595CD5F7315C5C0D0A"});
}

// Play is left out because its command holds no page id. The bad ids contain a backslash, a
// control byte or DEL, or are longer than 256 characters.
TEST(ChyronProtocol, PageIdsThatWouldBreakTheCommandAreNotSent) {
  // The explicit length of 4 keeps the zero byte in the string; without it the id would be plain
  // "nul".
  const std::string ids[] = {"12\\\\\r\n", "a\\b", "tab\there", std::string("nul\0", 4), "del\x7F",
                             std::string(257, 'x')};
  gfxtest::CLogLines log;
  CServer server;
  auto protocol = server.Protocol();
  for (const auto& id : ids) {
    EXPECT_FALSE(protocol->Load(id));
    EXPECT_FALSE(protocol->Unload(id));
  }
  // Not even the output selection was sent, so Load checks the id before its first line.
  EXPECT_TRUE(server.Commands().empty());
  // One error per refused call: six ids, each tried with Load and Unload, give 12.
  EXPECT_EQ(log.At("ERROR").size(), 2 * std::size(ids));
  EXPECT_TRUE(protocol->Load(std::string(256, 'x')));
  EXPECT_EQ(server.Commands().size(), 2u);
}

// The protocol factory still returns an object when there is no connection, while the connection
// factory returns null. Callers of the protocol therefore see refused commands instead of a null
// pointer.
TEST(ChyronProtocol, WithoutSettingsTheConnectionFailsAndEveryCommandIsRefused) {
  gfxtest::CSettingsRoot root;
  gfxtest::CLogLines log;
  auto protocol = PlayoutFactory::CChyronProtocolFactory::Create(mmeVideoFx::Orad::EffectLogger());
  ASSERT_TRUE(protocol);
  EXPECT_TRUE(log.Contains("Failed to connect, error = "));
  EXPECT_TRUE(log.Contains("0.0.0.0:0"));
  EXPECT_FALSE(protocol->Load("1234"));
  EXPECT_FALSE(protocol->Play("1234"));
  EXPECT_FALSE(protocol->Unload("1234"));
  EXPECT_TRUE(log.Contains("Connection not available"));
  EXPECT_EQ(PlayoutFactory::CConnectionFactory::Create(mmeVideoFx::Orad::EffectLogger()), nullptr);
}

}  // namespace
