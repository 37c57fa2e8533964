/*
 * Checks that the logger turns periodic samples of its collectors into text lines and hands them
 * to a callback. FixedCollector supplies known name and value pairs, a clock returning kStamp
 * makes the time known, and Lines gathers what arrives on the logger's own thread. A test adds
 * collectors, sets callback and period, calls Start, waits for some lines, and reads a collector's
 * own counts after Stop. The last test puts the real process collector and a log4cxx appender in
 * place of these helpers.
 */
#include "toolbox/perf/CounterLogger.h"

#include "toolbox/perf/CounterLogLog4cxx.h"
#include "toolbox/perf/PerfCounterCollector.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

using namespace std::chrono_literals;
using VRK::CounterCollector::ICounterCollector;
using VRK::CounterCollector::ICounterCollectorError;
using VRK::CounterCollector::SCounterInfo;
using VRK::CounterLogger::CCounterLogger;
using VRK::CounterLogger::CCounterLoggerError;

namespace {

// Local time is UTC in these tests, so that stamps are known; the zone of
// the caller comes back at the end.
class UtcTime : public ::testing::Environment {
 public:
  void SetUp() override {
    // The variable has to change before tzset, which reads TZ anew; in the other order the C
    // library would keep the old zone.
    m_tz.emplace("TZ", "UTC");
    ::tzset();
  }
  void TearDown() override {
    m_tz.reset();
    ::tzset();
  }

 private:
  std::optional<qvn::testsupport::ScopedEnv> m_tz;
};
// Registered while statics are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the object and deletes it.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new UtcTime);

// 2026-12-20 13:16:17.123 UTC
const std::chrono::system_clock::time_point kStamp =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1797772577123LL));

class CollectorError : public ICounterCollectorError {
 public:
  explicit CollectorError(std::wstring m) : m_(std::move(m)) {}
  const std::wstring& GetMessage() const override { return m_; }
  int32_t GetErrorCode() const override { return -1; }

 private:
  std::wstring m_;
};

// A collector with fixed pairs; it can fail on Collect or on a given index.
using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

class FixedCollector : public ICounterCollector {
 public:
  explicit FixedCollector(Pairs pairs) : pairs_(std::move(pairs)) {}
  void Collect() override { ++collects; }
  bool GetValue(size_t i, SCounterInfo& info, std::wstring& v) override {
    // Both failure checks come before the range check, so a failure can also be set for an index
    // past the last pair. The default -1 means no failure.
    if (static_cast<int>(i) == failAt) throw CollectorError(L" failed at " + std::to_wstring(i));
    if (static_cast<int>(i) == throwOtherAt) throw std::runtime_error("other");
    if (i >= pairs_.size()) return false;
    // The caller gets a pointer into pairs_, not a copy. It stays valid because pairs_ is not
    // changed after construction.
    info.pwszShortName = pairs_[i].first.c_str();
    v = pairs_[i].second;
    return true;
  }
  void AddCounter(int) override {}

  int failAt = -1;
  int throwOtherAt = -1;
  // A plain int that the logger's thread increments, so tests read it after Stop has returned.
  int collects = 0;

 private:
  Pairs pairs_;
};

class Lines {
 public:
  // The callback is a plain function with an integer for user data, so the object travels as the
  // number from User() and is cast back here. The text is copied into lines_, and the waiting test
  // is woken.
  static void Callback(std::uintptr_t nUser, const wchar_t* pwszLine) {
    auto* self = reinterpret_cast<Lines*>(nUser);
    std::lock_guard lock(self->mutex_);
    self->lines_.emplace_back(pwszLine);
    self->cv_.notify_all();
  }
  std::uintptr_t User() { return reinterpret_cast<std::uintptr_t>(this); }
  // Waits (generously) for n lines.
  std::vector<std::wstring> WaitFor(size_t n) {
    std::unique_lock lock(mutex_);
    // After ten seconds the wait gives up and the lines so far are returned, so callers check the
    // size themselves. The result is a copy made under the lock, which lets a test walk it while
    // more lines arrive.
    cv_.wait_for(lock, 10s, [&] { return lines_.size() >= n; });
    return lines_;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::wstring> lines_;
};

std::wstring LoggerErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CCounterLoggerError& e) {
    EXPECT_EQ(e.GetErrorCode(), -1);
    return e.GetMessage();
  }
  // This marker differs from the expected messages, so a call that fails to throw shows up as a
  // text mismatch. Exceptions of other types pass through to GoogleTest.
  return L"(no error)";
}

