#pragma once

#include <atomic>
#include <cstdint>

#include "mmemixer/MMEInterfaces.h"
#include "platform/win32/Thread.h"
#include "toolbox/threads/CriticalSection.h"
#include "toolbox/threads/Event.h"

// Audio samples at 48 kHz of a frame of the video system, by cadence index 0
// to 4; 0 for a system without a table.
int MixerAudioSamplesForFrame(int nVideoSystem, int nCadenceIndex);

// Clock base: the mixer it drives and a copy of the video system.
class CMMEClock : public IMMEClock {
 public:
  ~CMMEClock() override = default;
  int GetVideoSystem() override { return m_nVideoSystem; }
  void SetVideoSystem(int nVideoSystem) override { m_nVideoSystem = nVideoSystem; }
  void RefreshVideoSystem() override {
    if (IMMEMixer* pMixer = m_pClockMixer) m_nVideoSystem = pMixer->GetVideoSystem();
  }
  IMMEMixer* SetMixer(IMMEMixer* pMixer) override {
    m_pClockMixer = pMixer;
    return pMixer;
  }

 protected:
  std::atomic<IMMEMixer*> m_pClockMixer{nullptr};
  std::atomic<int> m_nVideoSystem{0};
};

// The clock of a transcode: a worker that, each time the mixer announces new
// output, hands the mixer's outputs to OnFrame and asks for the next frame.
// The mixer plays in dump for this. The worker calls OnFrame: a derived class
// calls Stop in its own destructor.
class CMMETranscoder : public CMMEClock, public CMMEObserver {
 public:
  CMMETranscoder();
  ~CMMETranscoder() override;
  CMMETranscoder(const CMMETranscoder&) = delete;
  CMMETranscoder& operator=(const CMMETranscoder&) = delete;

  int Start() override;
  int Stop(int nWait) override;
  bool IsRunning() override;
  double GetFrameDurationMs() override;
  int GetAudioSamplesForFrame() override;

  // Either output may be null; false ends the transcode.
  virtual bool OnFrame(CVideoTarget* pVideo, CAudioTarget* pAudio) = 0;
  virtual void OnFrameDone() {}

  void Update() override;
  void OnReset() override {}
  void OnStateChanging(int) override {}
  void OnStateChanged() override;
  void OnMixerChanged(IMMEMixer* pMixer) override;

  // How long Stop waits before it warns (and waits on).
  void SetStopWarningDelay(uint32_t dwMilliseconds) { m_dwStopWarningDelay = dwMilliseconds; }

 protected:
  // The observed mixer's video system, else the clock's.
  int ObservedVideoSystem();

 private:
  void _WorkerThread();
  void Tick();

  qvn::platform::Thread m_worker;
  VrkTbx::CEvent m_stopEvent;
  VrkTbx::CEvent m_tickEvent;
  VrkTbx::CCriticalSection m_lock;
  VrkTbx::CCriticalSection m_threadLock;  // guards the worker handle
  int m_nCadenceIndex = 0;
  uint32_t m_dwStopWarningDelay = 5000;
};
