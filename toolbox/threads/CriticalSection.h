#pragma once

#include <cstddef>

#include "platform/win32/CriticalSection.h"

namespace VrkTbx {

// The lock that classes embed: one re-entrant critical section. The owner
// enters and leaves the section itself, or through CScopeCriticalSection.
class CCriticalSectionLock {
 public:
  CCriticalSectionLock() = default;
  virtual ~CCriticalSectionLock() = default;
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

  void Enter() { m_cs.Enter(); }
  void Leave() { m_cs.Leave(); }
  void Lock() { m_cs.Enter(); }
  void Unlock() { m_cs.Leave(); }
  qvn::platform::CriticalSection* GetCriticalSection() { return &m_cs; }

 private:
  qvn::platform::CriticalSection m_cs;
};

// A plain re-entrant critical section.
class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  void Lock() { m_cs.Enter(); }
  void Unlock() { m_cs.Leave(); }
  qvn::platform::CriticalSection* GetCriticalSection() { return &m_cs; }

 private:
  qvn::platform::CriticalSection m_cs;
};

// Enters a critical section for the life of the guard; a null section is
// neither entered nor left.
class CScopeCriticalSection {
 public:
  explicit CScopeCriticalSection(qvn::platform::CriticalSection* pCs);
  explicit CScopeCriticalSection(CCriticalSectionLock* pLock);
  explicit CScopeCriticalSection(CCriticalSection* pCs);
  explicit CScopeCriticalSection(std::nullptr_t) : m_pCs(nullptr) {}
  virtual ~CScopeCriticalSection();
  CScopeCriticalSection(const CScopeCriticalSection&) = delete;
  CScopeCriticalSection& operator=(const CScopeCriticalSection&) = delete;

 private:
  qvn::platform::CriticalSection* m_pCs;
};

}  // namespace VrkTbx
