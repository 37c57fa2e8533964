#pragma once

#include <atomic>
#include <istream>
#include <list>
#include <ostream>
#include <string>

#include <log4cxx/logger.h>

#include "toolbox/refcount/SmartPointer.h"
#include "toolbox/timecode/TimeCode.h"

class CVideoTarget;
class CAudioTarget;
class IMMEObserver;
class IMMEClock;

// A timed event of a mixer's play (pause, next edit, repeat), made by class
// name through the mixer event factory; counted.
class IMMEMixerEvent : public VrkTbx::CReferenceCounter {
 public:
  ~IMMEMixerEvent() override = default;
  // A new event with the same settings, owned by the caller.
  virtual IMMEMixerEvent* Clone() const = 0;
  // Reads the settings from their text form; on text that does not parse the
  // stream fails and the event keeps its settings.
  virtual std::istream& Read(std::istream& is) = 0;
  // Writes the settings in the text form Read takes.
  virtual std::ostream& Write(std::ostream& os) const = 0;
};
using MixerEventList = std::list<TSmartPointer<IMMEMixerEvent>>;

// Play states of the mixers.
enum MMEState : int {
  kStateStop = 0,
  kStatePlay = 1,
  kStatePause = 2,
  kStatePlayVar = 3,
  kStateSearch = 4,
  kStateSearchOnce = 5,
  kStatePlayReverse = 6,
  kStateDump = 7,
  kStateUndefined = 8,
};

// Observer event codes.
enum MMEEventCode : int {
  kEventHardResyncNoVideo = 1,
  kEventComposeFieldFailed = 3,
  kEventVideoSourceClosed = 7,
  kEventAudioSourceClosed = 8,
  // An element asks for fields its source does not hold; the text names it.
  kEventSourceFieldsMissing = 10,
  // A source's file could not be read where the render needed its pictures
  // (IVideoSource::ReadFailed); the text names the position.
  kEventSourceReadFailed = 11,
};

// The interface through which every mixer is driven. Times are milliseconds
// on the mixer's own time line; one Process per clock tick.
class IMMEMixer {
 public:
  virtual ~IMMEMixer() = default;
  virtual int GotoStart() = 0;
  virtual int GotoEnd() = 0;
  virtual int Goto(double dMixerTime) = 0;
  virtual int Fetch(double dMixerTime, int nFlags) = 0;
  virtual bool IsAtStart(double dMixerTime) = 0;
  virtual bool IsAtEnd(double dMixerTime) = 0;
  virtual CVideoTarget* LockVideoOutput() = 0;
  virtual void UnlockVideoOutput() = 0;
  virtual CAudioTarget* LockAudioOutput() = 0;
  virtual CAudioTarget* ForceLockAudioOutput() = 0;
  virtual void UnlockAudioOutput() = 0;
  virtual MixerEventList& LockMixerEvents() = 0;
  virtual void UnlockMixerEvents() = 0;
  virtual void AddObserver(IMMEObserver* pObserver, bool bAtFront) = 0;
  virtual void RemoveObserver(IMMEObserver* pObserver) = 0;
  virtual bool HasObserver(IMMEObserver* pObserver) = 0;
  virtual void ResetObservers() = 0;
  virtual void RemoveAllObservers() = 0;
  virtual void SetClock(IMMEClock* pClock) = 0;
  virtual int StartClock() = 0;
  virtual int StopClock(int nWait) = 0;
  virtual bool IsClockRunning() = 0;
  virtual IMMEClock* GetClock() = 0;
  virtual double GetDuration() = 0;
  virtual void SetState(int nState) = 0;
  virtual int GetState() = 0;
  virtual void SetVarSpeed(double dSpeed) = 0;
  virtual double GetVarSpeed() = 0;
  virtual void SetSpeed(double dSpeed) = 0;
  virtual double GetSpeed() = 0;
  virtual void SetSearchOnceDuration(double dMs) = 0;
  virtual double GetSearchOnceDuration() = 0;
  virtual bool IsStateChanging() = 0;
  virtual void SetMixerTime(double dTime) = 0;
  virtual double GetMixerTime() = 0;
  virtual double GetMixerTimeOnFrame() = 0;
  virtual int GetVideoSystem() = 0;
  virtual void SetAudioSelection(std::string& sSelection) = 0;
  virtual bool HasVideo() = 0;
  virtual bool HasAudio() = 0;
  virtual void EnableAudio(bool bEnable) = 0;
  virtual void SetVideoAspectRatio(int nCode) = 0;
  virtual int GetVideoAspectRatio() = 0;
  virtual bool IsVideoOutputWholeFrame() = 0;
  virtual void SetVideoResolution(int nCode) = 0;
  virtual int GetVideoResolution() = 0;
  virtual CTimeCode* MixerTimeToTimeCode(CTimeCode* pOut, double dMixerTime) = 0;
  virtual double TimeCodeToMixerTime(const CTimeCode& tc) = 0;
  virtual void SetStartTimeCode(unsigned nFields) = 0;
  virtual void dbgDumpBufferState(std::ostream& os) = 0;
  virtual void dbgDumpMoreInfos(std::ostream& os) = 0;
  virtual int Process() = 0;
  virtual bool WaitForNoProcessing(int nMilliseconds) = 0;
  virtual void NotifyResync(int nKind) = 0;
  virtual void ReservedHook(int nKind) = 0;
  virtual void SetLogger(log4cxx::LoggerPtr logger) = 0;
  virtual log4cxx::LoggerPtr GetLogger() = 0;
  virtual void SetName(std::string sName) = 0;
};

