#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "jobs/handler/JobReporting.h"
#include "mediavocab/codes/JobEvent.h"
#include "platform/win32/Event.h"

struct QUORVANE_JOB;
class COvxGbJobHandler;
class XStatusInterface;
namespace VrkDataReader {
struct MediaFileOptions;
}

namespace QvnJobHelpers {

// Runs its target at most once. Built empty it does nothing; armed with an
// empty target, calling it throws std::bad_function_call.
class CallOnce {
 public:
  CallOnce() = default;
  void Set(std::function<void()> target) {
    m_target = std::move(target);
    m_armed = true;
  }
  void operator()() {
    if (!m_armed) return;
    m_armed = false;
    if (!m_target) throw std::bad_function_call();
    m_target();
  }
  bool IsArmed() const { return m_armed; }

 private:
  std::function<void()> m_target;
  bool m_armed = false;
};

// Runs a CallOnce when its scope ends, also by an exception.
class CallOnceGuard {
 public:
  explicit CallOnceGuard(CallOnce& once) : m_once(once) {}
  ~CallOnceGuard() {
    try {
      m_once();
    } catch (...) {
    }
  }
  CallOnceGuard(const CallOnceGuard&) = delete;
  CallOnceGuard& operator=(const CallOnceGuard&) = delete;

 private:
  CallOnce& m_once;
};

}  // namespace QvnJobHelpers

// The one-shot timer of the rate control: armed with a relative due time
// in 100 ns units (negative), waited on with a time-out.
class IRateTimer {
 public:
  virtual ~IRateTimer() = default;
  virtual void Arm(int64_t dueTime100ns) = 0;
  // True when the due time was reached within the time-out.
  virtual bool Wait(uint32_t milliseconds) = 0;
};

// A processor runs one job on the job's own thread. Derived processors do
// the work in DoProcessJob and, before it returns, tell the handler once
// (FinishJob) that the work is over.
class COvxGbJobProcessor {
 public:
  explicit COvxGbJobProcessor(COvxGbJobHandler* handler);
  virtual ~COvxGbJobProcessor();
  COvxGbJobProcessor(const COvxGbJobProcessor&) = delete;
  COvxGbJobProcessor& operator=(const COvxGbJobProcessor&) = delete;

  virtual void UpdateJob(QUORVANE_JOB* update) { (void)update; }
  virtual void DoProcessJob(QUORVANE_JOB* job) = 0;
  // Only signals: it is called under the handler's lock.
  virtual int Cancel();

  // The job thread's body: event 99, the work, the end of the job.
  static unsigned ProcessThreadProc(COvxGbJobProcessor* processor);

  void ReportJobStatus(JobEvent code, int32_t argument);
  void DoProcessRateControl(uint32_t bytes);
  bool UpdateXStatusUsingOvxError(uint8_t operation, int32_t status, XStatusInterface& holder, uint16_t sequence);

  void SetJob(QUORVANE_JOB* job) { m_job = job; }
  QUORVANE_JOB* GetJob() const { return m_job; }
  COvxGbJobHandler* GetHandler() const { return m_handler; }
  // The handler's media file options; the defaults without a handler.
  const VrkDataReader::MediaFileOptions& MediaOptions() const;
  void SetHasThread(bool has) { m_hasThread = has; }
  bool HasThread() const { return m_hasThread; }
  bool IsCancelled() { return m_cancelEvent.Wait(0) == qvn::platform::WaitStatus::Signaled; }
  qvn::platform::Event& CancelEvent() { return m_cancelEvent; }
  int64_t GetRateDueTime() const { return m_rateDueTime; }
  reporting::CJobNotificationHandler* GetNotificationHandler() { return m_notificationHandler.get(); }
  std::list<std::string>& UsedFileNames() { return m_usedFileNames; }

  uint32_t m_maxProcessRate = 0;

 protected:
  // The end of the work: the handler's first end step, then the final report.
  void FinishJob();

  COvxGbJobHandler* m_handler;
  std::string m_unused;
  std::recursive_mutex m_lock;
  int64_t m_rateDueTime = 0;
  std::unique_ptr<IRateTimer> m_rateTimer;
  QUORVANE_JOB* m_job = nullptr;
  bool m_hasThread = false;
  qvn::platform::Event m_cancelEvent{qvn::platform::ResetMode::Manual, false};
  std::unique_ptr<reporting::CJobNotificationHandler> m_notificationHandler;
  std::list<std::string> m_usedFileNames;

 private:
  bool m_finishNotified = false;
};
