#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobNotif.h"
#include "qvn_lib/app/JobListObserver.h"
#include "qvn_lib/app/ProgramContext.h"
#include "qvn_lib/app/ProgramProcessors.h"
#include "qvn_lib/core/QuorvaneApp.h"
#include "services/IWebService.h"
#include "services/JobSubmission.h"

namespace quorvane_app {

// The job handler's observer while no window lists the jobs: every job is
// accepted and its events logged.
class LoggingJobObserver : public QvnJobHelpers::IJobNotif {
 public:
  int OnNewJob(QUORVANE_JOB* job) override;
  void OnJobStatus(QUORVANE_JOB* job, JobEvent code, int32_t argument) override;
  void OnJobFinished(QUORVANE_JOB* job) override;
  void OnJobRemoved(QUORVANE_JOB* job) override;
};


// What the program gives the application object: the job handler and the
// services made on it.
class ProgramParts {
 public:
  // CONTEXT outlives the parts.
  explicit ProgramParts(const ProgramContext& context);
  ~ProgramParts();
  qvn::AppWiring Wiring();
  COvxGbJobHandler& JobHandler() { return *m_handler; }
  JobListObserver& Observer() { return m_observer; }
  // The door check the job service asks.
  const std::shared_ptr<jobsv2::IJobAdmission>& Admission() const { return m_admission; }

 private:
  void Shutdown();

  JobListObserver m_observer;
  std::mutex m_shutdownLock;
  std::function<void()> m_shutdown;  // set by the application object; a shutdown job runs it
  std::unique_ptr<COvxGbJobHandler> m_handler;
  std::shared_ptr<jobsv2::IJobAdmission> m_admission;
  std::shared_ptr<jobsv2::INLEProcessorFactory> m_nle;
  std::shared_ptr<VrkFluxbenchLibrary> m_mediaToolLibrary;
  std::atomic<bool> m_hooksLogged{false};
};

}  // namespace quorvane_app
