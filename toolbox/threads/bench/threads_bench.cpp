// Lock and pool costs against the standard library doing the same work.
#include <shared_mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "toolbox/threads/MRSWLock.h"
#include "toolbox/threads/MultiThreads.h"

namespace {

void BM_MRSWReadGuard(benchmark::State& state) {
  static CMRSWLock lock;
  for (auto _ : state) {
    CMRSWLock::CReadGuard g(&lock);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MRSWReadGuard)->ThreadRange(1, 4);

void BM_SharedMutexBaseline(benchmark::State& state) {
  static std::shared_mutex mutex;
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> g(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SharedMutexBaseline)->ThreadRange(1, 4);

void BM_MRSWWriteGuard(benchmark::State& state) {
  CMRSWLock lock;
  for (auto _ : state) {
    CMRSWLock::CWriteGuard g(&lock);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MRSWWriteGuard);

struct Nothing : VrkTbx::Thread::IRunnable {
  void Run() override { benchmark::ClobberMemory(); }
};

// One start-and-join cycle over every worker of a pool.
void BM_PoolCycle(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  VrkTbx::Thread::CMultiThreads pool;
  pool.Create(n, 0);
  std::vector<Nothing> items(n);
  for (auto _ : state) {
    for (unsigned i = 0; i < n; ++i) pool.Start(&items[i], i);
    pool.JoinAll(VrkTbx::kInfinite);
  }
}
BENCHMARK(BM_PoolCycle)->Arg(4)->Arg(16)->UseRealTime();

// The same work with a new thread per item.
void BM_ThreadPerItemBaseline(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  std::vector<Nothing> items(n);
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < n; ++i) threads.emplace_back([&items, i] { items[i].Run(); });
    for (auto& t : threads) t.join();
  }
}
BENCHMARK(BM_ThreadPerItemBaseline)->Arg(4)->Arg(16)->UseRealTime();

}  // namespace
