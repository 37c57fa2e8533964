/*
 * Declares the interface and the class that build one edit and play it. The class keeps a single
 * edit id, and the calls defined here pass it on to the id-taking operations of CMMEPlaylistMixer,
 * so a caller of IMMEEditMixer has no edit to name. Mixer positions are milliseconds from the
 * start of that edit, while video source positions are time codes. The using lines bring back the
 * base overloads that the same-named overrides would otherwise hide, which leaves other edits
 * reachable through their ids.
 */
#pragma once

#include <ostream>
#include <vector>

#include "mmemixer/MMEInterfaces.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"

// The level an audio effect applies: from dbStart to dbStop over the
// duration, from start (mixer time, ms).
struct CMMEAudioLevels {
  double start = 0.0;
  double duration = 0.0;
  // Whole decibels. The defaults run from 0 dB to 0 dB, which is unity gain, so a structure left
  // as it is changes no level.
  int dbStart = 0;
  int dbStop = 0;
};

// The mixer side of an edit being built: the additions, removals, look-ups
// and time conversions of one edit, always the one the mixer builds.
class IMMEEditMixer : public virtual IMMEMixer {
 public:
  ~IMMEEditMixer() override = default;
  // The place on the timeline and the place in the source are given apart: mixer times in ms,
  // source in-point and duration as time codes. When the two durations differ the clip plays
  // slower or faster. A source of 4000 ms over a mixer duration of 2000 ms runs at double speed.
  virtual int AddVideo(const char* pszMediaPath, const char* pszSource, double dMixerTimeIn, double dMixerDuration,
                       const CTimeCode* pTcIn, const CTimeCode* pTcDuration, int nPlayMode, int nFieldParam) = 0;
  virtual int AddVideoTransitionFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                   const char* pszConfig) = 0;
  virtual int AddVideoFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                         const char* pszConfig) = 0;
  virtual int AddVideoClipFx(int nVideoIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                             int nLayer, const char* pszConfig) = 0;
  // Audio has no time codes: its source position is a plain number. The playlist mixer's audio
  // mapping reckons the source in seconds and the mixer in milliseconds, so the two pairs of times
  // must not be mixed up.
  virtual int AddAudio(int nTrack, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                       double dMixerDuration, double dSourceTimeIn, double dSourceDuration, int nChannelParam) = 0;
  virtual int AddAudioClipFx(int nAudioIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                             int nLayer, const char* pszConfig) = 0;
  // Tied to a track number and not to a clip index, unlike AddAudioClipFx.
  virtual int AddAudioTrackFx(int nTrack, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                              int nLayer, const char* pszConfig) = 0;
  virtual int AddMixerEvent(const IMMEMixerEvent* pEvent, double dMixerTime) = 0;
  virtual void SetAudioType(const std::vector<int>& types) = 0;
  virtual void GetAudioType(std::vector<int>& out) = 0;
  // 2 per stereo pair, 6 per 5.1 group, 1 per mono channel.
  virtual int GetAudioChannelCount() = 0;
  virtual void SetAudioConversionID(int nId) = 0;
  virtual void RemoveVideo(int nVideoIndex) = 0;
  virtual void RemoveVideoFx(int nIndex) = 0;
  virtual void RemoveVideoTransitionFx(int nIndex) = 0;
  // An effect on a clip is named by two indices, the clip's and its own; the effects above, which
  // belong to no clip, need one.
  virtual void RemoveVideoClipFx(int nVideoIndex, int nFxIndex) = 0;
  virtual void RemoveAudio(int nAudioIndex) = 0;
  virtual void RemoveAudioClipFx(int nAudioIndex, int nFxIndex) = 0;
  virtual void RemoveMixerEvent(int nIndex) = 0;
  // -1.0 when the element does not exist.
  virtual double VideoTimeCodeToMixerTime(int nVideoIndex, const CTimeCode* pTc) = 0;
  // Takes seconds, where the video counterpart takes a time code.
  virtual double AudioSourceTimeToMixerTime(int nAudioIndex, double dSeconds) = 0;
  // Drops every edit and starts a fresh one; its id.
  virtual int StartNewPlaylist(bool bFlushCaches) = 0;
  virtual void EmptyPlaylist(bool bFlushCaches) = 0;
  virtual void SetVideoSystem(int nVideoSystem) = 0;
  // The channel-group types of the output audio.
  virtual void SetOutputAudioType(const std::vector<int>& types) = 0;
  // A level on a clip (its index), or on tracks 0 to 2 (a negative index);
  // kind "GainStatic" or "GainLinear". The effect's index, 0 when none.
  virtual int AddAudioEffect(int nAudioIndex, const char* pszKind, const CMMEAudioLevels& levels) = 0;
  virtual void Reserved(int) = 0;
  virtual std::ostream& dbgDumpPlaylist(std::ostream& os) = 0;
};

