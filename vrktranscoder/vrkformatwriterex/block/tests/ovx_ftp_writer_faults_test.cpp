#include <gtest/gtest.h>

#include "ftp/tests/OvxSimPeer.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/ServerWriterFixture.h"

#include <chrono>

using namespace blockfile;

namespace {

// Writes FRAMES: the index of the first refused frame and its result, or
// (frames.size(), 0).
std::pair<std::size_t, int> WriteAll(ImxServerWriter& w, const std::vector<Frame>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (const int r = w.WriteFrame(ServerFrame(frames[i], 2 * static_cast<std::int64_t>(i)))) return {i, r};
  return {frames.size(), 0};
}

TEST(OvxFtpFormatWriterFaults, AServerThatNeverAnswersItsLastErrorIsReportedUnknownAfterSixAsks) {
  struct Case {
    const char* what;
    const char* mode;
  };
  const Case cases[] = {{"refused", "refuse"}, {"no reply at all", "silent"}};
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ovxtest::OvxSim sim({"--stor-refuse", "--lerr-none", c.mode});
    RecordingReports reports;
    // A silent server costs each ask the client's reply time-out.
    ImxServerWriter w(nullptr, nullptr, [] {
      auto client = std::make_unique<ovxtest::TestOvxClient>();
      auto t = ftptest::FastTimings();
      t.controlTimeout = std::chrono::milliseconds(200);
      client->SetTimings(t);
      return client;
    });
    std::vector<std::uint32_t> pauses;
    w.SetWait([&](std::uint32_t ms) { pauses.push_back(ms); });
    w.SetReportHandler(&reports);
    ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
    EXPECT_NE(w.Initialize(ImxInit(4)), 0) << "the clip cannot be opened";
    EXPECT_TRUE(reports.Has("Unknown Ovx Error", 0)) << reports.All();
    EXPECT_EQ(pauses, std::vector<std::uint32_t>(5, 1000u)) << "six asks, a second apart";
    if (std::string(c.mode) == "refuse") {
      EXPECT_EQ(ovxtest::Count(sim.Commands(), "SITE LERR"), 6u);
    }
    w.CloseWriter();
  }
}

// The server leaves the first block's data unread for 1.5 s: with a short
// write wait the next full block is refused (1) and the server is kept; with
// the default wait every frame goes through.
TEST(OvxFtpFormatWriterFaults, ABlockTheServerTakesLateIsRefusedOnceTheWriteWaitIsOver) {
  struct Case {
    const char* what;
    std::uint32_t waitMs;  // 0: the default
    bool refused;
  };
  const Case cases[] = {{"50 ms write wait", 50, true}, {"the default write wait", 0, false}};
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  // Enough frames for several full blocks behind the late one, however
  // slowly the machine runs.
  const auto frames = ImxFrames(180, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ovxtest::OvxSim sim({"--late-data", "1000000=1500"});
    std::string clipFile;
    std::size_t written = 0;
    {
      ImxServerWriter w(nullptr, nullptr, TestClients());
      NoPauses(w);
      EXPECT_EQ(w.GetWriteWait(), 32000u);
      if (c.waitMs) w.SetWriteWait(c.waitMs);
      ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
      clipFile = w.Target().clipFile;
      ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
      const auto [at, result] = WriteAll(w, frames);
      if (c.refused) {
        ASSERT_LT(at, frames.size()) << "a frame waited for the late block";
        EXPECT_NE(result, 0);
        EXPECT_EQ(w.GetWriteStatus(), 0) << "a late server is not a failed one";
        EXPECT_EQ(w.ClientCount(), 1u);
      } else {
        EXPECT_EQ(at, frames.size()) << "refused with " << result;
      }
      written = at;
      w.CloseWriter();
    }
    const std::string data = Received(sim, "/clips/" + clipFile, 8 * 0x800000);
    EXPECT_GE(data.size(), 0x800000u) << "the late block arrived whole";
    EXPECT_EQ(data.size() % 0x800000, 0u);
    if (!c.refused) {
      EXPECT_EQ(written, frames.size());
    }
  }
}

