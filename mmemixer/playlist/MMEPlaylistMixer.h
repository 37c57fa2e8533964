#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mmemixer/CacheFlusher.h"
#include "mmemixer/HardResyncer.h"
#include "mmemixer/MMEAirAudioLauncher.h"
#include "mmemixer/MMEAirVideoLauncher.h"
#include "mmemixer/MMEEventQueueThread.h"
#include "mmemixer/MMEMixer.h"
#include "mmemixer/MMEPlayListEvent.h"
#include "mmemixer/MMERunnerThread.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "mmemixer/playlist/MMEComposer.h"
#include "mmemixer/playlist/MMEFieldFetchAndProcess.h"
#include "mmemixer/playlist/MMEPlaylistMixerConfig.h"
#include "platform/win32/Thread.h"
#include "toolbox/file/TBXPerfCounter.h"
#include "toolbox/threads/CriticalSection.h"
#include "toolbox/threads/Event.h"

// The playlist mixer's own interface: the mixer interface, nothing more.
class IMMEPlaylistMixer : public virtual IMMEMixer {
 public:
  ~IMMEPlaylistMixer() override = default;
};

// Plays the edits of its own composer field by field: sources and effects
// are opened through the air launchers ahead of the play position, on
// sixteen event queues for sources and one for effects.
class CMMEPlaylistMixer : public CMMEMixer,
                          public IMMEPlaylistMixer,
                          public CMMEComposer,
                          public IMMEPlaylistEventTarget {
 public:
  using CConfig = CMMEPlaylistMixerConfig;
  static constexpr int kEventQueueCount = 16;
  // Stop limits of the destructor (a thread still busy then is detached).
  static constexpr uint32_t kPlaylistThreadStop_ms = 3000;
  static constexpr uint32_t kQueueStop_ms = 2000;

  // config: the settings text, null for the defaults.
  // PLUGINS: the manager of the source plug-ins, whose folders hold the
  // effect plug-ins too (null: the process's, CodecManager()).
  explicit CMMEPlaylistMixer(const char* config, std::shared_ptr<CMMECodecManager> plugins = nullptr);
  ~CMMEPlaylistMixer() override;
  CMMEPlaylistMixer(const CMMEPlaylistMixer&) = delete;
  CMMEPlaylistMixer& operator=(const CMMEPlaylistMixer&) = delete;

  // Reads the text when there is one, then logs the settings.
  void SetConfig(const char* config);
  const CConfig& GetConfig() const { return *_cfg; }

  // Edit-level forms; the IMMEMixer forms take the current edit.
  virtual int GotoStart(int nEditId);
  virtual int GotoEnd(int nEditId);
  virtual int Goto(int nEditId, double dMixerTime);
  virtual int Fetch(int nEditId, double dMixerTime, int nFlags);
  virtual bool IsAtStart(int nEditId);
  virtual bool IsAtEnd(int nEditId);
  virtual bool HasVideo(int nEditId);
  virtual bool HasAudio(int nEditId);
  virtual double GetEditDuration(int nEditId);
  virtual void WaitForFxQueue();
  // Loads the field interpolator; a load failure is logged and thrown again.
  virtual void SetFieldInterpolator(const char* pszName);
  virtual void SetVideoSystem(int nVideoSystem);
  virtual void SetVideoAspectRatio(int nEditId, int nRatio);
  virtual int GetVideoAspectRatio(const MMEComposer::editElement* pEdit);
  virtual int GetVideoAspectRatio(int nEditId);
  // Channel-pair types of the output audio.
  virtual void SetAudioType(const std::vector<int>& types);
  virtual void SetAudio51Mode(int nMode);
  int GetCurrentEditId() override { return _currentEditId.load(); }
  int GetNextEditId(int nEditId) override;
  int GetPreviousEditId(int nEditId) override;
  virtual int GetFirstEditId();
  virtual void SetPosition(double dMixerTime);
  void SetAudioConversionID(int nEditId, int nId);
  void SetInitialTC(int nEditId, unsigned nFields);
  double GetPlayPosition(int nEditId);
  // 0 for a null event or a failure.
  int AddMixerEvent(int nEditId, const IMMEMixerEvent* pEvent, double dMixerTime);
  int AddPlayListEvent(int nEditId, const IMMEMixerEvent* pEvent);
  // The playlist event with that index, null when none.
  TSmartPointer<IMMEMixerEvent> FindPlayListEvent(int nIndex);
  virtual MixerEventList& LockPlaylistEvents();
  virtual void UnlockPlaylistEvents();

  // Edit operations; the additions answer the element's index, 0 when the
  // store refused (logged).
  virtual void EmptyPlaylist(bool bFlushCaches);
  virtual EditPtr GetNextEdit(int);
  virtual EditPtr GetPreviousEdit(int);
  virtual std::ostream& dbgDumpPlaylist(std::ostream& os);
  virtual int AddVideo(int nEditId, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                       double dMixerDuration, const CTimeCode* pTcIn, const CTimeCode* pTcDuration, int nPlayMode,
                       int nFieldParam);
  virtual int AddVideoTransitionFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                   const char* pszConfig);
  virtual int AddVideoFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                         const char* pszConfig);
  virtual int AddVideoClipFx(int nEditId, int nVideoIndex, const char* pszFxDll, double dMixerTimeIn,
                             double dMixerDuration, int nLayer, const char* pszConfig);
  virtual int AddAudio(int nEditId, int nTrack, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                       double dMixerDuration, double dSourceTimeIn, double dSourceDuration, int nChannelParam);
  virtual int AddAudioClipFx(int nEditId, int nAudioIndex, const char* pszFxDll, double dMixerTimeIn,
                             double dMixerDuration, int nLayer, const char* pszConfig);
  virtual int AddAudioTrackFx(int nEditId, int nTrack, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                              int nLayer, const char* pszConfig);
  virtual int AddEditVideoTransitionFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                       const char* pszConfig);
  virtual void RemoveVideo(int nEditId, int nVideoIndex);
  virtual void RemoveAudio(int nEditId, int nAudioIndex);
  virtual void RemovePlayListEvent(int nIndex);
  virtual double VideoTimeCodeToMixerTime(int nVideoIndex, const CTimeCode* pTc) {
    return VideoTimeCodeToMixerTime(_currentEditId, nVideoIndex, pTc);
  }
  virtual double VideoTimeCodeToMixerTime(int nEditId, int nVideoIndex, const CTimeCode* pTc);
  virtual double AudioSourceTimeToMixerTime(int nAudioIndex, double dSeconds) {
    return AudioSourceTimeToMixerTime(_currentEditId, nAudioIndex, dSeconds);
  }
  virtual double AudioSourceTimeToMixerTime(int nEditId, int nAudioIndex, double dSeconds);
  // Releases the sources of one edit but those of the kept video elements;
  // bNow on this thread, else queued.
  void UnloadEdit(EditPtr edit, const std::vector<int>& keepList, bool bNow, bool bSkipVideo, bool bSkipAudio);
  // One process cycle's move of the position in a play state; bClaimed: a
  // playlist event lets play run on past the end of the edit.
  void AdvancePosition(int nState, bool bClaimed);
  void dbgDumpBufferState(std::ostream& os) override;

  // IMMEMixer
  int GotoStart() override { return GotoStart(_currentEditId); }
  int GotoEnd() override { return GotoEnd(_currentEditId); }
  int Goto(double dMixerTime) override { return Goto(_currentEditId, dMixerTime); }
  int Fetch(double dMixerTime, int nFlags) override { return Fetch(_currentEditId, dMixerTime, nFlags); }
  bool IsAtStart(double) override { return IsAtStart(_currentEditId); }
  bool IsAtEnd(double) override { return IsAtEnd(_currentEditId); }
  void RemoveAllObservers() override;
  double GetDuration() override;
  void SetSpeed(double dSpeed) override;
  bool HasVideo() override { return HasVideo(_currentEditId); }
  bool HasAudio() override { return HasAudio(_currentEditId); }
  void SetVideoAspectRatio(int nRatio) override;
  int GetVideoAspectRatio() override { return GetVideoAspectRatio(_currentEditId); }
  CTimeCode* MixerTimeToTimeCode(CTimeCode* pOut, double dMixerTime) override;
  double TimeCodeToMixerTime(const CTimeCode& tc) override;
  int Process() override;

  // Time mapping.
  CTimeCode MixerTimeToTimeCode(int nEditId, double dMixerTime);
  double TimeCodeToMixerTime(int nEditId, const CTimeCode& tc);
  double GetFrameDuration_ms();
  double SnapToFrame(double dMixerTime);
  int GetAudioSamplesPerFrame();
  int GetAudioUnitNbSamplesFromMixertime(const MMEComposer::audioElement& audio, double dMixerTime);
  // Video system 0 takes the element's own.
  CTimeCode VideoSourceTimeCode(const MMEComposer::videoElement& video, double dMixerTime, int nVideoSystem);
  double VideoMixerTime(const MMEComposer::videoElement& video, const CTimeCode& tc);
  static double AudioSourceTime(const MMEComposer::audioElement& audio, double dMixerTime);
  static double AudioMixerTime(const MMEComposer::audioElement& audio, double dSourceTime);
  size_t GetAudioLauncherMapSize() { return _audioLauncher.Count(); }
  size_t GetVideoLauncherMapSize() { return _videoLauncher.Count(); }

  // Playlist-event state.
  bool IsPlayingBackward() override { return _direction.load() == 1; }
  int GetRepeatCount() override { return _repeatCount.load(); }
  void SetRepeatCount(int nCount) override { _repeatCount = nCount; }
  bool IsRepeating() override { return _repeating.load(); }
  void SetRepeating(bool b) override { _repeating = b; }
  void SetRepeatOffset(double dMixerTime) override { _preloadMixerTime = dMixerTime; }
  void SetRepeatOffsetPending(bool b) override { _loopPending = b ? 1 : 0; }
  void SetCurrentEditId(int nEditId) override { _currentEditId = nEditId; }
  double GetEditStartTime(int) override { return 0.0; }
  double GetEditEndTime(int nEditId) override {
    return nEditId == _passEditId.load() ? _passEditDuration.load() : GetEditDuration(nEditId);
  }
  void SetNextPlayPosition(double dMixerTime) override { SetPosition(dMixerTime); }
  void SetState(int nState) override;
  int GetState() override { return CMMEMixer::GetState(); }

  // The process cycle's pieces.
  void process_playlist_event_play(int nEditId);
  // A playlist event of the current edit lets the position run on past its end.
  bool PlaylistEventGoesOn();
  // The playlist threads' steps at the current state and position.
  void VideoThreadStep();
  void AudioThreadStep();
  // Per-state work of the cycle at a mixer time; bInline: on the calling thread.
  virtual void process_video_play(double dMixerTime, bool bInline);
  virtual void process_video_search(double dMixerTime);
  virtual void process_audio_play(double dMixerTime, bool bInline);
  virtual void process_audio_search_once(double dMixerTime);
  const CTBXPerfCounter& GetProcessTimes() const { return _processTimes; }

  // Composition of one field (1 or 2) of the current edit into a bank of four
  // targets (side x 2 + slot); the composed target, null when none. Given a
  // field-separated picture, the target that carries the composition is
  // built in that picture's field nField when the source's field fits it.
  CVideoTarget* process_video_play_field(double dMixerTime, int nField, CVideoTarget* const* pBank, bool bInline,
                                         CYUVFrame* pInto = nullptr);
  // The clip effects of an element, then the layer effects of the current
  // edit, over a composed target.
  void apply_video_clip_fx(MMEComposer::videoElement* pElement, CVideoTarget* pTarget, double dMixerTime);
  void apply_video_fx(CVideoTarget* pTarget, double dMixerTime);
  // The edit's video transition at the time over outgoing A and incoming B
  // (A receives the result); pszUnknown starts the line of a non-standard
  // exception.
  void apply_video_transition(CVideoTarget* pA, CVideoTarget* pB, const EditPtr& edit, double dMixerTime,
                              const char* pszUnknown);
  // Audio of one track into the output; true when an element failed.
  bool process_audiotrack_play(MMEComposer::audioTrackElement& track, CAudioTarget* pOutput, double dMixerTime,
                               int nRepeatValue, bool bInline);
  void process_audiotrack_search_once(MMEComposer::audioTrackElement& track, CAudioTarget* pOutput,
                                      double dMixerTime);
  void apply_audio_clip_fx(MMEComposer::audioElement* pElement, CAudioTarget* pTarget, double dMixerTime);
  void apply_audio_track_fx(MMEComposer::audioTrackElement& track, CAudioTarget* pTarget, double dMixerTime);
  // Stores the channel-group types of an edit (logged at info level).
  void SetAudioType(int nEditId, const std::vector<int>* pTypes);
  // One field of an element (the launcher slot by the repeat count's parity)
  // into a target, its clip effects applied; a failed fetch throws.
  void fetch_field(double dMixerTime, const CTimeCode* pTc, int nField, CVideoTarget* pTarget,
                   MMEComposer::videoElement* pElement);
  // What plays at the position: clock period, video elements and transition,
  // audio elements, each with the milliseconds left in it.
  void dbgDumpMoreInfos(std::ostream& os) override;
  // Fields are fetched on the two runner threads (several processors).
  bool IsFetchThreaded() const { return _threadedFetch; }

  // Source slots (status and launcher index of an element's main or repeat
  // slot). The preloads keep the asked-preload counts right on every exit.
  void _videoPreload(const EditPtr& edit, int nIndex, int nReverse, bool bRepeatSlot);
  void _audioPreload(const EditPtr& edit, int nIndex, int nReverse, bool bRepeatSlot);
  void _videoUnload(const EditPtr& edit, int nIndex, bool bRepeatSlot);
  void _audioUnload(const EditPtr& edit, int nIndex, bool bRepeatSlot);
  void _videoPreloadById(int nEditId, int nIndex, int nReverse, bool bRepeatSlot);
  void _audioPreloadById(int nEditId, int nIndex, int nReverse, bool bRepeatSlot);
  void _videoUnloadById(int nEditId, int nIndex, bool bRepeatSlot);
  void _audioUnloadById(int nEditId, int nIndex, bool bRepeatSlot);

  // Effects.
  void _videoFxPreload(const EditPtr& edit, int nIndex);
  void _videoFxUnload(const EditPtr& edit, int nIndex);
  void _videoFxPreloadById(int nEditId, int nIndex);
  void _videoFxUnloadById(int nEditId, int nIndex);
  void _videoClipFxPreload(int nEditId, int nVideoIndex, int nClipFxIndex);
  void _audioClipFxPreload(int nEditId, int nAudioIndex, int nClipFxIndex);
  void _videoTransitionFxPreload(int nEditId, int nTransitionIndex);
  void _editVideoTransitionFxPreload(int nEditId, int nTransitionIndex);
  void _audioTrackFxPreload(int nEditId, int nTrack, int nIndex);

  // Scheduling: one pass over the current edit and its two neighbours.
  // immediate runs the preloads and unloads on the calling thread.
  void CheckForPreload(bool bImmediate);
  void CalculateVideoPreloadScope(int nEditId);
  void CalculateAudioPreloadScope(int nEditId);
  void CalculateVideoFXPreloadScope(int nEditId);
  double GetVideoPreloadScope() const { return _videoPreloadScope_ms; }
  double GetAudioPreloadScope() const { return _audioPreloadScope_ms; }
  double GetVideoFxPreloadScope() const { return _videoFxPreloadScope_ms; }
  // One process cycle's count-down of the pauses between queued preloads.
  void TickPreloadCountdowns();
  int GetVideoPreloadCountdown() const { return _preloadCountdowns[0]; }
  int GetAudioPreloadCountdown() const { return _preloadCountdowns[1]; }
  int GetNextEventQueue() const { return _nextEventQueue.load(); }

  // Asked preloads not yet run.
  int GetVideoAskedPreloads();
  int GetAudioAskedPreloads();
  // Counts a preload as asked (the preload run takes it back).
  void AskVideoPreload();
  void AskAudioPreload();

  CMMEEventQueueThread& EventQueue(int n) { return _eventQueueThreads[static_cast<size_t>(n)]; }
  CMMEEventQueueThread& FxEventQueue() { return _fxEventQueueThread; }
  CMMEHardResyncer* GetHardResyncer() { return _hardResyncer; }
  CMMEAirVideoLauncher& VideoLauncher() { return _videoLauncher; }
  CMMEAirAudioLauncher& AudioLauncher() { return _audioLauncher; }
  CMMEFieldFetchAndProcess& FieldFetcher(int n) { return _fieldFetchers[static_cast<size_t>(n)]; }
  CMMERunnerThread& FieldFetcherThread(int n) { return _fieldFetcherThread[static_cast<size_t>(n)]; }

  class CVideoPreloadEvent;
  class CAudioPreloadEvent;
  class CVideoUnloadEvent;
  class CAudioUnloadEvent;
  class CVideoFxPreloadEvent;
  class CVideoFxUnloadEvent;
  class CVideoClipFxPreloadEvent;
  class CVideoTransitionFxPreloadEvent;
  class CEditVideoTransitionFxPreloadEvent;

 protected:
  // Preload-window hooks, for mixers that show them; nothing here.
  virtual void OnVideoPreloadWindow(double, double, double) {}
  virtual void OnAudioPreloadWindow(double, double, double) {}

  void _askVideoPreload(const EditPtr& edit, MMEComposer::videoElement& e, bool bReverse, bool bImmediate,
                        bool bRepeatSlot);
  void _askAudioPreload(const EditPtr& edit, MMEComposer::audioElement& e, bool bReverse, bool bImmediate,
                        bool bRepeatSlot);
  void _askVideoUnload(const EditPtr& edit, int nEditId, MMEComposer::videoElement* e, bool bImmediate,
                       bool bRepeatSlot);
  void _askAudioUnload(const EditPtr& edit, int nEditId, MMEComposer::audioElement* e, bool bImmediate,
                       bool bRepeatSlot);
  void _addVideoUnloadCandidate(const EditPtr& edit, const MMEComposer::videoElement& e, int& nSequence);
  void _addAudioUnloadCandidate(const EditPtr& edit, const MMEComposer::audioElement& e, int& nSequence);
  int _makeRoomForVideoPreload(bool bImmediate);
  int _makeRoomForAudioPreload(bool bImmediate);
  void _DoVideoFXPreload(const EditPtr& edit, MMEComposer::videoFxElement& fx, int nDirection, bool bImmediate);
  void _askVideoFxUnload(const EditPtr& edit, MMEComposer::videoFxElement& fx, bool bImmediate);

  log4cxx::LoggerPtr Log();
  // Tells the observers, with the media text masked.
  void Notify(int nCode, const std::string& sText);
  // Tells the observers when PUSHED (a video push's answer) says that ELEMENT
  // asks for fields its source does not hold; false when it says otherwise.
  bool NotifyIfFieldsMissing(const MMEComposer::videoElement& element, int pushed);
  std::string EditLogLine(const EditPtr& edit);

  std::array<CMMEEventQueueThread, kEventQueueCount> _eventQueueThreads;
  std::atomic<double> _preloadMixerTime{0.0};
  std::atomic<int> _loopPending{0};
  CMMEHardResyncer* _hardResyncer = nullptr;
  std::unique_ptr<CConfig> _cfg;
  // Set by the thread that builds the edit, read by the scheduler.
  std::atomic<double> _audioPreloadScope_ms{0.0};
  std::atomic<double> _videoPreloadScope_ms{0.0};
  std::atomic<double> _videoFxPreloadScope_ms{0.0};
  std::atomic<int> _direction{0};
  CMMEEventQueueThread _fxEventQueueThread;
  // Outlives the launchers and effects that use it.
  const std::shared_ptr<CMMECodecManager> _plugins;
  CMMEAirAudioLauncher _audioLauncher;
  CMMEAirVideoLauncher _videoLauncher;
  CTBXPerfCounter _processTimes;
  // The playlist threads' hand-shake; shared with the threads, which may
  // outlive a mixer whose destructor gave up waiting.
  struct CPlaylistThreadEvents {
    VrkTbx::CEvent quit;
    VrkTbx::CEvent videoGo, videoDone;
    VrkTbx::CEvent audioGo, audioDone;
  };
  std::shared_ptr<CPlaylistThreadEvents> _threadEvents;
  qvn::platform::Thread _videoThread;
  qvn::platform::Thread _audioThread;
  std::array<CMMEFieldFetchAndProcess, 2> _fieldFetchers;
  std::array<CMMERunnerThread, 2> _fieldFetcherThread;
  VrkTbx::CCriticalSection _fieldTargetsLock;
  // Two banks (first and second fields) of four targets, side x 2 + slot.
  std::array<std::unique_ptr<CVideoTarget>, 8> _fieldTargets;
  // The next output picture, composed field by field in place and then
  // exchanged with the output's buffer; only the process cycle uses it.
  CYUVFrame _nextOutput;
  bool _threadedFetch = false;
  CMMEVideoInterpolatorProxy _fieldInterpolator;
  std::atomic<int> _skipNextAdvance{0};
  MixerEventList _playlistEvents;
  VrkTbx::CCriticalSection _playlistEventsLock;
  std::atomic<int> _nextEventQueue{0};
  std::atomic<int> _currentEditId{-1};
  std::atomic<int> _lastEventEditId{-1};
  std::atomic<bool> _fieldProcessed{false};
  std::atomic<bool> _stateChanging{false};
  std::array<int, 2> _preloadCountdowns{0, 0};
  // Written by SetState and the cycle, read by the playlist threads.
  std::atomic<double> _searchOnceRemaining_ms{0.0};
  std::atomic<int> _repeatCount{0};
  std::atomic<bool> _repeating{false};
  std::atomic<bool> _playlistEventsChanged{false};
  CMRSWLock _videoPreloadLock;
  int _nbVideoElementAskToPreload = 0;
  CMRSWLock _audioPreloadLock;
  int _nbAudioElementAskToPreload = 0;
  // A loaded element that has ended but stays within the scope; the edit is
  // held so that the element can be found again without the edits' lock.
  struct CUnloadCandidate {
    EditPtr edit;
    int editId = -1;
    int index = MME_INVALID_INDEX;
    int status = MMEComposer::eUnloaded;
    int statusForRepeat = MMEComposer::eUnloaded;
  };
  std::map<int, CUnloadCandidate> _videoUnloadQueue;
  std::map<int, CUnloadCandidate> _audioUnloadQueue;
  // The edit and duration of the running pass, answered to the loop events
  // without taking the edits' lock under an edit's lock.
  std::atomic<int> _passEditId{-1};
  std::atomic<double> _passEditDuration{0.0};
  std::shared_ptr<CacheFlusher::ICacheFlusher> _cacheFlusher;

 private:
  struct CPass;
  // What the passes need of a kind of clip (video or audio): its scope,
  // limits and requests, and the maps its clips are in.
  template <class E>
  struct CClipKind;
  // One walk of the passes over the clips of a kind.
  template <class E>
  struct CClipWalk;
  // Each edit's clips under their locks, each given to its kind's writer:
  // the video ones under one title, the audio ones track by track under the
  // other. A failure is logged under the dump's name.
  template <class V, class A>
  void DumpClips(std::ostream& os, const char* pszDump, const char* pszVideoTitle, const char* pszAudioTitle,
                 V video, A audio);
  // Releases the clip's sources and removes it.
  template <class E>
  void RemoveClip(int nEditId, int nIndex);
  void DropAskedPreload(CMRSWLock& lock, int& count);
  CMMEEventQueueThread& NextQueue() { return _eventQueueThreads[static_cast<size_t>(_nextEventQueue.load())]; }
  int CountdownFrames();
  // The state a cycle acts on: pause while a state change runs.
  int CycleState() { return _stateChanging.load() ? kStatePause : CMMEMixer::GetState(); }
  // The current edit, read-locked into guard (see LockEdit). Empty when there
  // is none.
  EditPtr LockCurrentEdit(std::optional<CMRSWLock::CReadGuard>& guard);
  void DispatchAndJoin(const char* pszState);
  // The state's advance; asks the playlist events when it leaves the edit.
  void Advance(int nState, double dStep);
  void SilenceFrame();
  void CopyDueMixerEvents();
  void ApplyEditAudioTypes(int nEditId);
  void LogTimingReport();
  // The pass over the current edit, either way. AskLoopLookAhead is true
  // when a loop event asks for a look-ahead pass.
  void CurrentEditPass(CPass& p, bool bForward);
  bool AskLoopLookAhead(CPass& p);
  void PreviousEditPass(CPass& p);
  void NextEditPass(CPass& p);
  void UnloadWholeEdit(const EditPtr& edit, bool bImmediate, bool bWithCandidates, CPass* p);
};
