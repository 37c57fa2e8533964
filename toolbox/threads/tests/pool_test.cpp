#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/Event.h"
#include "platform/win32/Processor.h"
#include "platform/win32/Thread.h"
#include "toolbox/threads/CpuInfo.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/RunnerThread.h"
#include "toolbox/threads/SharedThreadPool.h"

namespace {

using namespace std::chrono_literals;
using namespace VrkTbx::Thread;
using qvn::platform::Event;
using qvn::platform::ResetMode;

using RunError = IRunnable::run_exception;

// Records the worker it ran on; fails with its text when given one; may wait
// for a gate first.
struct Item : IRunnable {
  std::atomic<uint32_t> thread{0};
  std::atomic<int> runs{0};
  std::string failWith;
  bool bForeign = false;  // fail with something other than run_exception
  Event* gate = nullptr;
  void Run() override {
    if (gate) gate->Wait(qvn::platform::kInfinite);
    thread = qvn::platform::CurrentThreadId();
    ++runs;
    if (!failWith.empty()) {
      if (bForeign) throw std::runtime_error(failWith);
      throw RunError(failWith);
    }
  }
};

std::string JoinMessage(CRunnerThread& r, uint32_t ms) {
  try {
    r.Join(ms);
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

std::string JoinAllMessage(CMultiThreads& pool, uint32_t ms) {
  try {
    pool.JoinAll(ms);
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

TEST(CRunnerThread, JoinRightAfterConstructionReturnsAtOnce) {
  CRunnerThread runner(0);
  EXPECT_EQ(runner.Join(0), VrkTbx::kWaitObject0);
}

TEST(CRunnerThread, RunsItemsOneAfterAnotherOnOneThreadAndReportsFailures) {
  CRunnerThread runner(1 << 20);
  Item ok, bad, foreign;
  bad.failWith = "band 3 failed";
  foreign.failWith = "out of range";
  foreign.bForeign = true;

  runner.Start(&ok);
  EXPECT_EQ(runner.Join(VrkTbx::kInfinite), VrkTbx::kWaitObject0);
  EXPECT_EQ(ok.runs, 1);
  runner.Start(&bad);
  EXPECT_EQ(JoinMessage(runner, VrkTbx::kInfinite), "band 3 failed");
  EXPECT_EQ(JoinMessage(runner, 0), "band 3 failed") << "the failure stays until the next start";
  runner.Start(&foreign);
  EXPECT_EQ(JoinMessage(runner, VrkTbx::kInfinite), "out of range");
  runner.Start(&ok);
  EXPECT_EQ(JoinMessage(runner, VrkTbx::kInfinite), "");
  EXPECT_EQ(ok.runs, 2);
  EXPECT_EQ(ok.thread.load(), bad.thread.load());
  EXPECT_NE(ok.thread.load(), qvn::platform::CurrentThreadId());
}

// A worker that polls for the next item after a run: items started at once
// or after the poll ran out both run, one at a time, each joined; a stop
// during the poll ends the worker without waiting out the poll.
TEST(CRunnerThread, PollingWorkerRunsEveryItemAndStopsDuringThePoll) {
  for (uint32_t spin : {15u, 2000u, 200000u}) {
    auto runner = std::make_unique<CRunnerThread>(0);
    runner->SetSpinWait(spin);
    Item a, b;
    for (int r = 0; r < 200; ++r) {
      Item& item = r % 2 == 0 ? a : b;
      runner->Start(&item);
      EXPECT_EQ(runner->Join(VrkTbx::kInfinite), VrkTbx::kWaitObject0) << spin;
      if (r % 50 == 0 && spin <= 2000) std::this_thread::sleep_for(std::chrono::microseconds(3 * spin / 2));
    }
    EXPECT_EQ(a.runs + b.runs, 200) << spin;
    runner->Start(&a);
    runner->Join(VrkTbx::kInfinite);
    const auto before = std::chrono::steady_clock::now();
    runner.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150)) << spin;
  }
}

TEST(CRunnerThread, JoinTimeOutLeavesTheItemRunningAndRefusesANewStart) {
  CRunnerThread runner(0);
  Event gate(ResetMode::Manual, false);
  Item slow;
  slow.gate = &gate;
  runner.Start(&slow);
  EXPECT_EQ(JoinMessage(runner, 20), "CRunnerThread::Join Time Out");
  Item other;
  EXPECT_THROW(runner.Start(&other), RunError);
  gate.Set();
  EXPECT_EQ(JoinMessage(runner, VrkTbx::kInfinite), "");
  EXPECT_EQ(slow.runs, 1);
  EXPECT_EQ(other.runs, 0);
}

TEST(CRunnerThread, WorkerStuckAtDestructionIsLeftWithItsItemAlive) {
  // Tells when the worker is inside the run and when the item is destroyed,
  // so that the test waits on both rather than on the worker's scheduling.
  struct Watched : Item {
    Event* entered = nullptr;
    Event* gone = nullptr;
    ~Watched() override { gone->Set(); }
    void Run() override {
      entered->Set();
      Item::Run();
    }
  };
  Event gate(ResetMode::Manual, false), entered(ResetMode::Manual, false), gone(ResetMode::Manual, false);
  auto item = std::make_shared<Watched>();
  item->gate = &gate;
  item->entered = &entered;
  item->gone = &gone;
  {
    CRunnerThread runner(0);
    runner.SetStopTimeout(30);
    runner.Start(item.get(), item);
    item.reset();
    // Until the worker is inside the run, a stop would end it before the
    // item runs at all: the case here is a worker busy with its item.
    ASSERT_EQ(entered.Wait(qvn::platform::kInfinite), qvn::platform::WaitStatus::Signaled);
    EXPECT_EQ(JoinMessage(runner, 10), "CRunnerThread::Join Time Out");
  }
  // The runner is gone; its worker still waits at the gate with the item.
  ASSERT_EQ(gone.Wait(0), qvn::platform::WaitStatus::TimedOut);
  gate.Set();
  EXPECT_EQ(gone.Wait(30000), qvn::platform::WaitStatus::Signaled) << "the worker lets the item go when its run ends";
}

TEST(CMultiThreads, SixteenWorkersStartAndJoinByIndexAndReportTheFirstFailure) {
  CMultiThreads pool;
  pool.Create(16, 0);
  ASSERT_EQ(pool.GetThreadCount(), 16u);
  std::vector<Item> items(16);
  items[9].failWith = "item 9";
  items[5].failWith = "item 5";
  for (unsigned i = 0; i < 16; ++i) pool.Start(&items[i], i);
  EXPECT_EQ(JoinAllMessage(pool, VrkTbx::kInfinite), "item 5");
  std::set<uint32_t> threads;
  for (auto& it : items) {
    EXPECT_EQ(it.runs, 1);
    threads.insert(it.thread);
  }
  EXPECT_EQ(threads.size(), 16u) << "each index runs on its own worker";

  // The next cycle reports only its own failures.
  items[5].failWith.clear();
  for (unsigned i = 0; i < 16; ++i) pool.Start(i, &items[i]);
  EXPECT_EQ(JoinAllMessage(pool, VrkTbx::kInfinite), "item 9");
  items[9].failWith.clear();
  pool.Start(&items[0], 0);
  EXPECT_EQ(JoinAllMessage(pool, VrkTbx::kInfinite), "");
  EXPECT_EQ(JoinAllMessage(pool, VrkTbx::kInfinite), "") << "a reported failure is not reported again";
}

TEST(CMultiThreads, JoinAllTimesOutWhileAWorkerRuns) {
  CMultiThreads pool;
  pool.Create(3, 0);
  Event gate(ResetMode::Manual, false);
  Item fast, slow;
  slow.gate = &gate;
  pool.Start(&fast, 0);
  pool.Start(&slow, 2);
  EXPECT_EQ(JoinAllMessage(pool, 20), "CRunnerThread::Join Time Out");
  gate.Set();
  EXPECT_EQ(JoinAllMessage(pool, VrkTbx::kInfinite), "");
  EXPECT_EQ(slow.runs, 1);
}

TEST(CMultiThreads, CreateCountsAndIndexLimits) {
  CMultiThreads pool;
  EXPECT_FALSE(pool.HasThreads());
  EXPECT_EQ(JoinAllMessage(pool, 0), "") << "an empty pool has nothing to wait for";

  TbxOverrideProcessorCount(32);
  pool.Create(0, 0);
  EXPECT_EQ(pool.GetThreadCount(), 16u);
  TbxOverrideProcessorCount(0);
  pool.Create(40, 0);
  EXPECT_EQ(pool.GetThreadCount(), 16u);

  pool.Create(0, 0);
  EXPECT_EQ(pool.GetThreadCount(), std::min(qvn::platform::ProcessorCount(), 16u));

  pool.Create(4, 0);
  Item first;
  pool.Start(&first, 3);
  pool.JoinAll(VrkTbx::kInfinite);
  pool.Create(4, 1 << 20);  // same count: the workers stay
  Item second;
  pool.Start(&second, 3);
  pool.JoinAll(VrkTbx::kInfinite);
  EXPECT_EQ(first.thread.load(), second.thread.load());

  Item beyond;
  pool.Start(&beyond, 4);
  pool.Start(&beyond, 1000);
  pool.JoinAll(VrkTbx::kInfinite);
  EXPECT_EQ(beyond.runs, 0);
  EXPECT_TRUE(pool.HasThreads());
  pool.DeleteThreads();
  EXPECT_FALSE(pool.HasThreads());
  pool.Start(&beyond, 0);
  EXPECT_EQ(beyond.runs, 0);
}

// Runs an item that may first open a gate for another and then fail.
struct Opener : Item {
  Event* opens = nullptr;
  void Run() override {
    if (opens) opens->Set();
    Item::Run();
  }
};

std::string RunWithCallerMessage(CMultiThreads& pool, IRunnable* const* items, unsigned n, uint32_t ms) {
  try {
    pool.RunWithCaller(items, n, ms);
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

TEST(CMultiThreads, RunWithCallerRunsTheFirstShareOnTheCallerAndWakesOnlyTheWorkersNeeded) {
  CMultiThreads pool;
  pool.Create(4, 0);
  const uint32_t caller = qvn::platform::CurrentThreadId();
  for (unsigned shares : {1u, 3u, 4u, 9u}) {
    SCOPED_TRACE(shares);
    std::vector<Item> items(9);
    std::vector<IRunnable*> list;
    for (auto& it : items) list.push_back(&it);
    EXPECT_EQ(RunWithCallerMessage(pool, list.data(), shares, VrkTbx::kInfinite), "");
    const unsigned ran = std::min(shares, 4u);
    EXPECT_EQ(items[0].thread.load(), caller);
    std::set<uint32_t> threads;
    for (unsigned i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].runs, i < ran ? 1 : 0) << "item " << i;
      if (i > 0 && i < ran) {
        EXPECT_NE(items[i].thread.load(), caller);
        threads.insert(items[i].thread);
      }
    }
    EXPECT_EQ(threads.size(), ran - 1) << "each share on its own worker";
  }

  CMultiThreads none;
  Item alone;
  IRunnable* one[] = {&alone};
  EXPECT_EQ(RunWithCallerMessage(none, one, 3, VrkTbx::kInfinite), "");
  EXPECT_EQ(alone.thread.load(), caller) << "without workers the caller runs its share";
}

TEST(CMultiThreads, RunWithCallerJoinsTheWorkersBeforeItReportsTheFirstFailure) {
  CMultiThreads pool;
  pool.Create(3, 0);
  Event gate(ResetMode::Manual, false);
  // The caller's share fails only after letting the workers go: they must
  // have ended when the failure comes out.
  Opener first;
  first.opens = &gate;
  first.failWith = "share 0";
  Item second, third;
  second.gate = third.gate = &gate;
  third.failWith = "share 2";
  IRunnable* items[] = {&first, &second, &third};
  EXPECT_EQ(RunWithCallerMessage(pool, items, 3, VrkTbx::kInfinite), "share 0");
  EXPECT_EQ(second.runs, 1);
  EXPECT_EQ(third.runs, 1);
  EXPECT_EQ(JoinAllMessage(pool, VrkTbx::kInfinite), "") << "the worker's failure was taken with the cycle";

  first.failWith.clear();
  EXPECT_EQ(RunWithCallerMessage(pool, items, 3, VrkTbx::kInfinite), "share 2");
  third.failWith.clear();
  EXPECT_EQ(RunWithCallerMessage(pool, items, 3, VrkTbx::kInfinite), "");

  // A worker that does not end in time: the time-out, and the worker can be
  // joined later.
  gate.Reset();
  first.opens = nullptr;
  EXPECT_EQ(RunWithCallerMessage(pool, items, 2, 20), "CRunnerThread::Join Time Out");
  gate.Set();
  EXPECT_EQ(JoinAllMessage(pool, VrkTbx::kInfinite), "");
  EXPECT_EQ(second.runs, 4);
}

// A context that is its own work item, like the bands of a picture.
struct Band : IRunnable {
  static inline std::atomic<int> alive{0};
  Event* gate = nullptr;
  int first = -1;
  std::atomic<bool> bRan{false};
  Band() { ++alive; }
  ~Band() override { --alive; }
  void Run() override {
    if (gate) gate->Wait(qvn::platform::kInfinite);
    bRan = true;
  }
};

TEST(TMultiThreadsWithContext, FreshContextsPerCreateAndRunningContextsStayAlive) {
  Event gate(ResetMode::Manual, false);
  {
    std::jthread opener;  // joined after the pool is gone
    TMultiThreadsWithContext<Band> pool;
    pool.Create(3, 0);
    ASSERT_EQ(pool.GetContextCount(), 3u);
    EXPECT_EQ(Band::alive, 3);
    pool.GetContext(1).first = 7;
    pool.Create(3, 0);
    EXPECT_EQ(pool.GetContext(1).first, -1) << "every Create makes fresh contexts";
    EXPECT_EQ(Band::alive, 3);

    for (unsigned i = 0; i < 3; ++i) pool.Start(&pool.GetContext(i), i);
    pool.JoinAll(VrkTbx::kInfinite);
    for (unsigned i = 0; i < 3; ++i) EXPECT_TRUE(pool.GetContext(i).bRan);

    pool.GetContext(2).gate = &gate;
    pool.Start(&pool.GetContext(2), 2);
    EXPECT_EQ(JoinAllMessage(pool, 10), "CRunnerThread::Join Time Out");
    opener = std::jthread([&] {
      std::this_thread::sleep_for(50ms);
      gate.Set();
    });
    // Destruction drops the contexts first; the one still running must
    // survive until its run ends.
  }
  EXPECT_EQ(Band::alive, 0);
}

struct KeyContext : IRunnable {
  void Run() override {}
};

TEST(TSharedMultiThreads, FirstUserSizesThePoolLastUserDeletesIt) {
  using Shared = TSharedMultiThreads<KeyContext>;
  EXPECT_EQ(Shared::AddUser(-1), nullptr);
  EXPECT_EQ(Shared::GetUserCount(), 0);
  auto* pool = Shared::AddUser(2);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetThreadCount(), 2u);
  EXPECT_EQ(pool->GetContextCount(), 2u);
  EXPECT_EQ(Shared::AddUser(8), pool);
  EXPECT_EQ(pool->GetThreadCount(), 2u) << "later users share the pool as it is";
  EXPECT_EQ(Shared::GetUserCount(), 2);
  Shared::ReleaseUser();
  EXPECT_EQ(Shared::GetUserCount(), 1);
  Shared::ReleaseUser();
  EXPECT_EQ(Shared::GetUserCount(), 0);
  Shared::ReleaseUser();  // one too many changes nothing
  EXPECT_EQ(Shared::GetUserCount(), 0);
  auto* again = Shared::AddUser(3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetThreadCount(), 3u);
  Shared::ReleaseUser();
}

TEST(CpuInfo, ProcessorFacts) {
  EXPECT_EQ(TbxGetProcessorCount(), qvn::platform::ProcessorCount());
  TbxOverrideProcessorCount(3);
  EXPECT_EQ(TbxGetProcessorCount(), 3u);
  TbxOverrideProcessorCount(0);
  EXPECT_EQ(TbxGetProcessorCount(), qvn::platform::ProcessorCount());
#if defined(__x86_64__)
  EXPECT_NE(TbxReadCpuid(), 0u);
  EXPECT_TRUE(TbxHasMMX());
  EXPECT_TRUE(TbxHasSSE());
  EXPECT_TRUE(TbxHasSSE2());
#endif
}

}  // namespace
