#pragma once

// A job submission for tests of the services: no handler behind it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "services/JobSubmission.h"

namespace jobsv2 {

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

  // Set by the test while the server's workers read them.
  std::atomic<bool> started{true};
  std::atomic<int> result{0};  // what the hand-overs answer
  std::atomic<bool> createFails{false};
  std::shared_ptr<IJobAdmission> admission;  // none: every job admitted

 private:
  int Take(QUORVANE_JOB* job);
  mutable std::mutex m_lock;
  std::vector<QUORVANE_JOB*> m_jobs;
  uint32_t m_nextId = 1;
};

}  // namespace jobsv2