// A server that resets its connections mid-clip is dropped: alone, the write
// fails and keeps failing with the stored status; beside a good server, the
// clip completes there.
TEST(OvxFtpFormatWriterFaults, AServerClosingItsConnectionsMidClipIsDropped) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  {
    SCOPED_TRACE("alone");
    // Twice the frames, so the lost server still shows in a write when the
    // first transfer fails late on a loaded machine.
    const auto many = ImxFrames(180, 4);
    ovxtest::OvxSim failing({"--abort-close", "3000000"});
    RecordingReports reports;
    ImxServerWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    w.SetReportHandler(&reports);
    ASSERT_EQ(w.Open("ftp://" + failing.Server() + "/clips/"), 0);
    ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
    const auto [at, result] = WriteAll(w, many);
    ASSERT_LT(at, many.size()) << "the lost server fails the write";
    EXPECT_NE(result, 0);
    const int status = w.GetWriteStatus();
    EXPECT_NE(status, 0);
    EXPECT_EQ(w.ClientCount(), 0u);
    EXPECT_NE(w.WriteFrame(ServerFrame(many[at], 2 * static_cast<std::int64_t>(at))), 0) << "and keeps failing";
    EXPECT_EQ(w.GetWriteStatus(), status);
    // Reported: with the last error of the server when the client got
    // through to it again, else as unknown with the failed write's code.
    EXPECT_TRUE(reports.Has("Ovx Error: Op. 3 - Status 0x00000042 [Seq. 0x0012]", 0x42) ||
                reports.HasUnknownWithFailure())
        << reports.All();
    w.CloseWriter();
  }
  {
    SCOPED_TRACE("beside a good server");
    ovxtest::OvxSim failing({"--abort-close", "3000000"}), good;
    // As many frames as alone: the lost server shows in a write however
    // late its transfer fails.
    const auto many = ImxFrames(180, 4);
    std::string clipFile;
    {
      ImxServerWriter w(nullptr, nullptr, TestClients());
      NoPauses(w);
      ASSERT_EQ(w.Open("ftp://" + failing.Server() + "*" + good.Server() + "/clips/"), 0);
      clipFile = w.Target().clipFile;
      ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
      EXPECT_EQ(WriteAll(w, many).first, many.size());
      EXPECT_EQ(w.ClientCount(), 1u);
      w.CloseWriter();
    }
    const std::string data = Received(good, "/clips/" + clipFile, 8 * 0x800000);
    EXPECT_GE(data.size(), 2u * 0x800000);
    EXPECT_EQ(data.size() % 0x800000, 0u);
  }
}

// A forced close ends each clip's transfer with ABOR; a normal close lets the
// server finish it.
TEST(OvxFtpFormatWriterFaults, AForcedCloseAbortsTheClipOnEveryServer) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  const auto frames = ImxFrames(40, 4);
  for (const bool force : {true, false}) {
    SCOPED_TRACE(force ? "forced" : "normal");
    ovxtest::OvxSim a, b;
    {
      ImxServerWriter w(nullptr, nullptr, TestClients());
      NoPauses(w);
      ASSERT_EQ(w.Open("ftp://" + a.Server() + "*" + b.Server() + "/clips/"), 0);
      ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
      ASSERT_EQ(WriteAll(w, frames).first, frames.size());
      if (force) w.ForceCloseWriter();
      else w.CloseWriter();
    }
    for (const ovxtest::OvxSim* sim : {&a, &b}) {
      const auto commands = sim->Commands();
      EXPECT_EQ(ovxtest::Count(commands, "ABOR"), force ? 1u : 0u);
      EXPECT_EQ(ovxtest::Count(commands, "QUIT"), 1u);
    }
  }
}

// A server may refuse the clip only at the end of its transfer: the close
// reports that server's error; a server that confirms it reports nothing.
TEST(OvxFtpFormatWriterFaults, AClipRefusedAtTheEndOfItsTransferIsReportedAtClose) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  const auto frames = ImxFrames(40, 4);
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "confirmed");
    ovxtest::OvxSim sim(refused ? std::vector<std::string>{"--stor-end", "451 Clip not kept."}
                                : std::vector<std::string>{});
    RecordingReports reports;
    {
      ImxServerWriter w(nullptr, nullptr, TestClients());
      NoPauses(w);
      w.SetReportHandler(&reports);
      ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
      ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
      ASSERT_EQ(WriteAll(w, frames).first, frames.size());
      w.CloseWriter();
    }
    std::size_t errors = 0;
    for (const auto& r : reports.reports) errors += r.level == 2;
    if (refused) {
      EXPECT_TRUE(reports.Has("Ovx Error: Op. 3 - Status 0x00000042 [Seq. 0x0012]", 0x42)) << reports.All();
      EXPECT_EQ(errors, 1u) << reports.All();
    } else {
      EXPECT_EQ(errors, 0u) << reports.All();
    }
    EXPECT_EQ(ovxtest::Count(sim.Commands(), "QUIT"), 1u);
  }
}

// The server dies during the closing write (the clip's only block): the
// failure is an error with the transfer's own code, as the dead server
// cannot be asked for its own.
TEST(OvxFtpFormatWriterFaults, AClosingWriteTheServerDiesInIsReportedWithTheTransfersCode) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  ovxtest::OvxSim sim({"--abort-close", "1000000", "--lerr-none", "refuse"});
  RecordingReports reports;
  {
    ImxServerWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    w.SetReportHandler(&reports);
    ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
    ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
    const auto frames = ImxFrames(8, 4);
    ASSERT_EQ(WriteAll(w, frames).first, frames.size()) << "the frames fit in the block written at close";
    w.CloseWriter();
  }
  std::size_t errors = 0;
  for (const auto& r : reports.reports) {
    if (r.level != 2) continue;
    ++errors;
    EXPECT_NE(r.code, 0) << "an error reported as no error: " << r.text;
  }
  EXPECT_GE(errors, 1u) << reports.All();
}

}  // namespace
