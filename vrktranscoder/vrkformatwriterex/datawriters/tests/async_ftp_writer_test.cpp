#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFTPWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

#include "ftp/tests/FtpTestSupport.h"
#include "sim/testpeers/peer_process.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace ftptest;
using namespace std::chrono_literals;

AsyncWriterSettings FastSettings() {
  AsyncWriterSettings s;
  s.retryWait = 20ms;
  s.joinWait = 3000ms;
  return s;
}

// The writer with short waits and an echo probe that always answers.
std::unique_ptr<CVrkFormatAsynchronousFTPWriter> MakeWriter(RecordingHandler& handler,
                                                            AsyncWriterSettings settings = FastSettings()) {
  auto w = std::make_unique<CVrkFormatAsynchronousFTPWriter>(4096, 65536, settings);
  w->SetTimings(FastTimings());
  w->SetEchoProbe(std::make_shared<FakeEchoProbe>());
  w->SetReportHandler(&handler);
  return w;
}

// Writes BYTES in pieces of STEP; every piece is queued.
void WriteAll(IVrkDataWriter& w, const std::string& bytes, std::size_t step) {
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    const auto n = static_cast<std::uint32_t>(std::min(step, bytes.size() - at));
    std::uint32_t written = 0;
    const int r = w.WriteData(bytes.data() + at, n, written);
    ASSERT_TRUE(r == 0 || r == CVrkAsyncFtpClient::kQueueFull) << r;
    ASSERT_EQ(written, n);
  }
}

class AsyncFtpWriterVsftpd : public ::testing::Test {
 protected:
  qvn::testsupport::TempDir dir{"qvn-aftpw-"};
  qvn::testpeers::VsftpdPeer server{dir.Path()};
  ScopedFtpRecovery flags{true};
  RecordingHandler handler;

  std::string Url(const std::string& name) { return "ftp://anonymous:guest@" + server.Address() + "/data/" + name; }
  std::filesystem::path Stored(const std::string& name) { return server.Root() / "data" / name; }
};

TEST_F(AsyncFtpWriterVsftpd, FactoryUploadIsByteIdentical) {
  VrkFormatDataWriterFactoryImpl factory(true);
  auto w = factory.CreateDataWriter(Url("up.bin"), 4096, 65536, &handler);
  ASSERT_TRUE(w) << factory.GetLastError();
  ASSERT_NE(dynamic_cast<CVrkFormatAsynchronousFTPWriter*>(w.get()), nullptr);
  std::uint32_t written = 7;
  EXPECT_EQ(w->WriteData("x", 0, written), 0);
  EXPECT_EQ(written, 0u);
  const std::string bytes = RandomBytes(3 * 1024 * 1024 + 17, 11);
  WriteAll(*w, bytes, 1000000);
  EXPECT_TRUE(w->IsOpen());
  EXPECT_EQ(w->GetFileName(), "ftp://anonymous:*****@" + server.Address() + "/data/up.bin");
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(Sha256(qvn::testsupport::ReadFile(Stored("up.bin"))), Sha256(bytes));
  EXPECT_TRUE(handler.HasReport("AsyncFTPWriter: Close - Buffer usage: 0 / 268435456"));
  for (const auto& r : handler.reports) EXPECT_EQ(std::get<1>(r).find("guest"), std::string::npos);
}

TEST_F(AsyncFtpWriterVsftpd, QueueOverItsLimitStillUploads) {
  auto settings = FastSettings();
  settings.maxBufferBytes = 512 * 1024;
  auto w = MakeWriter(handler, settings);
  ASSERT_EQ(w->Open(Url("big.bin"), 0), 0);
  const std::string bytes = RandomBytes(1024 * 1024, 3);
  std::uint32_t written = 0;
  EXPECT_EQ(w->WriteData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), written),
            CVrkAsyncFtpClient::kQueueFull);
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(handler.HasReport("AsyncFTPWriter: CVrkFormatAsynchronousFTPWriter::WriteData Reached MAXIMUM Memory allocation !"));
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(Sha256(qvn::testsupport::ReadFile(Stored("big.bin"))), Sha256(bytes));
}

