// Lock and pool costs against the standard library doing the same work.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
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

// Mixed readers and writers, one write in 100, on N threads: our lock and
// std::shared_mutex run the same work in the same benchmark. Counter "ratio"
// is our wall time / std::shared_mutex's.
namespace mixed {

using Clock = std::chrono::steady_clock;
// Enough that starting and joining the threads (tens of microseconds, and
// uneven) weighs little against the locking, even on one thread.
constexpr int kOpsPerThread = 200000;

// One write in every `period` operations of each thread; none for 0.
template <class ReadFn, class WriteFn>
double RunMixed(int threads, int period, ReadFn read, WriteFn write) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int i = 0; i < kOpsPerThread; ++i) {
        if (period != 0 && (i + t) % period == 0)
          write();
        else
          read();
      }
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  for (auto& th : pool) th.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Our lock and std::shared_mutex under the same load, taking turns, which
// goes first alternating. On a shared machine a round's time moves with what
// else runs, so "ratio" is the median of the rounds' own ratios, each of two
// runs close in time; the times are the rounds' medians.
void CompareWithSharedMutex(benchmark::State& state, int period) {
  const int threads = static_cast<int>(state.range(0));
  CMRSWLock ours;
  std::shared_mutex ref;
  std::array<std::uint64_t, 8> shared{};
  auto runOurs = [&] {
    return RunMixed(
        threads, period,
        [&] {
          CMRSWLock::CReadGuard g(&ours);
          benchmark::DoNotOptimize(shared[3] + shared[5]);
        },
        [&] {
          CMRSWLock::CWriteGuard g(&ours);
          ++shared[3];
        });
  };
  auto runRef = [&] {
    return RunMixed(
        threads, period,
        [&] {
          std::shared_lock<std::shared_mutex> g(ref);
          benchmark::DoNotOptimize(shared[3] + shared[5]);
        },
        [&] {
          std::unique_lock<std::shared_mutex> g(ref);
          ++shared[3];
        });
  };
  std::vector<double> t_ours, t_ref, ratios;
  for (auto _ : state) {
    const bool oursFirst = t_ours.size() % 2 == 0;
    const double first = oursFirst ? runOurs() : runRef();
    const double second = oursFirst ? runRef() : runOurs();
    t_ours.push_back(oursFirst ? first : second);
    t_ref.push_back(oursFirst ? second : first);
    ratios.push_back(t_ours.back() / t_ref.back());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["ours_ms"] = 1000.0 * median(t_ours);
  state.counters["ref_ms"] = 1000.0 * median(t_ref);
  state.counters["ratio"] = median(ratios);
}

void BM_MRSWMixedVsSharedMutex(benchmark::State& state) { CompareWithSharedMutex(state, 100); }

// Read guards only, on N threads. More rounds than the mixed load: where the
// threads land (one core's two threads, one cache, two) moves a round's time
// by half, for both locks.
void BM_MRSWReadsVsSharedMutex(benchmark::State& state) { CompareWithSharedMutex(state, 0); }
BENCHMARK(BM_MRSWReadsVsSharedMutex)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(14)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

BENCHMARK(BM_MRSWMixedVsSharedMutex)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(14)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(9);

// A stream of overlapping readers, each holding the lock for `hold`, and
// one writer asking now and then. Each wait is set against the longest hold,
// as it really was, of the readers inside when the writer asked (a reader put
// off its processor holds longer than `hold`, and that is not the lock's
// doing): "wait_per_hold" is the largest such share, 1 or less meets writer
// preference. The plain waits are reported too.
void BM_MRSWWriterWaitBehindReaders(benchmark::State& state) {
  const int readers = static_cast<int>(state.range(0));
  const auto hold = std::chrono::microseconds(200);
  CMRSWLock lock;
  struct Span {
    Clock::time_point from, to;
  };
  std::vector<double> waits, shares;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> pool;
    std::vector<std::vector<Span>> holds(static_cast<std::size_t>(readers));
    std::vector<Span> writes;
    // Readers give up after a few seconds, so that a starving lock still ends
    // the run (with a wait as long as that).
    const auto give_up = Clock::now() + std::chrono::seconds(3);
    for (int t = 0; t < readers; ++t) {
      std::vector<Span>& mine = holds[static_cast<std::size_t>(t)];
      mine.reserve(100000);
      pool.emplace_back([&] {
        while (!stop.load(std::memory_order_relaxed) && Clock::now() < give_up) {
          Clock::time_point from;
          {
            CMRSWLock::CReadGuard g(&lock);
            from = Clock::now();
            const auto until = from + hold;
            while (Clock::now() < until) {
            }
          }
          // Read once given back: the hold as the lock saw it.
          const auto to = Clock::now();
          if (mine.size() < mine.capacity()) mine.push_back({from, to});
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int w = 0; w < 20; ++w) {
      const auto start = Clock::now();
      {
        CMRSWLock::CWriteGuard g(&lock);
        writes.push_back({start, Clock::now()});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    for (auto& th : pool) th.join();
    for (const Span& w : writes) {
      auto longest = std::chrono::duration<double>(hold).count();  // when no reader was inside
      for (const auto& mine : holds)
        for (const Span& h : mine)
          if (h.from <= w.from && w.from < h.to)
            longest = std::max(longest, std::chrono::duration<double>(h.to - h.from).count());
      const double waited = std::chrono::duration<double>(w.to - w.from).count();
      waits.push_back(waited);
      shares.push_back(waited / longest);
    }
  }
  std::sort(waits.begin(), waits.end());
  std::sort(shares.begin(), shares.end());
  state.counters["writer_wait_max_us"] = waits.empty() ? 0.0 : waits.back() * 1e6;
  state.counters["writer_wait_median_us"] = waits.empty() ? 0.0 : waits[waits.size() / 2] * 1e6;
  state.counters["wait_per_hold"] = shares.empty() ? 0.0 : shares.back();
  state.counters["wait_per_hold_median"] = shares.empty() ? 0.0 : shares[shares.size() / 2];
}
BENCHMARK(BM_MRSWWriterWaitBehindReaders)
    ->ArgName("readers")
    ->Arg(4)
    ->Arg(14)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace mixed
