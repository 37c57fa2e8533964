/*
 * Forks children that print through CConsoleLog with standard output redirected to a file, then
 * reads that file once they have exited. The redirection has to happen in a child, because dup2 in
 * the test process would take away the test runner's own output.
 */
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "toolbox/log/ConsoleLog.h"
#include "testsupport/testsupport.h"

namespace {

// Three processes print long lines to one standard output; each line needs
// several writes, so only the machine-wide mutex keeps them whole.
TEST(CConsoleLog, ProcessesNeverInterleaveWithinALine) {
  qvn::testsupport::ScopedRoot sandbox;  // the console mutex lives in its runtime folder
  std::string out = sandbox.Dir().FileString("console.txt");
  const int kLines = 40;
  const size_t kWidth = 20000;
  std::vector<qvn::testsupport::ChildGuard> children;
  for (int p = 0; p < 3; ++p) {
    children.push_back(qvn::testsupport::ForkChild([&, p] {
      // Each child has its own file offset, so without O_APPEND the children would overwrite one
      // another's lines.
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, STDOUT_FILENO);
      ::setvbuf(stdout, nullptr, _IOFBF, 1024);
      CConsoleLog console;
      std::string body(kWidth, static_cast<char>('a' + p));
      for (int i = 0; i < kLines; ++i) console.Printf("%d:%s\n", p, body.c_str());
      return 0;
    }));
  }
  for (auto& child : children) EXPECT_EQ(child.Wait(), 0);
  std::string text = qvn::testsupport::ReadFile(out);
  size_t pos = 0, lines = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    ASSERT_NE(e, std::string::npos);
    std::string line = text.substr(pos, e - pos);
    // The two extra characters are the process digit and the colon: 20002 in all.
    ASSERT_EQ(line.size(), kWidth + 2);
    // The digit tells which letter must fill the line: '1' gives 'b', and any other letter from
    // index 2 on came from another process.
    char c = static_cast<char>('a' + (line[0] - '0'));
    EXPECT_EQ(line.find_first_not_of(c, 2), std::string::npos) << "interleaved line " << lines;
    pos = e + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 3u * kLines);
}

TEST(CConsoleLog, PrintsNothingAfterClose) {
  qvn::testsupport::ScopedRoot sandbox;  // the console mutex lives in its runtime folder
  std::string out = sandbox.Dir().FileString("closed.txt");
  auto child = qvn::testsupport::ForkChild([&] {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    CConsoleLog console;
    console.Printf("before %d\n", 1);
    console.Close();
    console.Printf("after\n");
    // Pushes out whatever stdio still buffers, so a wrongly printed "after" would reach the file.
    std::fflush(stdout);
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(qvn::testsupport::ReadFile(out), "before 1\n");
}

}  // namespace
