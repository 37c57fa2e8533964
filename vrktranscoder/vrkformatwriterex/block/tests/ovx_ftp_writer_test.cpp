#include <gtest/gtest.h>

#include "ftp/tests/OvxSimPeer.h"
#include "mxfmeta/native/VrkMXFBlockReader.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/ServerWriterFixture.h"

#include <cstring>

using namespace blockfile;

namespace {

TEST(OvxFtpFormatWriter, OneClipStreamedToTwoServersHoldsEveryFrameAndItsAudio) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  ovxtest::OvxSim a, b;
  const auto frames = ImxFrames(90, 8);
  RecordingReports reports;
  std::string clipFile;
  {
    ImxServerWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    w.SetReportHandler(&reports);
    w.Settings().umId = "UMID0042";
    ASSERT_EQ(w.Open("ftp://" + a.Server() + "*" + b.Server() + "/clips/"), 0);
    EXPECT_EQ(w.ClientCount(), 2u);
    clipFile = w.Target().clipFile;
    EXPECT_EQ(clipFile, "000111A_UMID0042_" + std::string(24, ' ') + ".CLP");
    ASSERT_EQ(w.Initialize(ImxInit(8)), 0);
    EXPECT_EQ(w.GetBlockSize(), 0x800000u);
    EXPECT_EQ(w.GetBlockType(), 3);
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(frames[i], 2 * i)), 0) << i;
    w.CloseWriter();
    EXPECT_EQ(w.ClientCount(), 0u);
  }
  for (const ovxtest::OvxSim* sim : {&a, &b}) {
    SCOPED_TRACE(sim->Port());
    const std::string data = Received(*sim, "/clips/" + clipFile, 8 * 0x800000);
    ASSERT_FALSE(data.empty());
    ASSERT_EQ(data.size() % 0x800000, 0u);
    std::size_t next = 0;
    for (std::size_t at = 0; at < data.size(); at += 0x800000) {
      VrkMXFBlockReader r;
      const auto* block = reinterpret_cast<const std::uint8_t*>(data.data() + at);
      ASSERT_EQ(r.SetBlockBuffer(block, 0x800000, 0), 0u);
      const Bavd* d = r.GetDescriptor();
      ASSERT_NE(d, nullptr);
      for (int i = 0; i < d->GetRecordCount(); ++i, ++next) {
        ASSERT_LT(next, frames.size());
        const BavdPictureRecord* rec = d->GetPictureRecord(i);
        ASSERT_EQ(rec->m_dwSize, frames[next].picture.size());
        EXPECT_EQ(0, std::memcmp(block + d->GetDataStart() + rec->m_dwOffset, frames[next].picture.data(),
                                 rec->m_dwSize))
            << "frame " << next;
        for (int k = 0; k < 2; ++k) {
          const BavdAudioElement* ae = d->GetAudioElement(2 * i + k);
          ASSERT_NE(ae, nullptr);
          ASSERT_EQ(ae->m_dwSize, frames[next].audio[k].size());
          EXPECT_EQ(0, std::memcmp(block + d->GetDataStart() + ae->m_dwOffset, frames[next].audio[k].data(),
                                   ae->m_dwSize));
        }
      }
    }
    EXPECT_EQ(next, frames.size()) << "every frame arrived";
    const auto commands = sim->Commands();
    EXPECT_EQ(ovxtest::Count(commands, "STOR 000111A_UMID0042_"), 2u) << "the clip and its XML side file";
  }
}

}  // namespace

