#pragma once

#include <atomic>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "mmemixer/MMEComposerRecords.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "toolbox/refcount/SmartPointer.h"
#include "toolbox/threads/MRSWLock.h"
#include "toolbox/timecode/TimeCode.h"

// The edit store of a playlist mixer: a list of edits, each a set of
// timelines keyed by mixer time (ms from the start of the edit).
//
// Lock order: an edit's lock -> _editsLock (held only to find or list edits,
// never while an edit's lock is waited for) -> audiotracks.lock -> one map's
// lock; several maps of an edit in the order videos, audiotracks.lock,
// videoFxs, transitions, mixer events. An edit is found under _editsLock,
// locked once the list is given back, then checked to be listed still (a
// removal holds the edit's write lock while it unlists it). Another edit's
// lock may be taken for reading while one is held (the current edit, then
// the next). _playlistEventMap's lock is always taken alone.
//
// The look-ups return plain pointers into the maps: their users hold the
// edit's read lock for the whole use (a removal takes the edit's write lock).
class CMMEComposer {
 public:
  using EditPtr = TSmartPointer<TReferenceCounter<MMEComposer::editElement>>;
  using AudioTracksPtr = TSmartPointer<TReferenceCounter<MMEComposer::audiotracks>>;

  // EFFECTFOLDERS: where the effect plug-ins are looked for, in order (empty:
  // the process's plug-in folders).
  explicit CMMEComposer(std::vector<std::filesystem::path> effectFolders = {});
  virtual ~CMMEComposer();
  CMMEComposer(const CMMEComposer&) = delete;
  CMMEComposer& operator=(const CMMEComposer&) = delete;

  // Edits. Position 0 puts the edit first, 1 last, 2 right after the anchor
  // (refused with -1 when the anchor and its follower both hold launchers,
  // the anchor is unknown or the position is another). The id is consumed
  // whatever the outcome.
  int CreateEdit(int nPosition, int nAnchorEditId);
  // The first edit with that id, null when none; the caller holds _editsLock.
  EditPtr GetEdit(int nEditId);
  // The same, taking _editsLock for reading.
  EditPtr FindEdit(int nEditId);
  // The listed edit of that id with its lock held for reading by GUARD; null
  // (nothing held) when there is none.
  EditPtr LockEdit(int nEditId, std::optional<CMRSWLock::CReadGuard>& guard);
  // 1 when removed; 0 for an unknown edit or one whose elements are loaded.
  int RemoveEdit(int nEditId);
  void Empty();
  // The caller holds the edit's write lock.
  void CalculateEditDurationAndAvailablity(const EditPtr& edit);

