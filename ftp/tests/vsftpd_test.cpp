// The FTP client against Debian's vsftpd on a loopback port.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "ftp/tests/FtpTestSupport.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"

using namespace ftptest;
using qvn::testpeers::VsftpdPeer;

namespace {

// Runs the client against a real vsftpd that serves a temporary directory, and checks both ends:
// what the client returns, and the files and commands found at the server. Most tests never call
// OpenFtp, as the first file operation connects and logs in by itself. Upload and Download carry
// whole files through open, a loop of blocks and the end of the transfer. The last test swaps in a
// client that records the address of each receive, to check where the bytes land in memory.
class Vsftpd : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration: the directory before the server that
  // serves it, and the recovery flag before the client.
  Vsftpd() : m_server(m_dir.Path()), m_client("vsftpd", std::make_shared<VrkFtpClient::CIcmpEchoProbe>()) {
    m_client.AddFtpServer("anonymous:guest@" + m_server.Address());
  }
  // Compares whole commands, so the argument must be spelled exactly as the client sends it, such
  // as "STOR big.bin" without the folder.
  bool Sent(const std::string& command) const {
    auto all = m_server.Commands();
    return std::find(all.begin(), all.end(), command) != all.end();
  }
  // Uploads BYTES to PATH in blocks of BLOCK bytes; returns the close's code.
  int Upload(const std::string& path, const std::string& bytes, size_t block) {
    EXPECT_EQ(m_client.FtpOpenFile(path, kFtpTransferStore, 0, kFtpSeekRest), 0);
    // The last block may be short: 12 bytes in blocks of 64 make one write of 12. Empty input
    // opens and closes the file without a write.
    for (size_t at = 0; at < bytes.size(); at += block) {
      const uint32_t n = static_cast<uint32_t>(std::min(block, bytes.size() - at));
      EXPECT_EQ(m_client.FtpWriteFile(bytes.data() + at, n), 0);
    }
    return m_client.FtpCloseFile(false);
  }
  // Downloads PATH from OFFSET in blocks of BLOCK bytes.
  std::string Download(const std::string& path, size_t block, int64_t offset = 0) {
    std::string all;
    EXPECT_EQ(m_client.FtpOpenFile(path, kFtpTransferRetrieve, offset, kFtpSeekRest), 0);
    std::string buf(block, '\0');
    while (true) {
      uint32_t got = 0;
      if (m_client.FtpReadFile(buf.data(), static_cast<uint32_t>(block), &got) != 0) {
        // A fatal ASSERT needs a function returning void, so the failure is recorded here and the
        // loop left by hand.
        ADD_FAILURE() << "read failed at " << all.size();
        break;
      }
      all.append(buf, 0, got);
      // A read shorter than the block marks the end of the file. When the size is a multiple of
      // the block, one more read is needed: 64 MiB in 2 MiB blocks takes 32 full reads and a 33rd
      // that gets 0 bytes.
      if (got < block) break;
    }
    return all;
  }
  qvn::testsupport::TempDir m_dir{"qvn-ftp-"};
  VsftpdPeer m_server;
  ScopedFtpRecovery m_flags{true};
  RecordingClient m_client;
};

TEST_F(Vsftpd, LogsInAnonymouslyAndProbesRestart) {
  ASSERT_EQ(m_client.OpenFtp(), 0);
  EXPECT_TRUE(m_client.IsRestSupported());
  EXPECT_EQ(m_client.welcome, "220 Quorvane test server");
  EXPECT_GE(m_client.ConnectionId(), 0);
  m_client.CloseFtp(true, false);
  EXPECT_EQ(m_client.ConnectionId(), -1);
  // Checked after CloseFtp because QUIT is among the expected commands.
  for (const char* c : {"USER anonymous", "PASS <password>", "TYPE I", "REST 0", "NOOP", "QUIT"}) EXPECT_TRUE(Sent(c)) << c;

  RecordingClient stranger("stranger", std::make_shared<VrkFtpClient::CIcmpEchoProbe>());
  stranger.AddFtpServer("bob:secret@" + m_server.Address());
  // The refused login ends with 7, hands the server's 530 to the error record and leaves no
  // control connection open.
  EXPECT_EQ(stranger.OpenFtp(), 7);
  EXPECT_EQ(stranger.errors, std::vector<int>{530});
  EXPECT_FALSE(stranger.HasControlConnection());
}

