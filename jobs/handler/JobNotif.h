#pragma once

#include <atomic>
#include <cstdint>

#include "mediavocab/codes/JobEvent.h"
#include "platform/win32/Event.h"

struct QUORVANE_JOB;
class COvxGbJobHandler;

namespace QvnJobHelpers {

// The observer of the job handler (the main window).
class IJobNotif {
 public:
  virtual ~IJobNotif() = default;
  // 0 accepts the job; another value refuses it.
  virtual int OnNewJob(QUORVANE_JOB* job) = 0;
  virtual void OnJobStatus(QUORVANE_JOB* job, JobEvent code, int32_t argument) = 0;
  virtual void OnJobFinished(QUORVANE_JOB* job) = 0;
  virtual void OnJobRemoved(QUORVANE_JOB* job) = 0;
  virtual void OnJobReporterChanged() {}
};

}  // namespace QvnJobHelpers

// The originator of jobs: it creates them through the handler, hears their
// events and receives them back at the end, when it owns and deletes them.
class COvxGbJobInitiator {
 public:
  explicit COvxGbJobInitiator(COvxGbJobHandler* handler = nullptr) : m_handler(handler) {}
  virtual ~COvxGbJobInitiator() = default;
  // A job of the handler with this initiator, counted as pending; null
  // without a handler.
  virtual QUORVANE_JOB* NewJob();
  virtual void ReleaseDestinationData(QUORVANE_JOB* job) { (void)job; }
  virtual void Reserved1() {}
  virtual int ReportJobStatus(QUORVANE_JOB* job, JobEvent code) {
    (void)job, (void)code;
    return 0;
  }
  // Deletes the destinations' editing-system processors and, unless it is
  // a child job, the job; the last pending job signals NoJobPending.
  virtual void ReportJobFinished(QUORVANE_JOB* job);
  virtual void Reserved2() {}
  virtual void PostProcess(QUORVANE_JOB* job) { (void)job; }

  int32_t PendingJobs() const { return m_pending.load(); }
  qvn::platform::Event& NoJobPending() { return m_noJobPending; }
  void SetHandler(COvxGbJobHandler* handler) { m_handler = handler; }

 protected:
  COvxGbJobHandler* m_handler;

 private:
  std::atomic<int32_t> m_pending{0};
  qvn::platform::Event m_noJobPending{qvn::platform::ResetMode::Manual, true};
};