TEST(CounterLogger, EachSampleIsOneLineWithEveryCounterOfEveryCollector) {
  EXPECT_EQ(VRK::CounterLogger::FormatSampleTime(kStamp), L"time=2026/12/20_13:16:17.123");

  FixedCollector a(Pairs{{L"ProcThreadCount", L"00012"}, {L"ProcHandleCount", L"00042"}});
  // A collector whose index 0 already returns false adds nothing to the line, not even a blank.
  FixedCollector empty(Pairs{});
  FixedCollector b(Pairs{{L"SysPercentCpuTime", L"012.5"}});
  CCounterLogger logger([] { return kStamp; });
  Lines lines;
  logger.AddCollector(&a);
  logger.AddCollector(&empty);
  logger.AddCollector(&b);
  logger.SetCallback(&Lines::Callback, lines.User());
  logger.SetPeriod(5);
  logger.Start();
  auto got = lines.WaitFor(3);
  logger.Stop();
  ASSERT_GE(got.size(), 3u);
  for (const auto& line : got) {
    EXPECT_EQ(line, L"time=2026/12/20_13:16:17.123 ProcThreadCount=00012 ProcHandleCount=00042 "
                    L"SysPercentCpuTime=012.5\n");
  }
  // Stopped means stopped: no line after Stop returned.
  size_t after = lines.Count();
  // One Collect goes with one line, so the two counts agree once the thread has ended.
  EXPECT_EQ(a.collects, static_cast<int>(after));
  logger.Stop();
  EXPECT_EQ(lines.Count(), after);
}

TEST(CounterLogger, CollectorFailuresEndTheLineAndTheLoggerGoesOn) {
  struct Case {
    int failAt;
    int otherAt;
    std::wstring line;
  };
  // A collector's own error message is appended as it stands, so the blank before "failed" comes
  // from CollectorError. In the first case index 0 gives " A=1" and index 1 throws; in the second
  // index 0 throws a foreign exception, and the fixed text follows the stamp directly.
  const std::vector<Case> cases = {
      {1, -1, L"time=2026/12/20_13:16:17.123 A=1 failed at 1\n"},
      {-1, 0, L"time=2026/12/20_13:16:17.123An unexpected error occured\n"},
  };
  for (const Case& c : cases) {
    FixedCollector first(Pairs{{L"A", L"1"}, {L"B", L"2"}});
    first.failAt = c.failAt;
    first.throwOtherAt = c.otherAt;
    FixedCollector second(Pairs{{L"C", L"3"}});
    CCounterLogger logger([] { return kStamp; });
    Lines lines;
    logger.AddCollector(&first);
    logger.AddCollector(&second);
    logger.SetCallback(&Lines::Callback, lines.User());
    logger.SetPeriod(5);
    logger.Start();
    auto got = lines.WaitFor(2);
    logger.Stop();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], c.line);
    EXPECT_EQ(got[1], c.line);
    // The failure ends the whole sample, so the collector after the failing one is not asked to
    // collect.
    EXPECT_EQ(second.collects, 0);
  }

  // Without collectors a sample still produces a line, holding just the stamp.
  CCounterLogger bare([] { return kStamp; });
  Lines lines;
  bare.SetCallback(&Lines::Callback, lines.User());
  bare.SetPeriod(5);
  bare.Start();
  auto got = lines.WaitFor(1);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], L"time=2026/12/20_13:16:17.123\n");
}

