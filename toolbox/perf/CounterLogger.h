#pragma once

#include "toolbox/perf/CounterCollector.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace VRK::CounterLogger {

class ICounterLoggerError {
 public:
  virtual const std::wstring& GetMessage() const = 0;
  virtual int32_t GetErrorCode() const = 0;
  virtual ~ICounterLoggerError() = default;
};

class CCounterLoggerError : public CounterCollector::CMessageError<ICounterLoggerError> {
 public:
  using CMessageError::CMessageError;
};

// Receives each sample line (ending with a line feed) on the logger's thread,
// with the logger's mutex held: it must not call the logger.
using CounterLoggerCallback = void (*)(std::uintptr_t nUser, const wchar_t* pwszLine);

// Samples its collectors every period on a thread of its own and hands one
// line per sample to the callback:
//   "time=2026/12/20_13:16:17.123 ProcElapsTime=00000013 ProcThreadCount=00012\n"
class CCounterLogger {
 public:
  // The wall clock gives the local time stamped on each line (tests fix it).
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  CCounterLogger();
  explicit CCounterLogger(WallClock clock);
  CCounterLogger(const CCounterLogger&) = delete;
  CCounterLogger& operator=(const CCounterLogger&) = delete;

  // Collectors are not owned and must outlive the logger's run. Throws
  // CCounterLoggerError once started.
  virtual void AddCollector(CounterCollector::ICounterCollector* pCollector);
  // Milliseconds between samples, 1000 until set; while started a change
  // takes effect at once (a sample now, then one per new period).
  virtual void SetPeriod(uint32_t nMilliseconds);
  // The first line comes one period after the start. Throws when started.
  virtual void Start();
  // Waits for the current sample to end; nothing when stopped.
  virtual void Stop();
  virtual void SetCallback(CounterLoggerCallback pfnCallback, std::uintptr_t nUser);
  virtual ~CCounterLogger();

 private:
  struct State;
  std::unique_ptr<State> m_pState;
};

// "time=YYYY/MM/DD_hh:mm:ss.mmm" in local time.
std::wstring FormatSampleTime(std::chrono::system_clock::time_point t);

}  // namespace VRK::CounterLogger
