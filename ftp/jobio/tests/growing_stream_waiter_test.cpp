/*
 * Checks how long a train backup waits for fields that are not recorded yet, and that a non-train
 * job does not wait at all. The duration and offset functions are tested on their own; the waiters
 * from CreateGrowingStreamWaiter are then run with an injected sleep that notes the requested
 * milliseconds, so these tests take no real time. The interruption test is the exception and uses
 * the real sleep on a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ftp/jobio/GrowingStreamWaiter.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "platform/win32/Thread.h"

namespace qvn::jobio {
namespace {

using testing::LogLines;

TEST(GrowingStreamWaiter, WaitDurations) {
  struct Case {
    int32_t vs, scan;
    uint32_t in, out, needed;
  };
  // When the IN lies beyond the available OUT, the wait covers the gap plus 200 fields: 150 - 100
  // gives 250 and 110 - 100 gives 210. Scan mode 1 halves the result, and fractions are cut off.
  const std::vector<Case> cases = {
      {3, 1, 100, 100, 0},        // equal
      {3, 1, 50, 100, 0},         // already recorded
      {3, 1, 150, 100, 5000},     // 0.04 * 1000 * 250 / 2
      {3, 2, 110, 100, 8400},     // 0.04 * 1000 * 210
      {5, 1, 101, 100, 3353},     // 1000 * 201 / 29.97 / 2
      {42, 2, 101, 100, 8040},    // outside 1..9: 1/25 s
      {0, 7, 101, 100, 8040},     // any scan mode but 1 counts whole frames
      {6, 2, 1, 0, 4020},         // 1/50 s
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.needed, GetTrainWaitDuration(c.vs, c.scan, c.in, c.out)) << c.vs << " " << c.scan << " " << c.in;
}

TEST(GrowingStreamWaiter, FieldOffsetsFoldIntoOneDay) {
  struct Case {
    int offset;
    uint32_t base;
    int32_t vs;
    int expected;
  };
  // The sum of base and offset decides whether a day is taken off or added. For system 3 a day has
  // 24 * 3600 * 50 = 4320000 fields: 4319990 + 25 passes it, so 25 becomes -4319975, and 10 - 20
  // is below zero, so -20 becomes 4319980.
  const std::vector<Case> cases = {
      {25, 4319990, 3, -4319975}, {-20, 10, 3, 4319980}, {5, 10, 3, 5},
      {0, 0, 3, 0},               {-10, 5, 5, 5183990},   {10, 5178810, 4, -5178806},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, NormalizeTrainFieldOffset(c.offset, c.base, c.vs)) << c.offset;
}

TEST(GrowingStreamWaiter, TrainWaitIsCappedAndLogged) {
  struct Case {
    uint32_t in, out;
    int32_t scan;
    uint32_t slept;
    const char* first;
  };
  const std::vector<Case> cases = {
      {100, 100, 1, 0,
       "Train Backup, wait for 0 before starting backup (needed: 0ms) : ovxFieldInExpected=100, "
       "ovxFieldOutCurrentlyAvailable=100, videoSystem=3, scanMode=1"},
      {110, 100, 2, 5000,
       "Train Backup, wait for 5000 before starting backup (needed: 8400ms) : ovxFieldInExpected=110, "
       "ovxFieldOutCurrentlyAvailable=100, videoSystem=3, scanMode=2"},
      {4000000000u, 3999999990u, 1, 4200,
       "Train Backup, wait for 4200 before starting backup (needed: 4200ms) : ovxFieldInExpected=4000000000, "
       "ovxFieldOutCurrentlyAvailable=3999999990, videoSystem=3, scanMode=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<uint32_t> sleeps;
    auto waiter = CreateGrowingStreamWaiter(true, [&](uint32_t ms) { sleeps.push_back(ms); });
    LogLines log;
    waiter->WaitForInAvailable(c.in, c.out, c.scan, 3);
    // The sleep is called even for a wait of 0, and a need of 8400 ms is cut to 5000.
    EXPECT_EQ(std::vector<uint32_t>{c.slept}, sleeps);
    const auto lines = log.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(c.first, lines[0].message);
    EXPECT_EQ("Train Backup, wait done", lines[1].message);
    EXPECT_EQ("INFO", lines[0].level);
    EXPECT_EQ("quorvane.core", lines[0].logger);
  }
}

TEST(GrowingStreamWaiter, NonTrainNeverSleepsNorLogs) {
  bool slept = false;
  auto waiter = CreateGrowingStreamWaiter(false, [&](uint32_t) { slept = true; });
  EXPECT_NE(nullptr, dynamic_cast<NeverWaitStreamWaiter*>(waiter.get()));
  LogLines log;
  waiter->WaitForInAvailable(1000, 0, 1, 3);
  EXPECT_FALSE(slept);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(GrowingStreamWaiter, InterruptionEndsTheSleep) {
  auto waiter = CreateGrowingStreamWaiter(true);  // the real sleep: 5 s
  LogLines log;
  std::atomic<bool> interrupted{false};
  qvn::platform::Thread t([&] {
    try {
      waiter->WaitForInAvailable(1000, 0, 2, 3);
    } catch (const qvn::platform::StopRequested&) {
      interrupted = true;
    }
  });
  // Ask once the first line shows the thread is about to sleep; the request
  // is kept until the thread reaches its sleep.
  while (log.Lines().empty()) std::this_thread::yield();
  t.request_stop();
  // The thread uses waiter and interrupted by reference, so it must end before they are read or
  // destroyed.
  t.join();
  EXPECT_TRUE(interrupted);
  EXPECT_FALSE(log.Contains("wait done"));
}

}  // namespace
}  // namespace qvn::jobio
