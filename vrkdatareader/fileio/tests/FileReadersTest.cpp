// The byte-level readers over real files, the reader choice and the timers.

#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/loggingevent.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FileReaderFactory.h"
#include "testsupport/testsupport.h"
#include "toolbox/file/FileReader.h"
#include "toolbox/log/SecretMasking.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace {

using qvn::testsupport::TempDir;

// Byte i is i * 7 + i / 251, cut to eight bits. The division breaks the 256-byte period that i * 7
// alone would have: byte 0 is 0 but byte 256 is 1, so data read from a wrong multiple of 256 does
// not compare equal.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Collects the messages of "quorvane.core" while alive, as the program's
// log layer writes them.
class MaskedCoreLog {
 public:
  // The "%m" layout keeps just the message text, without time or level, so the tests can search
  // for exact wording. The level set here is not put back by the destructor.
  MaskedCoreLog() : m_appender(std::make_shared<Appender>()) {
    m_appender->setLayout(std::make_shared<log4cxx::PatternLayout>("%m"));
    VrkTbx::Log::MaskSecretsInLogs();
    auto logger = log4cxx::Logger::getLogger("quorvane.core");
    logger->setLevel(log4cxx::Level::getInfo());
    logger->addAppender(m_appender);
  }
  // The logger shares ownership of the appender, so without this removal it would go on collecting
  // messages in later tests.
  ~MaskedCoreLog() { log4cxx::Logger::getLogger("quorvane.core")->removeAppender(m_appender); }
  bool Contains(const std::string& text) const {
    for (const auto& m : m_appender->messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  // Counts messages that hold the text, not occurrences: each comparison adds 0 or 1.
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& m : m_appender->messages) n += m.find(text) != std::string::npos;
    return n;
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool& pool) override {
      // The stored text is the layout's output rather than the raw event, because the tests look
      // for what would really be written.
      log4cxx::LogString line;
      getLayout()->format(line, e, pool);
      messages.push_back(line);
    }
    void close() override {}
    bool requiresLayout() const override { return true; }
    std::vector<std::string> messages;
  };
  std::shared_ptr<Appender> m_appender;
};

struct ReaderKind {
  // Becomes the suffix of the test name, and one test compares it with "plain" to expect different
  // behaviour.
  const char* name;
  std::function<CVrkFileReader*()> make;
};

class EveryReader : public ::testing::TestWithParam<ReaderKind> {
 protected:
  void SetUp() override {
    // 300000 bytes is more than both sizes handed to the tbx reader below, 65536 and 262144.
    m_bytes = Pattern(300000);
    m_dir.WriteFile("clip.bin", m_bytes);
    m_path = m_dir.FileString("clip.bin");
    m_reader.reset(GetParam().make());
  }
  // Reads N bytes from the current position; there is no seek here. The result is cut to the
  // delivered count, so a short read compares as a shorter string.
  std::string ReadAt(uint32_t n) {
    std::string out(n, '\0');
    uint32_t got = 0;
    EXPECT_EQ(m_reader->ReadFile(out.data(), n, &got), 0);
    out.resize(got);
    return out;
  }
  TempDir m_dir;
  std::string m_bytes;
  std::string m_path;
  std::unique_ptr<CVrkFileReader> m_reader;
};

