// vsftpd killed in the middle of a transfer: with recovery off the call fails
// and the position stays; with recovery on, once the server is back, the
// transfer resumes and the files end up equal to the source.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "ftp/tests/FtpTestSupport.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"

using namespace ftptest;
using qvn::testpeers::VsftpdPeer;

namespace {

// The real echo, held back while the test restarts the server, so that the
// client's reconnect comes after the restart and not during it.
class GatedEchoProbe : public VrkFtpClient::IEchoProbe {
 public:
  void Close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
  }
  void Open() {
    {
      std::lock_guard lock(m_mutex);
      m_open = true;
    }
    m_cv.notify_all();
  }
  VrkFtpClient::EchoResult Echo(const std::string& host, size_t size, std::chrono::milliseconds wait) override {
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [&] { return m_open; });
    }
    return m_real.Echo(host, size, wait);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = true;
  VrkFtpClient::CIcmpEchoProbe m_real;
};

constexpr size_t kFileSize = 24u << 20;
constexpr size_t kBlock = 1u << 20;

class Recovery : public ::testing::Test {
 protected:
  Recovery() : m_server(m_dir.Path()), m_client("recovery", m_probe) {
    m_client.AddFtpServer("anonymous:x@" + m_server.Address());
  }
  void Restart() {
    m_probe->Close();
    m_server.Kill();
    m_server.Start();
    m_probe->Open();
  }
  std::filesystem::path ServerFile(const std::string& name) const { return m_server.Root() / "data" / name; }

  qvn::testsupport::TempDir m_dir{"qvn-ftp-rec-"};
  VsftpdPeer m_server;
  std::shared_ptr<GatedEchoProbe> m_probe = std::make_shared<GatedEchoProbe>();
  RecordingClient m_client;
  const std::string m_source = RandomBytes(kFileSize, 21);
};

