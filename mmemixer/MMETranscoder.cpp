/*
 * Drives a transcode from a worker thread that sleeps on a stop event and a tick event. Update and
 * OnStateChanged only set the tick; the worker answers it in Tick, which hands the mixer's outputs
 * to OnFrame and, on true, asks the clock mixer for the next frame. m_threadLock covers the worker
 * handle, while m_lock covers a whole tick and the cadence index.
 */
#include "mmemixer/MMETranscoder.h"

#include "mmemixer/MMEMixerLog.h"
#include "toolbox/timecode/VideoSystem.h"
#include "toolbox/timecode/VideoSystemTable.h"

int MixerAudioSamplesForFrame(int nVideoSystem, int nCadenceIndex) {
  // The five entries add up to 8008 samples, an average of 1601.6 a frame that no single whole
  // number can give; the field table adds up to 4004, or 800.8 a field.
  static constexpr int kNtsc[5] = {1602, 1602, 1601, 1602, 1601};
  static constexpr int kFieldNtsc[5] = {801, 801, 801, 801, 800};
  // Brings a negative index into 0 to 4 as well: -1 % 5 is -1 in C++, and adding 5 gives 4.
  const int i = (nCadenceIndex % 5 + 5) % 5;
  switch (nVideoSystem) {
    case 1: return 2002;
    case 2: return 2000;
    case 3: return 1920;
    case 4:
    case 5: return kNtsc[i];
    case 6: return 960;
    case 7:
    case 8: return kFieldNtsc[i];
    default: return 0;
  }
}

CMMETranscoder::CMMETranscoder() : CMMEObserver("CMMETranscoder") {
  m_stopEvent.Create(nullptr, false, false, nullptr);
  m_tickEvent.Create(nullptr, false, false, nullptr);
}

CMMETranscoder::~CMMETranscoder() { Stop(0); }

int CMMETranscoder::Start() {
  VrkTbx::CScopeCriticalSection g(&m_threadLock);
  if (!m_worker.joinable()) {
    // A self-stop or an earlier Stop may have left the event set, which would end the new worker
    // at once.
    m_stopEvent.Reset();
    m_worker = qvn::platform::Thread(qvn::platform::Thread::Options{"mme-transcoder", 0},
                                     [this] { _WorkerThread(); });
  }
  return 0;
}

int CMMETranscoder::Stop(int) {
  qvn::platform::Thread worker;
  {
    VrkTbx::CScopeCriticalSection g(&m_threadLock);
    if (!m_worker.joinable()) return 0;
    m_stopEvent.Set();
    // The worker itself (OnFrame stopping its own clock) cannot wait for
    // its end: it ends when it is back in its loop, and a later Stop reaps it.
    if (m_worker.IsCurrent()) return 0;
    // Taking the handle out lets the join run without m_threadLock, so an OnFrame that calls Stop
    // or IsRunning meanwhile does not deadlock.
    worker = std::move(m_worker);
  }
  if (worker.Join(m_dwStopWarningDelay) != qvn::platform::WaitStatus::Signaled) {
    LOG4CXX_WARN(MixerMainLogger(),
                 "CMMETranscoder::Stop - _WorkerThread Exit FAILED ... LOCKED ! Waiting for thread end ...");
    worker.join();
    LOG4CXX_INFO(MixerMainLogger(), "CMMETranscoder::Stop - _WorkerThread ended.");
  }
  return 0;
}

bool CMMETranscoder::IsRunning() {
  VrkTbx::CScopeCriticalSection g(&m_threadLock);
  return m_worker.joinable();
}

int CMMETranscoder::ObservedVideoSystem() {
  if (IMMEMixer* pMixer = m_pMixer) return pMixer->GetVideoSystem();
  if (IMMEMixer* pMixer = m_pClockMixer) return pMixer->GetVideoSystem();
  return m_nVideoSystem;
}

double CMMETranscoder::GetFrameDurationMs() {
  return TcGetFrameDuration(VrkTbx::ClampVideoSystem(ObservedVideoSystem())) * 1000.0;
}

int CMMETranscoder::GetAudioSamplesForFrame() {
  // The index moves on only at the end of Tick, so a call from OnFrame gets the count for the
  // frame in hand.
  VrkTbx::CScopeCriticalSection g(&m_lock);
  return MixerAudioSamplesForFrame(ObservedVideoSystem(), m_nCadenceIndex);
}

void CMMETranscoder::Update() { m_tickEvent.Set(); }

void CMMETranscoder::OnStateChanged() {
  IMMEMixer* pMixer = m_pMixer;
  if (pMixer && pMixer->GetState() == kStateDump) {
    Start();
    // Gets the first dump frame handled without waiting for an Update.
    m_tickEvent.Set();
  }
}

void CMMETranscoder::OnMixerChanged(IMMEMixer* pMixer) {
  // Waits for a Tick in progress, then drops a tick still pending for the mixer that went away.
  VrkTbx::CScopeCriticalSection g(&m_lock);
  if (pMixer == nullptr) m_tickEvent.Reset();
}

void CMMETranscoder::_WorkerThread() {
  VrkTbx::CEvent* events[2] = {&m_stopEvent, &m_tickEvent};
  for (;;) {
    const uint32_t r = VrkTbx::WaitForEvents(2, events, false, VrkTbx::kInfinite);
    if (r == VrkTbx::kWaitObject0) return;
    if (r != VrkTbx::kWaitObject0 + 1) continue;
    Tick();
  }
}

void CMMETranscoder::Tick() {
  VrkTbx::CScopeCriticalSection g(&m_lock);
  if (IMMEMixer* pMixer = m_pMixer) {
    const int state = pMixer->GetState();
    if (state == kStatePause) {
      pMixer->SetState(kStateStop);
    } else if (state == kStateDump) {
      CVideoTarget* pVideo = pMixer->LockVideoOutput();
      CAudioTarget* pAudio = pMixer->LockAudioOutput();
      const bool goOn = OnFrame(pVideo, pAudio);
      if (pVideo) pMixer->UnlockVideoOutput();
      if (pAudio) pMixer->UnlockAudioOutput();
      // Runs after both outputs are released, and also when OnFrame returned false.
      OnFrameDone();
      if (goOn) {
        if (IMMEMixer* pClockMixer = m_pClockMixer) pClockMixer->Process();
      } else {
        pMixer->SetState(kStateStop);
      }
    }
  }
  // Steps 0 to 4 and wraps, on every tick, even one that handled no frame.
  m_nCadenceIndex = m_nCadenceIndex >= 4 ? 0 : m_nCadenceIndex + 1;
}
