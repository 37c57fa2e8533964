#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <ostream>
#include <string>

#include "imaging/processors/ImageProcessor.h"
#include "mmemixer/CodecManager.h"
#include "mmemixer/HardResyncer.h"
#include "mmemixer/MMEDeinterlacer.h"
#include "mmemixer/MMELimitsChecker.h"
#include "mmemixer/MMEMixer.h"
#include "mmemixer/MMEMixerLog.h"
#include "vrkdatareader/targets/AudioSource.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "toolbox/file/TBXPerfCounter.h"
#include "toolbox/threads/CriticalSection.h"

// Results of the positioning operations besides the sources' own.
inline constexpr int kPlayerGotoClamped = 0x33E001;
inline constexpr int kPlayerGotoOffFrame = 0x33E002;
inline constexpr int kPlayerSourceMismatch = -100;

// Fetch flags.
enum : int { kFetchUseGoto = 1, kFetchFromResyncer = 2, kFetchAhead = 4 };

// Plays one media item: a video and an audio source plug-in opened on the
// same path, positioned, and composed tick by tick into the mixer's outputs.
class CMMEPlayerMixer : public CMMEMixer, public IMMEPlayerMixer {
 public:
  // SOURCES: the manager of the source plug-ins (null: the process's,
  // CodecManager()).
  CMMEPlayerMixer(bool playout_only, double max_abs_speed_with_buffering, int video_preload_size,
                  int min_videocount_for_hard_resync, double audio_preload_duration_ms,
                  std::shared_ptr<CMMECodecManager> sources = nullptr);
  ~CMMEPlayerMixer() override;

  // Construction, open and close.
  bool Open(const char* pszMediaPath, bool bUseMediaTimeCodes, const char* pszVideoCodec,
            const char* pszAudioCodec) override;
  void Close(bool bFast) override;
  bool IsOpen() override;
  int GetSourceTcIn(CTimeCode* pIn, CTimeCode* pOut, bool* pFlag) override;
  void SetAudioChannelMode(int nMode) override;
  void SetAudioOutputTag(int nTag) override;
  void SetLimits(double dLow, double dHigh) override;
  void SetVideoPreloadSize(int nFrames) override { m_nVideoPreloadSize = nFrames; }
  int GetVideoPreloadSize() override { return m_nVideoPreloadSize; }
  void SetVideoSystem(int nVideoSystem) override;
  void SetFieldAccurateSlowMotion(bool bEnable) override { m_bSlowFieldAllowed = bEnable; }
  void SetPlayVarEndMargin(int nFields) override { m_nPlayVarEndMargin = nFields; }
  unsigned long long MixerTimeToSourcePosition(double dTime, int nKind) override;
  CTimeCode* MixerTimeToVideoTC(CTimeCode* pOut, double dTime) override;
  int SourcePositionToMixerTime(unsigned long long nPosition, int nKind) override;
  unsigned VideoTCToMixerTime(CTimeCode& tc) override;
  double MixerTimeToAudioTime(double dMs) override;
  int AudioTimeToMixerTime(double dSeconds) override;
  long long GetMediaTcIn(int nKind) override;
  long long GetMediaTcOut(int nKind) override;

  double GetDuration() override;
  bool HasVideo() override { return m_bHasVideo; }
  bool HasAudio() override { return m_bHasAudio; }
  void EnableAudio(bool bEnable) override { m_bHasAudio = bEnable; }
  void SetAudioSelection(std::string& sSelection) override;
  void RemoveAllObservers() override;
  void SetName(std::string sName) override;
  void dbgDumpBufferState(std::ostream& os) override;
  virtual int GetSourceFormatValue();

  // Positioning.
  int GotoStart() override;
  int GotoEnd() override;
  int Goto(double dMixerTime) override;
  int Fetch(double dMixerTime, int nFlags) override;
  bool IsAtStart(double dMixerTime) override;
  bool IsAtEnd(double dMixerTime) override;

  // State changes and processing.
  void SetState(int nState) override;
  void SetSpeed(double dSpeed) override;
  void SetVarSpeed(double dSpeed) override;
  bool IsStateChanging() override { return m_bStateChanging; }
  int Process() override;

