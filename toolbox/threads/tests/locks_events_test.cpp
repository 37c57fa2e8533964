/*
 * Checks scoped critical sections, single and multiple event waits, and the timed lock. Lock
 * ownership is probed from a second thread, because the owner itself may enter again. Steps within
 * a test build on each other: a successful wait uses up an auto-reset signal, so the order of Set
 * and Wait calls matters.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "toolbox/threads/CriticalSection.h"
#include "toolbox/threads/Event.h"
#include "toolbox/threads/TBXLock.h"

namespace {

using namespace std::chrono_literals;
using namespace VrkTbx;

// Leaves again after a successful entry, so the probe does not change who holds the section. The
// join comes before bGot is read, so the plain bool needs no atomic.
bool TryFromOtherThread(qvn::platform::CriticalSection& cs) {
  bool bGot = false;
  std::thread t([&] {
    bGot = cs.TryEnter();
    if (bGot) cs.Leave();
  });
  t.join();
  return bGot;
}

TEST(CScopeCriticalSection, EntersAndLeavesItsSectionOrNothing) {
  { CScopeCriticalSection none(nullptr); }
  { CScopeCriticalSection none(static_cast<CCriticalSectionLock*>(nullptr)); }
  CCriticalSectionLock lock;
  {
    CScopeCriticalSection outer(&lock);
    CScopeCriticalSection inner(&lock);
    EXPECT_FALSE(TryFromOtherThread(*lock.GetCriticalSection()));
  }
  EXPECT_TRUE(TryFromOtherThread(*lock.GetCriticalSection()));
  CCriticalSection plain;
  plain.Lock();
  {
    // Adds a second level on top of the Lock above; its end must give back only that level.
    CScopeCriticalSection g(&plain);
  }
  EXPECT_FALSE(TryFromOtherThread(*plain.GetCriticalSection())) << "still held by Lock";
  plain.Unlock();
  EXPECT_TRUE(TryFromOtherThread(*plain.GetCriticalSection()));
}

TEST(CEvent, WithoutHandleEverythingFails) {
  CEvent e;
  EXPECT_FALSE(e.Set());
  EXPECT_FALSE(e.Reset());
  EXPECT_EQ(e.Wait(0), kWaitFailed);
  EXPECT_FALSE(e.Create(nullptr, false, true, "Global\\Other")) << "named events are not offered";
  EXPECT_EQ(e.Wait(0), kWaitFailed);
  CEvent list[2];
  ASSERT_TRUE(list[0].Create(nullptr, true, true, nullptr));
  // The first event is set, yet the second has no handle, and that alone fails the wait-any.
  EXPECT_EQ(WaitForEvents(2, list, false, 0), kWaitFailed);
}

TEST(CEvent, AutoAndManualResetCodes) {
  CEvent autoEvent, manual;
  ASSERT_TRUE(autoEvent.Create(nullptr, false, false, nullptr));
  ASSERT_TRUE(manual.Create(nullptr, true, false, ""));
  EXPECT_EQ(autoEvent.Wait(10), kWaitTimeout);
  EXPECT_TRUE(autoEvent.Set());
  EXPECT_TRUE(manual.Set());
  EXPECT_EQ(autoEvent.Wait(0), kWaitObject0);
  EXPECT_EQ(autoEvent.Wait(0), kWaitTimeout);
  EXPECT_EQ(manual.Wait(0), kWaitObject0);
  EXPECT_EQ(manual.Wait(kInfinite), kWaitObject0);
  EXPECT_TRUE(manual.Reset());
  EXPECT_EQ(manual.Wait(0), kWaitTimeout);
}

TEST(WaitForEvents, IndexAllTimeOutAndLimits) {
  CEvent events[3];
  for (auto& e : events) ASSERT_TRUE(e.Create(nullptr, false, false, nullptr));
  EXPECT_EQ(WaitForEvents(3, events, false, 10), kWaitTimeout);
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    events[2].Set();
  });
  // Only the third event is set, hence index 2; the wait consumes it, so all three are unset
  // afterwards.
  EXPECT_EQ(WaitForEvents(3, events, false, kInfinite), kWaitObject0 + 2);
  t.join();

  events[0].Set();
  events[1].Set();
  // Event 2 is unset, so this times out and must leave events 0 and 1 set for the next wait.
  EXPECT_EQ(WaitForEvents(3, events, true, 10), kWaitTimeout);
  CEvent* pointers[] = {&events[2], &events[1], &events[0]};
  // The list runs 2, 1, 0: event 2 is unset, so event 1 answers at index 1 and is consumed, while
  // event 0 stays set for the wait-all below.
  EXPECT_EQ(WaitForEvents(3, pointers, false, 0), kWaitObject0 + 1) << "the first set one in list order";
  events[1].Set();
  events[2].Set();
  EXPECT_EQ(WaitForEvents(3, pointers, true, 0), kWaitObject0);
  EXPECT_EQ(WaitForEvents(3, events, false, 0), kWaitTimeout) << "wait-all consumed all three";

  std::vector<CEvent> many(kMaxWaitEvents + 1);
  for (auto& e : many) ASSERT_TRUE(e.Create(nullptr, true, true, nullptr));
  EXPECT_EQ(WaitForEvents(kMaxWaitEvents + 1, many.data(), true, 0), kWaitFailed);
  EXPECT_EQ(WaitForEvents(kMaxWaitEvents, many.data(), true, 0), kWaitObject0);
  EXPECT_EQ(WaitForEvents(0, many.data(), false, 0), kWaitFailed);
  CEvent* twice[] = {&many[0], &many[0]};
  EXPECT_EQ(WaitForEvents(2, twice, true, 0), kWaitFailed);
}

TEST(CTBXLock, TimesOutForOthersAndTakesAnAbandonedMutex) {
  CTBXLock lock(20);
  ASSERT_EQ(lock.Lock(), 0);
  ASSERT_EQ(lock.Lock(), 0) << "re-entrant for its owner";
  std::thread([&] { EXPECT_EQ(lock.Lock(), 1); }).join();
  lock.Unlock();
  lock.Unlock();

  CTBXLock abandoned(1000);
  std::thread([&] { ASSERT_EQ(abandoned.Lock(), 0); }).join();  // ends without Unlock
  // The dead owner's mutex counts as acquired, and one Unlock then frees it for other threads.
  EXPECT_EQ(abandoned.Lock(), 0);
  abandoned.Unlock();
  std::thread([&] {
    EXPECT_EQ(abandoned.Lock(), 0);
    abandoned.Unlock();
  }).join();
}

}  // namespace
