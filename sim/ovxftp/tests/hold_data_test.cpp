// A growing clip: a RETR stops where the recording is and goes on once the
// test's clock moves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/ovxftp/tests/sim_url.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

using ovxftpsimtest::Url;

// The simulator's own record of the hold: what it sent before it, on its log.
bool LogHas(const fs::path& log, const std::string& line) {
  std::ifstream in(log);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// Polls STATE (a fact another process makes true) until it holds or 30 s pass.
template <typename State>
bool WaitFor(State state) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!state()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(HoldData, ARetrHoldsAtTheRecordedPointUntilTheClockMoves) {
  qvn::testsupport::TempDir dir;
  const fs::path log = dir.Path() / "commands.log";
  auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(
      {{QVN_OVXFTP_SIM, "--log", log.string(), "--put-bytes", "/Seq/000111A.CLP=300000", "--hold-data", "131072"}});
  const fs::path got = dir.Path() / "got.clp";
  auto reader = qvn::testpeers::PeerProcess::Start(
      {{"curl", "-s", "--disable-epsv", "--max-time", "60", "-o", got.string(), Url(sim.Port(), "/Seq/000111A.CLP")}});
  // The simulator says when the transfer is held (what curl has flushed to
  // its file by then depends on how the bytes arrived).
  ASSERT_TRUE(WaitFor([&] { return LogHas(log, "HOLD 131072") || !reader.Running(); }));
  ASSERT_TRUE(LogHas(log, "HOLD 131072")) << "the transfer is held after the bytes recorded";
  ASSERT_TRUE(reader.Running()) << "and the reader waits for more";
  // curl makes its file with the first bytes it writes: no file yet is none.
  std::error_code ec;
  const std::uintmax_t written = fs::file_size(got, ec);
  EXPECT_LE(ec ? 0u : written, 131072u);

  const auto clock = qvn::testsupport::RunCommand(
      {"curl", "-s", "--disable-epsv", "--max-time", "10", "-Q", "SITE SIMCLOCK 2", Url(sim.Port(), "/")});
  ASSERT_EQ(clock.status, 0) << clock.err;
  ASSERT_TRUE(WaitFor([&] { return !reader.Running(); })) << "curl ends once the clock moved";
  EXPECT_EQ(reader.Stop(), 0) << "curl ends with the whole clip";
  // The whole clip, the same bytes as a reader without a hold gets.
  std::ifstream in(got, std::ios::binary);
  std::ostringstream held;
  held << in.rdbuf();
  const auto whole = qvn::testsupport::RunCommand(
      {"curl", "-s", "--disable-epsv", "--max-time", "10", Url(sim.Port(), "/Seq/000111A.CLP")});
  ASSERT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out.size(), 300000u);
  EXPECT_EQ(held.str(), whole.out);
}

}  // namespace
