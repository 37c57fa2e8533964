#pragma once

// The worker threads of one ProRes handle: started at open, idle between
// frames, running the coder's slice jobs while the calling thread waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/codec/intra/ProResCoder.h"
#include "platform/win32/Thread.h"

namespace prores {

// At most this many workers per handle.
inline constexpr int kMaxWorkers = 64;

// The workers an open with threadCount 0 starts: the processors of the
// system, no more than its affinity mask holds (0 for an empty mask).
int AutomaticWorkerCount();

// Test seams: the worker (by index) whose thread or scratch fails to start.
struct PoolFaults {
  int failThread = -1;
  int failScratch = -1;
  int stallWorker = -1;  // never reports as started
};

class WorkerPool final : public qvn::platform::codec::SliceRunner {
 public:
  using StartCallback = void (*)();
  // min(workers, kMaxWorkers) workers, each idle before this returns; null
  // when one of them does not start within `wait`.
  static std::unique_ptr<WorkerPool> Start(int workers, StartCallback onStart,
                                           std::chrono::milliseconds wait = std::chrono::seconds(5),
                                           PoolFaults faults = PoolFaults());
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Width() const override { return m_width; }
  // Posts COUNT jobs and waits until the last worker to go idle reports
  // them done. One batch at a time.
  void Run(int count, Job job, void* context) override;

  // Whether a thread about to wait for the next batch, or for the end of its
  // own, first looks for it a little while (off at start). Worth it where
  // batches follow each other closely and the process has more than one
  // processor (on one, a spinning thread only holds back the one it waits for).
  void SpinBeforeWaits(bool on);
  // Workers whose thread began (for tests).
  int Started() const;

 private:
  struct alignas(64) Scratch {
    int index = 0;
    uint64_t jobsRun = 0;
  };

  WorkerPool() = default;
  void Work(int index, PoolFaults faults);
  void Stop();

  mutable std::mutex m_mutex;
  std::condition_variable m_posted;   // a new batch or the quit flag
  std::condition_variable m_idle;     // a worker went idle
  std::condition_variable m_started;  // start-up and batch completion
  StartCallback m_onStart = nullptr;
  int m_width = 0;
  // The batch being run: its job, the next index handed out, the jobs not
  // yet finished.
  Job m_job = nullptr;
  void* m_context = nullptr;
  int m_count = 0;
  int m_next = 0;
  int m_unfinished = 0;
  uint64_t m_batch = 0;
  // Copies of the batch number posted and of the last one finished, read
  // without the mutex by the short spin before a wait.
  std::atomic<uint64_t> m_postedBatch{0};
  std::atomic<uint64_t> m_finishedBatch{0};
  bool m_spin = false;
  int m_startedCount = 0;
  int m_idleCount = 0;
  bool m_quit = false;
  bool m_startFailed = false;
  std::vector<qvn::platform::Thread> m_threads;
};

}  // namespace prores
