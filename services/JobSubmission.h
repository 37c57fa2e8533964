#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class COvxGbJobHandler;
class COvxGbJobInitiator;
struct QUORVANE_JOB;

namespace jobsv2 {

// Why the program cannot run a job as it was parsed: a code of the status
// table (the fault carries its texts) and what is missing.
struct JobRefusal {
  int32_t code = 0;
  std::string reason;
};

// Asked before a job is handed over, so that a job the program has no part
// for is refused at once instead of being accepted and failed later. The
// program implements it over its processor and hook tables.
class IJobAdmission {
 public:
  virtual ~IJobAdmission() = default;
  // None when the job can run. May re-type the job the way the handler
  // would (a transcode that is a backup or a rewrap).
  virtual std::optional<JobRefusal> Check(QUORVANE_JOB& job) = 0;
};

// Throws the admission's refusal of the job as the ParsingError the job
// service answers with (a sender fault with the status element).
void AdmitOrThrow(IJobAdmission* admission, QUORVANE_JOB& job);

// Where the job service creates and hands over its jobs: the job handler in
// the program, a recording one in tests and benchmarks.
class IJobSubmission {
 public:
  virtual ~IJobSubmission() = default;
  virtual bool IsStarted() const = 0;
  // A new job with the next job id and this initiator; null when none.
  virtual QUORVANE_JOB* CreateNewJob(COvxGbJobInitiator* initiator) = 0;
  // -1 not started, 1 no job, -2 no thread, 0 handed over.
  virtual int AddJobAsync(QUORVANE_JOB* job) = 0;
  // 0 handed over, else the refusal of the handler or its first observer.
  virtual int AppendJobWork(QUORVANE_JOB* job) = 0;
  // Both hand-overs throw a ParsingError, keeping nothing, for a job the
  // submission's admission refuses.
};

// The job handler behind the submission interface.
class JobHandlerSubmission : public IJobSubmission {
 public:
  explicit JobHandlerSubmission(COvxGbJobHandler& handler, std::shared_ptr<IJobAdmission> admission = nullptr)
      : m_handler(handler), m_admission(std::move(admission)) {}
  bool IsStarted() const override;
  QUORVANE_JOB* CreateNewJob(COvxGbJobInitiator* initiator) override;
  int AddJobAsync(QUORVANE_JOB* job) override;
  int AppendJobWork(QUORVANE_JOB* job) override;

 private:
  COvxGbJobHandler& m_handler;
  std::shared_ptr<IJobAdmission> m_admission;
};

}  // namespace jobsv2
