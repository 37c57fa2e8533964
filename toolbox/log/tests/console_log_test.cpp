#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolbox/log/ConsoleLog.h"
#include "toolbox/log/tests/LogTestSupport.h"

namespace {

// Three processes print long lines to one standard output; each line needs
// several writes, so only the machine-wide mutex keeps them whole.
TEST(CConsoleLog, ProcessesNeverInterleaveWithinALine) {
  CTempFolder dir;
  std::string out = dir.File("console.txt");
  const int kLines = 40;
  const size_t kWidth = 20000;
  std::vector<pid_t> children;
  for (int p = 0; p < 3; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, STDOUT_FILENO);
      ::setvbuf(stdout, nullptr, _IOFBF, 1024);
      CConsoleLog console;
      std::string body(kWidth, static_cast<char>('a' + p));
      for (int i = 0; i < kLines; ++i) console.Printf("%d:%s\n", p, body.c_str());
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  std::string text = ReadAll(out);
  size_t pos = 0, lines = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    ASSERT_NE(e, std::string::npos);
    std::string line = text.substr(pos, e - pos);
    ASSERT_EQ(line.size(), kWidth + 2);
    char c = static_cast<char>('a' + (line[0] - '0'));
    EXPECT_EQ(line.find_first_not_of(c, 2), std::string::npos) << "interleaved line " << lines;
    pos = e + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 3u * kLines);
}

TEST(CConsoleLog, PrintsNothingAfterClose) {
  CTempFolder dir;
  std::string out = dir.File("closed.txt");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    CConsoleLog console;
    console.Printf("before %d\n", 1);
    console.Close();
    console.Printf("after\n");
    std::fflush(stdout);
    ::_exit(0);
  }
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(ReadAll(out), "before 1\n");
}

}  // namespace