TEST_F(AsyncFtpWriterVsftpd, AppendAndSeekPlaceTheBytes) {
  {
    auto w = MakeWriter(handler);
    ASSERT_EQ(w->Open(Url("a.bin"), 0), 0);
    WriteAll(*w, "0123456789", 10);
    ASSERT_EQ(w->SeekPos(4), 0);
    WriteAll(*w, "ab", 2);
    ASSERT_EQ(w->Close(), 0);
  }
  EXPECT_EQ(qvn::testsupport::ReadFile(Stored("a.bin")), "0123ab6789");
  auto w = MakeWriter(handler);
  ASSERT_EQ(w->Open(Url("a.bin"), kDataWriterKeepContent), 0);
  // An append counts its positions from the server's size.
  EXPECT_EQ(w->TransferPosition(), 10);
  WriteAll(*w, "XY", 2);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(qvn::testsupport::ReadFile(Stored("a.bin")), "0123ab6789XY");
}

TEST_F(AsyncFtpWriterVsftpd, ServerCrashResumesFromItsCopy) {
  server.SetMaxRate(4 * 1024 * 1024);
  server.Kill();
  server.Start();
  auto w = MakeWriter(handler);
  ASSERT_EQ(w->Open(Url("crash.bin"), 0), 0);
  const std::string bytes = RandomBytes(12 * 1024 * 1024, 21);
  WriteAll(*w, bytes, 1024 * 1024);
  while (w->TransferPosition() < 2 * 1024 * 1024) std::this_thread::sleep_for(5ms);
  server.Kill();
  server.SetMaxRate(0);
  server.Start();
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(Sha256(qvn::testsupport::ReadFile(Stored("crash.bin"))), Sha256(bytes));
  EXPECT_TRUE(handler.HasReport("AsyncFTPWriter: VrkFormatFTPWriter::Connection - Data Connection LOST !"));
  EXPECT_TRUE(handler.HasReport("AsyncFTPWriter: VrkFormatFTPWriter::Connection - Data Connection Ok"));
}

TEST_F(AsyncFtpWriterVsftpd, PeerHoldingLessThanTheKeptWindowFailsTheDestination) {
  server.SetMaxRate(64 * 1024);
  server.Kill();
  server.Start();
  auto w = MakeWriter(handler);
  ASSERT_EQ(w->Open(Url("short.bin"), 0), 0);
  // 4 KiB buffers: the kept window is 80 KiB, and 100 KiB leave before the crash.
  const std::string bytes = RandomBytes(2 * 1024 * 1024, 8);
  WriteAll(*w, bytes, 4096);
  while (w->TransferPosition() < 100 * 1024) std::this_thread::sleep_for(2ms);
  server.Kill();
  // What the crashed server kept of the file is less than the writer still holds.
  std::filesystem::resize_file(Stored("short.bin"), 10);
  server.SetMaxRate(0);
  server.Start();
  EXPECT_EQ(w->Close(), CVrkAsyncFtpClient::kDataDropped);
  EXPECT_TRUE(w->DestinationFailed());
  EXPECT_TRUE(handler.HasReport("AsyncFTPWriter: CVrkFormatAsynchronousFTPWriter::Close upload INCOMPLETE, data dropped !"));
  EXPECT_EQ(std::filesystem::file_size(Stored("short.bin")), 10u);  // no hole was written
  std::uint32_t written = 1;
  EXPECT_EQ(w->WriteData("z", 1, written), CVrkAsyncFtpClient::kNotWriting);
  EXPECT_EQ(written, 0u);
}

TEST_F(AsyncFtpWriterVsftpd, CloseGivesUpOnAServerThatStaysAwayAndFails) {
  auto settings = FastSettings();
  settings.joinWait = 200ms;
  auto w = MakeWriter(handler, settings);
  ASSERT_EQ(w->Open(Url("gone.bin"), 0), 0);
  WriteAll(*w, RandomBytes(256 * 1024, 4), 65536);
  server.Kill();
  // The thread retries until the close's wait runs out, then ends by itself.
  EXPECT_EQ(w->Close(), CVrkAsyncFtpClient::kDataDropped);
  EXPECT_FALSE(w->DestinationFailed());
  EXPECT_TRUE(handler.HasReport("AsyncFTPWriter: VrkFormatFTPWriter::Connection - Control Connection FAILURE !"));
}

