#include "toolbox/threads/MultiThreads.h"

#include <algorithm>
#include <chrono>

#include "toolbox/threads/CpuInfo.h"
#include "toolbox/threads/SpinWait.h"

namespace VrkTbx::Thread {

CMultiThreads::~CMultiThreads() { DeleteThreads(); }

void CMultiThreads::Create(unsigned nCount, size_t nStackSize) {
  if (nCount == 0) nCount = TbxGetProcessorCount();
  if (nCount > kMaxThreads) nCount = kMaxThreads;
  if (nCount == m_Threads.size()) return;
  DeleteThreads();
  std::vector<std::unique_ptr<CRunnerThread>> threads;
  std::vector<qvn::platform::Event*> done;
  for (unsigned i = 0; i < nCount; ++i) {
    threads.push_back(std::make_unique<CRunnerThread>(nStackSize));
    done.push_back(threads.back()->GetDoneEvent());
  }
  m_Threads = std::move(threads);
  m_phDone = std::move(done);
}

void CMultiThreads::Start(IRunnable* pRunnable, unsigned nIndex) { StartKeptAlive(pRunnable, nIndex, {}); }

void CMultiThreads::StartKeptAlive(IRunnable* pRunnable, unsigned nIndex,
                                   std::shared_ptr<void> keepAlive) {
  if (nIndex >= m_Threads.size()) return;
  m_Threads[nIndex]->Start(pRunnable, std::move(keepAlive));
}

void CMultiThreads::JoinAll(uint32_t dwMilliseconds) {
  if (m_phDone.empty()) return;
  const auto result = qvn::platform::WaitForEvents(m_phDone, true, dwMilliseconds);
  if (result.status == qvn::platform::WaitStatus::TimedOut) {
    throw IRunnable::run_exception("CRunnerThread::Join Time Out");
  }
  if (result.status != qvn::platform::WaitStatus::Signaled) {
    throw IRunnable::run_exception("CMultiThreads::JoinAll wait failed");
  }
  // Every failure is taken, so that none is left to show up at a later join.
  std::optional<IRunnable::run_exception> first;
  for (auto& t : m_Threads) {
    auto failure = t->TakeFailure();
    if (failure && !first) first = std::move(failure);
  }
  if (first) throw *first;
}

void CMultiThreads::RunWithCaller(IRunnable* const* items, unsigned nShares, uint32_t dwMilliseconds) {
  const unsigned n = std::min<unsigned>(std::max(nShares, 1u), std::max<unsigned>(GetThreadCount(), 1u));
  unsigned started = 1;
  std::optional<IRunnable::run_exception> first;
  try {
    for (; started < n; ++started) m_Threads[started]->Start(items[started]);
    items[0]->Run();
  } catch (const IRunnable::run_exception& e) {
    first.emplace(e);
  } catch (const std::exception& e) {
    first.emplace(e.what());
  } catch (...) {
    first.emplace("unknown exception in work item");
  }
  // The workers had shares like the caller's: most end within a few
  // microseconds of it, and a poll spares the caller a sleep and a wake-up.
  qvn::threads::SpinUntil(
      [&] {
        for (unsigned i = 1; i < started; ++i)
          if (!m_Threads[i]->IsDone()) return false;
        return true;
      },
      std::chrono::microseconds(kJoinPoll_us));
  bool bTimedOut = false;
  for (unsigned i = 1; i < started; ++i) {
    try {
      m_Threads[i]->Join(dwMilliseconds);
    } catch (const IRunnable::run_exception& e) {
      // The done event, not IsDone: a worker sets it before it counts its
      // run as ended, and a failure seen in between is no time-out.
      if (m_Threads[i]->GetDoneEvent()->Wait(0) != qvn::platform::WaitStatus::Signaled) {
        bTimedOut = true;
        continue;
      }
      if (!first) first.emplace(e);
    }
    // Taken so that it does not show up again at a later join.
    m_Threads[i]->TakeFailure();
  }
  if (bTimedOut) throw IRunnable::run_exception("CRunnerThread::Join Time Out");
  if (first) throw *first;
}

void CMultiThreads::DeleteThreads() {
  m_phDone.clear();
  // Ask all to stop first, so that they wind down together.
  for (auto& t : m_Threads) t->RequestStop();
  m_Threads.clear();
}

}  // namespace VrkTbx::Thread
