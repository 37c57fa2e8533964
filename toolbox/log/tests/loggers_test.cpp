#include "toolbox/log/Loggers.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

namespace {

class CMessageAppender : public log4cxx::AppenderSkeleton {
 public:
  std::vector<std::string> messages;
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    messages.push_back(e->getMessage());
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
};

// A long text logged in one step is the event LOG4CXX_INFO makes of it,
// whether or not it is plain ASCII; nothing is logged below the level.
TEST(LogInfoText, SameEventAsTheInfoMacro) {
  auto logger = log4cxx::Logger::getLogger("quorvane.test.infotext");
  logger->setAdditivity(false);
  auto appender = std::make_shared<CMessageAppender>();
  logger->addAppender(appender);
  logger->setLevel(log4cxx::Level::getInfo());
  const std::vector<std::string> texts = {
      "",
      "[7] JobType=4 (Ovx Transfer)  NbDests=1\n[7] szSrcPath=[C:/media/in.mxf]",
      "[7] pszNew_ClipName=[Caf\xC3\xA9]",  // UTF-8
      "[7] pszNew_ClipName=[Caf\xE9]",      // not UTF-8
      std::string("a\0b", 3),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    appender->messages.clear();
    LOG4CXX_INFO(logger, text);
    QVN_LOG_INFO_TEXT(logger, text);
    ASSERT_EQ(appender->messages.size(), 2u);
    EXPECT_EQ(appender->messages[1], appender->messages[0]);
  }
  EXPECT_EQ(appender->messages[0], std::string("a\0b", 3));

  appender->messages.clear();
  logger->setLevel(log4cxx::Level::getWarn());
  QVN_LOG_INFO_TEXT(logger, texts[1]);
  QVN_LOG_INFO_TEXT(logger, texts[2]);
  EXPECT_TRUE(appender->messages.empty());
  logger->removeAppender(appender);
}

TEST(LogInfoText, AsciiTextIsSevenBitOnly) {
  EXPECT_TRUE(VrkTbx::Log::IsAsciiText(""));
  EXPECT_TRUE(VrkTbx::Log::IsAsciiText(std::string("\t\n\x7F\0", 4)));
  EXPECT_FALSE(VrkTbx::Log::IsAsciiText("abc\x80"));
  EXPECT_FALSE(VrkTbx::Log::IsAsciiText("\xC3\xA9xyz"));
}

// An INFO event is built only when an appender on the logger's way up would
// take it; with one, QVN_LOG_INFO logs what LOG4CXX_INFO logs.
TEST(LogInfoGate, OnlyEventsAnAppenderTakesAreBuilt) {
  auto top = log4cxx::Logger::getLogger("quorvane.test.gate");
  auto mid = log4cxx::Logger::getLogger("quorvane.test.gate.mid");
  auto leaf = log4cxx::Logger::getLogger("quorvane.test.gate.mid.leaf");
  top->setAdditivity(false);
  top->setLevel(log4cxx::Level::getInfo());
  int built = 0;
  const auto text = [&built] {
    ++built;
    return std::string("built");
  };
  EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(leaf));
  QVN_LOG_INFO(leaf, "x=" << text());
  EXPECT_EQ(built, 0);

  auto appender = std::make_shared<CMessageAppender>();
  top->addAppender(appender);
  EXPECT_TRUE(VrkTbx::Log::InfoReachesAppender(leaf));
  QVN_LOG_INFO(leaf, "x=" << text());
  LOG4CXX_INFO(leaf, "x=" << "built");
  EXPECT_EQ(built, 1);
  ASSERT_EQ(appender->messages.size(), 2u);
  EXPECT_EQ(appender->messages[0], "x=built");
  EXPECT_EQ(appender->messages[1], appender->messages[0]);

  // A logger that keeps its events, or a level above INFO, stops them.
  mid->setAdditivity(false);
  EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(leaf));
  mid->setAdditivity(true);
  leaf->setLevel(log4cxx::Level::getWarn());
  EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(leaf));
  QVN_LOG_INFO(leaf, "x=" << text());
  EXPECT_EQ(built, 1);
  EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(nullptr));
  leaf->setLevel(nullptr);
  top->removeAppender(appender);
}

// One request asks once: inside a verdict's scope the answer for its logger
// stays; other loggers are asked as usual; the scope's end restores.
TEST(LogInfoGate, AScopedVerdictIsKeptForItsLoggerOnly) {
  auto logger = log4cxx::Logger::getLogger("quorvane.test.verdict");
  auto other = log4cxx::Logger::getLogger("quorvane.test.verdict2");
  for (const auto& l : {logger, other}) {
    l->setAdditivity(false);
    l->setLevel(log4cxx::Level::getInfo());
  }
  auto appender = std::make_shared<CMessageAppender>();
  {
    const VrkTbx::Log::ScopedInfoVerdict verdict(logger);
    EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(logger));
    logger->addAppender(appender);
    other->addAppender(appender);
    EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(logger));
    EXPECT_TRUE(VrkTbx::Log::InfoReachesAppender(other));
    {
      const VrkTbx::Log::ScopedInfoVerdict inner(other);
      EXPECT_TRUE(VrkTbx::Log::InfoReachesAppender(logger));
      other->removeAppender(appender);
      EXPECT_TRUE(VrkTbx::Log::InfoReachesAppender(other));
    }
    EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(logger));
    EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(other));
  }
  EXPECT_TRUE(VrkTbx::Log::InfoReachesAppender(logger));
  logger->removeAppender(appender);
  EXPECT_FALSE(VrkTbx::Log::InfoReachesAppender(logger));
}

}  // namespace
