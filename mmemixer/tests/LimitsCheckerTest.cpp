/*
 * Tests how a limits object judges a time against a range and what it logs when the range changes.
 * One table asks three questions of each range: which side a time falls on, where the nearest
 * whole frame starts, and where a plain clamp lands. The logging tests set a level on a logger,
 * call SetLimits, and read the text back from memory or from log files. Loggers are shared by name
 * across the process, so the levels and the appender set here are undone before a test ends.
 */
#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mmemixer/MMELimitsChecker.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/TbxLog4cxx.h"

namespace limits_checker_test {
namespace {

class Capture : public log4cxx::AppenderSkeleton {
 public:
  // Stores the bare message text with no layout applied, so a test can compare whole strings.
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    messages.push_back(e->getMessage());
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  std::vector<std::string> messages;
};

TEST(LimitsChecker, AnswersByTheRange) {
  struct Case {
    double low, high, t;
    // -1 means before the low limit, 0 inside the range, and 1 at or past the high limit, which is
    // itself outside.
    int check;
    // The first stops at the start of the last whole frame, 2000 - 40 = 1960, the second at the
    // limit itself. So 1970 gives 1960 and 1970.
    double included, clamped;
  };
  const Case cases[] = {
      // No limits: everything passes unchanged, negative times too.
      {-1, -1, -5000, 0, -5000, -5000},
      {-1, -1, 0, 0, 0, 0},
      {-1, -1, 1e9, 0, 1e9, 1e9},
      // [1000, 2000) with 40 ms frames: the last frame starts at 1960.
      {1000, 2000, 500, -1, 1000, 1000},
      {1000, 2000, 999.9, -1, 1000, 1000},
      {1000, 2000, 1000, 0, 1000, 1000},
      {1000, 2000, 1960, 0, 1960, 1960},
      {1000, 2000, 1970, 0, 1960, 1970},
      {1000, 2000, 1999, 0, 1960, 1999},
      {1000, 2000, 2000, 1, 1960, 2000},
      {1000, 2000, 2500, 1, 1960, 2000},
      // Only a low limit.
      {1000, -1, 1e9, 0, 1e9, 1e9},
      {1000, -1, 10, -1, 1000, 1000},
      // Only a high limit.
      {-1, 2000, -3, 0, -3, -3},
      {-1, 2000, 2000, 1, 1960, 2000},
  };
  for (const Case& c : cases) {
    // A new checker for each row, so no range carries over from the row before.
    CMMELimitsChecker lc;
    lc.SetLimits(c.low, c.high, 40);
    SCOPED_TRACE(testing::Message() << c.low << "," << c.high << " at " << c.t);
    EXPECT_EQ(c.check, lc.CheckLimits(c.t));
    EXPECT_DOUBLE_EQ(c.included, lc.CheckLimitsIncluded(c.t));
    EXPECT_DOUBLE_EQ(c.clamped, lc.ClampToLimits(c.t));
  }
}

TEST(LimitsChecker, InclusiveHighLimitFollowsTheHighLimit) {
  CMMELimitsChecker lc;
  // A new checker has no limits, which reads as -1.
  EXPECT_EQ(-1, lc.GetLimitLow());
  EXPECT_EQ(-1, lc.GetLimitHighIncl());
  lc.SetLimits(1000, 2000, 40);
  EXPECT_EQ(1000, lc.GetLimitLow());
  EXPECT_EQ(2000, lc.GetLimitHigh());
  EXPECT_EQ(1960, lc.GetLimitHighIncl());
  lc.SetLimits(1000, -1, 40);
  // Without a high limit the marker -1 comes back as it is, not -1 - 40 = -41.
  EXPECT_EQ(-1, lc.GetLimitHighIncl());
  // What the player does on Close.
  lc.SetLimits(-1, -1, 0);
  EXPECT_EQ(0, lc.CheckLimits(-1e9));
  EXPECT_EQ(-1, lc.GetLimitLow());
}

TEST(LimitsChecker, SetLimitsLogsTheRangeWhenInfoIsOn) {
  auto capture = std::make_shared<Capture>();
  log4cxx::LoggerPtr main = log4cxx::Logger::getLogger("quorvane.core");
  main->addAppender(capture);
  // Kept so that the shared logger gets its own level back, which may be null when it inherits
  // one.
  const log4cxx::LevelPtr before = main->getLevel();
  main->setLevel(log4cxx::Level::getInfo());
  CMMELimitsChecker lc;
  lc.SetLimits(1000, 2000, 40);
  // At warn level the second call must stay silent, which the message count of one confirms.
  main->setLevel(log4cxx::Level::getWarn());
  lc.SetLimits(5, 6, 1);
  main->setLevel(before);
  main->removeAppender(capture);
  ASSERT_EQ(1u, capture->messages.size());
  EXPECT_EQ("SetLimits 1000.000000,2000.000000 [1960.000000]", capture->messages[0]);
}

TEST(LimitsChecker, NameGivesAChildLoggerOfItsLastComponent) {
  qvn::testsupport::ScopedRoot root;
  struct Case {
    const char* name;
    const char* logger;
  };
  const Case cases[] = {
      {"C:\\media\\clips\\take1.mxf", "quorvane.core.take1.mxf"},
      {"/srv/media/clip.mov", "quorvane.core.clip.mov"},
      {"mixerA", "quorvane.core.mixerA"},
      {"a/b\\c", "quorvane.core.c"},
  };
  for (const Case& c : cases) {
    CMMELimitsChecker lc;
    // Both slash kinds separate components. A dot in the last one stays in the name, so log4cxx
    // sees take1.mxf as two levels of its hierarchy.
    lc.SetName(c.name);
    EXPECT_EQ(c.name, lc.GetName());
    LOG4CXX_ENCODE_CHAR(got, lc.GetLogger()->getName());
    EXPECT_EQ(c.logger, got);
    // An empty name leads back to the main logger.
    lc.SetName("");
    LOG4CXX_ENCODE_CHAR(back, lc.GetLogger()->getName());
    EXPECT_EQ("quorvane.core", back);
  }
}

TEST(LimitsChecker, NamedCheckerWritesItsLinesIntoItsOwnFile) {
  namespace fs = std::filesystem;
  qvn::testsupport::ScopedRoot root;
  const fs::path logs = root.Root() / "logs";
  fs::create_directories(logs);
  CMMELimitsChecker a, b;
  // The folder is set before the name because the named log goes into a subfolder of it, here
  // logs/jobA.mxf.
  a.SetProgramLogFolder(logs);
  b.SetProgramLogFolder(logs);
  a.SetName("/media/jobA.mxf");
  b.SetName("jobB");
  a.GetLogger()->setLevel(log4cxx::Level::getInfo());
  b.GetLogger()->setLevel(log4cxx::Level::getInfo());
  a.SetLimits(1000, 2000, 40);
  b.SetLimits(5, 6, 1);
  // A null level makes the logger inherit again, since it outlives both checkers.
  a.GetLogger()->setLevel(nullptr);
  b.GetLogger()->setLevel(nullptr);
  // Going back to the main logger closes the files (and flushes them).
  a.SetName("");
  b.SetName("");
  const std::string fileA =
      qvn::testsupport::ReadFile(logs / "jobA.mxf" / "quorvane.core.jobA.mxf_appender_async.log");
  const std::string fileB = qvn::testsupport::ReadFile(logs / "jobB" / "quorvane.core.jobB_appender_async.log");
  EXPECT_NE(fileA.find("SetLimits 1000.000000,2000.000000 [1960.000000]"), std::string::npos) << fileA;
  EXPECT_NE(fileA.find("CMMELimitsChecker::SetLimits"), std::string::npos) << fileA;
  // The two ranges differ, so a line that strayed into the other checker's file would show up
  // here.
  EXPECT_EQ(fileA.find("SetLimits 5.000000"), std::string::npos) << fileA;
  EXPECT_NE(fileB.find("SetLimits 5.000000,6.000000 [5.000000]"), std::string::npos) << fileB;
  EXPECT_EQ(fileB.find("SetLimits 1000"), std::string::npos) << fileB;
}

}  // namespace

}  // namespace limits_checker_test
