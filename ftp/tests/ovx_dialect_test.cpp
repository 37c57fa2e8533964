// The Ovx server dialect: reply readers, then the client against the simulator.

#include <cstdlib>
#include <future>
#include <thread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "ftp/tests/OvxSimPeer.h"

using namespace std::chrono_literals;
using ovxtest::Count;
using ovxtest::OvxSim;
using ovxtest::TestOvxClient;
using ovxtest::WaitFor;
namespace Ovx = VrkFtpClient::Ovx;

TEST(OvxDialectParsers, WelcomeVersion) {
  struct Case {
    const char* text;
    int version;
    bool warn;
  } cases[] = {
      {"220 Vrk FTP Server B: 2/8 (tv) 12", 12, false},
      {"220 Vrk FTP Server B: 2/8 (tv) 11", 11, false},
      {"220 Vrk FTP Server B: 2/8 (tv) 13", 12, true},
      {"220 Vrk FTP Server B: 2/8", 11, false},
      {"220 Vrk FTP Server (tv) 1", 11, false},
  };
  for (const auto& c : cases) {
    bool warn = false;
    EXPECT_EQ(Ovx::ReadTrivennaVersionFromWelcomMessage(c.text, &warn), c.version) << c.text;
    EXPECT_EQ(warn, c.warn) << c.text;
  }
}

