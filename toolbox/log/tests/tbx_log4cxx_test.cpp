/*
 * Checks the redirect of the toolbox log to log4cxx: the opening banner stays in the files, while
 * later lines arrive as INFO events of one logger. The capturing appender sits on the root logger,
 * where events arrive by additivity, and their order is compared at the end.
 */
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggingevent.h>

#include "toolbox/log/MultiLogFile.h"
#include "toolbox/log/TbxLog4cxx.h"
#include "testsupport/testsupport.h"

namespace {

struct Event {
  std::string logger;
  std::string level;
  std::string message;
};

class CCaptureAppender : public log4cxx::AppenderSkeleton {
 public:
  std::vector<Event> events;
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    events.push_back({e->getLoggerName(), e->getLevel()->toString(), e->getMessage()});
  }
  void close() override {}
  // No layout is needed, as append stores the raw message.
  bool requiresLayout() const override { return false; }
};

TEST(TbxLogRedirect, BannerStaysInTheFileAndLinesGoToQuorvaneCoreAtInfo) {
  // Must come first, since the default log folder is expected below its root.
  qvn::testsupport::ScopedRoot sandbox;
  const auto& dir = sandbox.Dir();
  auto appender = std::make_shared<CCaptureAppender>();
  log4cxx::Logger::getRootLogger()->addAppender(appender);
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getDebug());

  EXPECT_EQ(log4cxx::vrk::DefaultLogFolder(), (sandbox.Root() / "C/VrkLogs/Quorvane/").string());
  ASSERT_TRUE(log4cxx::vrk::RedirectTbxLog(log4cxx::vrk::DefaultLogFolder()));
  EXPECT_EQ(g_TbxLog->Printf("reader %s slow", "x"), 1);
  EXPECT_EQ(g_TbxLog->PrintfChannel("default", "second %d", 2), 1);
  g_TbxLog->OpenChannel(dir.File("io.log").c_str(), 1000, "io");
  EXPECT_EQ(g_TbxLog->WriteChannel("io", "third"), 1);

  std::string file = qvn::testsupport::ReadFile(sandbox.Root() / "C/VrkLogs/Quorvane/Quorvane.Others.log");
  EXPECT_NE(file.find("* LOG FILE OPENED *"), std::string::npos);
  EXPECT_EQ(file.find("reader"), std::string::npos);
  // A channel opened later gets its banner in its file too, then follows the redirect.
  EXPECT_NE(qvn::testsupport::ReadFile(dir.File("io.log")).find("* LOG FILE OPENED *"), std::string::npos);
  EXPECT_EQ(qvn::testsupport::ReadFile(dir.File("io.log")).find("third"), std::string::npos);

  std::vector<std::string> messages;
  for (const auto& e : appender->events) {
    EXPECT_EQ(e.logger, "quorvane.core");
    EXPECT_EQ(e.level, "INFO");
    messages.push_back(e.message);
  }
  // Order matters: a closing banner comes as an event before the first line of the default channel
  // and again before the line of "io".
  EXPECT_EQ(messages, (std::vector<std::string>{"* LOG FILE CLOSED *", "reader x slow", "second 2", "* LOG FILE CLOSED *", "third"}));
  // The root logger outlives the test and would keep passing events to this appender.
  log4cxx::Logger::getRootLogger()->removeAppender(appender);
}

}  // namespace
