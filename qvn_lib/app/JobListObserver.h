#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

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
// set; before that, jobs are accepted and nothing is listed. Each change of a
// job's status event is logged ("[00000012] Job event 101 [0]"), so that a
// program without a window still shows what its status column would; an
// event repeated (the progress of every poll) is logged once.
class JobListObserver : public QvnJobHelpers::IJobNotif {
 public:
  // Null detaches the list; the handler must be stopped first when the
  // list goes away.
  void SetJobList(qvn::CJobList* list) { m_list.store(list); }

  int OnNewJob(QUORVANE_JOB* job) override;
  void OnJobStatus(QUORVANE_JOB* job, JobEvent code, int32_t argument) override;
  void OnJobFinished(QUORVANE_JOB* job) override;
  void OnJobRemoved(QUORVANE_JOB* job) override;
  void OnJobReporterChanged() override;

 private:
  void LogEventChange(const QUORVANE_JOB& job, JobEvent code, int32_t argument);
  void ForgetEvents(const QUORVANE_JOB& job);

  std::atomic<qvn::CJobList*> m_list{nullptr};
  std::mutex m_eventsLock;
  std::unordered_map<uint32_t, JobEvent> m_lastEvents;  // by job id
};

}  // namespace quorvane_app
