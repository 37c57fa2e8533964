/*
 * Runs CLogFile and CMultiLogFile on real files in a folder of their own, then reads the files
 * back and checks stamps, banners, cuts, backups and callbacks. Time for the size checks comes
 * from a tick function given to the constructor, so a test decides when a second has passed.
 * Stamps in the lines hold the real time and are therefore matched by pattern. The last tests add
 * threads and then processes, where lines must stay whole.
 */
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolbox/log/LogFile.h"
#include "toolbox/log/MultiLogFile.h"
#include "testsupport/testsupport.h"

namespace {

// The logs take a plain function as clock, so its time has to live in a global. It is atomic
// because threads may read it at once.
std::atomic<uint64_t> g_ticks{0};
// Stands still until a test sets g_ticks, which keeps all writes in between within the same
// second.
uint64_t FakeTicks() { return g_ticks.load(); }

// Every call is a second after the previous one: each oversized write checks.
uint64_t SteppingTicks() { return g_ticks.fetch_add(1000) + 1000; }

class LogFileTest : public ::testing::Test {
 protected:
  // The global outlives a test, so a time set by an earlier one must not carry over.
  void SetUp() override { g_ticks = 0; }
  // Its runtime folder holds the machine-wide mutex of each log file.
  qvn::testsupport::ScopedRoot m_sandbox;
  // Must stay declared after m_sandbox: members are initialised in declaration order, and this
  // reference is taken from it.
  const qvn::testsupport::TempDir& m_dir = m_sandbox.Dir();
};

// Matches 24 characters, the closing blank included, which is why tests reach the message with
// substr(24). A day below 10 is padded with a blank.
const std::string kStamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} )";
const std::string kStars = "\\*{43}\r\n";

// Splits at "\r\n" pairs only, so a lone '\n' stays visible inside its line. "a\r\n\r\nb" gives
// "a", "" and "b", while a final "\r\n" adds no empty entry.
std::vector<std::string> SplitCrLf(const std::string& s) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t e = s.find("\r\n", pos);
    if (e == std::string::npos) {
      lines.push_back(s.substr(pos));  // an unterminated tail shows up as a bad line
      break;
    }
    lines.push_back(s.substr(pos, e - pos));
    pos = e + 2;
  }
  return lines;
}

TEST_F(LogFileTest, BannersStampedLinesAndClose) {
  std::string path = m_dir.File("app.log");
  CLogFile log(&FakeTicks);
  ASSERT_EQ(log.Open(path.c_str(), 100000), 1);
  EXPECT_TRUE(log.IsOpen());
  EXPECT_EQ(log.GetFileName(), path);
  EXPECT_EQ(log.Printf("value=%d %s", 42, "ok"), 1);
  // The wide text reaches the file in the ANSI page: U+00E9 becomes the single byte E9.
  EXPECT_EQ(log.PrintfW(L"wide %ls", L"caf\u00E9"), 1);
  // Write adds neither stamp nor line end, so the line stays open until WriteNewLine ends it.
  EXPECT_EQ(log.Write("raw"), 1);
  EXPECT_EQ(log.WriteNewLine(), 1);
  EXPECT_EQ(log.Close(), 1);
  // A second Close has nothing to close: it returns 0 and adds no second closing line.
  EXPECT_EQ(log.Close(), 0);
  EXPECT_FALSE(log.IsOpen());

  const std::regex expected("\r\n" + kStars + kStamp + R"(\* LOG FILE OPENED \*)" "\r\n" + kStars + kStamp +
                            "value=42 ok\r\n" + kStamp + "wide caf\xE9\r\n" + "raw\r\n" + kStamp +
                            R"(\* LOG FILE CLOSED \*)" "\r\n");
  EXPECT_TRUE(std::regex_match(qvn::testsupport::ReadFile(path), expected)) << qvn::testsupport::ReadFile(path);
}

TEST_F(LogFileTest, LongMessagesAreCutTo996Characters) {
  std::string path = m_dir.File("long.log");
  CLogFile log(&FakeTicks);
  ASSERT_EQ(log.Open(path.c_str(), 100000), 1);
  std::string longText(3000, 'x');
  log.Printf("%s", longText.c_str());
  log.Close();
  auto lines = SplitCrLf(qvn::testsupport::ReadFile(path));
  ASSERT_GE(lines.size(), 5u);
  // Entries 0 to 3 are the opening banner: a blank line, stars, the stamped text, stars. The first
  // message is therefore entry 4, here 24 + 996 = 1020 characters long.
  EXPECT_EQ(lines[4].size(), 24u + 996u);
  EXPECT_EQ(lines[4].substr(24), std::string(996, 'x'));
}

