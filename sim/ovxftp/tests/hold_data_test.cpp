// A growing clip: a RETR stops where the recording is and goes on once the
// test's clock moves.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

std::string Url(uint16_t port, const std::string& path) {
  return "ftp://ovx:ovx@127.0.0.1:" + std::to_string(port) + path;
}

TEST(HoldData, ARetrHoldsAtTheRecordedPointUntilTheClockMoves) {
  qvn::testsupport::TempDir dir;
  // A multiple of the block curl writes its file in, so all of it is on disk while held.
  auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(
      {{QVN_OVXFTP_SIM, "--put-bytes", "/Seq/000111A.CLP=300000", "--hold-data", "131072"}});
  const fs::path got = dir.Path() / "got.clp";
  auto reader = qvn::testpeers::PeerProcess::Start(
      {{"curl", "-s", "--disable-epsv", "--max-time", "60", "-o", got.string(), Url(sim.Port(), "/Seq/000111A.CLP")}});
  const auto size = [&] {
    std::error_code ec;
    const auto n = fs::file_size(got, ec);
    return ec ? uintmax_t{0} : n;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (size() < 131072 && reader.Running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(size(), 131072u) << "the reader got the bytes before the hold, and no more";
  ASSERT_TRUE(reader.Running());

  const auto clock = qvn::testsupport::RunCommand(
      {"curl", "-s", "--disable-epsv", "--max-time", "10", "-Q", "SITE SIMCLOCK 2", Url(sim.Port(), "/")});
  ASSERT_EQ(clock.status, 0) << clock.err;
  const auto done = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reader.Running() && std::chrono::steady_clock::now() < done)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