TEST_P(EveryReader, ReadsSeeksAndReportsTheEnd) {
  // The open starts at offset 1000, yet the size expected below is that of the whole file.
  ASSERT_EQ(m_reader->OpenFile(m_path.c_str(), 1000), 0);
  EXPECT_TRUE(m_reader->IsOpen());
  EXPECT_EQ(m_reader->GetFileSize(), 300000);
  EXPECT_EQ(ReadAt(5000), m_bytes.substr(1000, 5000));

  const uint64_t at = 123457;
  // Absolute positions count from the start of the file, not from the offset given to the open.
  ASSERT_EQ(m_reader->SetFilePointer(&at), 0);
  EXPECT_EQ(ReadAt(3), m_bytes.substr(123457, 3));

  // From the end: size + distance, the position written back.
  uint64_t pos = static_cast<uint64_t>(-100);
  ASSERT_TRUE(m_reader->SeekFile(&pos, 2));
  EXPECT_EQ(pos, 299900u);
  EXPECT_FALSE(m_reader->IsEndOfFile());
  // Asks for 1000 bytes with 100 left: the short read succeeds, and just then the end is reported.
  EXPECT_EQ(ReadAt(1000), m_bytes.substr(299900));
  EXPECT_TRUE(m_reader->IsEndOfFile());
  // Reading at the end is not an error: ReadAt expects return code 0 with a count of zero.
  EXPECT_EQ(ReadAt(10), "");

  pos = 10;
  // A seek back must also leave the end state, or this read would stay empty.
  ASSERT_TRUE(m_reader->SeekFile(&pos, 0));
  EXPECT_EQ(ReadAt(4), m_bytes.substr(10, 4));

  std::string name;
  m_reader->GetFileName(name);
  EXPECT_EQ(name, m_path);
  m_reader->Close();
  EXPECT_FALSE(m_reader->IsOpen());
}

TEST_P(EveryReader, RelativeMovesWhereSupported) {
  ASSERT_EQ(m_reader->OpenFile(m_path.c_str(), 0), 0);
  const int r = m_reader->MoveFilePointer(200);
  if (std::string(GetParam().name) == "plain") {
    EXPECT_EQ(r, -1);  // the plain reader only positions absolutely
    return;
  }
  ASSERT_EQ(r, 0);
  EXPECT_EQ(ReadAt(2), m_bytes.substr(200, 2));
  // The two bytes read at 200 left the position at 202, so moving by -102 lands on 100.
  ASSERT_EQ(m_reader->MoveFilePointer(-102), 0);
  EXPECT_EQ(ReadAt(2), m_bytes.substr(100, 2));
  uint64_t delta = 50;
  // Origin 1 counts from the current position. After the read at 100 that is 102, and the distance
  // 50 is replaced by the new absolute position, 152.
  ASSERT_TRUE(m_reader->SeekFile(&delta, 1));
  EXPECT_EQ(delta, 152u);
}

TEST_P(EveryReader, MissingFileAndClosedReader) {
  TempDir dir;
  const std::string missing = dir.FileString("nope.mxf");
  // After the failed open the same reader stands for a closed one: reading, sizing and seeking
  // must each report failure.
  EXPECT_NE(m_reader->OpenFile(missing.c_str(), 0), 0);
  EXPECT_FALSE(m_reader->IsOpen());
  uint32_t got = 7;
  char b[4];
  EXPECT_NE(m_reader->ReadFile(b, 4, &got), 0);
  EXPECT_EQ(m_reader->GetFileSize(), -1);
  uint64_t pos = 0;
  EXPECT_FALSE(m_reader->SeekFile(&pos, 2));
}

