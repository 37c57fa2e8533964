#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/win32/Event.h"
#include "toolbox/threads/CriticalSection.h"
#include "toolbox/threads/RunnerThread.h"
#include "toolbox/threads/Runnable.h"

namespace VrkTbx::Thread {

// A pool of runner threads that callers start one by one with their own work
// items (index i runs on worker i) and then join together. The pool does not
// lock itself: callers that share it take Lock/Unlock around a whole
// start-and-join cycle.
class CMultiThreads {
 public:
  static constexpr unsigned kMaxThreads = 16;

  CMultiThreads() = default;
  virtual ~CMultiThreads();
  CMultiThreads(const CMultiThreads&) = delete;
  CMultiThreads& operator=(const CMultiThreads&) = delete;

  // nCount 0: one per processor. At most kMaxThreads. A pool that already has
  // that many workers is kept; otherwise it is rebuilt.
  void Create(unsigned nCount, size_t nStackSize);
  unsigned GetThreadCount() const { return static_cast<unsigned>(m_Threads.size()); }
  bool HasThreads() const { return !m_Threads.empty(); }

  // An index beyond the pool is ignored. Throws run_exception when that
  // worker's previous run has not ended (after a join time-out).
  void Start(IRunnable* pRunnable, unsigned nIndex);
  void Start(unsigned nIndex, IRunnable* pRunnable) { Start(pRunnable, nIndex); }

  // Waits until every worker has ended its run. Throws run_exception
  // "CRunnerThread::Join Time Out" when the time runs out; else, when runs
  // failed, the failure of the lowest worker index (each failure is
  // reported once).
  void JoinAll(uint32_t dwMilliseconds);

  // One cycle in which the calling thread takes a share: items[0] runs on the
  // calling thread while items[i] (0 < i < nShares) runs on worker i; then
  // the workers started are joined, with a short poll before any sleep (they
  // had as much to do as the caller). Only the workers needed are woken and
  // nothing is allocated. nShares is cut to the thread count (at least 1:
  // without workers the caller runs items[0] alone). Throws as JoinAll, the
  // caller's own failure counting as index 0's; the workers are joined
  // before anything is thrown.
  void RunWithCaller(IRunnable* const* items, unsigned nShares, uint32_t dwMilliseconds);

  void DeleteThreads();

  void Lock() { m_Lock.Enter(); }
  void Unlock() { m_Lock.Leave(); }

 protected:
  void StartKeptAlive(IRunnable* pRunnable, unsigned nIndex, std::shared_ptr<void> keepAlive);

 private:
  // How long RunWithCaller polls for its workers' ends before it sleeps.
  static constexpr uint32_t kJoinPoll_us = 100;

  std::vector<std::unique_ptr<CRunnerThread>> m_Threads;
  VrkTbx::CCriticalSectionLock m_Lock;
  std::vector<qvn::platform::Event*> m_phDone;  // done events in worker order
};

// A pool with one caller-defined context per worker, made fresh by every
// Create. A context that is itself the work item started on its worker is
// kept alive by that worker until its run ends.
template <class TContext>
class TMultiThreadsWithContext : public CMultiThreads {
 public:
  TMultiThreadsWithContext() = default;
  ~TMultiThreadsWithContext() override {
    m_Contexts.clear();
    DeleteThreads();
  }

  void Create(unsigned nCount, size_t nStackSize) {
    CMultiThreads::Create(nCount, nStackSize);
    m_Contexts.clear();
    for (unsigned i = 0; i < GetThreadCount(); ++i) m_Contexts.push_back(std::make_shared<TContext>());
  }

  TContext& GetContext(unsigned nIndex) { return *m_Contexts.at(nIndex); }
  size_t GetContextCount() const { return m_Contexts.size(); }

  void Start(IRunnable* pRunnable, unsigned nIndex) {
    if constexpr (std::is_base_of_v<IRunnable, TContext>) {
      if (nIndex < m_Contexts.size() && pRunnable == static_cast<IRunnable*>(m_Contexts[nIndex].get())) {
        StartKeptAlive(pRunnable, nIndex, m_Contexts[nIndex]);
        return;
      }
    }
    CMultiThreads::Start(pRunnable, nIndex);
  }
  void Start(unsigned nIndex, IRunnable* pRunnable) { Start(pRunnable, nIndex); }

  // RunWithCaller over the first nShares contexts (which must be work items):
  // context 0 on the calling thread, context i on worker i.
  void RunContextsWithCaller(unsigned nShares, uint32_t dwMilliseconds)
    requires std::is_base_of_v<IRunnable, TContext>
  {
    std::array<IRunnable*, kMaxThreads> items{};
    const unsigned n = std::min<unsigned>(std::max(nShares, 1u), static_cast<unsigned>(m_Contexts.size()));
    for (unsigned i = 0; i < n; ++i) items[i] = m_Contexts[i].get();
    RunWithCaller(items.data(), n, dwMilliseconds);
  }

 private:
  std::vector<std::shared_ptr<TContext>> m_Contexts;
};

}  // namespace VrkTbx::Thread