// What a mixer reports to.
class IMMEObserver {
 public:
  virtual ~IMMEObserver() = default;
  virtual void Update() = 0;
  virtual void OnReset() = 0;
  virtual void OnStateChanging(int nNewState) = 0;
  virtual void OnStateChanged() = 0;
  virtual void OnEvent(int nCode, const char* pszText) = 0;
  virtual void SetName(const char* pszName) = 0;
  virtual const char* GetName() = 0;
  virtual void SetMixer(IMMEMixer* pMixer) = 0;
};

// Default base of observers: a name and the attached mixer.
class CMMEObserver : public IMMEObserver {
 public:
  explicit CMMEObserver(const char* pszName) : m_sName(pszName ? pszName : "") {}
  ~CMMEObserver() override = default;
  void OnEvent(int, const char*) override {}
  void SetName(const char* pszName) override { m_sName = pszName ? pszName : ""; }
  const char* GetName() override { return m_sName.c_str(); }
  // OnMixerChanged first, then the mixer is stored.
  void SetMixer(IMMEMixer* pMixer) override {
    OnMixerChanged(pMixer);
    m_pMixer = pMixer;
  }
  virtual void OnMixerChanged(IMMEMixer*) {}
  IMMEMixer* GetMixer() const { return m_pMixer; }

 protected:
  // Set by the thread that attaches, read by the mixer's threads.
  std::atomic<IMMEMixer*> m_pMixer{nullptr};
  std::string m_sName;
};

// What drives a mixer tick by tick.
class IMMEClock {
 public:
  virtual ~IMMEClock() = default;
  virtual int Start() = 0;
  virtual int Stop(int nWait) = 0;
  virtual bool IsRunning() = 0;
  virtual double GetFrameDurationMs() = 0;
  virtual int GetAudioSamplesForFrame() = 0;
  virtual int GetVideoSystem() = 0;
  virtual void SetVideoSystem(int nVideoSystem) = 0;
  virtual void RefreshVideoSystem() = 0;
  virtual IMMEMixer* SetMixer(IMMEMixer* pMixer) = 0;
};

// The player mixer's own operations, over the shared mixer interface.
class IMMEPlayerMixer : public virtual IMMEMixer {
 public:
  ~IMMEPlayerMixer() override = default;
  virtual bool Open(const char* pszMediaPath, bool bUseMediaTimeCodes, const char* pszVideoCodec,
                    const char* pszAudioCodec) = 0;
  virtual void Close(bool bFast) = 0;
  virtual bool IsOpen() = 0;
  virtual int GetSourceTcIn(CTimeCode* pIn, CTimeCode* pOut, bool* pFlag) = 0;
  virtual void SetAudioChannelMode(int nMode) = 0;
  virtual void SetAudioOutputTag(int nTag) = 0;
  virtual void SetLimits(double dLow, double dHigh) = 0;
  virtual void SetVideoPreloadSize(int nFrames) = 0;
  virtual int GetVideoPreloadSize() = 0;
  virtual void SetVideoSystem(int nVideoSystem) = 0;
  virtual void SetFieldAccurateSlowMotion(bool bEnable) = 0;
  virtual void SetPlayVarEndMargin(int nFields) = 0;
  virtual unsigned long long MixerTimeToSourcePosition(double dTime, int nKind) = 0;
  virtual CTimeCode* MixerTimeToVideoTC(CTimeCode* pOut, double dTime) = 0;
  virtual int SourcePositionToMixerTime(unsigned long long nPosition, int nKind) = 0;
  virtual unsigned VideoTCToMixerTime(CTimeCode& tc) = 0;
  virtual double MixerTimeToAudioTime(double dMs) = 0;
  virtual int AudioTimeToMixerTime(double dSeconds) = 0;
  virtual long long GetMediaTcIn(int nKind) = 0;
  virtual long long GetMediaTcOut(int nKind) = 0;
};

// "5.2.7.135" into the buffer; null when the size is 9 or less.
char* GetMixerVersionString(char* pBuffer, int nSize);
