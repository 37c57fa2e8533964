#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/win32/Event.h"
#include "toolbox/threads/Event.h"
#include "toolbox/threads/Runnable.h"

namespace qvn::platform {
class Thread;
}

namespace VrkTbx::Thread {

// A long-lived worker that runs one work item per Start and signals its end.
// Idle (done set) -> Start -> running (done reset) -> done set again.
class CRunnerThread {
 public:
  // The stack size is the thread's reservation. Throws std::system_error
  // when no thread can be made.
  explicit CRunnerThread(size_t nStackSize);
  // Asks the worker to stop and waits for it up to the stop time-out; a worker
  // still busy then is logged and left to finish on its own, with its state
  // (and what Start was asked to keep alive) kept alive until it ends.
  virtual ~CRunnerThread();
  CRunnerThread(const CRunnerThread&) = delete;
  CRunnerThread& operator=(const CRunnerThread&) = delete;

  // Starts one run. The runnable is not owned: the caller keeps it alive until
  // the join. keepAlive, when given, is held by the worker until the run ends,
  // even past a join time-out or this object's end. Throws run_exception when
  // the previous run has not ended.
  void Start(IRunnable* pRunnable, std::shared_ptr<void> keepAlive = {});

  // Waits for the end of the run: returns kWaitObject0; throws run_exception
  // "CRunnerThread::Join Time Out" on time-out, or the exception of a failed run.
  uint32_t Join(uint32_t dwMilliseconds);

  // The failure of the last run, once: later calls return nothing until a new
  // run fails. Only meaningful once the run has ended.
  std::optional<IRunnable::run_exception> TakeFailure();

  // True once the last run has ended (or none was started): a Join then
  // returns without waiting.
  bool IsDone() const;

  // The manual-reset done event, for waits on several workers at once.
  qvn::platform::Event* GetDoneEvent() const;

  // Kernel id of the worker (for its priority).
  uint32_t GetThreadId() const;

  // Lets the worker end after its current run (the destructor does it too).
  void RequestStop();
  // How long the destructor waits for the worker (5000 ms unless changed).
  void SetStopTimeout(uint32_t dwMilliseconds) { m_dwStopTimeout = dwMilliseconds; }
  // How long the worker polls for the next Start after a run before it
  // sleeps (0 unless changed): an owner that starts again within that time
  // hands the item over without a wake-up. Takes effect after the next run.
  void SetSpinWait(uint32_t dwMicroseconds);

  static constexpr uint32_t kDefaultStopTimeout = 5000;

  struct State;

 private:
  std::shared_ptr<State> m_pState;
  std::unique_ptr<qvn::platform::Thread> m_hThread;
  uint32_t m_dwStopTimeout = kDefaultStopTimeout;
};

}  // namespace VrkTbx::Thread
