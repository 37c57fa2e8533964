#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatFTPWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFTPWriter.h"

#include "ftp/tests/FtpTestSupport.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace ftptest;

class FtpWriterVsftpd : public ::testing::Test {
 public:
  qvn::testsupport::TempDir dir{"qvn-ftpw-"};
  qvn::testpeers::VsftpdPeer server{dir.Path()};
  ScopedFtpRecovery flags{true};
  RecordingHandler handler;

  std::string Url(const std::string& name) { return "ftp://anonymous:guest@" + server.Address() + "/data/" + name; }
  std::string Stored(const std::string& name) { return qvn::testsupport::ReadFile(server.Root() / "data" / name); }
};

TEST_F(FtpWriterVsftpd, UploadIsByteIdenticalInSendBufferChunks) {
  VrkFormatDataWriterFactoryImpl factory(false);
  auto w = factory.CreateDataWriter(Url("up.bin"), 4096, 65536, &handler);
  ASSERT_TRUE(w) << factory.GetLastError();
  auto* ftp = dynamic_cast<CVrkFormatFTPWriter*>(w.get());
  ASSERT_NE(ftp, nullptr);
  const std::string bytes = RandomBytes(3 * 1024 * 1024 + 17, 5);
  std::uint32_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 1000000) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(1000000, bytes.size() - at));
    ASSERT_EQ(w->WriteData(bytes.data() + at, n, written), 0);
    EXPECT_EQ(written, n);
  }
  EXPECT_GE(ftp->ChunkSize(), 4096u);
  EXPECT_LE(ftp->ChunkSize(), 65536u);
  EXPECT_TRUE(w->IsOpen());
  EXPECT_EQ(w->GetFileName(), "ftp://anonymous:*****@" + server.Address() + "/data/up.bin");
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(Sha256(Stored("up.bin")), Sha256(bytes));
}

TEST_F(FtpWriterVsftpd, AppendAndSeek) {
  {
    CVrkFormatFTPWriter w(4096, 65536);
    w.SetReportHandler(&handler);
    ASSERT_EQ(w.Open(Url("a.bin"), 0), 0);
    std::uint32_t n = 0;
    ASSERT_EQ(w.WriteData("0123456789", 10, n), 0);
    ASSERT_EQ(w.SeekPos(4), 0);
    ASSERT_EQ(w.WriteData("ab", 2, n), 0);
    ASSERT_EQ(w.Close(), 0);
  }
  EXPECT_EQ(Stored("a.bin"), "0123ab6789");  // a restarted store overwrites in place
  {
    CVrkFormatFTPWriter w(4096, 65536);
    ASSERT_EQ(w.Open(Url("a.bin"), kDataWriterKeepContent), 0);
    std::uint32_t n = 0;
    ASSERT_EQ(w.WriteData("XY", 2, n), 0);
    ASSERT_EQ(w.Close(), 0);
  }
  EXPECT_EQ(Stored("a.bin"), "0123ab6789XY");
}

// vsftpd cuts a store restarted at 0: a header written again at the start
// keeps what follows it, with either writer, for a new store and for an
// append to a new file; a header that would change the first byte fails
// and loses nothing.
template <typename Writer>
void HeaderWrittenAgain(FtpWriterVsftpd& t, const std::string& url, const std::filesystem::path& stored) {
  struct Case {
    std::uint32_t flags;
    const char* header;  // 8 bytes
    bool ok;
  } cases[] = {
      {0, "RIFF\x10\0\0\0", true},
      {kDataWriterKeepContent, "RIFF\x10\0\0\0", true},
      {0, "XIFF\x10\0\0\0", false},
  };
  const std::string body = RandomBytes(200000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::filesystem::remove(stored);
    {
      Writer w(4096, 65536);
      w.SetReportHandler(&t.handler);
      ASSERT_EQ(w.Open(url, c.flags), 0);
      std::uint32_t n = 0;
      ASSERT_EQ(w.WriteData("RIFF\0\0\0\0", 8, n), 0);
      ASSERT_EQ(w.WriteData(body.data(), static_cast<std::uint32_t>(body.size()), n), 0);
      ASSERT_EQ(w.SeekPos(0), 0);
      EXPECT_EQ(w.WriteData(c.header, 8, n) == 0, c.ok);
      if (c.ok) {
        ASSERT_EQ(w.SeekPos(8 + body.size()), 0);
        ASSERT_EQ(w.WriteData("tail", 4, n), 0);
      }
      w.Close();
    }
    const std::string expected = std::string(c.ok ? c.header : "RIFF\0\0\0\0", 8) + body + (c.ok ? "tail" : "");
    const std::string got = qvn::testsupport::ReadFile(stored);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the file differs from what was written";
  }
}

TEST_F(FtpWriterVsftpd, HeaderWrittenAgainKeepsWhatFollows) {
  {
    SCOPED_TRACE("synchronous");
    HeaderWrittenAgain<CVrkFormatFTPWriter>(*this, Url("h.wav"), server.Root() / "data" / "h.wav");
  }
  {
    SCOPED_TRACE("asynchronous");
    HeaderWrittenAgain<CVrkFormatAsynchronousFTPWriter>(*this, Url("h.wav"), server.Root() / "data" / "h.wav");
  }
}

TEST_F(FtpWriterVsftpd, RefusedTargetFailsCreation) {
  VrkFormatDataWriterFactoryImpl factory(false);
  EXPECT_FALSE(factory.CreateDataWriter("ftp://anonymous:guest@" + server.Address() + "/readonly.bin", &handler));
  EXPECT_EQ(factory.GetLastError(), VrkFormatDataWriterFactoryImpl::kOpenFailed);
  for (const auto& r : handler.reports) EXPECT_EQ(std::get<1>(r).find("guest"), std::string::npos);
}

}  // namespace

namespace {

// The name both FTP writers report: every server, passwords masked, the
// standard port left out; for either writer class.
template <typename Writer>
std::string NameAfterFailedOpen(const std::string& url) {
  Writer w(4096, 65536);
  w.SetTimings(ftptest::FastTimings());
  w.SetEchoProbe(std::make_shared<ftptest::FakeEchoProbe>());
  EXPECT_NE(w.Open(url, 0), 0);  // nothing listens on loopback port 21
  return w.GetFileName();
}

TEST(FtpWriterName, ServersMaskedAndStandardPortLeftOut) {
  const std::string url = "ftp://ed:secret@127.0.0.1|127.0.0.1:21/clips/a.mxf";
  const std::string expected = "ftp://ed:*****@127.0.0.1|127.0.0.1/";
  EXPECT_EQ(NameAfterFailedOpen<CVrkFormatFTPWriter>(url), expected);
  EXPECT_EQ(NameAfterFailedOpen<CVrkFormatAsynchronousFTPWriter>(url), expected);
}

}  // namespace
