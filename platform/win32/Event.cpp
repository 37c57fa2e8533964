#include "platform/win32/Event.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>

namespace qvn::platform {

// A blocked wait registers one of these with every event it waits on; Set
// flags it under the event's mutex, so the waiter is still registered (and
// alive) while it is touched.
struct Event::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool bNotified = false;

  void Notify() {
    {
      std::lock_guard<std::mutex> g(mutex);
      bNotified = true;
    }
    cv.notify_one();
  }
};

Event::Event(ResetMode mode, bool bInitiallySignaled)
    : m_bSignaled(bInitiallySignaled), m_bManual(mode == ResetMode::Manual) {}

void Event::Set() {
  std::lock_guard<std::mutex> g(m_mutex);
  m_bSignaled = true;
  // Every waiter re-checks; for an auto-reset event the first to look wins.
  for (Waiter* w : m_waiters) w->Notify();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(m_mutex);
  m_bSignaled = false;
}

WaitStatus Event::Wait(uint32_t dwMilliseconds) {
  {
    // Most waits find the event in the state they want (a free gate, a set
    // done event): no waiter to register then.
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_bSignaled) {
      if (!m_bManual) m_bSignaled = false;
      return WaitStatus::Signaled;
    }
    if (dwMilliseconds == 0) return WaitStatus::TimedOut;
  }
  Event* self = this;
  return WaitForEvents(std::span<Event* const>(&self, 1), false, dwMilliseconds).status;
}

namespace {

// Locks the (distinct, address-sorted) events' mutexes in order, so that two
// multi-waits on overlapping sets cannot deadlock.
class LockAll {
 public:
  explicit LockAll(std::span<Event* const> sorted, std::mutex& (*get)(Event*))
      : m_sorted(sorted), m_get(get) {
    for (Event* e : m_sorted) m_get(e).lock();
  }
  ~LockAll() {
    for (auto it = m_sorted.rbegin(); it != m_sorted.rend(); ++it) m_get(*it).unlock();
  }
  LockAll(const LockAll&) = delete;
  LockAll& operator=(const LockAll&) = delete;

 private:
  std::span<Event* const> m_sorted;
  std::mutex& (*m_get)(Event*);
};

}  // namespace

WaitResult WaitForEvents(std::span<Event* const> events, bool bWaitAll, uint32_t dwMilliseconds) {
  WaitResult failed{WaitStatus::Failed, 0};
  if (events.empty() || events.size() > kMaxWaitEvents) return failed;
  std::array<Event*, kMaxWaitEvents> buffer;
  std::copy(events.begin(), events.end(), buffer.begin());
  const auto first = buffer.begin(), end = buffer.begin() + static_cast<std::ptrdiff_t>(events.size());
  if (std::find(first, end, nullptr) != end) return failed;
  std::sort(first, end);
  const auto last = std::unique(first, end);
  if (bWaitAll && last != end) return failed;
  const std::span<Event* const> sorted(buffer.data(), static_cast<size_t>(last - first));

  using Clock = std::chrono::steady_clock;
  const bool bForever = dwMilliseconds == kInfinite;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);

  auto mutexOf = [](Event* e) -> std::mutex& { return e->m_mutex; };
  Event::Waiter waiter;
  bool bRegistered = false;
  for (;;) {
    {
      LockAll locked(sorted, mutexOf);
      if (bRegistered) {
        for (Event* e : sorted) std::erase(e->m_waiters, &waiter);
        bRegistered = false;
      }
      if (bWaitAll) {
        if (std::all_of(sorted.begin(), sorted.end(), [](Event* e) { return e->m_bSignaled; })) {
          for (Event* e : sorted) {
            if (!e->m_bManual) e->m_bSignaled = false;
          }
          return {WaitStatus::Signaled, 0};
        }
      } else {
        for (size_t i = 0; i < events.size(); ++i) {
          Event* e = events[i];
          if (e->m_bSignaled) {
            if (!e->m_bManual) e->m_bSignaled = false;
            return {WaitStatus::Signaled, static_cast<uint32_t>(i)};
          }
        }
      }
      if (!bForever && Clock::now() >= deadline) return {WaitStatus::TimedOut, 0};
      {
        std::lock_guard<std::mutex> g(waiter.mutex);
        waiter.bNotified = false;
      }
      for (Event* e : sorted) e->m_waiters.push_back(&waiter);
      bRegistered = true;
    }
    std::unique_lock<std::mutex> lk(waiter.mutex);
    if (bForever) {
      waiter.cv.wait(lk, [&] { return waiter.bNotified; });
    } else {
      waiter.cv.wait_until(lk, deadline, [&] { return waiter.bNotified; });
    }
  }
}

}  // namespace qvn::platform
