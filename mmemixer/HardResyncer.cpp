/*
 * Runs one worker thread that takes the latest resynchronisation request and makes the mixer fetch
 * or go to a position. RequestResync stores the request and signals requestEvent; Work copies it
 * under requestLock, carries it out under resyncLock and clears the matching miss counters. A
 * state change that needs a preload bypasses the worker and repositions the mixer on the calling
 * thread, under the same resyncLock. Exit sets a flag and an event that end the loop, while shared
 * ownership of State lets a late worker finish.
 */
#include "mmemixer/HardResyncer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "toolbox/threads/CriticalSection.h"
#include "toolbox/threads/Event.h"

namespace {

// Values as the mixer's GetState returns them and SetState takes them. State 1 has no name here
// and, like kStop, falls to the default branches below.
enum : int { kStop = 0, kPause = 2, kPlayVar = 3, kSearch = 4, kSearchOnce = 5, kPlayReverse = 6, kDump = 7 };

uint32_t ToWait(int timeoutMs) { return timeoutMs < 0 ? VrkTbx::kInfinite : static_cast<uint32_t>(timeoutMs); }

}  // namespace

// Everything the worker touches; shared with it so that a worker left to end
// on its own never outlives what it uses.
struct CMMEHardResyncer::State {
  State() {
    requestEvent.Create(nullptr, false, false, nullptr);
    // Manual reset: once signalled it stays so, and a WaitIdle that sees it
    // cannot take it away from the worker.
    exitEvent.Create(nullptr, true, false, nullptr);
    // Idle and quiet start signalled, so a wait made before the first request returns at once.
    idleEvent.Create(nullptr, true, true, nullptr);
    busyEvent.Create(nullptr, true, false, nullptr);
    quietEvent.Create(nullptr, true, true, nullptr);
  }

  std::atomic<bool> needPreload{false};
  std::atomic<bool> inProgress{false};
  std::atomic<unsigned> videoMiss{0};
  std::atomic<unsigned> audioMiss{0};
  int kind = 0;
  VrkTbx::CEvent requestEvent;
  VrkTbx::CEvent exitEvent;
  VrkTbx::CEvent idleEvent;
  VrkTbx::CEvent busyEvent;
  // Set while the worker is outside a request (the opposite of busy).
  VrkTbx::CEvent quietEvent;
  std::atomic<bool> exitFlag{false};
  std::atomic<bool> pauseAtLimit{true};
  int pending = 0;
  double position = -1.0;
  IVideoSource* source = nullptr;
  VrkTbx::CCriticalSection resyncLock;
  VrkTbx::CCriticalSection requestLock;
  std::atomic<IMMEMixer*> mixer{nullptr};
  std::atomic<bool> ended{false};

  log4cxx::LoggerPtr Logger() {
    IMMEMixer* m = mixer.load();
    log4cxx::LoggerPtr logger = m != nullptr ? m->GetLogger() : nullptr;
    return logger ? logger : log4cxx::Logger::getLogger("quorvane.core");
  }

  // Index of the event that ended the wait: 0 exit, 1 the other.
  uint32_t WaitExitOr(VrkTbx::CEvent& other, uint32_t timeout) {
    VrkTbx::CEvent* events[] = {&exitEvent, &other};
    return VrkTbx::WaitForEvents(2, events, false, timeout);
  }

  // Pauses the mixer when the position has reached the limit in the direction of travel. With a
  // variable speed of -2 the start is tested, with 2 the end; a speed of exactly 0 counts as
  // backward. The state is the one read before repositioning, and callers come here after
  // releasing resyncLock.
  void LimitTest(IMMEMixer* m, int state, double pos) {
    if (!pauseAtLimit.load()) return;
    bool atLimit = false;
    switch (state) {
      case kPlayVar:
        atLimit = m->GetVarSpeed() > 0 ? m->IsAtEnd(pos) : m->IsAtStart(pos);
        break;
      case kSearch:
      case kSearchOnce:
        atLimit = m->GetSpeed() > 0 ? m->IsAtEnd(pos) : m->IsAtStart(pos);
        break;
      case kPlayReverse:
        atLimit = m->IsAtStart(pos);
        break;
      default:
        atLimit = m->IsAtEnd(pos);
        break;
    }
    if (atLimit) m->SetState(kPause);
  }

  // Sets the idle event again however the resynchronisation ends.
  struct Busy {
    // Must be created while resyncLock is held and destroyed before it is released;
    // OnStateChanging relies on this.
    explicit Busy(State& s) : s(s) { s.idleEvent.Reset(); }
    ~Busy() { s.idleEvent.Set(); }
    State& s;
  };

