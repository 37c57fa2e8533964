#include "platform/win32/Event.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qvn::platform {
namespace {

using namespace std::chrono_literals;

TEST(Event, ResetModesAndInitialStates) {
  struct Case {
    ResetMode mode;
    bool bInitial;
    WaitStatus first, second;
  };
  const Case cases[] = {
      {ResetMode::Auto, true, WaitStatus::Signaled, WaitStatus::TimedOut},
      {ResetMode::Auto, false, WaitStatus::TimedOut, WaitStatus::TimedOut},
      {ResetMode::Manual, true, WaitStatus::Signaled, WaitStatus::Signaled},
      {ResetMode::Manual, false, WaitStatus::TimedOut, WaitStatus::TimedOut},
  };
  for (const Case& c : cases) {
    Event e(c.mode, c.bInitial);
    EXPECT_EQ(e.Wait(0), c.first);
    EXPECT_EQ(e.Wait(0), c.second);
    e.Set();
    EXPECT_EQ(e.Wait(0), WaitStatus::Signaled);
    EXPECT_EQ(e.Wait(0), c.mode == ResetMode::Manual ? WaitStatus::Signaled : WaitStatus::TimedOut);
    e.Set();
    e.Reset();
    EXPECT_EQ(e.Wait(0), WaitStatus::TimedOut);
  }
}

TEST(Event, TimedWaitGivesUpAfterItsTime) {
  Event e(ResetMode::Auto, false);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(e.Wait(40), WaitStatus::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 40ms);
}

TEST(Event, SetFromAnotherThreadWakesAWaitWithoutLimit) {
  Event e(ResetMode::Auto, false);
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    e.Set();
  });
  EXPECT_EQ(e.Wait(kInfinite), WaitStatus::Signaled);
  t.join();
  EXPECT_EQ(e.Wait(0), WaitStatus::TimedOut);
}

TEST(Event, AutoResetLetsOneWaiterThroughPerSet) {
  Event e(ResetMode::Auto, false);
  constexpr int kWaiters = 8;
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      if (e.Wait(kInfinite) == WaitStatus::Signaled) ++passed;
    });
  }
  for (int i = 1; i <= kWaiters; ++i) {
    e.Set();
    // Wait until the set has been consumed by exactly one more waiter.
    while (passed.load() < i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(passed.load(), i);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(e.Wait(0), WaitStatus::TimedOut);
}

TEST(WaitForEvents, AnyReturnsLowestSignalledIndexAndConsumesOnlyIt) {
  Event a(ResetMode::Auto, false), b(ResetMode::Auto, true), c(ResetMode::Auto, true);
  Event* list[] = {&a, &b, &c};
  WaitResult r = WaitForEvents(list, false, 0);
  EXPECT_EQ(r.status, WaitStatus::Signaled);
  EXPECT_EQ(r.index, 1u);
  EXPECT_EQ(b.Wait(0), WaitStatus::TimedOut);
  r = WaitForEvents(list, false, 0);
  EXPECT_EQ(r.status, WaitStatus::Signaled);
  EXPECT_EQ(r.index, 2u);
  EXPECT_EQ(WaitForEvents(list, false, 10).status, WaitStatus::TimedOut);
}

TEST(WaitForEvents, AnyWakesOnTheEventSetLater) {
  std::vector<std::unique_ptr<Event>> events;
  std::vector<Event*> list;
  for (int i = 0; i < 5; ++i) {
    events.push_back(std::make_unique<Event>(ResetMode::Manual, false));
    list.push_back(events.back().get());
  }
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    events[3]->Set();
  });
  const WaitResult r = WaitForEvents(list, false, kInfinite);
  t.join();
  EXPECT_EQ(r.status, WaitStatus::Signaled);
  EXPECT_EQ(r.index, 3u);
  EXPECT_EQ(events[3]->Wait(0), WaitStatus::Signaled) << "manual-reset events stay set";
}

