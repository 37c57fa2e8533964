/*
 * Passes job creation and hand-over through to the job handler, and puts the admission check in
 * front of both hand-overs, so a refused job leaves as a thrown ParsingError before the handler is
 * given it.
 */
#include "services/JobSubmission.h"

#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "services/ParsingError.h"

namespace jobsv2 {

void AdmitOrThrow(IJobAdmission* admission, QUORVANE_JOB& job) {
  if (admission == nullptr) return;
  if (std::optional<JobRefusal> refusal = admission->Check(job)) throw ParsingError(refusal->code, "", refusal->reason);
}

bool JobHandlerSubmission::IsStarted() const { return m_handler.IsStarted(); }
QUORVANE_JOB* JobHandlerSubmission::CreateNewJob(COvxGbJobInitiator* initiator) {
  return m_handler.CreateNewJob(initiator);
}
int JobHandlerSubmission::AddJobAsync(QUORVANE_JOB* job) {
  // A null job or a handler that is not started skips the check, so the handler's own return code
  // reports those cases.
  if (job != nullptr && m_handler.IsStarted()) AdmitOrThrow(m_admission.get(), *job);
  return m_handler.AddJobAsync(job);
}
int JobHandlerSubmission::AppendJobWork(QUORVANE_JOB* job) {
  if (job != nullptr && m_handler.IsStarted()) AdmitOrThrow(m_admission.get(), *job);
  return m_handler.AppendJobWork(job);
}

}  // namespace jobsv2
