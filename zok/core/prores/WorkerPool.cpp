#include "zok/core/prores/WorkerPool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>

#include "platform/debugout/debug_output.h"
#include "toolbox/threads/SpinWait.h"

namespace prores {

namespace {

// A frame's batches follow each other within microseconds, while waking a
// thread asleep on another processor can take longer than a batch's tail
// (much longer in a virtual machine): a thread about to wait for the next
// batch, or for the end of its own, first looks for it a little while.
constexpr std::chrono::microseconds kSpinBeforeWait{100};

template <class Done>
void SpinAWhile(Done done) {
  // Gives way now and then to a thread with work on this processor (the one
  // that posts the next batch, when the pool shares its processor).
  qvn::threads::SpinUntil(done, kSpinBeforeWait, true);
}

}  // namespace

int AutomaticWorkerCount() {
  long processors = ::sysconf(_SC_NPROCESSORS_CONF);
  if (processors <= 0) processors = 1;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return static_cast<int>(processors);
  return static_cast<int>(std::min<long>(processors, CPU_COUNT(&mask)));
}

std::unique_ptr<WorkerPool> WorkerPool::Start(int workers, StartCallback onStart, std::chrono::milliseconds wait,
                                              PoolFaults faults) {
  const int n = std::min(workers, kMaxWorkers);
  if (n <= 0) return nullptr;
  std::unique_ptr<WorkerPool> pool(new WorkerPool());
  pool->m_onStart = onStart;
  pool->m_width = n;
  pool->m_threads.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    try {
      if (i == faults.failThread) throw std::system_error(EAGAIN, std::generic_category());
      qvn::platform::Thread::Options options;
      options.name = "ProRes worker";
      pool->m_threads.emplace_back(options, &WorkerPool::Work, pool.get(), i, faults);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(pool->m_mutex);
      pool->m_startFailed = true;
      break;
    }
  }
  bool ready = false;
  {
    std::unique_lock<std::mutex> lock(pool->m_mutex);
    const int all = static_cast<int>(pool->m_threads.size());
    ready = pool->m_started.wait_for(lock, wait, [&] {
      return pool->m_startFailed || (pool->m_startedCount == all && pool->m_idleCount == all);
    });
    ready = ready && !pool->m_startFailed;
  }
  if (!ready) {
    pool->Stop();
    return nullptr;
  }
  return pool;
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_posted.notify_all();
  for (qvn::platform::Thread& t : m_threads) {
    if (!t.joinable()) continue;
    try {
      t.join();
    } catch (const std::system_error& e) {
      // A worker that cannot be joined may still run on the handle's memory.
      qvn::platform::DebugOutput(std::string("ProRes worker join failed: ") + e.what() + "\n");
      std::abort();
    }
  }
  m_threads.clear();
}

void WorkerPool::SpinBeforeWaits(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_spin = on;
}

int WorkerPool::Started() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_startedCount;
}

void WorkerPool::Work(int index, PoolFaults faults) {
  Scratch* scratch = index == faults.failScratch ? nullptr : new (std::nothrow) Scratch{index, 0};
  std::unique_lock<std::mutex> lock(m_mutex);
  if (index == faults.stallWorker) {
    m_posted.wait(lock, [&] { return m_quit; });
    delete scratch;
    return;
  }
  if (m_onStart != nullptr) m_onStart();
  ++m_startedCount;
  if (scratch == nullptr) {
    m_startFailed = true;
    m_started.notify_all();
    return;
  }
  ++m_idleCount;
  m_started.notify_all();
  for (;;) {
    if (m_spin && !m_quit && m_next >= m_count) {
      const uint64_t seen = m_postedBatch.load(std::memory_order_relaxed);
      lock.unlock();
      SpinAWhile([&] { return m_postedBatch.load(std::memory_order_acquire) != seen; });
      lock.lock();
    }
    m_posted.wait(lock, [&] { return m_quit || m_next < m_count; });
    if (m_quit) break;
    --m_idleCount;
    while (m_next < m_count) {
      // Shares that shrink as the batch drains: few trips through the lock
      // for a frame's thousand slices, still an even end.
      const int take = std::max(1, (m_count - m_next) / (2 * m_width));
      const int first = m_next;
      m_next += take;
      const Job job = m_job;
      void* context = m_context;
      lock.unlock();
      for (int i = first; i < first + take; ++i) job(context, i, scratch->index);
      scratch->jobsRun += static_cast<uint64_t>(take);
      lock.lock();
      m_unfinished -= take;
    }
    ++m_idleCount;
    m_idle.notify_all();
    // The last worker to go idle wakes the caller.
    if (m_unfinished == 0 && m_idleCount == m_width) {
      m_finishedBatch.store(m_batch, std::memory_order_release);
      m_started.notify_all();
    }
  }
  delete scratch;
}

void WorkerPool::Run(int count, Job job, void* context) {
  if (count <= 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_job = job;
  m_context = context;
  m_count = count;
  m_next = 0;
  m_unfinished = count;
  const uint64_t batch = ++m_batch;
  m_postedBatch.store(batch, std::memory_order_release);
  m_posted.notify_all();
  if (m_spin) {
    lock.unlock();
    SpinAWhile([&] { return m_finishedBatch.load(std::memory_order_acquire) == batch; });
    lock.lock();
  }
  m_started.wait(lock, [&] { return m_unfinished == 0 && m_idleCount == m_width; });
  m_count = 0;
  m_next = 0;
  m_job = nullptr;
  m_context = nullptr;
}

}  // namespace prores