// The playlist mixer as the builder of one edit at a time: every edit
// operation goes to the edit it builds, which Goto and the process cycle
// then play.
class CMMEEditMixer : public CMMEPlaylistMixer, public IMMEEditMixer {
 public:
  // config: the settings text; plugins: as the playlist mixer's.
  explicit CMMEEditMixer(const char* config, std::shared_ptr<CMMECodecManager> plugins = nullptr);
  ~CMMEEditMixer() override;

  // The id to hand to the id-taking overloads of the playlist mixer when a caller mixes both
  // styles.
  int GetEditId() const { return currentEditId; }

  // IMMEEditMixer
  int AddVideo(const char* pszMediaPath, const char* pszSource, double dMixerTimeIn, double dMixerDuration,
               const CTimeCode* pTcIn, const CTimeCode* pTcDuration, int nPlayMode, int nFieldParam) override;
  int AddVideoTransitionFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                           const char* pszConfig) override;
  int AddVideoFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                 const char* pszConfig) override;
  int AddVideoClipFx(int nVideoIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                     const char* pszConfig) override;
  int AddAudio(int nTrack, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
               double dMixerDuration, double dSourceTimeIn, double dSourceDuration, int nChannelParam) override;
  int AddAudioClipFx(int nAudioIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                     const char* pszConfig) override;
  int AddAudioTrackFx(int nTrack, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                      const char* pszConfig) override;
  int AddMixerEvent(const IMMEMixerEvent* pEvent, double dMixerTime) override;
  // A call on this class lands here and not in the playlist mixer's method of the same signature,
  // which rebuilds the layout of the output audio. The output has its own setter here,
  // SetOutputAudioType.
  void SetAudioType(const std::vector<int>& types) override;
  void GetAudioType(std::vector<int>& out) override;
  int GetAudioChannelCount() override;
  void SetAudioConversionID(int nId) override;
  void RemoveVideo(int nVideoIndex) override;
  void RemoveVideoFx(int nIndex) override;
  void RemoveVideoTransitionFx(int nIndex) override;
  void RemoveVideoClipFx(int nVideoIndex, int nFxIndex) override;
  void RemoveAudio(int nAudioIndex) override;
  void RemoveAudioClipFx(int nAudioIndex, int nFxIndex) override;
  void RemoveMixerEvent(int nIndex) override;
  double VideoTimeCodeToMixerTime(int nVideoIndex, const CTimeCode* pTc) override;
  double AudioSourceTimeToMixerTime(int nAudioIndex, double dSeconds) override;
  int StartNewPlaylist(bool bFlushCaches) override;
  void EmptyPlaylist(bool bFlushCaches) override;
  void SetVideoSystem(int nVideoSystem) override;
  void SetOutputAudioType(const std::vector<int>& types) override;
  int AddAudioEffect(int nAudioIndex, const char* pszKind, const CMMEAudioLevels& levels) override;
  // Only fills the slot of the interface; the argument is ignored.
  void Reserved(int) override {}
  std::ostream& dbgDumpPlaylist(std::ostream& os) override;

  // The edit-taking operations of the mixer work on the edit being built.
  int GotoStart() override { return CMMEPlaylistMixer::GotoStart(currentEditId); }
  // Goes to the time equal to the edit's duration, one frame beyond the point from which IsAtEnd
  // already answers true.
  int GotoEnd() override { return CMMEPlaylistMixer::GotoEnd(currentEditId); }
  // The class name in front selects the base overload that takes an id. Without an id the base
  // would work on its own current edit, which need not be the one being built.
  int Goto(double dMixerTime) override { return CMMEPlaylistMixer::Goto(currentEditId, dMixerTime); }
  int Fetch(double dMixerTime, int nFlags) override {
    return CMMEPlaylistMixer::Fetch(currentEditId, dMixerTime, nFlags);
  }
  // The time passed in is ignored: the answer comes from the play position stored in the edit.
  bool IsAtStart(double) override { return CMMEPlaylistMixer::IsAtStart(currentEditId); }
  // Ignores its argument too. The last frame counts as the end: with 40 ms frames, an edit of
  // 10000 ms is at its end from 9960 ms on.
  bool IsAtEnd(double) override { return CMMEPlaylistMixer::IsAtEnd(currentEditId); }
  // The duration of this edit alone. The playlist mixer's own GetDuration answers with the total
  // of the playlist, so the override changes the meaning of the call.
  double GetDuration() override { return GetEditDuration(currentEditId); }
  bool HasVideo() override { return CMMEPlaylistMixer::HasVideo(currentEditId); }
  bool HasAudio() override { return CMMEPlaylistMixer::HasAudio(currentEditId); }
  // Replaces the base version, which would set the ratio on the playlist mixer's current edit.
  void SetVideoAspectRatio(int nRatio) override { CMMEPlaylistMixer::SetVideoAspectRatio(currentEditId, nRatio); }
  int GetVideoAspectRatio() override { return CMMEPlaylistMixer::GetVideoAspectRatio(currentEditId); }
  // This and TimeCodeToMixerTime have to be overridden because the base versions use the start
  // time code of the playlist mixer's current edit.
  CTimeCode* MixerTimeToTimeCode(CTimeCode* pOut, double dMixerTime) override;
  double TimeCodeToMixerTime(const CTimeCode& tc) override;
  // Counts fields, not frames. At 50 fields a second, 50 moves the edit's time codes by 1000 ms;
  // mixer times still start at 0.
  void SetStartTimeCode(unsigned nFields) override { SetInitialTC(currentEditId, nFields); }

  using CMMEComposer::GetAudioChannelCount;
  using CMMEComposer::GetAudioType;
  using CMMEComposer::RemoveAudioClipFx;
  using CMMEComposer::RemoveMixerEvent;
  using CMMEComposer::RemoveVideoClipFx;
  using CMMEComposer::RemoveVideoFx;
  using CMMEComposer::RemoveVideoTransitionFx;
  using CMMEPlaylistMixer::AddAudio;
  using CMMEPlaylistMixer::AddAudioClipFx;
  using CMMEPlaylistMixer::AddAudioTrackFx;
  using CMMEPlaylistMixer::AddMixerEvent;
  using CMMEPlaylistMixer::AddVideo;
  using CMMEPlaylistMixer::AddVideoClipFx;
  using CMMEPlaylistMixer::AddVideoFx;
  using CMMEPlaylistMixer::AddVideoTransitionFx;
  using CMMEPlaylistMixer::AudioSourceTimeToMixerTime;
  using CMMEPlaylistMixer::Fetch;
  using CMMEPlaylistMixer::GetVideoAspectRatio;
  using CMMEPlaylistMixer::Goto;
  using CMMEPlaylistMixer::GotoEnd;
  using CMMEPlaylistMixer::GotoStart;
  using CMMEPlaylistMixer::HasAudio;
  using CMMEPlaylistMixer::HasVideo;
  using CMMEPlaylistMixer::IsAtEnd;
  using CMMEPlaylistMixer::IsAtStart;
  using CMMEPlaylistMixer::MixerTimeToTimeCode;
  using CMMEPlaylistMixer::RemoveAudio;
  using CMMEPlaylistMixer::RemoveVideo;
  using CMMEPlaylistMixer::SetAudioConversionID;
  using CMMEPlaylistMixer::SetVideoAspectRatio;
  using CMMEPlaylistMixer::TimeCodeToMixerTime;
  using CMMEPlaylistMixer::VideoTimeCodeToMixerTime;

 private:
  // Separate from the playlist mixer's _currentEditId: the two may differ, and the calls forwarded
  // above follow this one. It starts at -1, the value the playlist mixer's id queries return for
  // no edit. For an id it cannot find, the base answers with neutral values such as 0.0 or false.
  int currentEditId = -1;
};