// The last argument names the instances after the reader, which gives test names ending in /local,
// /tbx and /plain. The names must stay unique and alphanumeric for GoogleTest.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryReader,
                         ::testing::Values(ReaderKind{"local", [] { return new CLocalFileReader(); }},
                                           ReaderKind{"tbx", [] { return new CTbxFileReader(0x10000, 0x40000); }},
                                           ReaderKind{"plain", [] { return new FileReader(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileNameIntoBuffer, SizeMustHoldTheTerminator) {
  TempDir dir;
  dir.WriteFile("abc", "x");
  const std::string path = dir.FileString("abc");
  std::vector<char> buffer(path.size() + 1);
  CLocalFileReader local;
  ASSERT_EQ(local.OpenFile(path.c_str(), 0), 0);
  // A size equal to the path length leaves no room for the terminating zero, so the call is
  // refused with -2.
  EXPECT_EQ(local.GetFileName(buffer.data(), static_cast<uint32_t>(path.size())), -2);
  // On success the local reader returns the length of the name, while the plain reader below
  // returns 0.
  EXPECT_EQ(local.GetFileName(buffer.data(), static_cast<uint32_t>(path.size() + 1)), static_cast<int>(path.size()));
  EXPECT_EQ(std::string(buffer.data()), path);

  FileReader plain;
  EXPECT_EQ(plain.GetFileName(buffer.data(), 100), -1);  // no name yet
  ASSERT_EQ(plain.OpenFile(path.c_str(), 0), 0);
  EXPECT_EQ(plain.GetFileName(buffer.data(), static_cast<uint32_t>(path.size())), -2);
  EXPECT_EQ(plain.GetFileName(buffer.data(), static_cast<uint32_t>(path.size() + 1)), 0);

  CTbxFileReader tbx(0x10000, 0x20000);
  EXPECT_EQ(tbx.GetFileName(nullptr, 10), -1);
}

TEST(PlainReader, AFailedReadIsAnErrorAndClosesTheFile) {
  TempDir dir;
  dir.MakeDir("folder");
  FileReader plain;
  // The plain reader opens a folder without complaint; the failure shows up at the first read.
  ASSERT_EQ(plain.OpenFile(dir.FileString("folder").c_str(), 0), 0);
  // Created after the open, so just the messages of the read are collected.
  MaskedCoreLog log;
  char b[16];
  // Starts at 99 so that the zero expected later proves the reader wrote the count.
  uint32_t got = 99;
  EXPECT_EQ(plain.ReadFile(b, sizeof b, &got), 1);
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(plain.IsOpen());
  EXPECT_TRUE(log.Contains("FAILED ::ReadFile"));
}

TEST(LocalReader, RefusesFoldersAndLogsTheFailedOpen) {
  TempDir dir;
  dir.MakeDir("folder");
  MaskedCoreLog log;
  CLocalFileReader local;
  const std::string path = dir.FileString("folder");
  // Unlike the plain reader, this one turns a folder down at the open.
  EXPECT_EQ(local.OpenFile(path.c_str(), 0), 1);
  EXPECT_TRUE(log.Contains("CreateFile [" + path + "] FAILED: "));
}

TEST(LocalReader, AFailedOpenOfAServerClipAddressLogsNoPassword) {
  MaskedCoreLog log;
  CLocalFileReader local;
  const std::string address = "Ovx:\\\\127.0.0.1\\OvxNum=1;OvxFtp=ovx:s3cret@10.0.0.1,10.0.0.2;OvxSN=7\\UMID=ABCDEFGH";
  EXPECT_EQ(local.OpenFile(address.c_str(), 0), 1);
  // Proves that the address was logged at all; without it the next check would also pass on an
  // empty log.
  EXPECT_TRUE(log.Contains("CreateFile [Ovx:"));
  EXPECT_FALSE(log.Contains("s3cret"));
}

TEST(LocalReader, FollowsAGrowingFile) {
  TempDir dir;
  dir.WriteFile("grow.bin", "abc");
  CLocalFileReader local;
  ASSERT_EQ(local.OpenFile(dir.FileString("grow.bin").c_str(), 0), 0);
  char b[8] = {};
  uint32_t got = 0;
  ASSERT_EQ(local.ReadFile(b, 8, &got), 0);
  EXPECT_EQ(got, 3u);
  // The file grows while the reader keeps it open. With no seek in between the position is still
  // 3, so the next read returns the four new bytes, and the earlier short read must not have fixed
  // the end.
  dir.WriteFile("grow.bin", "abcdefg");
  ASSERT_EQ(local.ReadFile(b, 8, &got), 0);
  EXPECT_EQ(std::string(b, got), "defg");
  EXPECT_EQ(local.GetFileSize(), 7);
}

TEST(MemoryReader, ServesAndCountsAccess) {
  CMemoryFileReader mem(std::vector<uint8_t>{1, 2, 3, 4, 5});
  uint8_t b[8];
  uint32_t got = 0;
  ASSERT_EQ(mem.ReadFile(b, 3, &got), 0);
  EXPECT_EQ(got, 3u);
  // Minus one from the end of five bytes gives position 4, the last byte.
  uint64_t pos = static_cast<uint64_t>(-1);
  ASSERT_TRUE(mem.SeekFile(&pos, 2));
  EXPECT_EQ(pos, 4u);
  ASSERT_EQ(mem.ReadFile(b, 8, &got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(b[0], 5);
  const uint8_t more[] = {6, 7};
  // The position is at the end, so the appended bytes are what the next read returns.
  mem.Append(more, 2);
  ASSERT_EQ(mem.ReadFile(b, 8, &got), 0);
  EXPECT_EQ(got, 2u);
  // Three reads and one seek have been made up to here; the failing calls below come after the
  // counts are checked.
  EXPECT_EQ(mem.Reads(), 3);
  EXPECT_EQ(mem.Seeks(), 1);
  mem.SetFailReads(true);
  EXPECT_EQ(mem.ReadFile(b, 8, &got), 1);
  // Ten bytes back from the end of seven would lie before the start, so the seek is refused.
  pos = static_cast<uint64_t>(-10);
  EXPECT_FALSE(mem.SeekFile(&pos, 2));
}

// The timers read an injected counter: 1 tick = 1 ms.
class ScriptedCounter {
 public:
  // Needs at least one tick. When the script runs out the last tick repeats, so further timers
  // measure zero. The installed function holds a pointer to this object, which is why the
  // destructor has to replace it.
  explicit ScriptedCounter(std::vector<int64_t> ticks) : m_ticks(std::move(ticks)) {
    CVrkFileReader::CFileChrono::SetCounter(
        [this] { return m_next < m_ticks.size() ? m_ticks[m_next++] : m_ticks.back(); }, 1000);
  }
  ~ScriptedCounter() { CVrkFileReader::CFileChrono::SetCounter({}, 1); }

 private:
  std::vector<int64_t> m_ticks;
  size_t m_next = 0;
};

TEST(FileChrono, LogsOnlyOperationsSlowerThanTheThreshold) {
  TempDir dir;
  dir.WriteFile("f", Pattern(100));
  CLocalFileReader local;
  ASSERT_EQ(local.OpenFile(dir.FileString("f").c_str(), 0), 0);
  char b[10];
  uint32_t got = 0;
  MaskedCoreLog log;
  {
    // 1400 - 1000 is exactly the threshold of 400 and is not reported; the 401 of the next block
    // is.
    ScriptedCounter counter({1000, 1400});
    ASSERT_EQ(local.ReadFile(b, 10, &got), 0);
  }
  EXPECT_FALSE(log.Contains("** SLOW **"));
  {
    ScriptedCounter counter({1000, 1401});
    ASSERT_EQ(local.ReadFile(b, 10, &got), 0);
  }
  EXPECT_TRUE(log.Contains("** SLOW ** Read File - 401 / 400"));
  {
    ScriptedCounter counter({0, 500});
    const uint64_t at = 3;
    ASSERT_EQ(local.SetFilePointer(&at), 0);
  }
  EXPECT_TRUE(log.Contains("** SLOW ** Set File Pointer - 500 / 400"));
  {
    // A timer stopped by hand is not reported again by its destructor.
    ScriptedCounter counter({0, 900, 2000});
    // Declared after the counter and so destroyed before it, while the scripted ticks are still
    // installed. Stop reports 900 - 0.
    CVrkFileReader::CFileChrono chrono("Manual", 400, "n");
    chrono.Stop();
  }
  EXPECT_EQ(log.Count("** SLOW ** Manual"), 1u);
}

// Records which reader the access handler asked for.
class RecordingMaker : public IFileReaderMaker {
 public:
  // The makers return empty memory readers owned by the caller, so the choice is tested without a
  // disk or a server.
  CVrkFileReader* MakeLocalReader() override {
    calls.push_back("local");
    return new CMemoryFileReader();
  }
  CVrkFileReader* MakeTbxReader(uint32_t nMin, uint32_t nMax) override {
    calls.push_back("tbx " + std::to_string(nMin) + " " + std::to_string(nMax));
    return new CMemoryFileReader();
  }
  CVrkFileReader* MakeFtpReader(uint32_t nBufferSize, const std::string& sName) override {
    calls.push_back("ftp " + std::to_string(nBufferSize) + " " + sName);
    return new CMemoryFileReader();
  }
  std::vector<std::string> calls;
};

class AccessHandler : public ::testing::Test {
 protected:
  AccessHandler() : m_maker(std::make_shared<RecordingMaker>()) {}
  ~AccessHandler() override {
    // The settings are static and outlive a test. Switching off keeps the sizes, so the first call
    // restores them and the second one switches off.
    VrkAccessHandler::SetTbxReaderConfig(true, 0x10000, 0x200000);
    VrkAccessHandler::SetTbxReaderConfig(false, 0, 0);
  }
  qvn::testsupport::ScopedRoot m_root;
  std::shared_ptr<RecordingMaker> m_maker;
};

TEST_F(AccessHandler, ChoosesByPathAndSettings) {
  MaskedCoreLog log;
  std::unique_ptr<CVrkFileReader> r(
      VrkAccessHandler::CreateFileReader("FTP://h/clip.mxf", false, 1, 2, 0, "job", nullptr, m_maker));
  EXPECT_NE(r, nullptr);
  r.reset(VrkAccessHandler::CreateFileReader("/media/clip.mxf", false, 1, 2, 0, "job", nullptr, m_maker));
  r.reset(VrkAccessHandler::CreateFileReader("/media/clip.mxf", true, 0x20000, 0x200000, 0, "job", nullptr, m_maker));
  // The upper-case scheme still selects FTP, and its buffer is 2097152 bytes whatever sizes were
  // passed (here 1 and 2). The flag alone decides between the other two readers.
  EXPECT_EQ(m_maker->calls, (std::vector<std::string>{"ftp 2097152 job", "local", "tbx 131072 2097152"}));
  EXPECT_TRUE(log.Contains("- Requested FTP File Reader ..."));
  EXPECT_TRUE(log.Contains("- Using Tbx Reader [131072 - 2097152]"));
}

TEST_F(AccessHandler, SettingsKeepTheSizesWhenSwitchedOff) {
  VrkAccessHandler::SetTbxReaderConfig(true, 0x20000, 0x100000);
  // The sizes 5 and 6 must be ignored, because the reader is being switched off.
  VrkAccessHandler::SetTbxReaderConfig(false, 5, 6);
  bool use = true;
  int32_t mn = 0, mx = 0;
  VrkAccessHandler::GetTbxReaderConfig(use, mn, mx);
  EXPECT_FALSE(use);
  EXPECT_EQ(mn, 0x20000);
  EXPECT_EQ(mx, 0x100000);
  VrkAccessHandler::SetTbxReaderConfig(true, 0x20000, 0x100000);
  std::unique_ptr<CVrkFileReader> r(VrkAccessHandler::CreateFileReaderWithSettings("/x", 0, "", nullptr, m_maker));
  EXPECT_EQ(m_maker->calls, std::vector<std::string>{"tbx 131072 1048576"});
}

TEST_F(AccessHandler, AReaderThatDoesNotOpenIsDropped) {
  // No maker given: this family's own readers.
  TempDir dir;
  EXPECT_EQ(VrkAccessHandler::CreateFileReader(dir.FileString("missing").c_str(), false, 0, 0, 0, ""), nullptr);
  dir.WriteFile("there", "12345");
  std::unique_ptr<CVrkFileReader> r(
      VrkAccessHandler::CreateFileReader(dir.FileString("there").c_str(), false, 0, 0, 2, ""));
  ASSERT_NE(r, nullptr);
  // Without a maker and with the tbx flag off, the real local reader is expected. The start offset
  // of 2 makes the first read begin at "3".
  EXPECT_NE(dynamic_cast<CLocalFileReader*>(r.get()), nullptr);
  char b[8];
  uint32_t got = 0;
  ASSERT_EQ(r->ReadFile(b, 8, &got), 0);
  EXPECT_EQ(std::string(b, got), "345");
}

}  // namespace
