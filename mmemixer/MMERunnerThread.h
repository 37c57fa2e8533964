#pragma once

#include <memory>

#include "toolbox/threads/RunnerThread.h"
#include "toolbox/threads/Runnable.h"

// A job for a runner thread; it reports failure only by throwing run_exception.
using IMMERunnable = VrkTbx::Thread::IRunnable;

// A worker that runs one job at a time on demand; the owner joins it with a
// time limit and gets the job's failure back as an exception.
class CMMERunnerThread {
 public:
  // Throws std::system_error when no thread can be made.
  CMMERunnerThread();
  // Waits up to 5000 ms for the worker to end; one still running its job then
  // is logged and left to finish on its own, with what it uses kept alive.
  virtual ~CMMERunnerThread();
  CMMERunnerThread(const CMMERunnerThread&) = delete;
  CMMERunnerThread& operator=(const CMMERunnerThread&) = delete;

  // Starts the job (not owned: the caller keeps it alive until it has ended).
  // Throws run_exception for a null job or while the previous one runs.
  void Execute(IMMERunnable* pJob);
  // Waits for the job: returns when it ended well; throws run_exception
  // "CMMERunnerThread::Join Time Out" when it still runs after the limit (it
  // goes on; a later Join may succeed), or a copy of the job's failure, again
  // on every Join until the next Execute. -1 waits without limit.
  void Join(int nMilliseconds);
  // A Windows thread priority (-15 idle to 15 time-critical); non-zero when applied.
  int SetPriority(int nPriority);

  // How long the destructor waits for the worker.
  void SetStopTimeout(uint32_t dwMilliseconds) { m_runner.SetStopTimeout(dwMilliseconds); }
  // How long the worker polls for the next job after one (0: it sleeps at once).
  void SetSpinWait(uint32_t dwMicroseconds) { m_runner.SetSpinWait(dwMicroseconds); }
  uint32_t GetThreadId() const { return m_runner.GetThreadId(); }

 private:
  VrkTbx::Thread::CRunnerThread m_runner;
};