// Wide lines that vswprintf cannot make in one go: too long for the first
// buffer, or holding bytes that are no characters of the locale.
TEST_F(LogFileTest, WideLinesTooLongOrUnconvertible) {
  std::string path = m_dir.File("wide.log");
  CLogFile log(&FakeTicks);
  ASSERT_EQ(log.Open(path.c_str(), 100000), 1);
  const std::wstring longText(3000, L'y');
  EXPECT_EQ(log.PrintfW(L"%ls", longText.c_str()), 1);
  // The bytes FF FE cannot be turned into wide characters, so the format itself is logged with its
  // %s left unfilled.
  EXPECT_EQ(log.PrintfW(L"bad %s here", "\xff\xfe"), 1);
  EXPECT_EQ(log.PrintfW(L"%ls %d", L"fits", 7), 1);
  log.Close();
  auto lines = SplitCrLf(qvn::testsupport::ReadFile(path));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[4].substr(24), std::string(996, 'y'));
  EXPECT_EQ(lines[5].substr(24), "bad %s here");
  EXPECT_EQ(lines[6].substr(24), "fits 7");
}

TEST_F(LogFileTest, OversizedFileMovesToBackupAtOpen) {
  std::string path = m_dir.File("app.log");
  std::string old(2000, 'Q');
  {
    // The temporary stream closes at the end of the statement, so all 2000 bytes are on disk
    // before Open looks at the size.
    std::ofstream(path, std::ios::binary) << old;
    std::ofstream(m_dir.File("app.lo~"), std::ios::binary) << "older backup";
  }
  CLogFile log(&FakeTicks);
  ASSERT_EQ(log.Open(path.c_str(), 1000), 1);
  // The backup name has '~' for the last character of the log's name. The older backup is
  // replaced, not added to.
  EXPECT_EQ(qvn::testsupport::ReadFile(m_dir.File("app.lo~")), old);
  std::string now = qvn::testsupport::ReadFile(path);
  EXPECT_EQ(now.find('Q'), std::string::npos);
  EXPECT_NE(now.find("* LOG FILE OPENED *"), std::string::npos);
}

TEST_F(LogFileTest, FullFileIsResetOnlyAfterASecondSinceTheLastCheck) {
  std::string path = m_dir.File("small.log");
  CLogFile log(&FakeTicks);
  ASSERT_EQ(log.Open(path.c_str(), 300), 1);  // banner is about 140 bytes
  std::string line(100, 'a');
  line += "\r\n";
  for (int i = 0; i < 4; ++i) ASSERT_EQ(log.Write(line.c_str()), 1);
  uint64_t sizeBeyond = std::filesystem::file_size(path);
  EXPECT_GT(sizeBeyond, 300u);  // written beyond the limit within the second
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("small.lo~")));

  g_ticks = 1000;
  // A second has now passed, so the file is moved before this text is written. The new file starts
  // with the text itself, without an opening banner.
  ASSERT_EQ(log.Write("after\r\n"), 1);
  EXPECT_EQ(std::filesystem::file_size(m_dir.File("small.lo~")), sizeBeyond);
  EXPECT_EQ(qvn::testsupport::ReadFile(path), "after\r\n");
}

TEST_F(LogFileTest, DisabledLogWritesNothing) {
  std::string path = m_dir.File("off.log");
  CLogFile log(&FakeTicks);
  ASSERT_EQ(log.Open(path.c_str(), 100000), 1);
  auto before = std::filesystem::file_size(path);
  log.m_bEnabled = false;
  EXPECT_EQ(log.Write("lost\r\n"), 0);
  EXPECT_EQ(std::filesystem::file_size(path), before);
  // A log that was never opened answers 0 as well, the same as a disabled one.
  CLogFile closed(&FakeTicks);
  EXPECT_EQ(closed.Write("x"), 0);
  EXPECT_EQ(closed.Printf("x"), 0);
}

std::vector<std::string> g_received;
// Joins the user value and the text, so one comparison shows that both arrived: 7 and "n=5" give
// "7|n=5".
void Collect(std::uintptr_t nUser, const char* pszText) {
  g_received.push_back(std::to_string(nUser) + "|" + pszText);
}

