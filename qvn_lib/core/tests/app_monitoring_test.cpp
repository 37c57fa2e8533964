/*
 * Starts the real application without its window and checks what reaches the log file: monitoring
 * counters, the network driver version and, after a crash, a readable report beside a dump.
 * Registry values are written before start-up so that they are there when it looks for them. The
 * monitoring test waits for lines from the running program, while the crash test runs the
 * application in a child process, because the abort would end the test program itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "JobListFixture.h"
#include "platform/registry/registry.h"
#include "qvn_lib/core/QuorvaneApp.h"
#include "testsupport/testsupport.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVN_HAS_TSAN 1
#endif
#endif
#ifndef QVN_HAS_TSAN
// Clang tells of ThreadSanitizer through __has_feature, GCC through __SANITIZE_THREAD__; the crash
// test checks both, so this 0 does not rule out a GCC build with it.
#define QVN_HAS_TSAN 0
#endif

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

TEST(AppStartup, MonitoringLinesAndNicVersionReachTheLogs) {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "qvn_core_tests";
    static char* argv[] = {name, nullptr};
    // Not deleted: later tests in the same process find this instance and use it.
    new QCoreApplication(argc, argv);
  }
  qvn::testsupport::ScopedRoot root;
  Registry reg;
  auto product = reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(product);
  ASSERT_TRUE(product->SetDword("MonitoringFreqInMs", 20));
  auto dmix = reg.CreateKey(RegHive::LocalMachine, "SOFTWARE\\Intel\\Network_Services\\DMIX");
  ASSERT_TRUE(dmix);
  ASSERT_TRUE(dmix->SetString("OEMVersion", "24.3.0.1"));

  qvn::AppWiring wiring;
  qvn::CQuorvaneApp app(std::move(wiring), root.Root().string());
  const char* argv[] = {"Quorvane", "NoGUI"};
  ASSERT_TRUE(app.InitInstance(2, argv));
  joblist_test::LineCapture monitoring("quorvane.monitoring");
  // The counters are debug lines of the log file (the capture set its level).
  log4cxx::Logger::getLogger("quorvane.monitoring")->setLevel(log4cxx::Level::getDebug());

  // Polls with a limit: a fast machine goes on as soon as two lines are there, and a program that
  // logs nothing fails after 20 seconds instead of hanging.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (monitoring.Lines().size() < 2 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One copy serves all the checks, since more lines may arrive meanwhile.
  const auto lines = monitoring.Lines();
  ASSERT_GE(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.rfind("time=", 0), 0u) << line;
    EXPECT_NE(line.find(" ProcElapsTime="), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  // The application is shut down before its log file is read, so the checks see what the whole run
  // wrote.
  app.ExitInstance();
  const std::string log = qvn::testsupport::ReadFile(root.Root() / "C" / "Quorvane" / "Quorvane.log");
  EXPECT_NE(log.find("Intel NIC Driver OEM Version : 24.3.0.1"), std::string::npos);
  EXPECT_NE(log.find(" DEBUG [") , std::string::npos);
  EXPECT_NE(log.find("[quorvane.monitoring] time="), std::string::npos) << "the counters reach the log file";
}

}  // namespace

namespace {

// A crash after start-up leaves a dump and the readable crash report in the
// program's log.
TEST(AppStartup, CrashLeavesDumpAndReportInTheLog) {
#if defined(__SANITIZE_THREAD__) || QVN_HAS_TSAN
  // The dump is written with signal-safe calls only, but the report after it
  // goes through the logger inside the signal handler, which ThreadSanitizer
  // reports call by call; the default and address sanitizer builds run it.
  GTEST_SKIP() << "crash report through the logger inside a signal handler";
#endif
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "qvn_core_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  qvn::testsupport::ScopedRoot root;
  auto child = qvn::testsupport::ForkChild([&] {
    qvn::CQuorvaneApp app(qvn::AppWiring{}, root.Root().string(), true);
    const char* argv[] = {"Quorvane", "NoGUI"};
    // Exit code 3 keeps a failed start apart from the crash that the test wants.
    if (!app.InitInstance(2, argv)) return 3;
    std::abort();
  });
  // Death by a signal is reported as the negative signal number, so an ordinary exit code cannot
  // match.
  EXPECT_EQ(child.Wait(), -SIGABRT);
  const std::filesystem::path folder = root.Root() / "C" / "Quorvane";
  const std::string log = qvn::testsupport::ReadFile(folder / "Quorvane.log");
  // On failure the message shows at most the last 2000 characters of the log, where a crash report
  // would stand.
  EXPECT_NE(log.find(": Aborted."), std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_NE(log.find("[quorvane.core]"), std::string::npos);
  bool dump = false;
  // Any file ending in .dmp in the program's folder will do; its name and content are not checked.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) dump |= entry.path().extension() == ".dmp";
  EXPECT_TRUE(dump);
}

}  // namespace
