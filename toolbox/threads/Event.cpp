/*
 * Offers Windows-style events and wait codes on top of the platform's event class. Single and
 * multiple waits both end in ToWaitCode, and both forms of WaitForEvents share WaitOn, which
 * checks the list before it waits.
 */
#include "toolbox/threads/Event.h"

#include <vector>

namespace VrkTbx {

using qvn::platform::WaitStatus;

uint32_t ToWaitCode(const qvn::platform::WaitResult& r) {
  switch (r.status) {
    case WaitStatus::Signaled:
      // Index 2 gives 2 when signalled and 0x82 when abandoned. With at most 50 events the two
      // ranges stay apart and below kWaitTimeout.
      return kWaitObject0 + r.index;
    case WaitStatus::Abandoned:
      return kWaitAbandoned0 + r.index;
    case WaitStatus::TimedOut:
      return kWaitTimeout;
    case WaitStatus::Failed:
      break;
  }
  return kWaitFailed;
}

bool CEvent::Create(const void* /*pSecurityAttributes*/, bool bManualReset, bool bInitialState,
                    const char* pszName) {
  if (pszName != nullptr && *pszName != '\0') return false;
  // Replacing the event destroys the old one, so pointers obtained from GetHandle() before this
  // dangle.
  m_hEvent = std::make_unique<qvn::platform::Event>(
      bManualReset ? qvn::platform::ResetMode::Manual : qvn::platform::ResetMode::Auto, bInitialState);
  return true;
}

bool CEvent::Set() {
  if (!m_hEvent) return false;
  m_hEvent->Set();
  return true;
}

bool CEvent::Reset() {
  if (!m_hEvent) return false;
  m_hEvent->Reset();
  return true;
}

uint32_t CEvent::Wait(uint32_t dwMilliseconds) {
  if (!m_hEvent) return kWaitFailed;
  return ToWaitCode({m_hEvent->Wait(dwMilliseconds), 0});
}

namespace {

// The callback fetches the handle at an index, which hides whether the caller has an array of
// events or of pointers.
template <class Get>
uint32_t WaitOn(uint32_t nCount, Get get, bool bWaitAll, uint32_t dwMilliseconds) {
  if (nCount == 0 || nCount > kMaxWaitEvents) return kWaitFailed;
  std::vector<qvn::platform::Event*> handles(nCount);
  for (uint32_t i = 0; i < nCount; ++i) {
    handles[i] = get(i);
    // One missing event fails the whole call before any waiting starts.
    if (handles[i] == nullptr) return kWaitFailed;
  }
  return ToWaitCode(qvn::platform::WaitForEvents(handles, bWaitAll, dwMilliseconds));
}

}  // namespace

uint32_t WaitForEvents(uint32_t nCount, const CEvent* pEvents, bool bWaitAll, uint32_t dwMilliseconds) {
  if (pEvents == nullptr) return kWaitFailed;
  return WaitOn(nCount, [&](uint32_t i) { return pEvents[i].GetHandle(); }, bWaitAll, dwMilliseconds);
}

uint32_t WaitForEvents(uint32_t nCount, CEvent* const* ppEvents, bool bWaitAll,
                       uint32_t dwMilliseconds) {
  if (ppEvents == nullptr) return kWaitFailed;
  return WaitOn(
      nCount, [&](uint32_t i) { return ppEvents[i] ? ppEvents[i]->GetHandle() : nullptr; }, bWaitAll,
      dwMilliseconds);
}

}  // namespace VrkTbx
