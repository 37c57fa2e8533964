#pragma once

// A request that wakes a buffering thread, which a positioning can still void
// after the thread has woken for it. The thread waits on the event, then takes
// the request only once it holds the lock the positioning holds while it drops
// requests: a request dropped meanwhile runs no pass.

#include <atomic>

#include "platform/win32/Event.h"

class CWakeRequest {
 public:
  qvn::platform::Event& Event() { return m_event; }
  void Ask() {
    m_asked.store(true);
    m_event.Set();
  }
  // Called with the positioning's lock held.
  void Drop() {
    m_asked.store(false);
    m_event.Reset();
  }
  // Called by the woken thread with that lock held: whether a request stands.
  bool Take() { return m_asked.exchange(false); }

 private:
  qvn::platform::Event m_event{qvn::platform::ResetMode::Auto, false};
  std::atomic<bool> m_asked{false};
};
