// The program's crash capture as installed at its start: a fatal signal
// leaves a dump with every thread of the program and a report whose call
// stack names the program's own frames with source file and line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

TEST(E2eCrash, AFatalSignalLeavesADumpOfEveryThreadAndASymbolizedReport) {
  Program program;
  // To the main thread (its id is the process's): a signal sent to the
  // process goes to any thread that does not block it, e.g. when the main
  // thread has another one pending.
  ASSERT_EQ(::syscall(SYS_tgkill, program.Pid(), program.Pid(), SIGSEGV), 0);
  ASSERT_TRUE(WaitForText(program.MainLog(), "End of dump analysis")) << program.LogText();
  const std::string log = program.LogText();

  std::vector<fs::path> dumps;
  for (const auto& e : fs::directory_iterator(program.LogFolder()))
    if (e.path().extension() == ".dmp") dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u);
  const std::string dump = qvn::testsupport::ReadFile(dumps[0]);

  // Every thread: the program runs its SOAP services and workers beside the
  // main thread; each has a name and a state, and all but the crashed one
  // sleep somewhere with a stack of their own.
  std::smatch count;
  ASSERT_TRUE(std::regex_search(dump, count, std::regex(R"(\nthreads: (\d+)\n)"))) << dump.substr(0, 4000);
  const int threads = std::stoi(count[1]);
  EXPECT_GT(threads, 2);
  const std::regex head(R"re(\nthread \d+ "([^"\n]+)" state ([A-Z]) wchan \S+( crashed)?\n  #0 0x[0-9a-f]{16} \S)re");
  int named = 0, crashed = 0;
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), head); it != std::sregex_iterator(); ++it) {
    ++named;
    if ((*it)[3].matched) ++crashed;
  }
  // A thread that ended between the listing and the request (a job's
  // worker finishing) is listed without a stack; every other one has its own.
  const std::regex ended(R"re(\nthread \d+ "[^"\n]+" state [A-Z] wchan \S+ no stack: ended\n)re");
  const auto endedCount = std::distance(std::sregex_iterator(dump.begin(), dump.end(), ended), std::sregex_iterator());
  const auto section = dump.find("\nthreads: ");
  EXPECT_EQ(named + endedCount, threads) << "each thread with name, state and stack:\n" << dump.substr(section);
  EXPECT_EQ(crashed, 1);
  EXPECT_EQ(dump.find("no stack: did not answer"), std::string::npos);
  EXPECT_EQ(dump.find("no stack: not asked"), std::string::npos);

  // The report: frames of the program itself carry function, file and line.
  EXPECT_NE(log.find("Unhandled exception in Quorvane ("), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[quorvane\.core\] Call stack: Quorvane![^\n]*\+0x[0-9a-f]+ \[/[^\n]+\.(cpp|h) @ Line \d+\]\n)")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[quorvane\.core\] Call stack: Quorvane!main\+0x[0-9a-f]+ \[/[^\n]*main\.cpp @ Line \d+\]\n)")))
      << "the crash came to the main thread";
}

}  // namespace