namespace {

struct ServerCase {
  const char* what;
  std::vector<std::vector<std::string>> sims;  // arguments of each simulator; empty: nobody listens
  int initialize;
  int blockType;                               // when connected
  std::string text;                            // a report expected
  std::int32_t code;
  int busyReports;
};


TEST(OvxFtpFormatWriter, ServerCasesAtConnection) {
  auto lerr = [&](int op, std::uint32_t status) {
    return std::vector<std::string>{"--stor-refuse", "--lerr", Lerr(op, status)};
  };
  const ServerCase cases[] = {
      {"busy three times", {{"--busy", "3"}}, 0, 3, "Ovx Ftp Server busy !!", 5, 3},
      {"nobody listening", {{}}, -1, 0, "*** Ovx Ftp connection FAILED !! ***", 5010, 0},
      {"UmID taken", {lerr(3, 800)}, -1, 0, "UmID already exists on Ovx", 5509, 0},
      {"Qzlid taken", {lerr(3, 801)}, -1, 0, "Qzlid already exists on Ovx", 5512, 0},
      {"VarID taken", {lerr(3, 805)}, -1, 0, "VarID already exists on Ovx", 5515, 0},
      {"clip present", {lerr(6, static_cast<std::uint32_t>(-118))}, -1, 0, "Clip already present on Ovx", 5512, 0},
      {"server full", {lerr(6, static_cast<std::uint32_t>(-100))}, -1, 0, "Ovx Full", 5428, 0},
      {"last error answered late",
       {{"--stor-refuse", "--lerr", Lerr(3, 800), "--late-reply", "SITE LERR=300"}}, -1, 0,
       "UmID already exists on Ovx", 5509, 0},
      {"versions 11 and 12",
       {{"--welcome", "220 Vrk FTP Server B: 2/8 (tv) 11"}, {"--welcome", "220 Vrk FTP Server B: 2/8 (tv) 12"}},
       -1, 0, "", 0, 0},
      {"2 MB blocks", {{"--welcome", "220 Vrk FTP Server B: 2/2 (tv) 12"}}, 0, 2, "", 0, 0},
  };
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ovxtest::OvxSim>> sims;
    std::vector<qvn::testpeers::ClosedLoopbackPort> closed;
    std::string servers;
    for (const auto& args : c.sims) {
      std::string server;
      if (args.empty()) {
        server = "ovx:ovx@127.0.0.1:" + std::to_string(closed.emplace_back().Port());
      } else {
        sims.push_back(std::make_unique<ovxtest::OvxSim>(args));
        server = sims.back()->Server();
      }
      servers += (servers.empty() ? "" : "*") + server;
    }
    RecordingReports reports;
    ImxServerWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    std::vector<std::uint32_t> pauses;
    w.SetWait([&](std::uint32_t ms) { pauses.push_back(ms); });
    w.SetReportHandler(&reports);
    ASSERT_EQ(w.Open("ftp://" + servers + "/clips/"), 0);
    EXPECT_EQ(w.Initialize(ImxInit(4)), c.initialize);
    if (c.initialize == 0) {
      EXPECT_EQ(w.GetBlockType(), c.blockType);
      EXPECT_EQ(w.GetBlockSize(), c.blockType == 2 ? 0x200000u : 0x800000u);
      ASSERT_EQ(w.WriteFrame(ServerFrame(ImxFrames(1, 4)[0], 0)), 0);
    }
    if (!c.text.empty()) {
      EXPECT_TRUE(reports.Has(c.text, c.code)) << c.text;
    }
    int busy = 0;
    for (const auto& r : reports.reports) busy += r.text == "Ovx Ftp Server busy !!";
    EXPECT_EQ(busy, c.busyReports);
    if (c.busyReports > 0) {
      ASSERT_EQ(pauses.size(), static_cast<std::size_t>(c.busyReports));
      for (std::uint32_t ms : pauses) {
        EXPECT_GE(ms, 1500u);
        EXPECT_LE(ms, 4500u);
      }
    }
    w.CloseWriter();
  }
}

TEST(OvxFtpFormatWriter, AServerFailingMidClipIsDroppedAndTheOtherCompletes) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  ovxtest::OvxSim good, failing({"--drop-data-after", "9000000", "--lerr", Lerr(3, 0x42)});
  RecordingReports reports;
  // Twice the frames of a clip, so that the broken transfer shows in a
  // write however slowly the machine sends.
  const auto frames = ImxFrames(180, 4);
  std::string clipFile;
  {
    ImxServerWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    w.SetReportHandler(&reports);
    ASSERT_EQ(w.Open("ftp://" + failing.Server() + "*" + good.Server() + "/clips/"), 0);
    clipFile = w.Target().clipFile;
    ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(w.WriteFrame(ServerFrame(frames[i], 2 * i)), 0) << i;
    w.CloseWriter();
  }
  // The failure is reported: with the server's last error when the control
  // connection outlived the broken data connection, else as unknown (a send
  // that fails on the socket closes both; which comes first is the kernel's),
  // with the failed write's code.
  EXPECT_TRUE(reports.Has("Ovx Error: Op. 3 - Status 0x00000042 [Seq. 0x0012]", 0x42) ||
              reports.HasUnknownWithFailure())
      << reports.All();
  const std::string data = Received(good, "/clips/" + clipFile, 8 * 0x800000);
  EXPECT_GE(data.size(), 2u * 0x800000) << "the good server has every block";
  EXPECT_EQ(data.size() % 0x800000, 0u);
}

}  // namespace

namespace {

TEST(OvxFtpFormatWriter, APoolFailureDuringRotationFailsTheWriteAndKeepsFailing) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  ovxtest::OvxSim sim;  // version 12: two block buffers at connection
  int allocations = 0;
  CBlockPool pool([&](std::size_t n) {
    return ++allocations <= 2 ? std::make_unique<std::uint8_t[]>(n) : std::unique_ptr<std::uint8_t[]>();
  });
  const auto frames = ImxFrames(90, 4);
  ImxServerWriter w(nullptr, nullptr, TestClients());
  NoPauses(w);
  w.SetBlockPool(&pool);
  ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
  ASSERT_EQ(w.Initialize(ImxInit(4)), 0);
  std::size_t i = 0;
  int r = 0;
  for (; i < frames.size() && r == 0; ++i) r = w.WriteFrame(ServerFrame(frames[i], 2 * i));
  EXPECT_EQ(r, -1) << "the first rotation finds no block";
  EXPECT_LT(i, frames.size());
  EXPECT_EQ(w.GetWriteStatus(), -1);
  EXPECT_NE(w.WriteFrame(ServerFrame(frames[i], 2 * i)), 0) << "and the stored status stays";
  w.CloseWriter();
}

}  // namespace
