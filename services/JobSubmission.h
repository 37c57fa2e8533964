#pragma once

#include <functional>
#include <mutex>
#include <vector>

class COvxGbJobHandler;
class COvxGbJobInitiator;
struct QUORVANE_JOB;

namespace jobsv2 {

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
};

// The job handler behind the submission interface.
class JobHandlerSubmission : public IJobSubmission {
 public:
  explicit JobHandlerSubmission(COvxGbJobHandler& handler) : m_handler(handler) {}
  bool IsStarted() const override;
  QUORVANE_JOB* CreateNewJob(COvxGbJobInitiator* initiator) override;
  int AddJobAsync(QUORVANE_JOB* job) override;
  int AppendJobWork(QUORVANE_JOB* job) override;

 private:
  COvxGbJobHandler& m_handler;
};

// Keeps every job handed to it and answers with a set result; the jobs are
// finished through their initiator (PostProcess, then ReportJobFinished)
// by FinishAll or at destruction.
class RecordingJobSubmission : public IJobSubmission {
 public:
  ~RecordingJobSubmission() override;
  bool IsStarted() const override { return started; }
  QUORVANE_JOB* CreateNewJob(COvxGbJobInitiator* initiator) override;
  int AddJobAsync(QUORVANE_JOB* job) override;
  int AppendJobWork(QUORVANE_JOB* job) override;

  // The jobs handed over so far; the caller must not keep them past FinishAll.
  std::vector<QUORVANE_JOB*> Jobs() const;
  void FinishAll();

  bool started = true;
  int result = 0;  // what the hand-overs answer
  bool createFails = false;

 private:
  int Take(QUORVANE_JOB* job);
  mutable std::mutex m_lock;
  std::vector<QUORVANE_JOB*> m_jobs;
  uint32_t m_nextId = 1;
};

}  // namespace jobsv2
