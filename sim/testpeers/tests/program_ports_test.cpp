/*
 * Tests the log parser on fixed texts, then the wait on real shell processes that write their
 * output to a log file. Each table row gives the port expected, with 0 for none. The wait cases
 * differ in whether the program is still running when its line is read and in whether that line
 * names a bound port.
 */
#include "sim/testpeers/program_ports.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/testsupport.h"

using namespace qvn::testpeers;

TEST(ProgramPorts, OnlyAWholeStartedLineNamesABoundPort) {
  // Has no line end of its own, so each case decides whether the line counts as whole.
  const std::string job = "Server http://box:4100/Services/Morvic/JobServer started";
  struct Case {
    const char* what;
    std::string text;
    uint16_t jobPort;
  } cases[] = {
      {"logged line", "x INFO [c] Webserver original port 4050 : " + job + "\n", 4100},
      {"CR LF", job + "\r\n", 4100},
      {"line still being written", job, 0},
      {"cut inside the word", "Server http://box:4100/Services/Morvic/JobServer star", 0},
      {"bind failed, then the next port",
       "Server http://box:4050/Services/Morvic/JobServer started error : SOAP-ENV:Server bind failed\n" + job + "\n",
       4100},
      {"the other service only", "Server http://box:4200/Services/Morvic/ConfigServer started\n", 0},
      {"a longer service name", "Server http://box:4300/Services/Morvic/JobServerX started\n", 0},
      {"not a port", "Server http://box:99999999/Services/Morvic/JobServer started\n", 0},
  };
  // "JobServerX" gives 0 because the service name is compared as a whole word, and 99999999
  // because it has more than five digits.
  for (const Case& c : cases) EXPECT_EQ(BoundServicePort(c.text, "JobServer"), c.jobPort) << c.what;
  const std::string both = "Server http://box:4200/Services/Morvic/ConfigServer started\n" + job + "\n";
  // Asked for in both orders of appearance: the line of the other service is skipped, not taken as
  // the answer.
  EXPECT_EQ(BoundServicePort(both, "ConfigServer"), 4200);
  EXPECT_EQ(BoundServicePort(both, "JobServer"), 4100);
}

TEST(ProgramPorts, WaitEndsWithTheProgram) {
  qvn::testsupport::TempDir dir;
  const std::filesystem::path log = dir.File("log.txt");
  // The log is removed before each start, so a file not there yet reads as empty text.
  const auto read = [&] {
    std::error_code ec;
    return std::filesystem::exists(log, ec) ? qvn::testsupport::ReadFile(log) : std::string();
  };
  // One deadline serves all three cases, far beyond what they need, so the last check can tell an
  // early return from a time-out.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct Case {
    const char* what;
    const char* script;
    uint16_t port;
  } cases[] = {
      {"written while it runs", "printf 'Server http://h:4100/Services/Morvic/JobServer started\\n'; sleep 60", 4100},
      {"written just before it ends", "printf 'Server http://h:4101/Services/Morvic/JobServer started\\n'", 4101},
      {"ended without one", "printf 'Server http://h:4102/Services/Morvic/JobServer started error : x\\n'", 0},
  };
  for (const Case& c : cases) {
    // Otherwise the 4100 line of the first case could be read as the answer of the second, which
    // expects 4101.
    std::filesystem::remove(log);
    PeerProcess::Options o({"/bin/sh", "-c", c.script});
    o.logFile = log;
    auto program = PeerProcess::Start(o);
    EXPECT_EQ(WaitForBoundServicePort(program, read, "JobServer", end), c.port) << c.what;
  }
  // Returned at once on the end of each program, not at the deadline.
  EXPECT_LT(std::chrono::steady_clock::now(), end);
}
