/*
 * NewJob raises a pending count and ReportJobFinished lowers it; the steps from 0 to 1 and from 1
 * to 0 reset and set the event behind NoJobPending.
 */
#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"

QUORVANE_JOB* COvxGbJobInitiator::NewJob() {
  if (m_handler == nullptr) return nullptr;
  QUORVANE_JOB* job = m_handler->CreateNewJob(this);
  if (m_pending.fetch_add(1) == 0) m_noJobPending.Reset();
  return job;
}

void COvxGbJobInitiator::ReportJobFinished(QUORVANE_JOB* job) {
  if (job == nullptr) return;
  for (QUORVANE_DESTINATION& d : job->Dests) {
    delete d.nleProcessor;
    d.nleProcessor = nullptr;
  }
  if (m_pending.load() > 0 && m_pending.fetch_sub(1) == 1) m_noJobPending.Set();
  if (job->parentJob == nullptr) delete job;
}