TEST_F(Vsftpd, AServerFailingTheEchoIsPassedForTheNextOne) {
  auto probe = std::make_shared<FakeEchoProbe>();
  probe->SetReachable("127.0.0.3", false);
  RecordingClient client("failover", probe);
  client.AddFtpServer("127.0.0.3:" + std::to_string(m_server.Port()) + "|anonymous:x@" + m_server.Address());
  ASSERT_EQ(client.OpenFtp(), 0);
  EXPECT_EQ(client.CurrentServer(), "127.0.0.1");
  auto calls = probe->Calls();
  // The failing address is probed twice, first for 50 ms and then for 250 ms, before the next
  // server in the list gets its first probe.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].second, std::chrono::milliseconds(50));
  EXPECT_EQ(calls[1].second, std::chrono::milliseconds(250));
  EXPECT_EQ(calls[2].first, "127.0.0.1");
}

// The pair is (passive, data rich in line feeds), which gives four runs of each test.
class VsftpdTransfer : public Vsftpd, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(VsftpdTransfer, SixtyFourMebibytesBothWaysArriveUnchanged) {
  const auto [passive, lfRich] = GetParam();
  m_client.SetPassive(passive);
  // Line feeds in plenty would change the size or the digest if either side translated line ends.
  // The fixed seeds give the same bytes in every run.
  const std::string source = lfRich ? LfRichBytes(64u << 20, 7) : RandomBytes(64u << 20, 11);
  const std::string digest = Sha256(source);
  EXPECT_EQ(Upload("/data/big.bin", source, 2u << 20), 226);
  EXPECT_EQ(Sha256(qvn::testsupport::ReadFile(m_server.Root() / "data" / "big.bin")), digest);
  std::string back = Download("/data/big.bin", 2u << 20);
  EXPECT_EQ(back.size(), source.size());
  EXPECT_EQ(Sha256(back), digest);
  EXPECT_EQ(m_client.Position(), static_cast<int64_t>(source.size()));
  EXPECT_TRUE(Sent(passive ? "PASV" : "STOR big.bin"));
  if (!passive) {
    auto all = m_server.Commands();
    // Only the address part is compared, as the last two numbers carry the port, high byte first:
    // port 50000 would be sent as 195,80.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& c) { return c.rfind("PORT 127,0,0,1,", 0) == 0; }));
    EXPECT_FALSE(Sent("PASV"));
  }
}

INSTANTIATE_TEST_SUITE_P(ModesAndData, VsftpdTransfer,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Passive" : "Active") +
                                  (std::get<1>(info.param) ? "LfRich" : "Random");
                         });

TEST_F(Vsftpd, OffsetsForReadingWritingAndAppending) {
  const std::string source = RandomBytes(1u << 20, 3);
  m_server.PutFile("data/off.bin", source);
  // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of random bytes. From
  // offset 300000 there are 748576 bytes left, read as 11 full blocks and a last one of 27680.
  EXPECT_TRUE(Download("/data/off.bin", 65536, 300000) == source.substr(300000));
  EXPECT_TRUE(Sent("REST 300000"));

  // STOR at an offset overwrites from there on; APPE adds to the end.
  ASSERT_EQ(m_client.FtpOpenFile("/data/off.bin", kFtpTransferStoreAt, 1000, kFtpSeekRest), 0);
  EXPECT_EQ(m_client.Position(), 1000);
  ASSERT_EQ(m_client.FtpWriteFile("ABCDEF", 6), 0);
  EXPECT_EQ(m_client.FtpCloseFile(false), 226);
  ASSERT_EQ(m_client.FtpOpenFile("/data/off.bin", kFtpTransferAppend, 0, kFtpSeekRest), 0);
  ASSERT_EQ(m_client.FtpWriteFile("tail", 4), 0);
  EXPECT_EQ(m_client.FtpCloseFile(false), 226);
  // The six bytes at 1000 to 1005 are replaced and the old content goes on at 1006, so a store at
  // an offset must not cut the file. Only the append lengthens it, by four bytes.
  std::string expected = source.substr(0, 1000) + "ABCDEF" + source.substr(1006) + "tail";
  EXPECT_TRUE(qvn::testsupport::ReadFile(m_server.Root() / "data" / "off.bin") == expected);
  int64_t size = 0;
  EXPECT_EQ(m_client.FtpGetFileSize("/data/off.bin", &size), 0);
  EXPECT_EQ(size, static_cast<int64_t>(expected.size()));
}

