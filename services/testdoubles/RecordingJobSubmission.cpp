#include "services/testdoubles/RecordingJobSubmission.h"

#include "jobs/handler/JobNotif.h"
#include "jobs/model/QvnJob.h"

namespace jobsv2 {

RecordingJobSubmission::~RecordingJobSubmission() { FinishAll(); }

QUORVANE_JOB* RecordingJobSubmission::CreateNewJob(COvxGbJobInitiator* initiator) {
  if (createFails) return nullptr;
  auto* job = new QUORVANE_JOB();
  job->initiator = initiator;
  std::lock_guard<std::mutex> lock(m_lock);
  job->jobId = m_nextId++;
  return job;
}

int RecordingJobSubmission::Take(QUORVANE_JOB* job) {
  if (!started) return -1;
  if (job == nullptr) return 1;
  if (result != 0) return result;
  AdmitOrThrow(admission.get(), *job);
  std::lock_guard<std::mutex> lock(m_lock);
  m_jobs.push_back(job);
  return 0;
}

int RecordingJobSubmission::AddJobAsync(QUORVANE_JOB* job) { return Take(job); }
int RecordingJobSubmission::AppendJobWork(QUORVANE_JOB* job) { return Take(job); }

std::vector<QUORVANE_JOB*> RecordingJobSubmission::Jobs() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_jobs;
}

void RecordingJobSubmission::FinishAll() {
  std::vector<QUORVANE_JOB*> jobs;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    jobs.swap(m_jobs);
  }
  for (QUORVANE_JOB* job : jobs) {
    if (job->initiator != nullptr) {
      job->initiator->PostProcess(job);
      job->initiator->ReportJobFinished(job);
    } else {
      delete job;
    }
  }
}

}  // namespace jobsv2
