/*
 * Ties entering and leaving a section to the guard's scope. The wrapper constructors pass their
 * section, or null, to the first one, and the section must outlive the guard.
 */
#include "toolbox/threads/CriticalSection.h"

namespace VrkTbx {

CScopeCriticalSection::CScopeCriticalSection(qvn::platform::CriticalSection* pCs) : m_pCs(pCs) {
  if (m_pCs) m_pCs->Enter();
}

CScopeCriticalSection::CScopeCriticalSection(CCriticalSectionLock* pLock)
    : CScopeCriticalSection(pLock ? pLock->GetCriticalSection() : nullptr) {}

CScopeCriticalSection::CScopeCriticalSection(CCriticalSection* pCs)
    : CScopeCriticalSection(pCs ? pCs->GetCriticalSection() : nullptr) {}

CScopeCriticalSection::~CScopeCriticalSection() {
  if (m_pCs) m_pCs->Leave();
}

}  // namespace VrkTbx
