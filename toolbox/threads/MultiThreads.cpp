#include "toolbox/threads/MultiThreads.h"

#include "toolbox/threads/CpuInfo.h"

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

void CMultiThreads::DeleteThreads() {
  m_phDone.clear();
  // Ask all to stop first, so that they wind down together.
  for (auto& t : m_Threads) t->RequestStop();
  m_Threads.clear();
}

}  // namespace VrkTbx::Thread