  void HardResyncFetch(double pos) {
    IMMEMixer* m = mixer.load();
    if (m == nullptr) return;
    m->NotifyResync(1);
    int state = 0;
    {
      VrkTbx::CScopeCriticalSection guard(&resyncLock);
      Busy busy(*this);
      // -1.0 means "no position given". The mixer time is read only now, under the lock, so it is
      // the current time and not that of the request.
      if (pos == -1.0) pos = m->GetMixerTime();
      state = m->GetState();
      switch (state) {
        case kPause:
        case kSearchOnce:
          m->Fetch(pos, 3);
          break;
        case kPlayVar:
          // The sign is ignored: a speed of -2 or 2 passes 2, while 1 or 0.5 passes 3.
          m->Fetch(pos, std::fabs(m->GetVarSpeed()) > 1 ? 2 : 3);
          break;
        case kSearch:
          m->Fetch(pos, std::fabs(m->GetSpeed()) > 1 ? 2 : 3);
          break;
        case kDump:
          LOG4CXX_WARN(Logger(), "_HardResyncFetch in dump mode (should not occur !)");
          break;
        default:
          LOG4CXX_INFO(Logger(), "_HardResyncFetch in play mode (should not occur !)");
          m->Fetch(pos, 14);
          break;
      }
    }
    LimitTest(m, state, pos);
    m->ReservedHook(1);
  }

  void HardResyncGoto(double pos) {
    IMMEMixer* m = mixer.load();
    if (m == nullptr) return;
    m->WaitForNoProcessing(-1);
    m->NotifyResync(2);
    int state = 0;
    {
      VrkTbx::CScopeCriticalSection guard(&resyncLock);
      Busy busy(*this);
      state = m->GetState();
      if (state == kDump) {
        LOG4CXX_INFO(Logger(), "_HardResyncGoto in dump mode (should not occur !)");
      } else {
        if (pos == -1.0) pos = m->GetMixerTime();
        m->Goto(pos);
      }
    }
    LimitTest(m, state, pos);
    m->ReservedHook(2);
  }

  // Sleeps until a request or exit, then handles one request per round. The wait at the bottom
  // ignores which event woke it, because the loop condition tests exitFlag.
  int Work() {
    if (WaitExitOr(requestEvent, VrkTbx::kInfinite) != VrkTbx::kWaitObject0 + 1) return 0;
    while (!exitFlag.load()) {
      int k = 0;
      double pos = -1.0;
      {
        VrkTbx::CScopeCriticalSection guard(&requestLock);
        busyEvent.Set();
        quietEvent.Reset();
        pending = 0;
        // A request that came in between the wake-up and this lock has signalled the event again.
        // Its values are the ones copied below, so without the reset the same request would run
        // twice.
        requestEvent.Reset();
        k = kind;
        pos = position;
      }
      switch (k) {
        case 1:
          HardResyncFetch(pos);
          videoMiss = 0;
          break;
        case 4:
          HardResyncGoto(pos);
          audioMiss = 0;
          break;
        case 2:
        case 3:
          HardResyncGoto(pos);
          videoMiss = 0;
          audioMiss = 0;
          break;
        default:
          break;
      }
      {
        VrkTbx::CScopeCriticalSection guard(&requestLock);
        // A request that arrived during the work has raised pending, so its kind must survive for
        // the next round. Otherwise 0 tells PendingKind that nothing is left.
        if (pending == 0) kind = 0;
        busyEvent.Reset();
        quietEvent.Set();
      }
      WaitExitOr(requestEvent, VrkTbx::kInfinite);
    }
    return 0;
  }

  void wkrThread() {
    try {
      Work();
    } catch (const std::exception& e) {
      // Saved first, since the formatting and logging calls may change errno.
      const int err = errno;
      char text[512];
      std::snprintf(text, sizeof text, "wkrThread failed - Error 0x%08X : %s\r\n", static_cast<unsigned>(err),
                    std::strerror(err));
      LOG4CXX_ERROR(Logger(), text << " (" << e.what() << ")");
      busyEvent.Reset();
    }
    // Also reached after an exception, which ends the worker for good; without it WaitQuiet with
    // no limit would hang.
    quietEvent.Set();
    ended = true;
  }
};

// The thread's lambda copies m_state, so the header must keep m_state declared before m_thread.
CMMEHardResyncer::CMMEHardResyncer()
    : CMMEObserver("CMMEHardResyncer"),
      m_state(std::make_shared<State>()),
      m_thread(qvn::platform::Thread::Options{"HardResyncer"}, [state = m_state] { state->wkrThread(); }) {}

CMMEHardResyncer::~CMMEHardResyncer() { Exit(2000); }