TEST_F(LogFileTest, CallbackClosesTheFileAndReceivesUnstampedLines) {
  g_received.clear();
  std::string path = m_dir.File("cb.log");
  CLogFile log(&FakeTicks);
  ASSERT_EQ(log.Open(path.c_str(), 100000), 1);
  // Setting the callback closes the file, and the closing line already goes to the callback, so
  // the file ends without one.
  log.SetCallback(7, &Collect);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.Printf("n=%d", 5), 1);
  // With a callback set, Open reports success but creates no file.
  EXPECT_EQ(log.Open(m_dir.File("never.log").c_str(), 100), 1);
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("never.log")));
  EXPECT_EQ(g_received, (std::vector<std::string>{"7|* LOG FILE CLOSED *", "7|n=5"}));
  EXPECT_EQ(qvn::testsupport::ReadFile(path).find("CLOSED"), std::string::npos);  // the closing line went to the callback
}

TEST_F(LogFileTest, ChannelsAreSeparateLogsWithADefault) {
  g_received.clear();
  CMultiLogFile multi(&FakeTicks);
  // Before a channel is opened there is no default either, so both calls return 0.
  EXPECT_EQ(multi.PrintfChannel("io", "nothing %d", 1), 0);
  EXPECT_EQ(multi.Printf("nothing"), 0);
  EXPECT_EQ(multi.GetChannelFileName("io"), "");

  std::string ioPath = m_dir.File("io.log");
  ASSERT_EQ(multi.OpenChannel(ioPath.c_str(), 100000, "io"), 1);
  EXPECT_EQ(multi.GetChannelFileName(""), ioPath);  // default made on the same file
  // Opening a name that is already open succeeds but keeps the first file; the new path is
  // ignored.
  EXPECT_EQ(multi.OpenChannel(m_dir.File("other.log").c_str(), 100000, "io"), 1);
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("other.log")));

  std::string auxPath = m_dir.File("aux.log");
  ASSERT_EQ(multi.OpenChannel(auxPath.c_str(), 100000, "aux"), 1);
  EXPECT_EQ(multi.PrintfChannel("aux", "to aux %d", 2), 1);
  EXPECT_EQ(multi.Printf("to default"), 1);
  EXPECT_NE(qvn::testsupport::ReadFile(auxPath).find("to aux 2\r\n"), std::string::npos);
  EXPECT_EQ(qvn::testsupport::ReadFile(auxPath).find("to default"), std::string::npos);
  EXPECT_NE(qvn::testsupport::ReadFile(ioPath).find("to default\r\n"), std::string::npos);

  multi.CloseChannel("aux");
  EXPECT_FALSE(multi.IsChannelOpen("aux"));
  EXPECT_EQ(multi.WriteChannel("aux", "gone"), 0);
  EXPECT_NE(qvn::testsupport::ReadFile(auxPath).find("* LOG FILE CLOSED *"), std::string::npos);

  // Reaches the channels that are already open and is kept for those opened later.
  multi.SetCallback(3, &Collect);
  EXPECT_EQ(multi.WriteChannel("io", "via callback"), 1);
  ASSERT_EQ(multi.OpenChannel(auxPath.c_str(), 100000, "late"), 1);  // a new channel gets the callback
  EXPECT_EQ(multi.PrintfChannel("late", "late %s", "line"), 1);
  EXPECT_NE(std::find(g_received.begin(), g_received.end(), "3|via callback"), g_received.end());
  EXPECT_NE(std::find(g_received.begin(), g_received.end(), "3|late line"), g_received.end());
}

// A channel counts time by its log's clock: it grows past its limit within
// the second and moves to the backup name once the clock has gone on.
TEST_F(LogFileTest, AChannelChecksItsSizeByTheClockOfItsLog) {
  CMultiLogFile multi(&FakeTicks);
  const std::string path = m_dir.File("chan.log");
  // Same sums as for a single log: a 137-byte banner and four lines of 102 bytes make 545, past
  // the limit of 300.
  ASSERT_EQ(multi.OpenChannel(path.c_str(), 300, "small"), 1);
  const std::string line = std::string(100, 'c') + "\r\n";
  for (int i = 0; i < 4; ++i) ASSERT_EQ(multi.WriteChannel("small", line.c_str()), 1);
  EXPECT_GT(std::filesystem::file_size(path), 300u);
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("chan.lo~")));
  g_ticks = 1000;
  ASSERT_EQ(multi.WriteChannel("small", "after\r\n"), 1);
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("chan.lo~")));
  EXPECT_EQ(qvn::testsupport::ReadFile(path), "after\r\n");
}

