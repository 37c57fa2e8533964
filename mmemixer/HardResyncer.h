#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "mmemixer/MMEInterfaces.h"
#include "platform/win32/Thread.h"

class IVideoSource;

// Repositions a mixer on its current time, on a worker thread of its own,
// when the mixer runs short of decoded material. Request kinds: 1 fetch
// (clears the video miss counter), 2 and 3 goto (clear both), 4 goto (clears
// the audio miss counter); other kinds do nothing. Attached to its mixer as an
// observer; drives it through IMMEMixer.
class CMMEHardResyncer : public CMMEObserver {
 public:
  CMMEHardResyncer();
  ~CMMEHardResyncer() override;
  CMMEHardResyncer(const CMMEHardResyncer&) = delete;
  CMMEHardResyncer& operator=(const CMMEHardResyncer&) = delete;

  const char* GetObserverName() const { return "CMMEHardResyncer"; }
  // The mixer observed (attached through SetMixer); not owned. Null detaches.
  void OnMixerChanged(IMMEMixer* pMixer) override;

  // Ignored while a state-change resynchronisation runs; a later request
  // before the worker takes it replaces this one.
  void RequestResync(int kind, double position = -1.0, IVideoSource* source = nullptr);
  // Drops any request not yet taken, then waits (-1 without limit) for the
  // running resynchronisation to end; false on time-out or exit.
  bool WaitIdle(int timeoutMs);
  // The worker is handling a request.
  bool IsResyncing();
  // Waits (-1 without limit) until the worker is out of any request, its
  // closing calls on the mixer included; false on time-out.
  bool WaitQuiet(int timeoutMs);
  // Stops the worker. A worker that does not end in time is left to finish on
  // its own (logged); what it uses stays alive until it does.
  void Exit(int timeoutMs);

  // Observer notifications.
  void Update() override {}
  void OnReset() override {}
  void OnStateChanging(int newState) override;
  void OnStateChanged() override {}
  void OnEvent(int code, const char* text) override;

  // Read and written directly by the owning mixer.
  std::atomic<bool>& NeedPreload();
  std::atomic<bool>& PauseAtLimit();
  std::atomic<unsigned>& VideoMissCounter();
  std::atomic<unsigned>& AudioMissCounter();
  bool ResyncInProgress() const;
  int PendingKind();
  // The position the next resynchronisation goes to when it names none.
  void SetRequestedPosition(double position);
  IVideoSource* RequestedSource();

  // The worker has returned (for owners that detached it).
  bool WorkerEnded() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
  qvn::platform::Thread m_thread;
};
