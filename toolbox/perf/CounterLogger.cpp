/*
 * Runs the sampling loop on a worker thread: a timer signal makes it stamp a line with the local
 * time, append the values of the collectors in the order they were added and pass the line to the
 * callback. The caller's methods and the worker share one State under its mutex, while an atomic
 * flag and the timer tell the worker to end. Collectors must be added before Start; Stop, also
 * called by the destructor, joins the worker.
 */
#include "toolbox/perf/CounterLogger.h"

#include "platform/win32/Thread.h"

#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <system_error>
#include <vector>

namespace VRK::CounterLogger {
namespace {

// An auto-reset timer: signalled at its due time and then once per period
// (never again with period 0); each Wait consumes one signal. Signals missed
// while nobody waits do not pile up, as with a Windows waitable timer.
class CWaitableTimer {
 public:
  void Set(std::chrono::milliseconds due, std::chrono::milliseconds period) {
    std::lock_guard lock(m_mutex);
    m_next = std::chrono::steady_clock::now() + due;
    m_period = period;
    m_bArmed = true;
    m_cv.notify_all();
  }

  void Wait() {
    std::unique_lock lock(m_mutex);
    while (true) {
      if (!m_bArmed) {
        m_cv.wait(lock);
        continue;
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= m_next) {
        if (m_period.count() > 0) {
          auto late = (now - m_next) / m_period;
          // Skips the periods already missed but keeps the rhythm: due at 1000 ms with period 100
          // and woken at 1250, late is 2 and the next signal is due at 1300.
          m_next += m_period * (late + 1);
        } else {
          m_bArmed = false;
        }
        return;
      }
      m_cv.wait_until(lock, m_next);
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bArmed = false;
  std::chrono::steady_clock::time_point m_next;
  std::chrono::milliseconds m_period{0};
};

}  // namespace

std::wstring FormatSampleTime(std::chrono::system_clock::time_point t) {
  // Floor, not truncation, keeps the milliseconds within 0 to 999 before 1970 too: at -1 ms the
  // second is -1 and the rest is 999.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  const auto secs = std::chrono::floor<std::chrono::seconds>(ms);
  const time_t tt = std::chrono::system_clock::to_time_t(secs);
  struct tm lt {};
  localtime_r(&tt, &lt);
  wchar_t buf[64];
  std::swprintf(buf, 64, L"time=%04d/%02d/%02d_%02d:%02d:%02d.%03d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>((ms - secs).count()));
  return buf;
}

struct CCounterLogger::State {
  std::mutex mutex;  // guards everything below except bRunning
  std::vector<CounterCollector::ICounterCollector*> collectors;
  qvn::platform::Thread worker;
  uint32_t nPeriod = 1000;
  std::shared_ptr<CWaitableTimer> timer;
  std::atomic<bool> m_bRunning{false};
  bool m_bStarted = false;
  CounterLoggerCallback pfnCallback = nullptr;
  std::uintptr_t nUser = 0;
  WallClock clock;

  void Run(std::shared_ptr<CWaitableTimer> t) {
    t->Wait();  // the signal of the start itself
    while (m_bRunning) {
      t->Wait();
      if (!m_bRunning) break;
      std::wstring line = FormatSampleTime(clock ? clock() : std::chrono::system_clock::now());
      std::lock_guard lock(mutex);
      try {
        for (auto* pCollector : collectors) {
          pCollector->Collect();
          CounterCollector::SCounterInfo info;
          std::wstring sValue;
          for (size_t i = 0; pCollector->GetValue(i, info, sValue); ++i) {
            line += L" ";
            line += info.pwszShortName ? info.pwszShortName : L"";
            line += L"=";
            line += sValue;
          }
        }
      } catch (const CounterCollector::ICounterCollectorError& e) {
        // The values gathered before the error stay in the line, the collectors after it are left
        // out of this sample, and the loop goes on with the next period.
        line += e.GetMessage();
      } catch (...) {
        line += L"An unexpected error occured";
      }
      line += L"\n";
      if (pfnCallback) pfnCallback(nUser, line.c_str());
    }
  }
};

CCounterLogger::CCounterLogger() : CCounterLogger(WallClock{}) {}

CCounterLogger::CCounterLogger(WallClock clock) : m_pState(std::make_unique<State>()) {
  m_pState->clock = std::move(clock);
}

CCounterLogger::~CCounterLogger() { Stop(); }

void CCounterLogger::AddCollector(CounterCollector::ICounterCollector* pCollector) {
  std::lock_guard lock(m_pState->mutex);
  if (m_pState->m_bStarted) throw CCounterLoggerError(L"Cannot add data collector after data logger has been started");
  m_pState->collectors.push_back(pCollector);
}

void CCounterLogger::SetPeriod(uint32_t nMilliseconds) {
  State& s = *m_pState;
  std::lock_guard lock(s.mutex);
  // An unchanged period leaves the timer alone, since rearming it would cause an extra sample at
  // once.
  if (nMilliseconds != s.nPeriod && s.m_bStarted) {
    s.timer->Set(std::chrono::milliseconds(0), std::chrono::milliseconds(nMilliseconds));
  }
  s.nPeriod = nMilliseconds;
}

void CCounterLogger::Start() {
  State& s = *m_pState;
  std::lock_guard lock(s.mutex);
  if (s.m_bStarted) throw CCounterLoggerError(L"Data logger is already started");
  s.m_bRunning = true;
  s.timer = std::make_shared<CWaitableTimer>();
  s.timer->Set(std::chrono::milliseconds(0), std::chrono::milliseconds(s.nPeriod));
  try {
    // The worker holds its own share of the timer but only a plain reference to the State, which
    // outlives it because the destructor joins through Stop.
    s.worker = qvn::platform::Thread([&s, t = s.timer] { s.Run(t); });
  } catch (const std::system_error& e) {
    s.m_bRunning = false;
    s.timer.reset();
    throw CCounterLoggerError(L"CreateThread", e.code().value());
  }
  s.m_bStarted = true;
}

void CCounterLogger::Stop() {
  State& s = *m_pState;
  std::unique_lock lock(s.mutex);
  if (!s.m_bStarted) return;
  s.m_bStarted = false;
  // The flag must fall before the timer fires: the signal set below is the only one left, and a
  // worker that took it with the flag still true would sample and then wait for good.
  s.m_bRunning = false;
  s.timer->Set(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  qvn::platform::Thread worker = std::move(s.worker);
  // The worker takes this mutex for each sample, so joining with it held could block both threads.
  lock.unlock();
  // The worker stops after its current sample: nothing here cuts it short.
  worker.join();
  lock.lock();
  s.timer.reset();
}

void CCounterLogger::SetCallback(CounterLoggerCallback pfnCallback, std::uintptr_t nUser) {
  std::lock_guard lock(m_pState->mutex);
  m_pState->pfnCallback = pfnCallback;
  m_pState->nUser = nUser;
}

}  // namespace VRK::CounterLogger