  // Adding; each answers the element's index. Unknown edits, missing clips
  // and plug-ins that fail to load throw std::exception.
  int AddVideo(int nEditId, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn, double dMixerDuration,
               const CTimeCode& tcIn, const CTimeCode& tcDuration, int nSourceHasTc, int nAspectRatio);
  int AddVideoFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                 const char* pszConfig);
  int AddVideoTransitionFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                           const char* pszConfig);
  int AddEditVideoTransitionFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                               const char* pszConfig);
  int AddVideoClipFx(int nEditId, int nVideoIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                     int nLayer, const char* pszConfig);
  void AddVideoClipArcFx(int nEditId, int nVideoIndex, const char* pszParameters);
  // -1 (nothing stored) for a track outside 0 to 15.
  int AddAudio(int nEditId, int nTrack, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
               double dMixerDuration, double dSourceTimeIn, double dSourceDuration, int nAudioSelect);
  int AddAudioTrackFx(int nEditId, int nTrack, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                      int nLayer, const char* pszConfig);
  int AddAudioClipFx(int nEditId, int nAudioIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                     int nLayer, const char* pszConfig);
  // 0 for a null event; the store keeps a clone.
  int AddMixerEvent(int nEditId, const IMMEMixerEvent* pEvent, double dMixerTime, double dDuration);
  int AddPlayListEvent(int nEditId, const IMMEMixerEvent* pEvent);

  // Removing; an index not found is silent, an unknown edit throws.
  void RemoveVideo(int nEditId, int nIndex);
  void RemoveVideoFx(int nEditId, int nIndex);
  void RemoveVideoTransitionFx(int nEditId, int nIndex);
  void RemoveVideoClipFx(int nEditId, int nVideoIndex, int nIndex);
  void RemoveAudio(int nEditId, int nIndex);
  void RemoveAudioClipFx(int nEditId, int nAudioIndex, int nIndex);
  void RemoveMixerEvent(int nEditId, int nIndex);
  void RemovePlayListEvent(int nIndex);

  // Edit settings; unknown edits change nothing.
  void SetAudioConversionID(int nEditId, int nId);
  void SetAudioType(int nEditId, const std::vector<int>* pTypes);
  void GetAudioType(int nEditId, std::vector<int>& out);
  int GetAudioChannelCount(int nEditId);

  // Look-ups by index; null when not found.
  MMEComposer::videoElement* GetVideoElementFromIndex(int nEditId, int nIndex);
  MMEComposer::videoElement* GetVideoElementFromIndex(const EditPtr& edit, int nIndex);
  MMEComposer::audioElement* GetAudioElementFromIndex(int nEditId, int nIndex);
  MMEComposer::audioElement* GetAudioElementFromIndex(const EditPtr& edit, int nIndex);
  MMEComposer::videoFxElement* GetVideoFxElementFromIndex(const EditPtr& edit, int nIndex);
  MMEComposer::videoFxElement* GetVideoClipFxElementFromIndex(const EditPtr& edit, MMEComposer::videoElement* pVideo,
                                                              int nIndex);
  MMEComposer::videoTransitionFxElement* GetVideoTransitionFxElementFromIndex(const EditPtr& edit, int nIndex);
  MMEComposer::videoTransitionFxElement* GetEditVideoTransitionFxElementFromIndex(const EditPtr& edit, int nIndex);
  MMEComposer::audioFxElement* GetAudioTrackFxElementFromIndex(MMEComposer::audioTrackElement& track, int nIndex);
  MMEComposer::audioFxElement* GetAudioClipFxElementFromIndex(MMEComposer::audioElement* pAudio, int nIndex);

  // Look-ups by mixer time.
  std::list<MMEComposer::videoElement*> GetVideoElementsFromMixerTime(int nEditId, double t);
  std::list<MMEComposer::videoElement*> GetVideoElementsFromMixerTime(const EditPtr& edit, double t);
  std::list<MMEComposer::videoFxElement*> GetVideoFxElementsFromMixerTime(const EditPtr& edit, double t);
  std::list<MMEComposer::videoFxElement*> GetVideoClipFxElementsFromMixerTime(MMEComposer::videoElement* pVideo,
                                                                              double t);
  MMEComposer::videoTransitionFxElement* GetVideoTransitionFxElementFromMixerTime(int nEditId, double t);
  // The same for a caller that holds the edit's read lock.
  MMEComposer::videoTransitionFxElement* GetVideoTransitionFxElementFromMixerTime(const EditPtr& edit, double t);
  MMEComposer::videoTransitionFxElement* GetEditVideoTransitionFxElementFromMixerTime(const EditPtr& edit, double t);
  MMEComposer::videoTransitionFxElement* GetFirstVideoTransitionFxElementForVideoElement(
      int nEditId, const MMEComposer::videoElement* pVideo);
  std::list<MMEComposer::audioElement*> GetAudioElementsFromMixerTime(MMEComposer::audioTrackElement& track, double t);
  std::list<MMEComposer::audioFxElement*> GetAudioTrackFxElementsFromMixerTime(MMEComposer::audioTrackElement& track,
                                                                               double t);
  std::list<MMEComposer::audioFxElement*> GetAudioClipFxElementsFromMixerTime(MMEComposer::audioElement* pAudio,
                                                                              double t);
  std::list<MMEComposer::eventElement*> GetEventElementFromMixerTime(int nEditId, double t);
  std::list<MMEComposer::eventElement*> GetEventElementFromMixerTime(const EditPtr& edit, double t);

  // Sum of the edit durations (ms).
  double GetTotalDuration() const { return _duration.load(std::memory_order_acquire); }
  int GetNextEditIdCounter();
  int GetPlaylistEventCounter();
  size_t GetEditCount();
  // Edit ids in playing order.
  std::vector<int> GetEditIds();

 protected:
  TMMELock<TMMEComposerMap<MMEComposer::playlistEventElement>, CMRSWLock> _playlistEventMap;
  std::list<EditPtr> _edits;
  CMRSWLock _editsLock;
  int _nextPlaylistEventIndex = 0;
  int _nextEditId = 0;
  // Atomic: adjusted under one edit's lock, by several edits at once.
  std::atomic<double> _duration{0.0};
  int _noPlstLog = 1;
  std::string _name;
  const std::vector<std::filesystem::path> _effectFolders;

  // The removals for a caller that holds the edit's write lock.
  void RemoveVideoLocked(const EditPtr& edit, int nIndex);
  void RemoveAudioLocked(const EditPtr& edit, int nIndex);

 private:
  friend class CEditAccess;
  // Walks _edits; the caller holds _editsLock.
  EditPtr FindInList(int nEditId) const;
  // Takes _editsLock for reading.
  bool IsListed(const EditPtr& edit);
  // The edit locked by GUARD (read or write), see the lock order above.
  template <class Guard>
  EditPtr LockListed(int nEditId, std::optional<Guard>& guard);
  bool LogsPlaylist() const { return _noPlstLog == 0; }
  // Empties the clips, effects and events of an edit; with bResetCounters
  // also its counters and launcher counts. Takes the edit's locks.
  static void ClearEdit(const EditPtr& edit, bool bResetCounters);
};