TEST_F(AsyncFtpWriterVsftpd, RefusedTargetFailsCreation) {
  VrkFormatDataWriterFactoryImpl factory(true);
  EXPECT_FALSE(factory.CreateDataWriter("ftp://anonymous:guest@" + server.Address() + "/readonly.bin", &handler));
  EXPECT_EQ(factory.GetLastError(), VrkFormatDataWriterFactoryImpl::kOpenFailed);
}

// The Ovx FTP simulator, run as its own process, with extra arguments.
class OvxSimPeer {
 public:
  explicit OvxSimPeer(std::vector<std::string> args) {
    std::vector<std::string> argv{QVN_OVXFTP_SIM, "--log", m_dir.File("commands.log").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    qvn::testpeers::PeerProcess::Options options(argv);
    options.logFile = m_dir.File("sim.out");
    m_peer = qvn::testpeers::PeerProcess::StartAnnouncing(options);
  }
  std::string Url(const std::string& path) const {
    return "ftp://ovx:ovx@127.0.0.1:" + std::to_string(m_peer.Port()) + path;
  }
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::ifstream in(m_dir.File("commands.log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  qvn::testsupport::TempDir m_dir{"qvn-aftps-"};
  qvn::testpeers::PeerProcess m_peer;
};

// Reads a file back from a peer that drops every transfer after some bytes:
// one retrieve after the other, each from where the last one ended.
struct SeekingReader : CVrkFtpClient {
  SeekingReader() : CVrkFtpClient("reader") {
    SetTimings(FastTimings());
    SetEchoProbe(std::make_shared<FakeEchoProbe>());
  }
  std::string Fetch(const std::string& url) {
    std::string rest;
    if (OpenUrl(url, rest) != 0) return "open failed";
    std::int64_t size = -1;
    if (FtpGetFileSize(rest, &size) != 0) return "no size";
    std::string out;
    while (static_cast<std::int64_t>(out.size()) < size) {
      const auto before = out.size();
      if (FtpOpenFile(url, kFtpTransferRetrieve, static_cast<std::int64_t>(out.size()), kFtpSeekSite) != 0)
        return "retrieve failed";
      char buffer[65536];
      for (int got = 0; m_dataConnection.ReceiveData(buffer, sizeof buffer, got) == 0 && got > 0;)
        out.append(buffer, static_cast<std::size_t>(got));
      FtpCloseFile(false);
      if (out.size() == before) return "no progress";
    }
    return out;
  }
};

struct ResumeCase {
  const char* name;
  std::vector<std::string> args;
  const char* resumeCommand;  // what the writer reopens the transfer with
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class AsyncFtpWriterResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(AsyncFtpWriterResume, DroppedDataConnectionResumesToAnIdenticalFile) {
  ScopedFtpRecovery flags{true};
  std::vector<std::string> args{"--drop-data-after", std::to_string(5 * 1024 * 1024)};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  OvxSimPeer sim(args);
  RecordingHandler handler;
  auto w = MakeWriter(handler);
  ASSERT_EQ(w->Open(sim.Url("/data/up.bin"), 0), 0);
  // 1 MiB buffers: the kept window of 20 reaches back past anything a socket holds.
  const std::string bytes = RandomBytes(16 * 1024 * 1024 + 5, 77);
  WriteAll(*w, bytes, 1024 * 1024);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_FALSE(w->DestinationFailed());
  EXPECT_TRUE(handler.HasReport("AsyncFTPWriter: VrkFormatFTPWriter::Connection - Data Connection Ok"));
  SeekingReader reader;
  EXPECT_EQ(Sha256(reader.Fetch(sim.Url("/data/up.bin"))), Sha256(bytes));
  int resumes = 0;
  for (const auto& c : sim.Commands()) resumes += c.rfind(GetParam().resumeCommand, 0) == 0 && c != "REST 0";
  EXPECT_GE(resumes, 3) << "16 MiB through transfers of 5 MiB";
}

INSTANTIATE_TEST_SUITE_P(Peers, AsyncFtpWriterResume,
                         ::testing::Values(ResumeCase{"WithRest", {}, "REST "},
                                           ResumeCase{"WithoutRest", {"--no-rest"}, "APPE "}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
