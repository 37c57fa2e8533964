/*
 * Fans mixer notifications out to a list of borrowed observer pointers; nothing here deletes them.
 * Notifications run with the list lock held, so a removal from another thread waits for those in
 * progress before it takes the observer out. Attaching and detaching through SetMixer happen after
 * the lock is given back.
 */
#include "mmemixer/MMECompositeObserver.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "toolbox/file/Bench.h"

CMMECompositeObserver::CMMECompositeObserver()
    : CMMEObserver("Composite"), m_counter{&TbxQueryPerformanceCounter, TbxQueryPerformanceFrequency()} {}

// Detaches the observers still listed. The catch keeps an exception from leaving the destructor,
// which would end the process.
CMMECompositeObserver::~CMMECompositeObserver() {
  try {
    RemoveAllObservers();
  } catch (...) {
    LOG4CXX_ERROR(log4cxx::Logger::getLogger("quorvane.core"),
                  "CMMECompositeObserver::~CMMECompositeObserver - Exception while Emptying observer's list");
  }
}

void CMMECompositeObserver::SetCounter(Counter counter) {
  CMRSWLock::CWriteGuard guard(&_observersLock);
  m_counter = std::move(counter);
  // Update divides by the frequency, so zero or a negative value is replaced by 1.
  if (m_counter.frequency <= 0) m_counter.frequency = 1;
}

void CMMECompositeObserver::Update() {
  CMRSWLock::CReadGuard guard(&_observersLock);
  for (IMMEObserver* pObserver : _observers) {
    const int64_t start = m_counter.now();
    const char* pszName = pObserver->GetName();
    pObserver->Update();
    // Ticks become seconds: 300000 ticks at 10000000 per second give 0.03, which is reported,
    // while 250000 give exactly the limit and are not.
    const double elapsed = static_cast<double>(m_counter.now() - start) / static_cast<double>(m_counter.frequency);
    IMMEMixer* pMixer = m_pMixer;
    if (elapsed > kSlowUpdateSeconds && pMixer != nullptr) {
      log4cxx::LoggerPtr logger = pMixer->GetLogger();
      if (logger && logger->isWarnEnabled()) {
        char buffer[1024];
        // Names too long for the buffer are cut off, and a null name is printed as empty.
        std::snprintf(buffer, sizeof buffer, "Update Observer \"%s\" took %f", pszName ? pszName : "", elapsed);
        LOG4CXX_WARN(logger, "CMMECompositeObserver::Update - " << buffer);
      }
    }
  }
}

void CMMECompositeObserver::OnReset() {
  // The write lock makes a reset run alone, whereas the other notifications can overlap.
  CMRSWLock::CWriteGuard guard(&_observersLock);
  for (IMMEObserver* pObserver : _observers) pObserver->OnReset();
}

void CMMECompositeObserver::OnStateChanging(int nNewState) {
  CMRSWLock::CReadGuard guard(&_observersLock);
  for (IMMEObserver* pObserver : _observers) pObserver->OnStateChanging(nNewState);
}

void CMMECompositeObserver::OnStateChanged() {
  CMRSWLock::CReadGuard guard(&_observersLock);
  for (IMMEObserver* pObserver : _observers) pObserver->OnStateChanged();
}

void CMMECompositeObserver::OnEvent(int nCode, const char* pszText) {
  CMRSWLock::CReadGuard guard(&_observersLock);
  for (IMMEObserver* pObserver : _observers) pObserver->OnEvent(nCode, pszText);
}

void CMMECompositeObserver::AddObserver(IMMEObserver* pObserver, bool bAtFront) {
  if (pObserver == nullptr) return;
  {
    CMRSWLock::CWriteGuard guard(&_observersLock);
    if (bAtFront) {
      _observers.push_front(pObserver);
    } else {
      _observers.push_back(pObserver);
    }
    _observers.unique();
  }
  // With the lock given back, the observer may call into this list from SetMixer.
  pObserver->SetMixer(m_pMixer);
}

// Observers are detached after the list lock is given back: an observer's
// detach may wait for work of its own that is notifying through this list
// (the transcoder's tick calls Process, which updates the observers), which
// would otherwise wait for the detach in turn.
void CMMECompositeObserver::RemoveObserver(IMMEObserver* pObserver) {
  if (pObserver == nullptr) return;
  {
    CMRSWLock::CWriteGuard guard(&_observersLock);
    // Takes out every occurrence of the pointer, so one call is enough.
    _observers.remove(pObserver);
  }
  pObserver->SetMixer(nullptr);
}

void CMMECompositeObserver::RemoveAllObservers() {
  std::list<IMMEObserver*> removed;
  {
    CMRSWLock::CWriteGuard guard(&_observersLock);
    // The swap empties the list in one step, so later notifications reach none of the observers
    // being detached.
    removed.swap(_observers);
  }
  for (IMMEObserver* pObserver : removed) pObserver->SetMixer(nullptr);
}

// Compares pointers only. The answer can be outdated once the lock is given back.
bool CMMECompositeObserver::HasObserver(IMMEObserver* pObserver) {
  CMRSWLock::CReadGuard guard(&_observersLock);
  return std::find(_observers.begin(), _observers.end(), pObserver) != _observers.end();
}
