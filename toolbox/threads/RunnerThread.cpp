#include "toolbox/threads/RunnerThread.h"
#include "toolbox/threads/SpinWait.h"

#include <atomic>
#include <chrono>

#include <log4cxx/logger.h>

#include "platform/win32/Thread.h"

namespace VrkTbx::Thread {

using qvn::platform::ResetMode;
using qvn::platform::WaitStatus;

// Shared by the owner and the worker, so that a worker left running after its
// owner is gone still has its events and fields.
struct CRunnerThread::State {
  qvn::platform::Event m_hGo{ResetMode::Auto, false};
  qvn::platform::Event m_hDone{ResetMode::Manual, true};
  std::atomic<bool> m_bStop{false};
  // Written by the owner before m_hGo is set and by the worker before m_hDone
  // is set; the events order the accesses.
  IRunnable* m_pRunnable = nullptr;
  std::shared_ptr<void> m_keepAlive;
  std::optional<IRunnable::run_exception> m_Exception;
  bool m_bFailed = false;
  // Starts made and runs ended, for the worker's poll after a run.
  std::atomic<uint64_t> m_nStarts{0};
  std::atomic<uint64_t> m_nEnds{0};
  std::atomic<uint32_t> m_dwSpin_us{0};
};

namespace {

log4cxx::LoggerPtr Logger() {
  // Never destroyed: detached workers may still log while the process exits.
  static const auto* logger = new log4cxx::LoggerPtr(log4cxx::Logger::getLogger("toolbox"));
  return *logger;
}

// Polls until a Start follows the last run (or a stop is asked), for at most
// the spin time; the wait on the go event then finds it set at once.
void PollForStart(CRunnerThread::State& s) {
  const uint32_t spin = s.m_dwSpin_us.load(std::memory_order_relaxed);
  if (spin == 0) return;
  qvn::threads::SpinUntil(
      [&s] {
        return s.m_nStarts.load(std::memory_order_acquire) != s.m_nEnds.load(std::memory_order_relaxed) ||
               s.m_bStop.load(std::memory_order_relaxed);
      },
      std::chrono::microseconds(spin));
}

void WorkerLoop(const std::shared_ptr<CRunnerThread::State>& s) {
  for (;;) {
    PollForStart(*s);
    s->m_hGo.Wait(kInfinite);
    if (s->m_bStop.load()) return;
    // Anything else escaping a work item would end the process: report it as
    // the item's failure instead.
    try {
      s->m_pRunnable->Run();
    } catch (const IRunnable::run_exception& e) {
      s->m_Exception.emplace(e);
      s->m_bFailed = true;
    } catch (const std::exception& e) {
      s->m_Exception.emplace(e.what());
      s->m_bFailed = true;
    } catch (...) {
      s->m_Exception.emplace("unknown exception in work item");
      s->m_bFailed = true;
    }
    s->m_pRunnable = nullptr;
    s->m_keepAlive.reset();
    s->m_hDone.Set();
    s->m_nEnds.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace

CRunnerThread::CRunnerThread(size_t nStackSize) : m_pState(std::make_shared<State>()) {
  std::shared_ptr<State> s = m_pState;
  m_hThread = std::make_unique<qvn::platform::Thread>(
      qvn::platform::Thread::Options{.name = "runner", .stackSize = nStackSize}, [s] { WorkerLoop(s); });
}

CRunnerThread::~CRunnerThread() {
  RequestStop();
  if (m_hThread->Join(m_dwStopTimeout) != WaitStatus::Signaled) {
    LOG4CXX_WARN(Logger(), "CRunnerThread::~CRunnerThread: worker thread "
                               << m_hThread->Id() << " still runs after " << m_dwStopTimeout
                               << " ms; left to finish on its own (RunnerThread.cpp)");
    m_hThread->detach();
  }
}

void CRunnerThread::RequestStop() {
  m_pState->m_bStop.store(true);
  m_pState->m_hGo.Set();
}

void CRunnerThread::Start(IRunnable* pRunnable, std::shared_ptr<void> keepAlive) {
  if (m_pState->m_hDone.Wait(0) != WaitStatus::Signaled) {
    throw IRunnable::run_exception("CRunnerThread::Start while the previous run goes on");
  }
  if (pRunnable == nullptr) throw IRunnable::run_exception("CRunnerThread::Start without a work item");
  m_pState->m_pRunnable = pRunnable;
  m_pState->m_keepAlive = std::move(keepAlive);
  m_pState->m_Exception.reset();
  m_pState->m_bFailed = false;
  m_pState->m_hDone.Reset();
  m_pState->m_hGo.Set();
  m_pState->m_nStarts.fetch_add(1, std::memory_order_release);
}

void CRunnerThread::SetSpinWait(uint32_t dwMicroseconds) {
  m_pState->m_dwSpin_us.store(dwMicroseconds, std::memory_order_relaxed);
}

uint32_t CRunnerThread::Join(uint32_t dwMilliseconds) {
  const WaitStatus st = m_pState->m_hDone.Wait(dwMilliseconds);
  if (st == WaitStatus::TimedOut) throw IRunnable::run_exception("CRunnerThread::Join Time Out");
  if (st != WaitStatus::Signaled) return kWaitFailed;
  if (m_pState->m_bFailed) throw *m_pState->m_Exception;
  return kWaitObject0;
}

std::optional<IRunnable::run_exception> CRunnerThread::TakeFailure() {
  if (m_pState->m_hDone.Wait(0) != WaitStatus::Signaled || !m_pState->m_bFailed) return std::nullopt;
  m_pState->m_bFailed = false;
  std::optional<IRunnable::run_exception> failure = std::move(m_pState->m_Exception);
  m_pState->m_Exception.reset();
  return failure;
}

bool CRunnerThread::IsDone() const {
  return m_pState->m_nEnds.load(std::memory_order_acquire) == m_pState->m_nStarts.load(std::memory_order_relaxed);
}

uint32_t CRunnerThread::GetThreadId() const { return m_hThread->Id(); }

qvn::platform::Event* CRunnerThread::GetDoneEvent() const { return &m_pState->m_hDone; }

}  // namespace VrkTbx::Thread
