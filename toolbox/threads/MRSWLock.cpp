#include "toolbox/threads/MRSWLock.h"

#include "platform/win32/Thread.h"

using qvn::platform::CurrentThreadId;
using qvn::platform::ResetMode;
using qvn::platform::WaitStatus;

CMRSWLock::CMRSWLock() : m_hGuard(ResetMode::Auto, true), m_hWriteEvent(ResetMode::Auto, true) {}

CMRSWLock::~CMRSWLock() = default;

bool CMRSWLock::IsWriter() const {
  return m_dwOwnerThread.load(std::memory_order_relaxed) == CurrentThreadId();
}

void CMRSWLock::ReadLock() {
  if (IsWriter()) return;
  m_hGuard.Wait(VrkTbx::kInfinite);
  if (m_nReaders++ == 0) m_hWriteEvent.Wait(VrkTbx::kInfinite);
  m_hGuard.Set();
}

void CMRSWLock::ReadUnlock() {
  if (IsWriter()) return;
  m_hGuard.Wait(VrkTbx::kInfinite);
  if (m_nReaders-- == 1) m_hWriteEvent.Set();
  m_hGuard.Set();
}

bool CMRSWLock::WriteLock(uint32_t dwMilliseconds) {
  if (!IsWriter()) {
    if (m_hWriteEvent.Wait(dwMilliseconds) != WaitStatus::Signaled) return false;
  }
  ++m_nWriterDepth;
  m_dwOwnerThread.store(CurrentThreadId(), std::memory_order_relaxed);
  return true;
}

void CMRSWLock::WriteUnlock() {
  if (m_nWriterDepth-- == 1) {
    m_dwOwnerThread.store(0, std::memory_order_relaxed);
    m_hWriteEvent.Set();
  }
}

int CMRSWLock::GetReaderCount() {
  m_hGuard.Wait(VrkTbx::kInfinite);
  const int n = m_nReaders;
  m_hGuard.Set();
  return n;
}

CMRSWLock::CReadGuard::CReadGuard(CMRSWLock* pLock) : m_pLock(pLock), m_ppSlot(&m_pLock) {
  if (m_pLock && !m_pLock->IsWriter()) {
    m_pLock->ReadLock();
    m_bCounted = true;
  }
}

CMRSWLock::CReadGuard::~CReadGuard() { Release(); }

void CMRSWLock::CReadGuard::Release() {
  if (m_ppSlot == nullptr || *m_ppSlot == nullptr) return;
  CMRSWLock* pLock = *m_ppSlot;
  *m_ppSlot = nullptr;
  if (!m_bCounted) return;
  m_bCounted = false;
  pLock->ReadUnlock();
}

CMRSWLock::CWriteGuard::CWriteGuard(CMRSWLock* pLock) : m_pLock(pLock), m_ppSlot(&m_pLock) {
  // A wait that fails takes nothing, so there is nothing to give back.
  if (m_pLock && !m_pLock->WriteLock(VrkTbx::kInfinite)) m_pLock = nullptr;
}

CMRSWLock::CWriteGuard::~CWriteGuard() { Release(); }

void CMRSWLock::CWriteGuard::Release() {
  if (m_ppSlot == nullptr || *m_ppSlot == nullptr) return;
  CMRSWLock* pLock = *m_ppSlot;
  *m_ppSlot = nullptr;
  pLock->WriteUnlock();
}