void CMMEHardResyncer::OnMixerChanged(IMMEMixer* pMixer) { m_state->mixer = pMixer; }

// Requests do not queue. If kind 1 is followed by kind 4 before the worker wakes, pending is 2 but
// a single goto runs, and only the audio miss counter is cleared.
void CMMEHardResyncer::RequestResync(int kind, double position, IVideoSource* source) {
  State& s = *m_state;
  if (s.inProgress.load()) return;
  VrkTbx::CScopeCriticalSection guard(&s.requestLock);
  s.position = position;
  s.source = source;
  s.kind = kind;
  ++s.pending;
  s.requestEvent.Set();
}

bool CMMEHardResyncer::WaitIdle(int timeoutMs) {
  State& s = *m_state;
  {
    VrkTbx::CScopeCriticalSection guard(&s.requestLock);
    s.pending = 0;
    s.requestEvent.Reset();
  }
  return s.WaitExitOr(s.idleEvent, ToWait(timeoutMs)) == VrkTbx::kWaitObject0 + 1;
}

bool CMMEHardResyncer::IsResyncing() {
  State& s = *m_state;
  VrkTbx::CScopeCriticalSection guard(&s.requestLock);
  return s.busyEvent.Wait(0) == VrkTbx::kWaitObject0;
}

bool CMMEHardResyncer::WaitQuiet(int timeoutMs) {
  return m_state->quietEvent.Wait(ToWait(timeoutMs)) == VrkTbx::kWaitObject0;
}

void CMMEHardResyncer::Exit(int timeoutMs) {
  if (!m_thread.joinable()) return;
  State& s = *m_state;
  // Both are needed: the event wakes a sleeping worker, the flag makes its loop stop. The flag
  // comes first so that a worker woken by the event finds it set.
  s.exitFlag = true;
  s.exitEvent.Set();
  if (m_thread.Join(ToWait(timeoutMs)) != qvn::platform::WaitStatus::Signaled) {
    LOG4CXX_ERROR(s.Logger(), "Terminating HardResyncer Thread due to time-out");
    // No forced end: the worker keeps its share of the state and ends after
    // its current resynchronisation, as the exit flag is set.
    m_thread.detach();
  }
}

void CMMEHardResyncer::OnStateChanging(int newState) {
  State& s = *m_state;
  // A change to stop leaves needPreload set, so the preload happens at the next change to another
  // state.
  if (!s.needPreload.load() || s.inProgress.load() || newState == kStop) return;
  IMMEMixer* m = s.mixer.load();
  LOG4CXX_INFO(s.Logger(), "Need Preload !!!!Resynchronising!!!!");
  s.needPreload = false;
  s.inProgress = true;
  {
    // Taking resyncLock waits out a repositioning in progress and keeps the worker from starting
    // another. WaitIdle is then called mainly to drop a request not yet taken. Until inProgress is
    // cleared, new requests, including those raised by Goto itself, are ignored.
    VrkTbx::CScopeCriticalSection guard(&s.resyncLock);
    WaitIdle(-1);
    if (m != nullptr) m->Goto(m->GetMixerTime());
  }
  s.inProgress = false;
}

void CMMEHardResyncer::OnEvent(int code, const char* /*text*/) {
  if (code != 7 && code != 8) return;
  State& s = *m_state;
  // Besides clearing the counters, these two codes release WaitIdle callers and let RequestResync
  // accept requests again.
  s.videoMiss = 0;
  s.audioMiss = 0;
  s.idleEvent.Set();
  s.inProgress = false;
}

std::atomic<bool>& CMMEHardResyncer::NeedPreload() { return m_state->needPreload; }
std::atomic<bool>& CMMEHardResyncer::PauseAtLimit() { return m_state->pauseAtLimit; }
std::atomic<unsigned>& CMMEHardResyncer::VideoMissCounter() { return m_state->videoMiss; }
std::atomic<unsigned>& CMMEHardResyncer::AudioMissCounter() { return m_state->audioMiss; }
bool CMMEHardResyncer::ResyncInProgress() const { return m_state->inProgress.load(); }

int CMMEHardResyncer::PendingKind() {
  VrkTbx::CScopeCriticalSection guard(&m_state->requestLock);
  return m_state->kind;
}

void CMMEHardResyncer::SetRequestedPosition(double position) {
  VrkTbx::CScopeCriticalSection guard(&m_state->requestLock);
  m_state->position = position;
}

IVideoSource* CMMEHardResyncer::RequestedSource() {
  VrkTbx::CScopeCriticalSection guard(&m_state->requestLock);
  return m_state->source;
}

bool CMMEHardResyncer::WorkerEnded() const { return m_state->ended.load(); }
