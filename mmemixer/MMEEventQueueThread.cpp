#include "mmemixer/MMEEventQueueThread.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <list>
#include <mutex>

#include <log4cxx/logger.h>

#include "platform/win32/Event.h"
#include "platform/win32/ThreadPriority.h"
#include "toolbox/threads/Event.h"

using qvn::platform::ResetMode;
using qvn::platform::WaitStatus;

// Shared by the owner and the worker, so that a worker left running after a
// stop time-out still has its list, lock and events.
struct CMMEEventQueueThread::State {
  qvn::platform::Event m_hIdle{ResetMode::Manual, true};
  qvn::platform::Event m_hWork{ResetMode::Auto, false};
  // Guards the list and the idle event: the idle event is set only in the
  // same hold that finds the list empty, so a post can never be overtaken by
  // a stale "drained".
  std::mutex m_lock;
  std::list<TSmartPointer<IMMEEvent>> m_events;
  std::atomic<int> m_nStop{0};
  std::atomic<int> m_nFlush{0};
};

namespace {

log4cxx::LoggerPtr Logger() {
  // Never destroyed: a worker left running may still log while the process exits.
  static const auto* logger = new log4cxx::LoggerPtr(log4cxx::Logger::getLogger("quorvane.core"));
  return *logger;
}

void LogError(const char* pszMethod, const std::string& sText) {
  const log4cxx::LoggerPtr logger = Logger();
  if (logger->isErrorEnabled()) {
    logger->forcedLog(log4cxx::Level::getError(), sText,
                      log4cxx::spi::LocationInfo("MMEEventQueueThread", "MMEEventQueueThread", pszMethod, 0));
  }
}

uint32_t WaitTime(int nMilliseconds) {
  return nMilliseconds < 0 ? VrkTbx::kInfinite : static_cast<uint32_t>(nMilliseconds);
}

int WaitCode(WaitStatus st) { return st == WaitStatus::Signaled ? 0 : static_cast<int>(VrkTbx::kWaitTimeout); }

void ProcessEvents(CMMEEventQueueThread::State& s) {
  for (;;) {
    TSmartPointer<IMMEEvent> pEvent;
    {
      std::lock_guard<std::mutex> g(s.m_lock);
      if (s.m_events.empty()) {
        s.m_hIdle.Set();
        return;
      }
      pEvent = s.m_events.front();
    }
    try {
      pEvent->Run();
    } catch (const std::exception& e) {
      LogError("CMMEEventQueueThread::ProcessEvents", std::string("Exception : ") + e.what());
    }
    std::list<TSmartPointer<IMMEEvent>> dropped;
    {
      std::lock_guard<std::mutex> g(s.m_lock);
      // The owner's destructor may have dropped the list meanwhile.
      if (!s.m_events.empty() && s.m_events.front() == pEvent) s.m_events.pop_front();
      if (s.m_nFlush.load() != 0) {
        for (auto& p : s.m_events) p->Cancel();
        dropped.swap(s.m_events);
      }
    }
    // Released outside the lock: an event's destructor may post to this queue.
    dropped.clear();
    pEvent.Reset();
  }
}

void WorkerLoop(const std::shared_ptr<CMMEEventQueueThread::State>& s) {
  for (;;) {
    s->m_hWork.Wait(VrkTbx::kInfinite);
    ProcessEvents(*s);
    if (s->m_nStop.load() != 0) return;
  }
}

}  // namespace

CMMEEventQueueThread::CMMEEventQueueThread()
    : m_pState(std::make_shared<State>()),
      m_hThread(qvn::platform::Thread::Options{.name = "eventqueue"}, [s = m_pState] { WorkerLoop(s); }) {}

CMMEEventQueueThread::~CMMEEventQueueThread() {
  Stop(5000);
  std::list<TSmartPointer<IMMEEvent>> dropped;
  {
    std::lock_guard<std::mutex> g(m_pState->m_lock);
    dropped.swap(m_pState->m_events);
  }
}

void CMMEEventQueueThread::PostEvent(const TSmartPointer<IMMEEvent>& pEvent) {
  if (!pEvent) return;
  {
    std::lock_guard<std::mutex> g(m_pState->m_lock);
    m_pState->m_hIdle.Reset();
    m_pState->m_events.push_back(pEvent);
  }
  m_pState->m_hWork.Set();
}

int CMMEEventQueueThread::WaitIdle(int nMilliseconds) {
  return WaitCode(m_pState->m_hIdle.Wait(WaitTime(nMilliseconds)));
}

int CMMEEventQueueThread::FlushAndWait(int nMilliseconds) {
  m_pState->m_nFlush.fetch_add(1);
  const int result = WaitIdle(nMilliseconds);
  m_pState->m_nFlush.fetch_sub(1);
  return result;
}

int CMMEEventQueueThread::SetPriority(int nPriority) {
  if (!m_hThread.joinable()) return 0;
  return qvn::platform::SetThreadPriority(m_hThread.Id(), nPriority) ? 1 : 0;
}

void CMMEEventQueueThread::Stop(int nMilliseconds) {
  if (!m_hThread.joinable()) return;
  m_pState->m_nStop.store(1);
  m_pState->m_hWork.Set();
  // Asked by one of its own events: the worker ends after the pass it is in.
  if (m_hThread.IsCurrent()) {
    m_hThread.detach();
    return;
  }
  if (m_hThread.Join(WaitTime(nMilliseconds)) != WaitStatus::Signaled) {
    char text[160];
    std::snprintf(text, sizeof text, "Event queue thread %u still runs after %d ms; left to finish on its own",
                  m_hThread.Id(), nMilliseconds);
    LogError("CMMEEventQueueThread::Stop", text);
    m_hThread.detach();
  }
}

size_t CMMEEventQueueThread::GetEventCount() {
  std::lock_guard<std::mutex> g(m_pState->m_lock);
  return m_pState->m_events.size();
}

bool CMMEEventQueueThread::IsFlushing() const { return m_pState->m_nFlush.load() != 0; }

bool CMMEEventQueueThread::IsStopping() const { return m_pState->m_nStop.load() != 0; }
