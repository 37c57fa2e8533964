#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/Event.h"

namespace VrkTbx {

// Wait results and time-outs with the values of the Windows waits, which
// callers compare against.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kWaitObject0 = 0x00000000u;
inline constexpr uint32_t kWaitAbandoned0 = 0x00000080u;
inline constexpr uint32_t kWaitTimeout = 0x00000102u;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// Most events one VrkTbx::WaitForEvents accepts.
inline constexpr uint32_t kMaxWaitEvents = 50;

uint32_t ToWaitCode(const qvn::platform::WaitResult& result);

// An event handle, null until Create.
class CEvent {
 public:
  CEvent() = default;
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  // Security attributes are ignored. Events are unnamed here: a name (other
  // than null or empty) is refused, as no other process could open it.
  // Creating again replaces the previous event.
  bool Create(const void* pSecurityAttributes, bool bManualReset, bool bInitialState,
              const char* pszName);
  bool Set();
  bool Reset();
  // kWaitObject0, kWaitTimeout, or kWaitFailed without a handle.
  uint32_t Wait(uint32_t dwMilliseconds);

  qvn::platform::Event* GetHandle() const { return m_hEvent.get(); }

 private:
  std::unique_ptr<qvn::platform::Event> m_hEvent;
};

// One wait on nCount events: kWaitObject0 + the lowest signalled index (any),
// kWaitObject0 (all), kWaitTimeout, or kWaitFailed for 0 or more than
// kMaxWaitEvents events, an event not created, or an event listed twice in a
// wait for all.
uint32_t WaitForEvents(uint32_t nCount, const CEvent* pEvents, bool bWaitAll, uint32_t dwMilliseconds);
uint32_t WaitForEvents(uint32_t nCount, CEvent* const* ppEvents, bool bWaitAll,
                       uint32_t dwMilliseconds);

}  // namespace VrkTbx
