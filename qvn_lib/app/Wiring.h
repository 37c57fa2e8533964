#pragma once

#include <functional>
#include <memory>

#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobNotif.h"
#include "qvn_lib/app/JobListObserver.h"
#include "qvn_lib/core/QuorvaneApp.h"
#include "services/IWebService.h"

namespace quorvane_app {

// The job handler's observer while no window lists the jobs: every job is
// accepted and its events logged.
class LoggingJobObserver : public QvnJobHelpers::IJobNotif {
 public:
  int OnNewJob(QUORVANE_JOB* job) override;
  void OnJobStatus(QUORVANE_JOB* job, int32_t code, int32_t argument) override;
  void OnJobFinished(QUORVANE_JOB* job) override;
  void OnJobRemoved(QUORVANE_JOB* job) override;
};

// The processors of the job types the program runs.
JobProcessorTable ProgramProcessors();

// What the program gives the application object: the job handler and the
// services made on it.
class ProgramParts {
 public:
  ProgramParts();
  ~ProgramParts();
  qvn::AppWiring Wiring();
  COvxGbJobHandler& JobHandler() { return *m_handler; }
  JobListObserver& Observer() { return m_observer; }

 private:
  JobListObserver m_observer;
  std::unique_ptr<COvxGbJobHandler> m_handler;
  std::function<void()> m_shutdown;
};

}  // namespace quorvane_app