// Writers on two channels run alongside a thread that keeps opening and
// closing a third: every line arrives whole and none is lost.
TEST_F(LogFileTest, ChannelsAreWrittenConcurrentlyWhileTheMapChanges) {
  CMultiLogFile multi(&FakeTicks);
  // The limit of 16 MiB is far above the roughly 29 KB of lines each file gets, so none moves to a
  // backup and escapes the count.
  ASSERT_EQ(multi.OpenChannel(m_dir.File("a.log").c_str(), 1u << 24, "a"), 1);
  ASSERT_EQ(multi.OpenChannel(m_dir.File("b.log").c_str(), 1u << 24, "b"), 1);
  const int kLines = 300;
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      multi.OpenChannel(m_dir.File("c.log").c_str(), 1u << 24, "c");
      multi.PrintfChannel("c", "churn");
      multi.CloseChannel("c");
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(multi.PrintfChannel(t % 2 ? "b" : "a", "writer=%d line=%04d end", t, i), 1);
    });
  for (auto& w : writers) w.join();
  // Set only after the writers are done, so channels keep opening and closing during all of their
  // writes.
  stop = true;
  churn.join();
  multi.CloseChannel("a");
  multi.CloseChannel("b");
  const std::regex lineRe(kStamp + "writer=[0-3] line=[0-9]{4} end");
  for (const char* name : {"a.log", "b.log"}) {
    int count = 0;
    for (const auto& line : SplitCrLf(qvn::testsupport::ReadFile(m_dir.File(name))))
      if (line.find("writer=") != std::string::npos) {
        EXPECT_TRUE(std::regex_match(line, lineRe)) << line;
        ++count;
      }
    // Two of the four writers use each channel: 2 * 300 = 600 lines.
    EXPECT_EQ(count, 2 * kLines) << name;
  }
}

// Four processes share one small log: no line is ever torn, and the file
// that fills moves to the backup name.
TEST_F(LogFileTest, FourProcessesShareOneLimitedLog) {
  const std::string path = m_dir.File("shared.log");
  const uint32_t kLimit = 8000;
  const int kLines = 400;
  std::vector<qvn::testsupport::ChildGuard> children;
  for (int p = 0; p < 4; ++p) {
    children.push_back(qvn::testsupport::ForkChild([&, p] {
      // Each child steps its own copy of the clock after the fork, so a full file is not kept back
      // by the one-second wait.
      CLogFile log(&SteppingTicks);
      if (log.Open(path.c_str(), kLimit) != 1) return 2;
      int bad = 0;
      for (int i = 0; i < kLines; ++i)
        if (log.Printf("proc=%d seq=%04d %s", p, i, std::string(40 + (i % 23), 'a' + p).c_str()) != 1) ++bad;
      log.Close();
      return bad == 0 ? 0 : 3;
    }));
  }
  for (auto& child : children) EXPECT_EQ(child.Wait(), 0);
  ASSERT_TRUE(std::filesystem::exists(m_dir.File("shared.lo~")));
  const std::regex lineRe(kStamp + R"(proc=([0-3]) seq=[0-9]{4} ([a-d])+)");
  // The empty first alternative accepts the blank line that precedes the banner's stars.
  const std::regex bannerRe("|\\*{43}|" + kStamp + R"(\* LOG FILE (OPENED|CLOSED) \*)");
  for (const char* name : {"shared.log", "shared.lo~"}) {
    std::string text = qvn::testsupport::ReadFile(m_dir.File(name));
    // The slack is for a write that passes the limit: the longest line takes 104 bytes, an opening
    // banner 137.
    EXPECT_LE(text.size(), kLimit + 200u) << name;
    ASSERT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") << name;
    for (const auto& line : SplitCrLf(text)) {
      std::smatch m;
      if (std::regex_match(line, m, lineRe)) {
        // A repeated group keeps its last match, so m[2] is the final letter of the text. The next
        // check compares the whole text, from after the last blank, with that letter.
        EXPECT_EQ(m[2].str()[0], 'a' + (m[1].str()[0] - '0')) << line;
        EXPECT_EQ(line.find_first_not_of(m[2].str()[0], line.rfind(' ') + 1), std::string::npos) << line;
      } else {
        EXPECT_TRUE(std::regex_match(line, bannerRe)) << "torn line in " << name << ": " << line;
      }
    }
  }
}

}  // namespace