TEST_F(Vsftpd, UploadCreatesTwoMissingDirectoryLevels) {
  EXPECT_EQ(Upload("/data/new1/new2/f.bin", "twelve bytes", 64), 226);
  EXPECT_EQ(qvn::testsupport::ReadFile(m_server.Root() / "data" / "new1" / "new2" / "f.bin"), "twelve bytes");
  // The whole path is tried first. When that fails the client goes back to the root and enters one
  // level at a time, making a folder only where entering it failed; "data" exists and needs no
  // MKD.
  for (const char* c : {"CWD /data/new1/new2/", "CWD /", "CWD data", "MKD new1", "CWD new1", "MKD new2", "CWD new2"})
    EXPECT_TRUE(Sent(c)) << c;
  EXPECT_EQ(m_client.Directory(), "/data/new1/new2/");
  // Reading never creates.
  EXPECT_EQ(m_client.FtpOpenFile("/data/nowhere/f.bin", kFtpTransferRetrieve, 0, kFtpSeekRest), 3);
  EXPECT_FALSE(std::filesystem::exists(m_server.Root() / "data" / "nowhere"));
  // An empty file name enters the folder and opens nothing.
  EXPECT_EQ(m_client.FtpOpenFile("/data/new1/", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  EXPECT_FALSE(m_client.IsDataConnected());
}

TEST_F(Vsftpd, SizeDeleteAndListing) {
  m_server.PutFile("data/a.txt", "12345");
  m_server.PutFile("data/b.txt", "x");
  int64_t size = -1;
  EXPECT_EQ(m_client.FtpGetFileSize("/data/a.txt", &size), 0);
  EXPECT_EQ(size, 5);
  // A missing file in a folder that can be entered gives 2, a folder that cannot be entered gives
  // 1. The bare name is looked up in the current folder, /data since the call before.
  EXPECT_EQ(m_client.FtpGetFileSize("missing.txt", &size), 2);
  EXPECT_EQ(m_client.FtpGetFileSize("/nowhere/x", &size), 1);

  std::string listing;
  ASSERT_EQ(m_client.SetCurrentDirectory("/data", false), 0);
  ASSERT_EQ(m_client.ListDirectory(listing), 0);
  EXPECT_NE(listing.find("a.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("b.txt"), std::string::npos) << listing;
  EXPECT_FALSE(m_client.IsDataConnected());

  // Cleared so that the 550 below can come only from the failed delete.
  m_client.errors.clear();
  EXPECT_EQ(m_client.FtpDeleteFile("/data/missing.txt"), -1);
  EXPECT_EQ(m_client.errors, std::vector<int>{550});
  // Backslashes count as path separators: the client ends up in /data and sends the bare name.
  EXPECT_EQ(m_client.FtpDeleteFile("\\data\\a.txt"), 0);
  EXPECT_FALSE(std::filesystem::exists(m_server.Root() / "data" / "a.txt"));
  EXPECT_TRUE(Sent("DELE a.txt"));
  // The listing is read to its end and never fetched again.
  EXPECT_FALSE(Sent("RETR "));
}

TEST_F(Vsftpd, AbortingADownloadLeavesTheConnectionUsable) {
  // At 32 MiB the server is still sending when the first 1 MiB has been read, so the close has a
  // running transfer to abort.
  m_server.PutFile("data/long.bin", RandomBytes(32u << 20, 5));
  ASSERT_EQ(m_client.FtpOpenFile("/data/long.bin", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  std::string buf(1u << 20, '\0');
  uint32_t got = 0;
  ASSERT_EQ(m_client.FtpReadFile(buf.data(), static_cast<uint32_t>(buf.size()), &got), 0);
  EXPECT_EQ(got, buf.size());
  int code = m_client.FtpCloseFile(true);
  // Which reply comes back depends on how far the server had got when the abort reached it.
  EXPECT_TRUE(code == 426 || code == 225 || code == 226) << code;
  EXPECT_FALSE(m_client.IsDataConnected());
  EXPECT_TRUE(Sent("ABOR"));
  int64_t size = 0;
  // A reply of the abort left unread would be taken as the answer to this command, so a correct
  // size shows that the control connection is still in step.
  EXPECT_EQ(m_client.FtpGetFileSize("long.bin", &size), 0);
  EXPECT_EQ(size, 32 << 20);
}

TEST_F(Vsftpd, OpensAnFtpUrlWithEncodedCredentialsAndPath) {
  RecordingClient client("url", std::make_shared<VrkFtpClient::CIcmpEchoProbe>());
  m_server.PutFile("data/a b%.bin", "by url");
  // No server was added to this client; host, login and path all come from the URL. %3A and %40
  // stand for ':' and '@' within the password, where the bare characters could be taken for
  // separators.
  ASSERT_EQ(client.FtpOpenFile("ftp://anonymous:pa%3As%40s@" + m_server.Address() + "/data/a%20b%25.bin",
                               kFtpTransferRetrieve, 0, kFtpSeekRest),
            0);
  EXPECT_EQ(client.FileName(), "a b%.bin");
  char buf[64];
  uint32_t got = 0;
  ASSERT_EQ(client.FtpReadFile(buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "by url");
  EXPECT_TRUE(Sent("RETR a b%.bin"));
  // A path that decodes to a line end is never sent.
  EXPECT_NE(client.FtpOpenFile("ftp://" + m_server.Address() + "/data/x%0D%0ADELE%20y", kFtpTransferRetrieve, 0,
                               kFtpSeekRest),
            0);
  for (const auto& c : m_server.Commands()) EXPECT_EQ(c.find("DELE"), std::string::npos) << c;
}

// Records where each receive of a download puts its bytes.
class PlacementRecordingClient : public RecordingClient {
 public:
  using RecordingClient::RecordingClient;
  // The client fetches its data connection for reading through this method, so the override puts
  // the recorder in the path of every receive it makes that way.
  VrkFtpClient::CFtpDataConnection& ReadConnection() override { return m_recording; }
  // The receives' destinations and sizes, in order.
  std::vector<std::pair<uintptr_t, int>> receives;

 private:
  class Recording : public ftptest::ForwardingDataConnection {
   public:
    Recording(VrkFtpClient::CFtpDataConnection& inner, PlacementRecordingClient& owner)
        : ForwardingDataConnection("recording", inner), m_owner(owner) {}
    int ReceiveData(void* buffer, uint32_t size, int& received) override {
      const int r = m_inner.ReceiveData(buffer, size, received);
      // Failures and the end of the data leave no entry, so the recorded sizes add up to the bytes
      // received.
      if (r == 0 && received > 0) m_owner.receives.emplace_back(reinterpret_cast<uintptr_t>(buffer), received);
      return r;
    }

   private:
    PlacementRecordingClient& m_owner;
  };
  // The wrapped connection belongs to the base class and so exists before this member is built.
  Recording m_recording{m_dataConnection, *this};
};

// Large reads arrive whole into a buffer anywhere in a page, from any offset,
// and no receive lands 1 to 31 bytes past where its first byte sits in the
// file's pages (the kernel's copy runs at a quarter of its speed there).
// Receives go into the caller's buffer, except the first piece of a read into
// a buffer placed so, and nothing past the bytes read is written.
TEST_F(Vsftpd, LargeReadsReceiveOnlyWhereTheKernelCopiesAtFullSpeed) {
  constexpr size_t kBlock = 2u << 20;
  constexpr uintptr_t kPage = 4096;
  const std::string source = RandomBytes(5u << 20, 17);
  m_server.PutFile("data/placed.bin", source);
  struct Case {
    size_t bufferOffset;  // within a page
    int64_t rest;
    bool slow;  // the buffer sits 1 to 31 bytes past the file within a page
  };
  // A case is slow when (bufferOffset - rest) modulo 4096 is 1 to 31. For 994 and 300001, the
  // offset leaves 993 within its page, so the distance is 1; for 48 and 16 it is 32, just outside
  // the range.
  for (const Case& c : {Case{0, 0, false}, Case{16, 0, true}, Case{31, 0, true}, Case{0, 16, false},
                        Case{16, 16, false}, Case{48, 16, false}, Case{2056, 0, false}, Case{4095, 1, false},
                        Case{1, 300001, false}, Case{994, 300001, true}}) {
    SCOPED_TRACE("buffer offset " + std::to_string(c.bufferOffset) + ", REST " + std::to_string(c.rest));
    PlacementRecordingClient client("placed", std::make_shared<VrkFtpClient::CIcmpEchoProbe>());
    client.AddFtpServer("anonymous:guest@" + m_server.Address());
    ASSERT_EQ(client.FtpOpenFile("/data/placed.bin", kFtpTransferRetrieve, c.rest, kFtpSeekRest), 0);
    // One spare page covers the rounding up to a page start and the other the offset within the
    // page, at most 4095 bytes each.
    std::vector<char> storage(kBlock + 2 * kPage);
    char* const buf =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(storage.data()) + kPage - 1) & ~(kPage - 1)) +
        c.bufferOffset;
    const auto inBuffer = [&](uintptr_t where) {
      return where >= reinterpret_cast<uintptr_t>(buf) && where < reinterpret_cast<uintptr_t>(buf) + kBlock;
    };
    std::string all;
    int64_t at = c.rest;
    while (true) {
      // Refilled before each read, so that a byte changed beyond the count returned shows up
      // below.
      std::memset(buf, 0x5A, kBlock);
      const size_t before = client.receives.size();
      uint32_t got = 0;
      ASSERT_EQ(client.FtpReadFile(buf, static_cast<uint32_t>(kBlock), &got), 0) << "at " << all.size();
      all.append(buf, got);
      size_t outside = 0;
      for (size_t i = before; i < client.receives.size(); ++i) {
        const auto [where, n] = client.receives[i];
        // The unsigned difference may wrap, which does no harm because only its low 12 bits are
        // kept. `at` is the file position of the receive's first byte and moves on by each
        // receive's size.
        const uintptr_t past = (where - static_cast<uintptr_t>(at)) & (kPage - 1);
        EXPECT_FALSE(past != 0 && past < 32) << "a receive " << past << " bytes past the file at " << at;
        if (!inBuffer(where)) ++outside;
        at += n;
      }
      // A read that finds the file already at its end makes no receive, so even a slow case then
      // expects none beside the buffer.
      EXPECT_EQ(outside, c.slow && client.receives.size() > before ? 1u : 0u) << "receives beside the buffer";
      EXPECT_EQ(std::string(buf + got, kBlock - got), std::string(kBlock - got, 0x5A)) << "written past the read";
      if (got < kBlock) break;
    }
    EXPECT_EQ(all.size(), source.size() - static_cast<size_t>(c.rest));
    EXPECT_TRUE(all == source.substr(static_cast<size_t>(c.rest))) << "the bytes differ";
    client.CloseFtp(true, false);
  }
}

}  // namespace
