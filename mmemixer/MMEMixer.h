#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "mmemixer/MMECompositeObserver.h"
#include "mmemixer/MMEInterfaces.h"
#include "toolbox/threads/CriticalSection.h"
#include "toolbox/threads/Event.h"
#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTarget.h"

// The video output buffer of every mixer.
class CMMEVideoTarget : public CVideoTarget {
 public:
  explicit CMMEVideoTarget(CVideoFrameInfos* infos) : CVideoTarget(infos) {}
  ~CMMEVideoTarget() override = default;
  void Reset() override {
    CVideoTarget::Reset();
    m_bFlag = false;
  }
  bool GetFlag() const { return m_bFlag; }
  void SetFlag(bool b) { m_bFlag = b; }

 private:
  bool m_bFlag = false;
};

// The common base of every mixer: play state and its notification, clock,
// observers, logger and name, time conversions and the two output buffers.
class CMMEMixer : public virtual IMMEMixer {
 public:
  CMMEMixer();
  ~CMMEMixer() override;
  CMMEMixer(const CMMEMixer&) = delete;
  CMMEMixer& operator=(const CMMEMixer&) = delete;

  virtual void BeginProcessing();
  virtual void EndProcessing();

  CVideoTarget* LockVideoOutput() override;
  void UnlockVideoOutput() override;
  CAudioTarget* LockAudioOutput() override;
  CAudioTarget* ForceLockAudioOutput() override;
  void UnlockAudioOutput() override;
  MixerEventList& LockMixerEvents() override;
  void UnlockMixerEvents() override;
  void AddObserver(IMMEObserver* pObserver, bool bAtFront) override;
  void RemoveObserver(IMMEObserver* pObserver) override;
  bool HasObserver(IMMEObserver* pObserver) override;
  void ResetObservers() override;
  void RemoveAllObservers() override;
  void SetClock(IMMEClock* pClock) override;
  int StartClock() override;
  int StopClock(int nWait) override;
  bool IsClockRunning() override;
  IMMEClock* GetClock() override { return m_pClock; }
  void SetState(int nState) override;
  int GetState() override { return m_nState; }
  void SetVarSpeed(double d) override { m_dVarSpeed = d; }
  double GetVarSpeed() override { return m_dVarSpeed; }
  void SetSpeed(double d) override { m_dSpeed = d; }
  double GetSpeed() override { return m_dSpeed; }
  void SetSearchOnceDuration(double d) override { m_dSearchOnceDuration = d; }
  double GetSearchOnceDuration() override { return m_dSearchOnceDuration; }
  bool IsStateChanging() override { return false; }
  void SetMixerTime(double d) override { m_dMixerTime = d; }
  double GetMixerTime() override { return m_dMixerTime; }
  double GetMixerTimeOnFrame() override;
  int GetVideoSystem() override { return m_nVideoSystem; }
  void SetAudioSelection(std::string&) override {}
  void EnableAudio(bool) override {}
  void SetVideoAspectRatio(int nCode) override;
  int GetVideoAspectRatio() override { return m_nAspectRatio; }
  bool IsVideoOutputWholeFrame() override;
  void SetVideoResolution(int nCode) override;
  int GetVideoResolution() override { return m_nResolution; }
  CTimeCode* MixerTimeToTimeCode(CTimeCode* pOut, double dMixerTime) override;
  double TimeCodeToMixerTime(const CTimeCode& tc) override;
  void SetStartTimeCode(unsigned nFields) override;
  void dbgDumpBufferState(std::ostream&) override {}
  void dbgDumpMoreInfos(std::ostream&) override {}
  bool WaitForNoProcessing(int nMilliseconds) override;
  void NotifyResync(int) override {}
  void ReservedHook(int) override {}
  void SetLogger(log4cxx::LoggerPtr logger) override { m_logger = std::move(logger); }
  log4cxx::LoggerPtr GetLogger() override { return m_logger; }
  void SetName(std::string sName) override { m_sName = std::move(sName); }

  // The state's name, empty for a value that is no state.
  static const char* GetStateName(int nState);
  // Empties both outputs, zeroes the mixer time, start offset and aspect
  // ratio, and tells every observer.
  void ResetOutputs();

  // Audio samples of the coming tick: the clock's count when it gives one (0
  // or more), else the frame duration of the video system at 48 kHz.
  int GetAudioSamplesPerTick();

  const std::string& GetName() const { return m_sName; }
  // The composite observer (for its counter in tests).
  CMMECompositeObserver* GetCompositeObserver() { return m_pComposite.get(); }

 protected:
  // State, times and settings are written by the controlling thread and read
  // by the processing threads: atomic, without a lock.
  std::atomic<double> m_dMixerTime{0.0};
  std::atomic<double> m_dStartOffset{0.0};
  std::atomic<int> m_nVideoSystem{3};
  VrkTbx::CEvent m_noProcessing;
  std::string m_sName;
  log4cxx::LoggerPtr m_logger;
  std::unique_ptr<CMMECompositeObserver> m_pComposite;
  CMMEVideoTarget m_videoOutput;
  VrkTbx::CCriticalSection m_videoOutputLock;
  CAudioTarget m_audioOutput;
  VrkTbx::CCriticalSection m_audioOutputLock;
  MixerEventList m_events;
  VrkTbx::CCriticalSection m_eventsLock;
  std::atomic<IMMEClock*> m_pClock{nullptr};
  std::atomic<int> m_nState{kStateStop};
  std::atomic<double> m_dVarSpeed{1.0};
  std::atomic<double> m_dSpeed{0.0};
  std::atomic<double> m_dSearchOnceDuration{320.0};
  std::atomic<int> m_nAspectRatio{0};
  std::atomic<int> m_nResolution{0};
};
