// The FTP reader against Debian's vsftpd on a loopback port.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace {

using qvn::testpeers::VsftpdPeer;

// A linear congruential generator with a fixed seed, so each run gets the same data. The top byte
// is used because the low bits of such a generator repeat after short periods.
std::string RandomPattern(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

class FtpReader : public ::testing::Test {
 protected:
  FtpReader() : m_server(m_dir.Path()) {
    // Five mebibytes, more than twice the 0x200000-byte buffer of the tests, so the file cannot be
    // served from one filling.
    m_bytes = RandomPattern(5u << 20);
    m_server.PutFile("clip.bin", m_bytes);
    m_url = "ftp://anonymous:guest@" + m_server.Address() + "/clip.bin";
  }
  // Counts the RETR commands the server saw, one for each download started. An unchanged count
  // shows that a seek was served from the buffer.
  size_t Transfers() const {
    auto all = m_server.Commands();
    return static_cast<size_t>(std::count_if(all.begin(), all.end(), [](const std::string& c) { return c.rfind("RETR", 0) == 0; }));
  }
  std::string Read(CVrkFileReader& r, uint32_t n) {
    std::string out(n, '\0');
    uint32_t got = 0;
    EXPECT_EQ(r.ReadFile(out.data(), n, &got), 0);
    out.resize(got);
    return out;
  }
  // Declared before the server, which is built on its path: the folder exists first and goes away
  // last.
  qvn::testsupport::TempDir m_dir{"qvn-ftprd-"};
  VsftpdPeer m_server;
  std::string m_bytes;
  std::string m_url;
};

TEST_F(FtpReader, ReadsThroughTheBufferAndSeeksInsideItWithoutTraffic) {
  CFTPFileReader reader(0x200000, "job");
  ASSERT_EQ(reader.OpenFile(m_url.c_str(), 0), 0);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.GetFileSize(), static_cast<int64_t>(m_bytes.size()));
  EXPECT_EQ(reader.GetFileName(), m_url);

  // One read larger than the buffer delivers at most the buffer.
  const std::string first = Read(reader, 3u << 20);
  ASSERT_EQ(first.size(), 0x200000u);
  EXPECT_TRUE(first == m_bytes.substr(0, 0x200000));

  const size_t transfers = Transfers();
  EXPECT_EQ(transfers, 1u);
  uint64_t pos = 1000;
  ASSERT_EQ(reader.SetFilePointer(&pos), 0);
  EXPECT_EQ(Read(reader, 16), m_bytes.substr(1000, 16));
  pos = 0x200000;  // exactly the filled end
  ASSERT_EQ(reader.SetFilePointer(&pos), 0);
  ASSERT_EQ(reader.MoveFilePointer(-10), 0);
  EXPECT_EQ(reader.LogicalPosition(), 0x200000u - 10);
  EXPECT_EQ(Transfers(), transfers);

  // One byte beyond the filled part reopens the transfer there.
  pos = 0x200001;
  ASSERT_EQ(reader.SetFilePointer(&pos), 0);
  EXPECT_EQ(Read(reader, 100), m_bytes.substr(0x200001, 100));
  EXPECT_EQ(Transfers(), transfers + 1);
  const auto commands = m_server.Commands();
  // 0x200001 is 2097153, so the new transfer starts at the wanted byte and not at a buffer
  // boundary.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "REST 2097153"), commands.end());

  // From the end: size + distance; the whole rest reads back, then the end.
  pos = static_cast<uint64_t>(-5000);
  ASSERT_TRUE(reader.SeekFile(&pos, 2));
  EXPECT_EQ(pos, m_bytes.size() - 5000);
  EXPECT_EQ(Read(reader, 8000), m_bytes.substr(m_bytes.size() - 5000));
  EXPECT_TRUE(reader.IsEndOfFile());
  EXPECT_EQ(Read(reader, 10), "");

  char reply[8];
  EXPECT_GT(reader.GetOption("ftpreply", reply, sizeof reply), 0);
  // The reply is cut to fit: eight bytes hold seven characters and the terminator.
  EXPECT_EQ(std::string(reply).size(), 7u);
  EXPECT_EQ(reader.GetOption("other", reply, sizeof reply), -1);
}

TEST_F(FtpReader, ReadsTheWholeFileBufferedAndDirect) {
  for (uint32_t bufferSize : {0x200000u, 0u}) {
    SCOPED_TRACE(bufferSize);
    CFTPFileReader reader(bufferSize, "job");
    ASSERT_EQ(reader.OpenFile(m_url.c_str(), 7), 0);
    std::string all;
    while (true) {
      // 700001 does not divide the buffer size, so requests run across its end. A short part is
      // normal there; just an empty one ends the loop.
      std::string part = Read(reader, 700001);
      if (part.empty()) break;
      all += part;
    }
    EXPECT_EQ(all.size(), m_bytes.size() - 7);
    EXPECT_TRUE(all == m_bytes.substr(7));
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
  }
}

TEST(FtpReaderOptions, FieldSeekModeWithoutCase) {
  CFTPFileReader reader(0, "x");
  EXPECT_EQ(reader.SeekMode(), kFtpSeekRest);
  reader.SetOption("seekmode", "fieldseek");
  EXPECT_EQ(reader.SeekMode(), kFtpSeekSite);
  // Keys and values ignore case, and a value other than the field-seek one goes back to REST.
  reader.SetOption("SeekMode", "Bytes");
  EXPECT_EQ(reader.SeekMode(), kFtpSeekRest);
  reader.SetOption("Other", "FieldSeek");
  EXPECT_EQ(reader.SeekMode(), kFtpSeekRest);
  char b[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(reader.GetFileName(b, 0), 0);
  // Without an open file the name is empty and the result 0, where the plain reader gives -1.
  EXPECT_EQ(reader.GetFileName(b, 4), 0);
  EXPECT_EQ(b[0], 0);
}

}  // namespace