TEST(OvxDialectParsers, WelcomeBlockSizes) {
  struct Case {
    const char* text;
    bool found, pair;
    uint32_t low, main;
  } cases[] = {
      {"220 Vrk FTP Server B: 2/8 (tv) 12", true, true, 2u << 20, 8u << 20},
      {"220 Vrk FTP Server B: 16/4 (tv) 12", true, false, 16u << 20, 16u << 20},
      {"220 Vrk FTP Server B: 4", true, false, 4u << 20, 4u << 20},
      {"220 Vrk FTP Server B: 99999999999", true, false, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"220 Vrk FTP Server", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t low = 0, main = 0;
    bool pair = false;
    EXPECT_EQ(Ovx::ParseWelcomeBlockSizes(c.text, low, main, pair), c.found) << c.text;
    if (!c.found) continue;
    EXPECT_EQ(pair, c.pair) << c.text;
    EXPECT_EQ(low, c.low) << c.text;
    EXPECT_EQ(main, c.main) << c.text;
  }
}

TEST(OvxDialectParsers, SiteInfoAndHex) {
  EXPECT_EQ(Ovx::ParseHex32("C0A80101"), 0xC0A80101u);
  EXPECT_EQ(Ovx::ParseHex32("1234567890"), 0x12345678u);
  EXPECT_EQ(Ovx::ParseHex32("zz"), 0u);
  Ovx::SiteInfo info;
  ASSERT_TRUE(Ovx::ParseSiteInfo("200-[VRKSN]  4660\r\n200-[IP1]0xC0A80101\r\n200-[IP2]no hex\r\n200-[GBENAME1]=\"gbe\";\r\n"
                                 "200-[]x\r\n200-[UCVER]\r\n200-[GBEVER]0x105\r\n200 End\r\n",
                                 info));
  EXPECT_EQ(info.serial, 4660u);
  in_addr a{info.ip1};
  EXPECT_STREQ(inet_ntoa(a), "192.168.1.1");
  EXPECT_EQ(info.ip2, 0u);
  EXPECT_EQ(info.gbeName1, "gbe");
  EXPECT_EQ(info.gbeVersion, 0x105u);
  EXPECT_EQ(info.ucver, 0u);
  Ovx::ProcessSiteInfoKey("VRKSN", "0x00ff", info);
  EXPECT_EQ(info.serial, 0xFFu);
  EXPECT_FALSE(Ovx::ParseSiteInfo("200 [VRKSN]1", info));
  EXPECT_FALSE(Ovx::ParseSiteInfo("", info));
}

TEST(OvxDialectParsers, LastError) {
  uint8_t op = 0;
  uint16_t seq = 0;
  uint32_t code = 0;
  EXPECT_TRUE(Ovx::ParseLastError("200 Op 3 Seq 0x0012 (0x00000042)", &op, &seq, &code));
  EXPECT_EQ(op, 3);
  EXPECT_EQ(seq, 0x12);
  EXPECT_EQ(code, 0x42u);
  EXPECT_FALSE(Ovx::ParseLastError("200 Op 3 Seq 0xFFFF (0x00000042)", &op, &seq, &code));
  // Only the values asked for count.
  EXPECT_TRUE(Ovx::ParseLastError("200 Op 3 Seq 0xFFFF (0x00000042)", &op, nullptr, &code));
  EXPECT_FALSE(Ovx::ParseLastError("200 nothing", nullptr, &seq, nullptr));
}

TEST(OvxCodecModes, CheckerTable) {
  for (int version : {0, 11, 12, 13}) {
    auto checker = CreateCodecModeChecker(version);
    for (int mode : {-1, 0, 1, 2, 3}) {
      bool supported = version == 12 ? (mode >= -1 && mode <= 2) : (mode == -1 || mode == 0);
      EXPECT_EQ(checker->IsModeSupported(mode), supported) << version << " " << mode;
    }
    EXPECT_EQ(checker->IsModeSelectable(), version == 12);
  }
}

// Welcome, version and block sizes as read during the connection; SPRI and DIRF by version.
TEST(OvxServer, WelcomeSetsVersionAndSiteCommands) {
  struct Case {
    std::string welcome;
    int version;
    uint32_t block;
    int mode;
    int modeResult;
    bool spriSent;
    bool dirfSent;
  } cases[] = {
      {"220 Vrk FTP Server B: 2/8 (tv) 12", 12, 2u << 20, 2, 0, false, true},
      {"220 Vrk FTP Server B: 2/8 (tv) 12", 12, 8u << 20, 1, 0, false, true},
      {"220 Vrk FTP Server B: 16/4 (tv) 11", 11, 16u << 20, 1, 32, true, false},
      {"220 Vrk FTP Server B: 2/8 (tv) 11", 11, 8u << 20, 0, 0, true, false},
      {"220 Some FTP server", 0, 8u << 20, 0, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.welcome + " mode " + std::to_string(c.mode));
    OvxSim sim({"--welcome", c.welcome});
    TestOvxClient client;
    client.AddFtpServer(sim.Server());
    int error = -1;
    ASSERT_TRUE(client.ConnectWithPriority(3, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(client.ServerVersion(), c.version);
    EXPECT_EQ(client.SetEssenceMode(c.mode), c.modeResult);
    EXPECT_EQ(client.BlockSize(), c.block);
    EXPECT_FALSE(client.SetServerPriority(0) && c.version > 11);
    client.CloseFtp(true, false);
    auto cmds = sim.Commands();
    EXPECT_EQ(Count(cmds, "SITE SPRI 3"), c.spriSent ? 1u : 0u);
    EXPECT_EQ(Count(cmds, "SITE DIRF"), c.dirfSent ? 1u : 0u);
    if (c.dirfSent) {
      EXPECT_EQ(Count(cmds, "SITE DIRF " + std::to_string(c.mode)), 1u);
    }
  }
}

TEST(OvxServer, PriorityOutOfRangeAndRefusedEssence) {
  OvxSim sim({"--welcome", "220 Vrk FTP Server B: 2/8 (tv) 11", "--dirf", "0"});
  TestOvxClient client;
  client.AddFtpServer(sim.Server());
  ASSERT_TRUE(client.ConnectWithPriority(0));
  client.CloseFtp(true, false);
  ASSERT_TRUE(client.ConnectWithPriority(9));
  client.CloseFtp(true, false);
  EXPECT_EQ(Count(sim.Commands(), "SITE SPRI"), 0u);

  OvxSim v12({"--dirf", "0"});
  TestOvxClient c12;
  c12.AddFtpServer(v12.Server());
  ASSERT_TRUE(c12.ConnectToOvxFtp());
  EXPECT_EQ(c12.SetEssenceMode(2), 32);
  EXPECT_EQ(c12.SetEssenceMode(0), 0);
  EXPECT_EQ(Count(v12.Commands(), "SITE DIRF 2"), 1u);
  // An essence chosen before connecting is applied at the connection: refused.
  TestOvxClient early;
  early.AddFtpServer(v12.Server());
  EXPECT_EQ(early.SetEssenceMode(1), 0);  // no control connection yet
  int error = 0;
  EXPECT_FALSE(early.ConnectToOvxFtp(&error));
  EXPECT_EQ(error, 32);
}

TEST(OvxServer, JumboPingAndBusyLogin) {
  OvxSim sim({"--busy", "1"});
  auto probe = std::make_shared<ovxtest::SizedEchoProbe>();
  probe->failJumbo = true;
  TestOvxClient client(probe);
  // A busy server (421 at login) is not retried on the next server of the list.
  client.AddFtpServer(sim.Server() + "|" + sim.Server());
  int error = 0;
  EXPECT_FALSE(client.ConnectToOvxFtp(&error));
  EXPECT_EQ(error, 5);
  EXPECT_FALSE(client.IsRetryableError(5));
  EXPECT_TRUE(client.IsRetryableError(7));
  EXPECT_EQ(Count(sim.Commands(), "PASS"), 1u);
  // The second login succeeds; a failed jumbo ping does not stop the connection.
  EXPECT_TRUE(client.ConnectToOvxFtp(&error));
  bool jumbo = false;
  for (const auto& call : probe->Calls())
    if (call.size == 8000) {
      jumbo = true;
      EXPECT_EQ(call.wait, 250ms);
      EXPECT_EQ(call.host, "127.0.0.1");
    }
  EXPECT_TRUE(jumbo);
}

TEST(OvxServer, SiteInfoAndLastError) {
  OvxSim sim({"--lerr-unset", "2"});
  TestOvxClient client;
  client.AddFtpServer(sim.Server());
  ASSERT_TRUE(client.ConnectToOvxFtp());
  ASSERT_TRUE(client.SendSiteInfo());
  EXPECT_EQ(client.Info().serial, 0x1234u);
  in_addr a{client.Info().ip1};
  EXPECT_STREQ(inet_ntoa(a), "127.0.0.1");
  EXPECT_EQ(client.Info().gbeName1, "gbe-one");
  EXPECT_EQ(client.Info().gbeName2, "gbe-two");
  EXPECT_EQ(client.Info().gbeVersion, 0x105u);
  EXPECT_EQ(client.Info().ucver, 7u);
  uint8_t op = 0;
  uint16_t seq = 0;
  uint32_t code = 0;
  // Two answers with an unset sequence: two attempts are not enough, a third is.
  EXPECT_EQ(client.GetLastServerError(&op, &seq, &code, 2), 1);
  EXPECT_EQ(client.GetLastServerError(&op, &seq, &code, 2), 0);
  EXPECT_EQ(op, 3);
  EXPECT_EQ(seq, 0x12);
  EXPECT_EQ(code, 0x42u);
  EXPECT_EQ(Count(sim.Commands(), "SITE LERR"), 3u);

  OvxSim plain({"--info", "no brackets here"});
  TestOvxClient other;
  other.AddFtpServer(plain.Server());
  ASSERT_TRUE(other.ConnectToOvxFtp());
  EXPECT_FALSE(other.SendSiteInfo());
}

TEST(OvxClips, WriteReadSideFileAndForcedDelete) {
  ftptest::ScopedFtpRecovery flags(true);
  OvxSim sim;
  TestOvxClient client;
  ASSERT_EQ(client.OpenOvxClip(sim.Server() + "\\clips\\110A_NEWS.MXF", true), 0);
  EXPECT_EQ(client.ClipFolder(), "/clips/");
  EXPECT_EQ(client.ClipFileName(), "110A_NEWS.MXF");
  const std::string data = ftptest::RandomBytes(3 * 1024 * 1024 + 17, 7);
  ASSERT_EQ(client.OpenClipFile(kFtpTransferStore, 0), 0);
  uint32_t written = 0;
  ASSERT_EQ(client.WriteOvxData(data.data(), static_cast<uint32_t>(data.size()), &written), 0);
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(client.TransferredBytes(), data.size());
  EXPECT_GE(client.WriteBufferSize(), 32768u);
  EXPECT_LE(client.WriteBufferSize(), 8388608u);
  ASSERT_EQ(client.CloseClip(false), 226);

  // Read back from an offset (SITE SEEK), in receive-buffer chunks.
  ASSERT_EQ(client.OpenClipFile(kFtpTransferRetrieve, 1000), 0);
  std::string back(data.size() - 1000, '\0');
  uint32_t read = 0;
  ASSERT_EQ(client.FtpReadFileWithRate(back.data(), static_cast<uint32_t>(back.size()), &read, 0), 0);
  EXPECT_EQ(read, back.size());
  EXPECT_EQ(ftptest::Sha256(back), ftptest::Sha256(data.substr(1000)));
  EXPECT_NE(client.ReadChunkSize(), 0xFFFFFFFFu);
  client.CloseClip(false);

  ASSERT_EQ(client.OpenClipXml(kFtpTransferStore), 0);
  const std::string xml = "<clip/>";
  ASSERT_EQ(client.WriteOvxData(xml.data(), static_cast<uint32_t>(xml.size())), 0);
  client.CloseClip(false);
  EXPECT_EQ(client.GetClipFileSize(), data.size());
  EXPECT_EQ(client.ForceDeleteOvxClip(), 0);
  EXPECT_EQ(client.ForceDeleteOvxClip(), -1);  // gone: 550
  EXPECT_EQ(client.GetClipFileSize(), ~uint64_t{0});
  auto cmds = sim.Commands();
  EXPECT_EQ(Count(cmds, "SITE SEEK 1000"), 1u);
  EXPECT_EQ(Count(cmds, "STOR 110A_NEWS.XML"), 1u);
  EXPECT_EQ(Count(cmds, "DELE 110A_NEWS.MXF,1"), 2u);

  TestOvxClient idle;
  EXPECT_EQ(idle.WriteOvxData(data.data(), 10), -1);
}

// The plain delete sends DELE without the forcing argument; a second one is refused.
TEST(OvxClips, PlainDeleteOfTheCurrentClip) {
  OvxSim sim;
  TestOvxClient client;
  ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/111A_NEWS.MXF", true), 0);
  ASSERT_EQ(client.OpenClipFile(kFtpTransferStore, 0), 0);
  const std::string data = ftptest::RandomBytes(4096, 3);
  ASSERT_EQ(client.WriteOvxData(data.data(), static_cast<uint32_t>(data.size())), 0);
  ASSERT_EQ(client.CloseClip(false), 226);
  EXPECT_EQ(client.GetClipFileSize(), data.size());
  EXPECT_EQ(client.DeleteCurrentClip(), 0);
  EXPECT_EQ(client.DeleteCurrentClip(), -1);
  const auto cmds = sim.Commands();
  EXPECT_EQ(Count(cmds, "DELE 111A_NEWS.MXF"), 2u);
  EXPECT_EQ(Count(cmds, "DELE 111A_NEWS.MXF,1"), 0u);
}

TEST(OvxClips, WriteChunksFollowSendBuffer) {
  ftptest::ScopedFtpRecovery flags(true);
  OvxSim sim;
  TestOvxClient client;
  ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/110A_X.MXF", true), 0);
  ASSERT_EQ(client.OpenClipFile(kFtpTransferStore, 0), 0);
  const std::string data(100000, 'x');
  ASSERT_EQ(client.WriteOvxData(data.data(), static_cast<uint32_t>(data.size())), 0);
  // The chunk is the data socket's send buffer as the system reports it, bounded.
  int size = client.DataSendBuffer();
  ASSERT_GT(size, 0);
  EXPECT_EQ(client.WriteBufferSize(), static_cast<uint32_t>(std::clamp(size, 32768, 8388608)));
  client.CloseClip(false);
}

TEST(OvxClips, KeepAliveSendsStatAndStops) {
  ftptest::ScopedFtpRecovery flags(true);
  // The server holds the transfer after a quarter of the file: no 226 ends
  // the keep-alive before the test stops it.
  OvxSim sim({"--put-bytes", "/clips/110A_K.MXF=4000000", "--hold-data", "1000000"});
  TestOvxClient client;
  ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/110A_K.MXF", true), 0);
  ASSERT_EQ(client.OpenClipFile(kFtpTransferRetrieve, 0), 0);
  client.StartKeepAlive();
  EXPECT_TRUE(client.KeepAliveRunning());
  // Reads beside the keep-alive, up to the hold.
  std::string buffer(200000, '\0');
  uint64_t total = 0;
  for (int i = 0; i < 5; ++i) {
    uint32_t got = 0;
    ASSERT_EQ(client.FtpReadFileWithRate(buffer.data(), static_cast<uint32_t>(buffer.size()), &got, 0), 0);
    total += got;
  }
  EXPECT_EQ(total, 1000000u);
  ASSERT_TRUE(WaitFor([&] { return Count(sim.Commands(), "STAT 110A_K.MXF") >= 2; }));
  client.StopKeepAlive();
  EXPECT_FALSE(client.KeepAliveRunning());
  // Every STAT sent had its reply, so the server has logged it.
  size_t stats = Count(sim.Commands(), "STAT 110A_K.MXF");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Count(sim.Commands(), "STAT 110A_K.MXF"), stats);
  client.CloseClip(true);
}

// Control connection faults of the server.
TEST(OvxServer, ControlFaults) {
  {
    // Replies in pieces, multi-line included, and a stale reply after the login.
    OvxSim sim({"--split-replies", "--stale-reply"});
    TestOvxClient client;
    client.AddFtpServer(sim.Server());
    ASSERT_TRUE(client.ConnectToOvxFtp());
    EXPECT_EQ(client.ServerVersion(), 12);
    ASSERT_TRUE(client.SendSiteInfo());
    EXPECT_EQ(client.Info().serial, 0x1234u);
  }
  {
    // More than the reply buffer without a final line.
    OvxSim sim({"--garbage-on", "SITE INFO"});
    TestOvxClient client;
    client.AddFtpServer(sim.Server());
    ASSERT_TRUE(client.ConnectToOvxFtp());
    EXPECT_FALSE(client.SendSiteInfo());
  }
  {
    // The control connection dropped during a transfer (held, so that no 226
    // comes first): the keep-alive ends by itself.
    ftptest::ScopedFtpRecovery flags(false);
    OvxSim sim({"--put-bytes", "/clips/110A_K.MXF=4000000", "--hold-data", "1000000", "--drop-control-after", "9"});
    TestOvxClient client;
    ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/110A_K.MXF", true), 0);
    ASSERT_EQ(client.OpenClipFile(kFtpTransferRetrieve, 0), 0);
    client.StartKeepAlive();
    uint8_t op = 0;
    EXPECT_TRUE(WaitFor([&] { return client.KeepAliveEnded(); }));
    const auto logged = sim.Commands();
    EXPECT_EQ(logged.size() - Count(logged, "HOLD "), 10u);  // the log holds the hold too
    EXPECT_EQ(client.GetLastServerError(&op, nullptr, nullptr, 3), 1);
    client.StopKeepAlive();
    EXPECT_FALSE(client.KeepAliveRunning());
  }
}

// A thread closing the connection after a failed command stops the
// keep-alive while it holds the command lock; the keep-alive thread, waiting
// for that lock to send its STAT, must still end.
TEST(OvxClips, KeepAliveStopsWhileTheStopperHoldsTheCommandLock) {
  ftptest::ScopedFtpRecovery flags(true);
  OvxSim sim;
  TestOvxClient client;
  ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/110A_L.MXF", true), 0);
  client.StartKeepAlive();
  ASSERT_TRUE(WaitFor([&] { return Count(sim.Commands(), "STAT 110A_L.MXF") >= 1; }));
  auto stopped = std::async(std::launch::async, [&client] {
    std::lock_guard<qvn::platform::CriticalSection> held(client.CommandLock());
    std::this_thread::sleep_for(100ms);  // several keep-alive periods: the thread now wants the lock
    client.StopKeepAlive();
  });
  if (stopped.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the keep-alive thread never ended";
    std::_Exit(1);  // the stopping thread is stuck in its join
  }
  EXPECT_FALSE(client.KeepAliveRunning());
  client.CloseClip(false);
}

TEST(OvxClips, KeepAliveEndsAtTheFinalReply) {
  ftptest::ScopedFtpRecovery flags(false);
  OvxSim sim({"--put-bytes", "/clips/110A_S.MXF=1000"});
  TestOvxClient client;
  ASSERT_EQ(client.OpenOvxClip(sim.Server() + "/clips/110A_S.MXF", true), 0);
  ASSERT_EQ(client.OpenClipFile(kFtpTransferRetrieve, 0), 0);
  // The whole file is sent at once: the server's 226 arrives before the
  // keep-alive starts and, the server frozen, is all the first STAT can read.
  ASSERT_TRUE(WaitFor([&] { return client.IsReplyPending(); }));
  {
    const auto frozen = sim.Freeze();
    client.StartKeepAlive();
    EXPECT_TRUE(WaitFor([&] { return client.KeepAliveEnded(); }));
    EXPECT_FALSE(client.IsDataConnected());
    client.StopKeepAlive();
  }
  // The close ends with a NOOP, answered once the server has read the STAT.
  client.CloseClip(false);
  EXPECT_EQ(Count(sim.Commands(), "STAT 110A_S.MXF"), 1u);
}
