/*
 * Wraps a timed mutex and reduces its wait results to 0 or 1. A std::system_error while making the
 * mutex does not leave the constructor; it shows up as 1 from Lock.
 */
#include "toolbox/threads/TBXLock.h"

#include <system_error>

CTBXLock::CTBXLock(uint32_t dwTimeOut) : m_dwTimeOut(dwTimeOut) {
  try {
    m_hMutex = std::make_unique<qvn::platform::TimedMutex>();
  } catch (const std::system_error&) {
    // Without a mutex every Lock reports failure.
  }
}

CTBXLock::~CTBXLock() = default;

int CTBXLock::Lock() {
  if (!m_hMutex) return 1;
  switch (m_hMutex->Lock(m_dwTimeOut)) {
    case qvn::platform::WaitStatus::Signaled:
    case qvn::platform::WaitStatus::Abandoned:
      return 0;
    default:
      return 1;
  }
}

void CTBXLock::Unlock() {
  if (m_hMutex) m_hMutex->Unlock();
}
