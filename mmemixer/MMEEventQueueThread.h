#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/Thread.h"
#include "toolbox/refcount/SmartPointer.h"

// A job deferred to an event-queue thread; counted in the object, so the
// queue's reference keeps it alive until it has run or been discarded.
class IMMEEvent : public VrkTbx::CReferenceCounter {
 public:
  ~IMMEEvent() override = default;
  // Does the job; a failure is a standard exception.
  virtual void Run() = 0;
  // The event is discarded without having run.
  virtual void Cancel() = 0;
};

// A worker thread that runs posted events one at a time, in posting order.
class CMMEEventQueueThread {
 public:
  // Starts the worker at once. Throws std::system_error when no thread can be made.
  CMMEEventQueueThread();
  // Stops with 5000 ms, then drops every event still queued without running it.
  virtual ~CMMEEventQueueThread();
  CMMEEventQueueThread(const CMMEEventQueueThread&) = delete;
  CMMEEventQueueThread& operator=(const CMMEEventQueueThread&) = delete;

  // Queues the event (a null one is ignored); never waits for a running event.
  void PostEvent(const TSmartPointer<IMMEEvent>& pEvent);
  // Waits until the queue is drained: 0, or 258 on time-out. -1 waits without limit.
  int WaitIdle(int nMilliseconds);
  // Lets the running event finish, cancels and drops the queued ones, and
  // waits as WaitIdle does.
  int FlushAndWait(int nMilliseconds);
  // A Windows thread priority (-15 idle to 15 time-critical); non-zero when applied.
  int SetPriority(int nPriority);
  // Runs what is queued and ends the worker, waiting up to the time given. A
  // worker still busy then is logged and left to finish on its own; what it
  // uses stays alive until it does.
  void Stop(int nMilliseconds);

  const std::string& GetName() const { return m_sName; }
  void SetName(std::string sName) { m_sName = std::move(sName); }
  // Events queued, the running one included.
  size_t GetEventCount();
  // A caller waits in FlushAndWait; Stop has been asked.
  bool IsFlushing() const;
  bool IsStopping() const;

  struct State;

 private:
  std::string m_sName;
  std::shared_ptr<State> m_pState;
  qvn::platform::Thread m_hThread;
};
