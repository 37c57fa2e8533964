/*
 * Checks that a worker pool runs each job of a batch exactly once, passes thread numbers from 0 up
 * to its width less one, and is returned as null when a start fault is injected or the width is
 * zero.
 */
#include "zok/core/prores/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using prores::PoolFaults;
using prores::WorkerPool;

struct Tally {
  std::vector<std::atomic<int>> runs;
  std::vector<std::atomic<int>> threads;
  int width;
  explicit Tally(int count, int w) : runs(count), threads(count), width(w) {}
};

void Count(void* context, int index, int thread) {
  auto* t = static_cast<Tally*>(context);
  ++t->runs[index];
  t->threads[index] = thread;
}

TEST(WorkerPool, RunsEveryJobOnceOnItsOwnThreadNumbers) {
  auto pool = WorkerPool::Start(5, nullptr);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->Width(), 5);
  for (int batch = 0; batch < 20; ++batch) {
    Tally tally(257, pool->Width());
    // Run has to finish the whole batch before it returns: the counts are read straight after, and
    // the tally dies with this turn of the loop.
    pool->Run(257, Count, &tally);
    for (int i = 0; i < 257; ++i) {
      ASSERT_EQ(tally.runs[i].load(), 1) << "job " << i;
      ASSERT_GE(tally.threads[i].load(), 0);
      ASSERT_LT(tally.threads[i].load(), 5);
    }
  }
  // Count would dereference the null context, so this passes only if no job runs.
  pool->Run(0, Count, nullptr);
}

TEST(WorkerPool, APoolWhoseWorkerDoesNotStartIsNotHandedOut) {
  struct Case {
    const char* name;
    PoolFaults faults;
  } cases[] = {{"a thread that cannot be made", {2, -1, -1}},
               {"a scratch that cannot be had", {-1, 3, -1}},
               {"a worker that never starts", {-1, -1, 1}}};
  for (const Case& c : cases) {
    EXPECT_EQ(WorkerPool::Start(4, nullptr, std::chrono::milliseconds(200), c.faults), nullptr) << c.name;
  }
  EXPECT_EQ(WorkerPool::Start(0, nullptr), nullptr);
  EXPECT_GE(prores::AutomaticWorkerCount(), 1);
}

}  // namespace
