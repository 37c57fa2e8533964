#pragma once

#include <atomic>

#include "jobs/handler/JobNotif.h"
#include "qvn_lib/core/JobList.h"
#include "qvn_lib/core/StatusDetails.h"

struct QUORVANE_JOB;

namespace quorvane_app {

// What the job list reads of a job record.
qvn::JobInfo JobInfoOf(const QUORVANE_JOB& job);
// Bare status codes looked up in the loaded "Vrk_Status.xml" table.
qvn::StatusLookup StatusTableLookup();

// The job handler's observer: hands every event to the job list once one is
// set; before that, jobs are accepted and nothing is listed.
class JobListObserver : public QvnJobHelpers::IJobNotif {
 public:
  // Null detaches the list; the handler must be stopped first when the
  // list goes away.
  void SetJobList(qvn::CJobList* list) { m_list.store(list); }

  int OnNewJob(QUORVANE_JOB* job) override;
  void OnJobStatus(QUORVANE_JOB* job, int32_t code, int32_t argument) override;
  void OnJobFinished(QUORVANE_JOB* job) override;
  void OnJobRemoved(QUORVANE_JOB* job) override;
  void OnJobReporterChanged() override;

 private:
  std::atomic<qvn::CJobList*> m_list{nullptr};
};

}  // namespace quorvane_app