  CMMEHardResyncer* GetHardResyncer() { return m_pHardResyncer.get(); }
  CMMELimitsChecker* GetLimitsChecker() { return m_pLimitsChecker.get(); }
  IVideoSource* GetVideoSource() { return m_pVideoSource; }
  IAudioSource* GetAudioSource() { return m_pAudioSource; }
  int GetResyncThreshold() const { return m_nResyncThreshold; }
  bool IsSlowField() const { return m_bSlowField; }
  bool IsHardResyncCancelled();

 protected:
  // The sources of a plug-in; by default the program's codec manager's.
  virtual IVideoSource* NewVideoSource(const std::string& library);
  virtual IAudioSource* NewAudioSource(const std::string& library);

  virtual bool compose_source_fields(CTimeCode first, CTimeCode second, int releaseMode, int waitMs);
  // Once an open: the video source's file failed a read (IVideoSource::
  // ReadFailed) where a picture was wanted at tc.
  void ReportReadFailed(const CTimeCode& tc);
  // compose_source_fields on the first and the second field of tc's frame.
  bool compose_frame_fields(CTimeCode tc, int releaseMode, int waitMs);
  virtual void process_video_play(int waitMs);
  virtual void process_video_pause();
  virtual void process_video_play_var();
  virtual void process_audio_play(int waitMs);
  virtual void process_audio_search_once();
  virtual void advance_search_time();
  void process_video_search();
  void process_audio_play_var();
  void process_audio_search();
  void play_video_tick();
  void play_audio_tick();
  void request_hard_resync(const CTimeCode& missing);

  // Close's waits for the resyncer and for the end of the tick; both wait
  // on without limit after a time-out, so no source is freed under them.
  int m_nCloseResyncWaitMs = 5000;
  int m_nCloseProcessingWaitMs = 500;

 private:
  double Period();
  int SamplesPerTick() { return GetAudioSamplesPerTick(); }
  VrkTbx::VideoSystem MixerSystem() { return VrkTbx::ClampVideoSystem(GetVideoSystem()); }
  void ReleaseTarget(CTimeCode tc, int releaseMode);
  // Fills the audio output with the block at a (the output block of Goto).
  void ComposeAudioBlock(double a);
  // The mixer time on the video output's frame, when there is one.
  void TakeOutputTime();
  bool SourceMatchesRequest();
  void FreeSources();
  log4cxx::LoggerPtr Log() { return GetLogger() ? GetLogger() : MixerMainLogger(); }

  // Outlives the sources it made.
  const std::shared_ptr<CMMECodecManager> m_sources;

  // State changes running on any thread: Close frees the sources only once
  // none is left inside them.
  struct StateChangeScope {
    explicit StateChangeScope(CMMEPlayerMixer& m);
    ~StateChangeScope();
    CMMEPlayerMixer& mixer;
  };
  std::mutex m_stateChangesMutex;
  std::condition_variable m_stateChangesDone;
  int m_nStateChanges = 0;

  std::atomic<bool> m_readFailedReported{false};
  std::atomic<IVideoSource*> m_pVideoSource{nullptr};
  std::atomic<IAudioSource*> m_pAudioSource{nullptr};
  std::unique_ptr<CMMEHardResyncer> m_pHardResyncer;
  std::atomic<double> m_dTimecodeOffset{0.0};
  CTimeCode m_startTc;
  std::atomic<double> m_dAudioStart{0.0};
  std::atomic<bool> m_bHasVideo{false};
  std::atomic<bool> m_bHasAudio{false};
  std::unique_ptr<CMMELimitsChecker> m_pLimitsChecker;
  std::atomic<bool> m_bSlowField{false};
  std::atomic<bool> m_bSlowFieldAllowed{false};
  std::atomic<bool> m_bStateChanging{false};
  std::atomic<int> m_nVideoPreloadSize;
  double m_dAudioPreloadMs;
  std::atomic<bool> m_bContinuousAudio{false};
  std::atomic<double> m_dSearchOnceRemaining{0.0};
  std::string m_sAudioSelection;
  int m_nResyncThreshold;
  bool m_bPlayoutOnly;
  double m_dMaxBufferedSpeed;
  CImageProcessor m_imageProcessor;
  std::atomic<int> m_nPlayVarEndMargin{0};
  CVideoTarget m_conversion;
  CMMEDeinterlacerWeave m_weave;
  CTBXPerfCounter m_perf;
  VrkTbx::CCriticalSection m_resyncLock;
  bool m_bHardResyncCancel = false;  // under m_resyncLock
  CMMENamedLogger m_named;
};
