/*
 * Checks that the passwords in one sample line are gone from the places the log code writes to:
 * log4cxx appenders, the toolbox's log files and channels, the forwarding callback and the console
 * printer. Each test sends the line through a real writer into a sandbox file or a list, then
 * hands the written text to ExpectNoPassword. log4cxx keeps its loggers for the whole process, so
 * the fixture resets their configuration after each test.
 */
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <log4cxx/asyncappender.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>

#include "testsupport/testsupport.h"
#include "toolbox/log/ConsoleLog.h"
#include "toolbox/log/LogFile.h"
#include "toolbox/log/MultiLogFile.h"
#include "toolbox/log/SecretMasking.h"

namespace {

// Passwords of every form, each a word no other part of the lines holds.
const char* const kPasswords[] = {"Pw1@x", "Pw2:y", "Pw3", "Pw4%40", "Pw5", "Pw6", "Pw7", "Pw8"};
// Mixes address lists, a capitalised scheme, an XML attribute, an address without a scheme and a
// PASS command; two of the passwords hold the separators '@' and ':' themselves.
const std::string kLine =
    "file not identified [ftp://u:Pw1@x@h1|v:Pw2:y@h2|w:Pw3@h3/a.mxf] Ftp://u:Pw4%40@h/b <CheckIn password=\"Pw5\"/> "
    "qvnp1:Pw6 c:Pw7@h4 PASS Pw8";

void ExpectNoPassword(const std::string& text) {
  // Proves that the line was written at all; an empty text would pass the password checks.
  EXPECT_NE(text.find("file not identified"), std::string::npos) << text;
  for (const char* password : kPasswords) EXPECT_EQ(text.find(password), std::string::npos) << password << ": " << text;
}

std::shared_ptr<log4cxx::FileAppender> FileAppender(const std::string& path) {
  return std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::PatternLayout>("%-5p [%c] %m%n"), path,
                                                 false);
}

class LogMasking : public ::testing::Test {
 protected:
  // Closes the appenders while the sandbox that holds their files still exists.
  void TearDown() override { log4cxx::LogManager::resetConfiguration(); }
  qvn::testsupport::ScopedRoot m_sandbox;
  // Refers into m_sandbox and so must be declared after it.
  const qvn::testsupport::TempDir& m_dir = m_sandbox.Dir();
};

// Appenders already there, added later (by hand, through an asynchronous
// appender, after a reset of the configuration) all write masked lines.
TEST_F(LogMasking, EveryAppenderOfTheRepositoryWritesMaskedLines) {
  log4cxx::LogManager::resetConfiguration();
  auto logger = log4cxx::Logger::getLogger("qvn.masking.test");
  auto before = FileAppender(m_dir.FileString("before.log"));
  logger->addAppender(before);
  VrkTbx::Log::MaskSecretsInLogs();
  auto after = FileAppender(m_dir.FileString("after.log"));
  // Sits on the root logger, so it receives the events of both loggers used below.
  log4cxx::Logger::getRootLogger()->addAppender(after);
  auto async = std::make_shared<log4cxx::AsyncAppender>();
  auto child = FileAppender(m_dir.FileString("async.log"));
  async->addAppender(child);
  log4cxx::Logger::getLogger("qvn.masking.other")->addAppender(async);
  LOG4CXX_ERROR(logger, kLine);
  LOG4CXX_ERROR(log4cxx::Logger::getLogger("qvn.masking.other"), kLine);
  async->close();  // delivers what it holds

  log4cxx::LogManager::resetConfiguration();
  VrkTbx::Log::MaskSecretsInLogs();  // called again: nothing is wrapped twice
  auto reset = FileAppender(m_dir.FileString("reset.log"));
  logger->addAppender(reset);
  LOG4CXX_WARN(logger, kLine);

  for (const char* name : {"before.log", "after.log", "async.log", "reset.log"}) {
    SCOPED_TRACE(name);
    ExpectNoPassword(qvn::testsupport::ReadFile(m_dir.File(name)));
  }
  // The layout must be a masking one whose inner layout is not, which shows a single wrapping.
  auto* layout = dynamic_cast<log4cxx::vrk::MaskingLayout*>(reset->getLayout().get());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(dynamic_cast<log4cxx::vrk::MaskingLayout*>(layout->Inner().get()), nullptr);
}

// Global because the callback is a plain function pointer and cannot capture; Forward copies the
// text.
std::vector<std::string> g_forwarded;
void Forward(std::uintptr_t, const char* text) { g_forwarded.emplace_back(text); }

// The toolbox's own log files, their console echo and their forwarding: a
// line too long for one entry is masked before it is cut.
TEST_F(LogMasking, LogFilesWriteMaskedLines) {
  CLogFile file;
  ASSERT_EQ(file.Open(m_dir.FileString("tbx.log").c_str(), 1u << 20), 1);
  EXPECT_EQ(file.Printf("%s", kLine.c_str()), 1);
  EXPECT_EQ(file.PrintfW(L"%s", L"wide ftp://u:Pw1@x@h/x"), 1);
  EXPECT_EQ(file.Write(kLine.c_str()), 1);
  // The address straddles the cut at 996 characters.
  const std::string longLine = std::string(984, '.') + " ftp://u:Pw3@h/x";
  EXPECT_EQ(file.Printf("%s", longLine.c_str()), 1);
  file.Close();
  ExpectNoPassword(qvn::testsupport::ReadFile(m_dir.File("tbx.log")));
  EXPECT_EQ(qvn::testsupport::ReadFile(m_dir.File("tbx.log")).find("Pw3"), std::string::npos);

  CMultiLogFile multi;
  ASSERT_EQ(multi.OpenChannel(m_dir.FileString("chan.log").c_str(), 1u << 20, "io"), 1);
  EXPECT_EQ(multi.PrintfChannel("io", "%s", kLine.c_str()), 1);
  multi.CloseChannel("io");
  ExpectNoPassword(qvn::testsupport::ReadFile(m_dir.File("chan.log")));

  g_forwarded.clear();
  CLogFile redirected;
  redirected.SetCallback(0, &Forward);
  redirected.Printf("%s", kLine.c_str());
  redirected.Write(kLine.c_str());
  // Without this count an empty list would let the loop below check nothing.
  ASSERT_EQ(g_forwarded.size(), 2u);
  for (const std::string& line : g_forwarded) ExpectNoPassword(line);
}

// The machine-wide console printer writes to standard output itself.
TEST_F(LogMasking, ConsolePrinterWritesMaskedLines) {
  const std::string out = m_dir.FileString("console.txt");
  // A forked child has its own descriptor table, so standard output is replaced there and the
  // test's own output is left alone.
  auto child = qvn::testsupport::ForkChild([&] {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    CConsoleLog console;
    console.Printf("%s\n", kLine.c_str());
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0);
  ExpectNoPassword(qvn::testsupport::ReadFile(out));
}

}  // namespace