TEST(CounterLogger, StartStopAndTheCollectorList) {
  FixedCollector a(Pairs{{L"A", L"1"}});
  CCounterLogger logger;
  Lines lines;
  logger.SetCallback(&Lines::Callback, lines.User());
  logger.SetPeriod(5);
  logger.Stop();  // not started: nothing
  logger.Start();
  EXPECT_EQ(LoggerErrorOf([&] { logger.Start(); }), L"Data logger is already started");
  // The collector list is closed while the logger runs and opens again after Stop, as the next
  // steps show.
  EXPECT_EQ(LoggerErrorOf([&] { logger.AddCollector(&a); }), L"Cannot add data collector after data logger has been started");
  logger.Stop();
  logger.AddCollector(&a);
  logger.Start();  // again, now with the collector
  // Lines of the first run, without A, may already be stored. With 4 of them this waits for 6, so
  // the last line surely stems from the second run.
  auto got = lines.WaitFor(lines.Count() + 2);
  logger.Stop();
  EXPECT_NE(got.back().find(L" A=1\n"), std::wstring::npos);
  EXPECT_EQ(CCounterLoggerError(L"CreateThread", 11).GetMessage(),
            L"A system call to CreateThread failed unexpectedly with error code 11");
}

TEST(CounterLogger, ANewPeriodTakesEffectAtOnce) {
  FixedCollector a(Pairs{{L"A", L"1"}});
  CCounterLogger logger([] { return kStamp; });
  Lines lines;
  logger.AddCollector(&a);
  logger.SetCallback(&Lines::Callback, lines.User());
  logger.SetPeriod(3600 * 1000);  // the first line would come in an hour
  logger.Start();
  std::this_thread::sleep_for(50ms);
  // The first line comes after a full period, not at Start. The pause before this gives the thread
  // time to enter its long wait, so the next SetPeriod must cut that wait short.
  EXPECT_EQ(lines.Count(), 0u);
  logger.SetPeriod(5);
  EXPECT_GE(lines.WaitFor(3).size(), 3u);
  logger.Stop();
}

// Keeps the logged events in memory. append runs on the logger's thread, so tests take the mutex
// before they touch events and wait on cv for news.
class CaptureAppender : public log4cxx::AppenderSkeleton {
 public:
  struct Event {
    std::string logger, level, message;
  };
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    std::lock_guard lock(mutex);
    events.push_back({e->getLoggerName(), e->getLevel()->toString(), e->getMessage()});
    cv.notify_all();
  }
  void close() override {}
  bool requiresLayout() const override { return false; }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Event> events;
};

TEST(CounterLogger, MonitoringLinesOfThisProcessReachLog4cxx) {
  VRK::PerfCounterCollector::CPerfCounterCollector collector;
  // The order of adding is the order of the names in the line, which the pattern below relies on.
  for (int t : {0, 10, 14, 41}) collector.AddCounter(t);
  auto appender = std::make_shared<CaptureAppender>();
  log4cxx::LoggerPtr monitoring = log4cxx::Logger::getLogger("quorvane.monitoring");
  monitoring->setLevel(log4cxx::Level::getInfo());
  monitoring->addAppender(appender);

  CCounterLogger logger;
  logger.AddCollector(&collector);
  // The callback gets a raw pointer, so monitoring must hold the log4cxx logger until Stop has
  // returned.
  logger.SetCallback(&VRK::CounterLogger::LogLineToLogger, reinterpret_cast<std::uintptr_t>(monitoring.get()));
  logger.SetPeriod(20);
  logger.Start();
  {
    // The inner scope frees the mutex before Stop. Otherwise a sample inside append would wait for
    // the mutex while Stop waits for that sample.
    std::unique_lock lock(appender->mutex);
    appender->cv.wait_for(lock, 10s, [&] { return appender->events.size() >= 2; });
  }
  logger.Stop();
  monitoring->removeAppender(appender);

  std::lock_guard lock(appender->mutex);
  ASSERT_GE(appender->events.size(), 2u);
  // The digit counts are minimum widths, since values are padded with zeros and may grow longer.
  // "nan" is allowed for machines without a third network interface. The whole message must match,
  // so the line's closing newline may not reach log4cxx.
  const std::regex line(
      R"(time=\d{4}/\d\d/\d\d_\d\d:\d\d:\d\d\.\d{3} ProcElapsTime=\d{8,} ProcThreadCount=\d{5} )"
      R"(ProcWorkingSet=\d{10,} SysNetworkReadBytesPerSecNic2=(\d{9,}|nan))");
  for (const auto& e : appender->events) {
    EXPECT_EQ(e.logger, "quorvane.monitoring");
    EXPECT_EQ(e.level, "INFO");
    EXPECT_TRUE(std::regex_match(e.message, line)) << e.message;
  }
}

}  // namespace