TEST_F(Recovery, AKilledDownloadFailsClearlyWithoutRecovery) {
  ScopedFtpRecovery flags(false);
  m_server.PutFile("data/src.bin", m_source);
  ASSERT_EQ(m_client.FtpOpenFile("/data/src.bin", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  std::string buf(kBlock, '\0');
  uint32_t got = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(m_client.FtpReadFile(buf.data(), kBlock, &got), 0);
  m_server.Kill();
  int result = 0;
  int64_t before = 0;
  for (int i = 0; i < 64 && result == 0; ++i) {
    before = m_client.Position();
    result = m_client.FtpReadFile(buf.data(), kBlock, &got);
    // What the killed server had sent may still arrive, but never as an end of file.
    if (result == 0) {
      ASSERT_EQ(got, kBlock) << "a broken download looked like the end of the file";
    }
  }
  EXPECT_NE(result, 0);
  EXPECT_EQ(m_client.Position(), before);
  EXPECT_FALSE(m_client.IsDataConnected());
}

TEST_F(Recovery, AKilledDownloadResumesAfterTheRestart) {
  ScopedFtpRecovery flags(true);
  m_server.PutFile("data/src.bin", m_source);
  ASSERT_EQ(m_client.FtpOpenFile("/data/src.bin", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  std::string all, buf(kBlock, '\0');
  for (int i = 0; i < 4; ++i) {
    uint32_t got = 0;
    ASSERT_EQ(m_client.FtpReadFile(buf.data(), kBlock, &got), 0);
    all.append(buf, 0, got);
  }
  Restart();
  while (true) {
    uint32_t got = 0;
    ASSERT_EQ(m_client.FtpReadFile(buf.data(), kBlock, &got), 0) << "at " << all.size();
    all.append(buf, 0, got);
    if (got < kBlock) break;
  }
  EXPECT_EQ(all.size(), m_source.size());
  EXPECT_EQ(Sha256(all), Sha256(m_source));
  // Reopened at the first byte not yet delivered: a block boundary past the kill.
  bool reopened = false;
  for (const auto& c : m_server.Commands()) {
    if (c.rfind("REST ", 0) != 0) continue;
    const long long at = std::stoll(c.substr(5));
    reopened = reopened || (at >= static_cast<long long>(4 * kBlock) && at % kBlock == 0);
  }
  EXPECT_TRUE(reopened);
}

TEST_F(Recovery, AKilledUploadFailsClearlyWithoutRecovery) {
  ScopedFtpRecovery flags(false);
  ASSERT_EQ(m_client.FtpOpenFile("/data/up.bin", kFtpTransferStore, 0, kFtpSeekRest), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(m_client.FtpWriteFile(m_source.data() + i * kBlock, kBlock), 0);
  m_server.Kill();
  int result = 0;
  int64_t before = 0;
  for (size_t i = 4; i < kFileSize / kBlock && result == 0; ++i) {
    before = m_client.Position();
    result = m_client.FtpWriteFile(m_source.data() + i * kBlock, kBlock);
  }
  EXPECT_NE(result, 0) << "every write to a killed server succeeded";
  EXPECT_EQ(m_client.Position(), before);
  EXPECT_FALSE(m_client.IsDataConnected());
}

TEST_F(Recovery, AKilledUploadResumesAtTheServersSizeAfterTheRestart) {
  ScopedFtpRecovery flags(true);
  // Paced, so that the kill lands mid-upload however busy the machine is: at
  // loopback speed the whole file could be sent before the kill.
  m_server.SetMaxRate(16u << 20);
  m_server.Kill();
  m_server.Start();
  ASSERT_EQ(m_client.FtpOpenFile("/data/up.bin", kFtpTransferStore, 0, kFtpSeekRest), 0);
  // One write of the whole file, killed while it runs.
  auto writing = std::async(std::launch::async, [this] {
    return m_client.FtpWriteFile(m_source.data(), static_cast<uint32_t>(m_source.size()));
  });
  const auto file = ServerFile("up.bin");
  bool reached = false;
  for (int i = 0; i < 200000 && !reached; ++i) {
    struct stat st {};
    reached = ::stat(file.c_str(), &st) == 0 && st.st_size >= static_cast<off_t>(2 * kBlock);
    if (!reached) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ASSERT_TRUE(reached);
  Restart();
  ASSERT_EQ(writing.get(), 0);
  EXPECT_EQ(m_client.Position(), static_cast<int64_t>(m_source.size()));
  EXPECT_EQ(m_client.FtpCloseFile(false), 226);
  const std::string stored = qvn::testsupport::ReadFile(file);
  EXPECT_EQ(stored.size(), m_source.size());
  EXPECT_EQ(Sha256(stored), Sha256(m_source));
  auto commands = m_server.Commands();
  bool resumed = false;
  for (size_t i = 0; i + 1 < commands.size(); ++i)
    resumed = resumed || (commands[i].rfind("REST ", 0) == 0 && commands[i] != "REST 0" && commands[i + 1] == "STOR up.bin");
  EXPECT_TRUE(resumed) << "no REST and STOR after the restart";
  EXPECT_NE(std::find(commands.begin(), commands.end(), "SIZE up.bin"), commands.end());
}

TEST_F(Recovery, AnUploadWhoseLostBytesTheBufferNoLongerHoldsFailsClearly) {
  ScopedFtpRecovery flags(true);
  ASSERT_EQ(m_client.FtpOpenFile("/data/up.bin", kFtpTransferStore, 0, kFtpSeekRest), 0);
  ASSERT_EQ(m_client.FtpWriteFile(m_source.data(), kBlock), 0);
  ASSERT_EQ(m_client.FtpCloseFile(false), 226);
  // The server's copy is shorter than where the client stands: the missing
  // bytes were given by an earlier call and cannot be sent again.
  std::filesystem::resize_file(ServerFile("up.bin"), kBlock / 2);
  ScopedLogCapture log;
  EXPECT_EQ(m_client.FtpWriteFile(m_source.data() + kBlock, kBlock), -2);
  EXPECT_TRUE(log.capture->Contains("Failed to reopen target ftp file"));
  EXPECT_EQ(std::filesystem::file_size(ServerFile("up.bin")), kBlock / 2) << "data was written at a wrong position";
}

}  // namespace