TEST(WaitForEvents, AllConsumesNothingUntilEveryEventIsSet) {
  Event a(ResetMode::Auto, true), b(ResetMode::Auto, false), m(ResetMode::Manual, true);
  Event* list[] = {&a, &b, &m};
  EXPECT_EQ(WaitForEvents(list, true, 10).status, WaitStatus::TimedOut);
  EXPECT_EQ(a.Wait(0), WaitStatus::Signaled) << "a partial wait-all must not consume";
  a.Set();
  b.Set();
  EXPECT_EQ(WaitForEvents(list, true, 0).status, WaitStatus::Signaled);
  EXPECT_EQ(a.Wait(0), WaitStatus::TimedOut);
  EXPECT_EQ(b.Wait(0), WaitStatus::TimedOut);
  EXPECT_EQ(m.Wait(0), WaitStatus::Signaled);
}

TEST(WaitForEvents, AllLeavesAnEventToAWaitAnyWhileTheOthersAreMissing) {
  Event a(ResetMode::Auto, false), b(ResetMode::Auto, false);
  Event* both[] = {&a, &b};
  std::atomic<bool> bAllDone{false};
  std::thread all([&] {
    EXPECT_EQ(WaitForEvents(both, true, kInfinite).status, WaitStatus::Signaled);
    bAllDone = true;
  });
  std::this_thread::sleep_for(10ms);
  a.Set();
  // The wait-all cannot take a alone, so a stays for this wait.
  EXPECT_EQ(a.Wait(1000), WaitStatus::Signaled);
  b.Set();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(bAllDone.load());
  a.Set();
  all.join();
  EXPECT_TRUE(bAllDone.load());
  EXPECT_EQ(a.Wait(0), WaitStatus::TimedOut);
  EXPECT_EQ(b.Wait(0), WaitStatus::TimedOut);
}

TEST(WaitForEvents, RefusesBadLists) {
  std::vector<std::unique_ptr<Event>> events;
  std::vector<Event*> list;
  for (size_t i = 0; i < kMaxWaitEvents + 1; ++i) {
    events.push_back(std::make_unique<Event>(ResetMode::Manual, true));
    list.push_back(events.back().get());
  }
  EXPECT_EQ(WaitForEvents(list, false, 0).status, WaitStatus::Failed);
  EXPECT_EQ(WaitForEvents(list, true, 0).status, WaitStatus::Failed);
  list.pop_back();
  EXPECT_EQ(WaitForEvents(list, true, 0).status, WaitStatus::Signaled) << "50 is allowed";
  EXPECT_EQ(WaitForEvents(std::span<Event* const>(), false, 0).status, WaitStatus::Failed);

  Event* withNull[] = {list[0], nullptr};
  EXPECT_EQ(WaitForEvents(withNull, false, 0).status, WaitStatus::Failed);
  Event* repeated[] = {list[0], list[1], list[0]};
  EXPECT_EQ(WaitForEvents(repeated, true, 0).status, WaitStatus::Failed);
  const WaitResult any = WaitForEvents(repeated, false, 0);
  EXPECT_EQ(any.status, WaitStatus::Signaled);
  EXPECT_EQ(any.index, 0u);
}

TEST(WaitForEvents, OverlappingWaitsFromManyThreadsAllFinish) {
  // Wait-all and wait-any on overlapping sets take the events' locks in a
  // fixed order; any other order could deadlock here.
  constexpr int kEvents = 6, kRounds = 300;
  std::vector<std::unique_ptr<Event>> events;
  for (int i = 0; i < kEvents; ++i) events.push_back(std::make_unique<Event>(ResetMode::Auto, false));
  std::atomic<bool> bStop{false};
  std::thread setter([&] {
    int i = 0;
    while (!bStop) {
      events[static_cast<size_t>(i++ % kEvents)]->Set();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> waiters;
  for (int w = 0; w < 4; ++w) {
    waiters.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        Event* list[] = {events[static_cast<size_t>((w + r) % kEvents)].get(),
                         events[static_cast<size_t>((w + r + 1) % kEvents)].get()};
        if (w % 2 == 0) std::swap(list[0], list[1]);
        EXPECT_NE(WaitForEvents(list, w < 2, 5000).status, WaitStatus::Failed);
      }
    });
  }
  for (auto& t : waiters) t.join();
  bStop = true;
  setter.join();
}

}  // namespace
}  // namespace qvn::platform
