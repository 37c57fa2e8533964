/*
 * Keeps a playlist's ordered list of edits, each with its clips, effects, transitions and events
 * filed in maps by mixer time, and tells which of them are active at a given time. An Add call
 * locks its edit, builds the element, loads its plug-in unless that is left for later, and files
 * it under a running index, by which the Remove and Get calls find it again. The look-ups by time
 * go through Walk and return pointers into the maps. Locks are taken from the outside in: the
 * edit's lock, then _editsLock or the lock of a map or of the audio tracks. Changes to clips also
 * bring the edit's duration and the playlist's total up to date.
 */
#include "mmemixer/playlist/MMEComposer.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "mediavocab/codec/MediaRegistry.h"
#include "mediavocab/paths/ServerList.h"
#include "mmemixer/MMEMixerLog.h"
#include "mmemixer/PlstLogger.h"

using namespace MMEComposer;
using qvn::media::EffectFileName;
using qvn::media::EffectModule;

namespace {

// About 0.0000208, added to the time in audio look-ups so that one a rounding error short of a
// clip's start still finds it: with a clip at 1000, 999.99999 does.
constexpr double kAudioSample_s = 1.0 / 48000.0;

// A std::string must not be built from a null pointer, so null texts become empty ones here.
std::string Text(const char* psz) { return psz != nullptr ? std::string(psz) : std::string(); }

// Media texts may carry server logins.
std::string Masked(const std::string& s) { return VrkTbx::MaskSecrets(s); }

// For the calls that catch an exception and go on; the log line is then the only trace of it.
void LogException(const char* pszOperation, const std::exception& e) {
  LOG4CXX_WARN(MixerMainLogger(), "CMMEComposer::" << pszOperation << " - exception " << e.what());
}

// Only builds the error; the caller throws it. NotValid("not adding audio", 7) reads "not adding
// audio because editID 7 is not valid".
std::runtime_error NotValid(const char* pszWhat, int nEditId) {
  return std::runtime_error(std::string(pszWhat) + " because editID " + std::to_string(nEditId) + " is not valid");
}

// std::list::sort is stable, so elements of the same layer keep the order of their start times
// that Walk gave them.
template <class T>
void SortByLayer(std::list<T*>& list) {
  list.sort([](const T* a, const T* b) { return a->layer < b->layer; });
}

// Elements whose interval holds the shifted time, in key order; the walk
// stops at the first key past it. bClosedEnd: the end is inside.
template <class M, class F>
auto Walk(M& map, double tShifted, bool bClosedEnd, F duration) {
  // The result points into the map, so an entry is good only while its element stays filed. The
  // caller holds the map's lock during the walk.
  std::list<typename M::mapped_type*> found;
  for (auto& entry : map) {
    if (entry.first > tShifted) break;
    const double end = entry.first + duration(entry.second);
    // For an element at 1000 lasting 40, the time 1040 is inside with a closed end and outside
    // with an open one.
    if (bClosedEnd ? tShifted <= end : tShifted < end) found.push_back(&entry.second);
  }
  return found;
}

auto MixerDuration = [](const auto& e) { return e.mixerDuration; };

template <class T>
int LoadedCount(TSmartPointer<TReferenceCounter<T>>& p, CMRSWLock* lock) {
  CMRSWLock::CReadGuard g(lock);
  return p->loadedCount;
}

// Each count is read under the lock that guards it: the videos map's lock for video, the tracks'
// common lock for audio.
int VideoLoaded(const CMMEComposer::EditPtr& e) { return LoadedCount(e->videoTrack, e->videoTrack->videos.GetLock()); }
int AudioLoaded(const CMMEComposer::EditPtr& e) { return LoadedCount(e->audioTracks, &e->audioTracks->lock); }

// An effect or a transition as the Add calls receive it; nLayer goes to
// effects only.
template <class E>
E MakeFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
         const char* pszConfig) {
  E element;
  element.editId = nEditId;
  element.fxDll = Text(pszFxDll);
  element.mixerTimeIn = dMixerTimeIn;
  element.mixerDuration = dMixerDuration;
  // Decided at compile time, because an element type of another kind need not have a layer at all.
  // Callers that make transitions pass 0, which is dropped here.
  if constexpr (E::kind == ElementKind::eFilter) element.layer = nLayer;
  element.config = Text(pszConfig);
  return element;
}

// The element's plug-in, loaded now into its own proxy.
template <class E>
E Loaded(E element, const std::vector<std::filesystem::path>& folders) {
  // Load throws when the plug-in cannot be loaded. Callers do this before File runs, so a failed
  // load leaves no element behind and uses up no index.
  element.proxy->Load(element.fxDll.c_str(), folders);
  return element;
}

// Gives the element the next index of its map's counter and files it under
// dKey; the caller holds the map's write lock.
template <class E>
int File(TMMEComposerMap<E>& map, int& nextIndex, double dKey, E element) {
  // With the counter at 5, the element gets 5, 5 is returned and the counter goes to 6.
  const int index = element.index = nextIndex++;
  map.emplace(dKey, std::move(element));
  return index;
}

// Files the element in one of the edit's audio tracks (a map of the track
// that pick gives), with the tracks' counter that counter gives, and
// extends the tracks in use. log is called under the locks with the index
// the element will get. Throws std::out_of_range for a track past the last.
template <class E, class Pick, class Counter, class Log>
int FileInTrack(audiotracks& audio, int nTrack, Pick pick, Counter counter, E element, Log log) {
  // The tracks' lock comes before the lock of one track's map. It also guards the counters and
  // highestTrack, which all tracks share.
  CMRSWLock::CWriteGuard ga(&audio.lock);
  TLockedMap<E>& map = pick(audio[nTrack]);
  CMRSWLock::CWriteGuard gt(map.GetLock());
  int& next = counter(audio);
  // The counter cannot move between this call and File, so the index logged is the one given.
  log(next);
  // Read before the element is moved away in the next call.
  const double key = element.mixerTimeIn;
  const int index = File(map, next, key, std::move(element));
  // Look-ups by index walk the tracks from 0 to highestTrack, so a track above it would not be
  // searched.
  audio.highestTrack = std::max(audio.highestTrack, nTrack);
  return index;
}

}  // namespace

// A listed edit, locked; throws the given error for an unknown edit, or
// leaves the access empty when there is none.
class CEditAccess {
 public:
  // Engages just one of the two guards. An unknown id leaves edit and both guards empty; callers
  // test the access and decide whether that is an error.
  CEditAccess(CMMEComposer& composer, int nEditId, bool bWrite) {
    if (bWrite) {
      edit = composer.LockListed(nEditId, write);
    } else {
      edit = composer.LockListed(nEditId, read);
    }
  }
  CEditAccess(const CEditAccess&) = delete;
  CEditAccess& operator=(const CEditAccess&) = delete;
  explicit operator bool() const { return static_cast<bool>(edit); }
  editElement* operator->() const { return edit.Get(); }

  // Keeps the edit alive while its lock is held, even if the edit is taken off the list meanwhile.
  CMMEComposer::EditPtr edit;

 private:
  // Destroyed before the edit's reference goes.
  std::optional<CMRSWLock::CReadGuard> read;
  std::optional<CMRSWLock::CWriteGuard> write;

 public:
  // The lock is part of the edit, so it must be given back while edit still holds its reference.
  ~CEditAccess() {
    write.reset();
    read.reset();
  }
};

// These folders are handed to each plug-in load that the Add calls make.
CMMEComposer::CMMEComposer(std::vector<std::filesystem::path> effectFolders)
    : _effectFolders(std::move(effectFolders)) {}

// The list drops its references here; an edit that someone else still refers to lives on until
// that reference goes.
CMMEComposer::~CMMEComposer() {
  {
    CMRSWLock::CWriteGuard g(&_editsLock);
    _edits.clear();
  }
  CMRSWLock::CWriteGuard g(_playlistEventMap.GetLock());
  _playlistEventMap.clear();
}

// Takes no lock: FindEdit holds _editsLock around it. An unknown id gives an empty pointer.
CMMEComposer::EditPtr CMMEComposer::FindInList(int nEditId) const {
  for (const EditPtr& e : _edits) {
    if (e->editId == nEditId) return e;
  }
  return EditPtr();
}

// Looks up without taking _editsLock, which FindEdit does.
CMMEComposer::EditPtr CMMEComposer::GetEdit(int nEditId) { return FindInList(nEditId); }

// Compares the objects and not the ids, because after Empty a new edit can carry the id of an old
// one.
bool CMMEComposer::IsListed(const EditPtr& edit) {
  CMRSWLock::CReadGuard g(&_editsLock);
  return std::any_of(_edits.begin(), _edits.end(), [&](const EditPtr& e) { return e.Get() == edit.Get(); });
}

// Returns the edit with guard holding its lock, or an empty pointer with guard empty when the id
// is unknown.
template <class Guard>
CMMEComposer::EditPtr CMMEComposer::LockListed(int nEditId, std::optional<Guard>& guard) {
  // The list is not held while the edit's lock is waited for: an edit's lock
  // comes before _editsLock. An edit removed meanwhile is let go, and the id
  // looked up again (an emptied list gives its ids anew).
  for (;;) {
    EditPtr edit = FindEdit(nEditId);
    if (!edit) return edit;
    guard.emplace(&edit->lock);
    // Checked only once the lock is held: the edit may have been removed during the wait, and
    // changes to it would then be lost.
    if (IsListed(edit)) return edit;
    // The lock must go before edit does at the end of this round, as that may be the last
    // reference.
    guard.reset();
  }
}

// The guard belongs to the caller and has to end before the returned reference is dropped, since
// the lock lies inside the edit.
CMMEComposer::EditPtr CMMEComposer::LockEdit(int nEditId, std::optional<CMRSWLock::CReadGuard>& guard) {
  return LockListed(nEditId, guard);
}

// The reference keeps the edit alive but not listed; to work on a listed edit, use LockListed or
// CEditAccess.
CMMEComposer::EditPtr CMMEComposer::FindEdit(int nEditId) {
  CMRSWLock::CReadGuard g(&_editsLock);
  return FindInList(nEditId);
}

// Gives the id that the next CreateEdit will use, not the last one used.
int CMMEComposer::GetNextEditIdCounter() {
  CMRSWLock::CReadGuard g(&_editsLock);
  return _nextEditId;
}

// Gives the last index handed out, as AddPlayListEvent counts up before it assigns.
int CMMEComposer::GetPlaylistEventCounter() {
  CMRSWLock::CReadGuard g(_playlistEventMap.GetLock());
  return _nextPlaylistEventIndex;
}

size_t CMMEComposer::GetEditCount() {
  CMRSWLock::CReadGuard g(&_editsLock);
  return _edits.size();
}

// The ids come in list order, which need not be ascending: CreateEdit can put a later edit in
// front.
std::vector<int> CMMEComposer::GetEditIds() {
  CMRSWLock::CReadGuard g(&_editsLock);
  std::vector<int> ids;
  for (const EditPtr& e : _edits) ids.push_back(e->editId);
  return ids;
}

// Position 0 puts the edit in front, 1 at the end and 2 right after the anchor. The result is the
// new id, or -1 for another position, an unknown anchor or a place between two edits in use. The
// id is drawn first, so a refused call uses one up too.
int CMMEComposer::CreateEdit(int nPosition, int nAnchorEditId) {
  CMRSWLock::CWriteGuard g(&_editsLock);
  const int id = _nextEditId++;
  EditPtr edit(new TReferenceCounter<editElement>());
  edit->editId = id;
  if (nPosition == 0) {
    _edits.push_front(edit);
    return id;
  }
  if (nPosition == 1) {
    _edits.push_back(edit);
    return id;
  }
  if (nPosition != 2) return -1;
  auto anchor =
      std::find_if(_edits.begin(), _edits.end(), [&](const EditPtr& e) { return e->editId == nAnchorEditId; });
  if (anchor == _edits.end()) return -1;
  auto next = std::next(anchor);
  // With nothing of the anchor loaded, the place after it is free to change, whatever follows.
  if (VideoLoaded(*anchor) == 0 && AudioLoaded(*anchor) == 0) {
    _edits.insert(next, edit);
    return id;
  }
  // Nothing follows the anchor, so the edit can be appended even while the anchor is in use.
  if (next == _edits.end()) {
    _edits.push_back(edit);
    return id;
  }
  // The anchor is in use but the edit after it is not, so a new one may still come between. If
  // both have loaded elements, the call ends with -1.
  if (VideoLoaded(*next) == 0 && AudioLoaded(*next) == 0) {
    _edits.insert(next, edit);
    return id;
  }
  return -1;
}

// Takes the contents out of an edit that is already off the list. With bResetCounters its indexes
// and properties start over as well, which Empty wants and RemoveEdit does not.
void CMMEComposer::ClearEdit(const EditPtr& edit, bool bResetCounters) {
  // RemoveEdit calls this with the same lock already held for writing, so the guard nests within
  // one thread.
  CMRSWLock::CWriteGuard ge(&edit->lock);
  videoTrackElement& video = *edit->videoTrack;
  audiotracks& audio = *edit->audioTracks;
  // Elements go after the locks (their proxies unload plug-ins).
  TMMEComposerMap<videoElement> videos;
  TMMEComposerMap<videoFxElement> videoFxs;
  TMMEComposerMap<videoTransitionFxElement> transitions;
  TMMEComposerMap<eventElement> events;
  {
    // All five locks are held together, so that no look-up sees an edit half emptied. Code that
    // needs several of them has to keep this order.
    CMRSWLock::CWriteGuard gv(video.videos.GetLock());
    CMRSWLock::CWriteGuard ga(&audio.lock);
    CMRSWLock::CWriteGuard gf(video.videoFxs.GetLock());
    CMRSWLock::CWriteGuard gt(video.transitions.GetLock());
    CMRSWLock::CWriteGuard gm(edit->mixerEvents->GetLock());
    videos.swap(video.videos);
    audio.Reset();
    videoFxs.swap(video.videoFxs);
    transitions.swap(video.transitions);
    events.swap(*edit->mixerEvents);
    if (bResetCounters) {
      // Element indexes start at 1, unlike edit ids, which start again at 0.
      audio.nextAudioIndex = audio.nextAudioTrackFxIndex = audio.nextAudioClipFxIndex = 1;
      audio.loadedCount = 0;
      video.nextVideoIndex = video.nextVideoFxIndex = video.nextTransitionIndex = 1;
      video.loadedCount = 0;
    }
  }
  if (bResetCounters) {
    // No listed edit has the id -1, so one that is still referenced elsewhere can no longer be
    // taken for a new edit.
    edit->editId = -1;
    edit->duration = 0.0;
    edit->nextMixerEventIndex = 1;
    edit->hasVideo = edit->hasAudio = false;
    edit->videoAspectRatio = 0;
    edit->initialTc = 0.0;
    edit->audioTypes.clear();
    edit->audioConversionId = 0;
  }
}

// Returns 1 when the edit was removed and 0 when it is unknown or still has loaded clips.
int CMMEComposer::RemoveEdit(int nEditId) {
  std::optional<CMRSWLock::CWriteGuard> ge;
  EditPtr edit = LockListed(nEditId, ge);
  if (!edit) return 0;
  if (VideoLoaded(edit) > 0 || AudioLoaded(edit) > 0) {
    LOG4CXX_WARN(MixerMainLogger(), "CMMEComposer::RemoveEdit - Edit " << nEditId << " in use");
    return 0;
  }
  {
    // The edit's write lock keeps it listed: a removal takes it first.
    CMRSWLock::CWriteGuard g(&_editsLock);
    _edits.remove_if([&](const EditPtr& e) { return e.Get() == edit.Get(); });
    // Done in the same locked step as the unlisting, so the total loses the edit's share once.
    _duration.fetch_sub(edit->duration, std::memory_order_acq_rel);
  }
  ClearEdit(edit, false);
  // Needed by hand: edit is declared after ge and would be destroyed first, perhaps taking the
  // lock along while ge still held it.
  ge.reset();
  // Declared outside the block below, so the events are destroyed after the map's lock is given
  // back.
  TMMEComposerMap<playlistEventElement> dropped;
  {
    // The counter stays: an index given again could make a later removal hit
    // another event.
    CMRSWLock::CWriteGuard g(_playlistEventMap.GetLock());
    // Playlist events are filed under their edit's id as a double, which holds any int exactly, so
    // this range is just the events of this edit.
    auto range = _playlistEventMap.equal_range(static_cast<double>(nEditId));
    for (auto it = range.first; it != range.second;) {
      dropped.insert(*it);
      it = _playlistEventMap.erase(it);
    }
  }
  return 1;
}

// Starts the playlist over: ids and event indexes count from the beginning again, and the total is
// set to 0 at once instead of edit by edit.
void CMMEComposer::Empty() {
  std::list<EditPtr> edits;
  {
    CMRSWLock::CWriteGuard g(&_editsLock);
    edits.swap(_edits);
    _duration.store(0.0, std::memory_order_release);
    _nextEditId = 0;
  }
  // Unlisted first, then emptied one by one: no edit's lock is waited for
  // while the list is held.
  for (const EditPtr& e : edits) ClearEdit(e, true);
  // Declared before the guard, so it is destroyed after it and the events go with the lock already
  // released.
  TMMEComposerMap<playlistEventElement> dropped;
  CMRSWLock::CWriteGuard g(_playlistEventMap.GetLock());
  dropped.swap(_playlistEventMap);
  _nextPlaylistEventIndex = 0;
}

// Works out the edit's end from its last clip and corrects the total. Callers hold the edit's
// write lock, as duration, hasVideo and hasAudio are plain members. Effects, transitions and
// events do not count.
void CMMEComposer::CalculateEditDurationAndAvailablity(const EditPtr& edit) {
  if (!edit) return;
  double videoEnd = 0.0;
  double audioEnd = 0.0;
  try {
    videoTrackElement& video = *edit->videoTrack;
    {
      CMRSWLock::CReadGuard g(video.videos.GetLock());
      edit->hasVideo = !video.videos.empty();
      // The map is ordered by start and not by end, so all clips are looked at: one at 0 lasting
      // 5000 ends after one at 1000 lasting 1000.
      for (const auto& entry : video.videos) {
        videoEnd = std::max(videoEnd, entry.second.mixerTimeIn + entry.second.mixerDuration);
      }
      video.duration = videoEnd;
    }
    edit->hasAudio = false;
    ForEachAudioTrack(*edit, [&](int, audioTrackElement& track) {
      if (!track.audios.empty()) edit->hasAudio = true;
      double trackEnd = 0.0;
      for (const auto& entry : track.audios) {
        trackEnd = std::max(trackEnd, entry.second.mixerTimeIn + entry.second.mixerDuration);
      }
      track.duration = trackEnd;
      audioEnd = std::max(audioEnd, trackEnd);
    });
  } catch (const std::exception& e) {
    LogException("CalculateEditDurationAndAvailablity", e);
  }
  // Only the change goes into the total. If video ends at 4000, audio at 4200 and the old duration
  // was 4000, the edit gets 4200 and the total grows by 200. The addition is atomic because other
  // edits can change at the same time under their own locks.
  const double old = edit->duration;
  edit->duration = std::max(videoEnd, audioEnd);
  _duration.fetch_add(edit->duration - old, std::memory_order_acq_rel);
}

int CMMEComposer::AddVideo(int nEditId, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                           double dMixerDuration, const CTimeCode& tcIn, const CTimeCode& tcDuration, int nSourceHasTc,
                           int nAspectRatio) {
  // Locked for writing, since a new clip can change the edit's duration.
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not adding video", nEditId);
  videoTrackElement& video = *e->videoTrack;
  videoElement element;
  element.editId = nEditId;
  element.mediaPath = Text(pszMediaPath);
  element.source = Text(pszSource);
  element.mixerTimeIn = dMixerTimeIn;
  element.mixerDuration = dMixerDuration;
  element.tcIn = tcIn;
  element.tcDuration = tcDuration;
  element.sourceHasTc = nSourceHasTc;
  element.aspectRatio = nAspectRatio;
  // Source milliseconds per unit of mixer time: 8000 of source over 4000 in the mixer gives 2.0,
  // and 2000 over 4000 gives 0.5.
  element.speed = TcToMilliseconds(tcDuration) / dMixerDuration;
  int index = 0;
  {
    CMRSWLock::CWriteGuard g(video.videos.GetLock());
    if (LogsPlaylist()) {
      PlstLogger().LogVideo(video.nextVideoIndex, Masked(element.source), Masked(element.mediaPath), dMixerTimeIn,
                            dMixerDuration, tcIn, tcDuration, nSourceHasTc);
    }
    index = File(video.videos, video.nextVideoIndex, dMixerTimeIn, std::move(element));
  }
  // Comes after the block because it takes the lock of the videos map itself.
  CalculateEditDurationAndAvailablity(e.edit);
  return index;
}

int CMMEComposer::AddVideoFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                             const char* pszConfig) {
  // Reading is enough here: the edit's own members stay as they are, and the map has its own write
  // lock below.
  CEditAccess e(*this, nEditId, false);
  if (!e) throw NotValid("not adding video", nEditId);
  videoTrackElement& video = *e->videoTrack;
  // Loaded when the play comes near it.
  auto element = MakeFx<videoFxElement>(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig);
  CMRSWLock::CWriteGuard g(video.videoFxs.GetLock());
  if (LogsPlaylist()) {
    PlstLogger().LogVideoFx(video.nextVideoFxIndex, element.fxDll, dMixerTimeIn, dMixerDuration, nLayer,
                            Masked(element.config));
  }
  return File(video.videoFxs, video.nextVideoFxIndex, dMixerTimeIn, std::move(element));
}

int CMMEComposer::AddVideoTransitionFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                       const char* pszConfig) {
  CEditAccess e(*this, nEditId, false);
  if (!e) throw NotValid("not adding video", nEditId);
  videoTrackElement& video = *e->videoTrack;
  if (LogsPlaylist()) {
    // Read in a short block of its own, so that the map is free again while the line is logged and
    // the plug-in loads.
    int next = 0;
    {
      CMRSWLock::CReadGuard g(video.transitions.GetLock());
      next = video.nextTransitionIndex;
    }
    PlstLogger().LogVideoTransitionFx(next, Text(pszFxDll), dMixerTimeIn, dMixerDuration, Masked(Text(pszConfig)));
  }
  // Loaded before the map's lock is taken, so look-ups during play need not wait for a plug-in to
  // load.
  auto element =
      Loaded(MakeFx<videoTransitionFxElement>(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, 0, pszConfig),
             _effectFolders);
  CMRSWLock::CWriteGuard g(video.transitions.GetLock());
  return File(video.transitions, video.nextTransitionIndex, dMixerTimeIn, std::move(element));
}

// These transitions have a map and a counter on the edit itself, apart from those of the video
// track, so the same index can occur in both.
int CMMEComposer::AddEditVideoTransitionFx(int nEditId, const char* pszFxDll, double dMixerTimeIn,
                                           double dMixerDuration, const char* pszConfig) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not adding video", nEditId);
  auto element =
      Loaded(MakeFx<videoTransitionFxElement>(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, 0, pszConfig),
             _effectFolders);
  CMRSWLock::CWriteGuard g(e->editTransitions.GetLock());
  return File(e->editTransitions, e->nextEditTransitionIndex, dMixerTimeIn, std::move(element));
}

// The time is relative to the clip, as the look-up subtracts the clip's start: in a clip at 10000,
// an effect at 500 begins at 10500.
int CMMEComposer::AddVideoClipFx(int nEditId, int nVideoIndex, const char* pszFxDll, double dMixerTimeIn,
                                 double dMixerDuration, int nLayer, const char* pszConfig) {
  if (nVideoIndex == MME_INVALID_INDEX) {
    throw std::invalid_argument("not adding videoclipfx because nvideo is MME_INVALID_INDEX");
  }
  CEditAccess e(*this, nEditId, false);
  if (!e) throw NotValid("not adding videoclipfx", nEditId);
  videoTrackElement& video = *e->videoTrack;
  // The clips' lock also guards their effect maps, and it keeps the clip from being removed while
  // it is used here.
  CMRSWLock::CWriteGuard g(video.videos.GetLock());
  videoElement* clip = video.videos.FindByIndex(nVideoIndex);
  if (clip == nullptr) throw std::runtime_error("Video index not valid. Cannot add the clip fx.");
  auto element = MakeFx<videoFxElement>(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig);
  if (LogsPlaylist()) {
    PlstLogger().LogVideoClipFx(video.nextVideoFxIndex, element.fxDll, dMixerTimeIn, dMixerDuration, nLayer,
                                Masked(element.config));
  }
  // Clip effects draw from the same counter as the video track's effects, so an index belongs to
  // just one of the two. Loaded runs before File, and a load that throws leaves the counter alone.
  return File(*clip->clipFxs, video.nextVideoFxIndex, dMixerTimeIn, Loaded(std::move(element), _effectFolders));
}

// Makes no element and loads no plug-in: the parameters are read into the clip itself. The index
// logged is not used up and goes to the next video effect.
void CMMEComposer::AddVideoClipArcFx(int nEditId, int nVideoIndex, const char* pszParameters) {
  if (nVideoIndex == MME_INVALID_INDEX) {
    throw std::invalid_argument("not adding videocliparcfx because nvideo is MME_INVALID_INDEX");
  }
  CEditAccess e(*this, nEditId, false);
  if (!e) throw NotValid("not adding video arc clip fx", nEditId);
  videoTrackElement& video = *e->videoTrack;
  CMRSWLock::CWriteGuard g(video.videos.GetLock());
  videoElement* clip = video.videos.FindByIndex(nVideoIndex);
  if (clip == nullptr) throw std::runtime_error("Video index not valid. Cannot add the arc clip fx.");
  const std::string parameters = Text(pszParameters);
  if (LogsPlaylist()) PlstLogger().LogVideoClipFx(video.nextVideoFxIndex, EffectFileName(EffectModule::kAspect4), 0, -1, 0,
                                                    parameters);
  clip->arcParameters.ReadFromXML(parameters);
}

int CMMEComposer::AddAudio(int nEditId, int nTrack, const char* pszMediaPath, const char* pszSource,
                           double dMixerTimeIn, double dMixerDuration, double dSourceTimeIn, double dSourceDuration,
                           int nAudioSelect) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not adding audio", nEditId);
  audioElement element;
  element.editId = nEditId;
  element.mediaPath = Text(pszMediaPath);
  element.source = Text(pszSource);
  element.mixerTimeIn = dMixerTimeIn;
  element.mixerDuration = dMixerDuration;
  element.sourceTimeIn = dSourceTimeIn;
  element.sourceDuration = dSourceDuration;
  element.audioSelect = nAudioSelect;
  // Remains -1 if filing throws, for instance for a track past the last; the error is logged and
  // not passed on.
  int index = -1;
  try {
    const bool logs = LogsPlaylist();
    // Prepared here because element has been moved from by the time the log callback runs.
    const std::string source = logs ? Masked(element.source) : std::string();
    const std::string media = logs ? Masked(element.mediaPath) : std::string();
    index = FileInTrack(
        *e->audioTracks, nTrack, [](audioTrackElement& t) -> auto& { return t.audios; },
        [](audiotracks& a) -> int& { return a.nextAudioIndex; }, std::move(element), [&](int next) {
          if (logs) {
            PlstLogger().LogAudio(next, nTrack, source, media, dMixerTimeIn, dMixerDuration, dSourceTimeIn,
                                  dSourceDuration, nAudioSelect);
          }
        });
  } catch (const std::exception& ex) {
    LogException("AddAudio", ex);
  }
  CalculateEditDurationAndAvailablity(e.edit);
  return index;
}

int CMMEComposer::AddAudioTrackFx(int nEditId, int nTrack, const char* pszFxDll, double dMixerTimeIn,
                                  double dMixerDuration, int nLayer, const char* pszConfig) {
  CEditAccess e(*this, nEditId, false);
  if (!e) throw NotValid("not adding audio track fx", nEditId);
  // Outside the try on purpose of order: a plug-in that fails to load throws to the caller, while
  // an error in filing is logged and gives -1.
  auto element = Loaded(MakeFx<audioFxElement>(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig),
                        _effectFolders);
  try {
    const bool logs = LogsPlaylist();
    const std::string dll = element.fxDll;
    const std::string config = logs ? Masked(element.config) : std::string();
    return FileInTrack(
        *e->audioTracks, nTrack, [](audioTrackElement& t) -> auto& { return t.trackFxs; },
        [](audiotracks& a) -> int& { return a.nextAudioTrackFxIndex; }, std::move(element), [&](int next) {
          if (logs) {
            PlstLogger().LogAudioTrackFx(next, nTrack, dll, dMixerTimeIn, dMixerDuration, nLayer, config);
          }
        });
  } catch (const std::exception& ex) {
    LogException("AddAudioTrackFx", ex);
  }
  return -1;
}

int CMMEComposer::AddAudioClipFx(int nEditId, int nAudioIndex, const char* pszFxDll, double dMixerTimeIn,
                                 double dMixerDuration, int nLayer, const char* pszConfig) {
  if (nAudioIndex == MME_INVALID_INDEX) {
    throw std::invalid_argument("not adding audioclipfx because naudio is MME_INVALID_INDEX");
  }
  CEditAccess e(*this, nEditId, false);
  if (!e) throw NotValid("not adding audioclipfx", nEditId);
  audiotracks& audio = *e->audioTracks;
  // Held for writing to the end of the call: it guards the counter and keeps the clip in place
  // after its track's own lock is released in the loop.
  CMRSWLock::CWriteGuard ga(&audio.lock);
  audioElement* clip = nullptr;
  // Only the clip's index is known and not its track, so the tracks are searched in turn until one
  // has it.
  for (int n = 0; n <= audio.highestTrack && clip == nullptr; ++n) {
    audioTrackElement& track = audio[n];
    CMRSWLock::CReadGuard gt(track.audios.GetLock());
    clip = track.audios.FindByIndex(nAudioIndex);
  }
  if (clip == nullptr) throw std::runtime_error("Audio index not valid. Cannot add the clip fx.");
  auto element = MakeFx<audioFxElement>(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig);
  if (LogsPlaylist()) {
    PlstLogger().LogAudioClipFx(audio.nextAudioClipFxIndex, element.fxDll, dMixerTimeIn, dMixerDuration, nLayer,
                                Masked(element.config));
  }
  return File(*clip->clipFxs, audio.nextAudioClipFxIndex, dMixerTimeIn, Loaded(std::move(element), _effectFolders));
}

// A null event gives 0 and files nothing. Otherwise a clone is kept, so the caller's event can
// change or go afterwards.
int CMMEComposer::AddMixerEvent(int nEditId, const IMMEMixerEvent* pEvent, double dMixerTime, double dDuration) {
  if (pEvent == nullptr) return 0;
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not adding mixer event", nEditId);
  // The counter is read under the edit's write lock, so the index logged is the one that File
  // gives below.
  if (LogsPlaylist()) PlstLogger().LogEvent(e->nextMixerEventIndex, *pEvent, dMixerTime);
  eventElement element;
  element.mixerTime = dMixerTime;
  element.duration = dDuration;
  element.event = TSmartPointer<IMMEMixerEvent>(pEvent->Clone());
  CMRSWLock::CWriteGuard g(e->mixerEvents->GetLock());
  return File(*e->mixerEvents, e->nextMixerEventIndex, dMixerTime, std::move(element));
}

int CMMEComposer::AddPlayListEvent(int nEditId, const IMMEMixerEvent* pEvent) {
  if (pEvent == nullptr) return 0;
  playlistEventElement element;
  element.editId = nEditId;
  element.event = TSmartPointer<IMMEMixerEvent>(pEvent->Clone());
  CMRSWLock::CWriteGuard g(_playlistEventMap.GetLock());
  // Counts up first, so after a start at 0 the first event gets 1 and 0 is left to mean that no
  // event was given.
  const int index = element.index = ++_nextPlaylistEventIndex;
  _playlistEventMap.emplace(static_cast<double>(nEditId), std::move(element));
  return index;
}

namespace {

// Moves the first element with that index into dropped; false when none.
// The caller holds the map's lock and lets dropped go after giving it back:
// the element's proxy may unload a plug-in.
template <class T>
bool MoveOut(TMMEComposerMap<T>& map, int nIndex, TMMEComposerMap<T>& dropped) {
  // The maps are ordered by time, so an index can only be found by going through the elements.
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->second.index == nIndex) {
      // extract moves the whole node, so the element is neither copied nor destroyed under the
      // lock. The iterator no longer belongs to the map after it, hence the return at once.
      dropped.insert(map.extract(it));
      return true;
    }
  }
  return false;
}

template <class T>
void RemoveFrom(TLockedMap<T>& map, int nIndex) {
  // Declared before the guard and so destroyed after it, which is what lets the element go outside
  // the lock. An unknown index changes nothing.
  TMMEComposerMap<T> dropped;
  CMRSWLock::CWriteGuard g(map.GetLock());
  MoveOut(map, nIndex, dropped);
}

}  // namespace

void CMMEComposer::RemoveVideo(int nEditId, int nIndex) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not removing video", nEditId);
  RemoveVideoLocked(e.edit, nIndex);
}

// For callers that already hold the edit's write lock. The duration is worked out again even when
// the index was not found.
void CMMEComposer::RemoveVideoLocked(const EditPtr& edit, int nIndex) {
  try {
    RemoveFrom(edit->videoTrack->videos, nIndex);
  } catch (const std::exception& ex) {
    LogException("RemoveVideo", ex);
  }
  CalculateEditDurationAndAvailablity(edit);
}

void CMMEComposer::RemoveVideoFx(int nEditId, int nIndex) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not removing video fx", nEditId);
  try {
    // No new duration is needed, as it depends on clips alone.
    RemoveFrom(e->videoTrack->videoFxs, nIndex);
  } catch (const std::exception& ex) {
    LogException("RemoveVideoFx", ex);
  }
}

void CMMEComposer::RemoveVideoTransitionFx(int nEditId, int nIndex) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not removing video transition fx", nEditId);
  try {
    RemoveFrom(e->videoTrack->transitions, nIndex);
  } catch (const std::exception& ex) {
    LogException("RemoveVideoTransitionFx", ex);
  }
}

void CMMEComposer::RemoveVideoClipFx(int nEditId, int nVideoIndex, int nIndex) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not removing video clip fx", nEditId);
  try {
    // Must stand before the guard, so that the effect and its proxy go after the clips' lock is
    // released.
    TMMEComposerMap<videoFxElement> dropped;
    CMRSWLock::CWriteGuard g(e->videoTrack->videos.GetLock());
    videoElement* clip = e->videoTrack->videos.FindByIndex(nVideoIndex);
    if (clip == nullptr) return;
    MoveOut(*clip->clipFxs, nIndex, dropped);
  } catch (const std::exception& ex) {
    LogException("RemoveVideoClipFx", ex);
  }
}

void CMMEComposer::RemoveAudio(int nEditId, int nIndex) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not removing audio", nEditId);
  RemoveAudioLocked(e.edit, nIndex);
}

void CMMEComposer::RemoveAudioLocked(const EditPtr& edit, int nIndex) {
  try {
    TMMEComposerMap<audioElement> dropped;
    audiotracks& audio = *edit->audioTracks;
    CMRSWLock::CWriteGuard ga(&audio.lock);
    // Stops as soon as a track gave up the clip. highestTrack is not lowered, so tracks that
    // became empty are still walked.
    for (int n = 0; n <= audio.highestTrack && dropped.empty(); ++n) {
      TLockedMap<audioElement>& map = audio[n].audios;
      CMRSWLock::CWriteGuard gt(map.GetLock());
      MoveOut(map, nIndex, dropped);
    }
  } catch (const std::exception& ex) {
    LogException("RemoveAudio", ex);
  }
  CalculateEditDurationAndAvailablity(edit);
}

void CMMEComposer::RemoveAudioClipFx(int nEditId, int nAudioIndex, int nIndex) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not removing audio clip fx", nEditId);
  try {
    TMMEComposerMap<audioFxElement> dropped;
    ForEachAudioTrack(*e.edit, [&](int, audioTrackElement& track) {
      if (audioElement* clip = track.audios.FindByIndex(nAudioIndex)) MoveOut(*clip->clipFxs, nIndex, dropped);
      // The result tells the walk whether to go on; it ends once the effect has been moved out.
      return dropped.empty();
    });
  } catch (const std::exception& ex) {
    LogException("RemoveAudioClipFx", ex);
  }
}

void CMMEComposer::RemoveMixerEvent(int nEditId, int nIndex) {
  CEditAccess e(*this, nEditId, true);
  if (!e) throw NotValid("not removing mixer event", nEditId);
  try {
    RemoveFrom(*e->mixerEvents, nIndex);
  } catch (const std::exception& ex) {
    LogException("RemoveMixerEvent", ex);
  }
}

void CMMEComposer::RemovePlayListEvent(int nIndex) {
  // The counter never goes down: an index handed out twice would let a later
  // removal hit another event.
  try {
    RemoveFrom(_playlistEventMap, nIndex);
  } catch (const std::exception& ex) {
    LogException("RemovePlayListEvent", ex);
  }
}

// An unknown edit is ignored here, where the Add and Remove calls throw.
void CMMEComposer::SetAudioConversionID(int nEditId, int nId) {
  CEditAccess e(*this, nEditId, true);
  if (!e) return;
  e->audioConversionId = nId;
  if (LogsPlaylist()) PlstLogger().LogAudioConversionID(static_cast<uint32_t>(nId));
}

void CMMEComposer::SetAudioType(int nEditId, const std::vector<int>* pTypes) {
  if (pTypes == nullptr) return;
  CEditAccess e(*this, nEditId, true);
  if (!e) return;
  e->audioTypes = *pTypes;
  if (LogsPlaylist()) PlstLogger().LogAudioType(*pTypes);
}

void CMMEComposer::GetAudioType(int nEditId, std::vector<int>& out) {
  // Cleared first, so an unknown edit gives an empty list and not the caller's old values.
  out.clear();
  CEditAccess e(*this, nEditId, false);
  if (e) out = e->audioTypes;
}

int CMMEComposer::GetAudioChannelCount(int nEditId) {
  CEditAccess e(*this, nEditId, false);
  if (!e) return 0;
  int count = 0;
  for (int type : e->audioTypes) {
    // Type 0 counts two channels, 1 counts six and 2 counts one; other types add nothing. The
    // types 0, 1, 2 together give 9.
    count += type == 0 ? 2 : type == 1 ? 6 : type == 2 ? 1 : 0;
  }
  return count;
}

// The locks end with the call but the pointer does not: it stays good only until the clip is
// removed.
videoElement* CMMEComposer::GetVideoElementFromIndex(int nEditId, int nIndex) {
  CEditAccess e(*this, nEditId, false);
  return e ? GetVideoElementFromIndex(e.edit, nIndex) : nullptr;
}

videoElement* CMMEComposer::GetVideoElementFromIndex(const EditPtr& edit, int nIndex) {
  if (!edit) return nullptr;
  auto& map = edit->videoTrack->videos;
  CMRSWLock::CReadGuard g(map.GetLock());
  return map.FindByIndex(nIndex);
}

audioElement* CMMEComposer::GetAudioElementFromIndex(int nEditId, int nIndex) {
  CEditAccess e(*this, nEditId, false);
  return e ? GetAudioElementFromIndex(e.edit, nIndex) : nullptr;
}

audioElement* CMMEComposer::GetAudioElementFromIndex(const EditPtr& edit, int nIndex) {
  if (!edit) return nullptr;
  audioElement* found = nullptr;
  try {
    ForEachAudioTrack(*edit, [&](int, audioTrackElement& track) {
      found = track.audios.FindByIndex(nIndex);
      // Going on after a hit would overwrite found with the null of the next track.
      return found == nullptr;
    });
  } catch (const std::exception& ex) {
    LogException("GetAudioElementFromIndex", ex);
  }
  return found;
}

videoFxElement* CMMEComposer::GetVideoFxElementFromIndex(const EditPtr& edit, int nIndex) {
  if (!edit) return nullptr;
  auto& map = edit->videoTrack->videoFxs;
  CMRSWLock::CReadGuard g(map.GetLock());
  return map.FindByIndex(nIndex);
}

videoFxElement* CMMEComposer::GetVideoClipFxElementFromIndex(const EditPtr& edit, videoElement* pVideo, int nIndex) {
  if (!edit || pVideo == nullptr) return nullptr;
  // The clips' lock is the right one here, as it is the one under which clip effects are added and
  // removed.
  CMRSWLock::CReadGuard g(edit->videoTrack->videos.GetLock());
  return pVideo->clipFxs->FindByIndex(nIndex);
}

videoTransitionFxElement* CMMEComposer::GetVideoTransitionFxElementFromIndex(const EditPtr& edit, int nIndex) {
  if (!edit) return nullptr;
  auto& map = edit->videoTrack->transitions;
  CMRSWLock::CReadGuard g(map.GetLock());
  return map.FindByIndex(nIndex);
}

videoTransitionFxElement* CMMEComposer::GetEditVideoTransitionFxElementFromIndex(const EditPtr& edit, int nIndex) {
  if (!edit) return nullptr;
  CMRSWLock::CReadGuard g(edit->editTransitions.GetLock());
  return edit->editTransitions.FindByIndex(nIndex);
}

audioFxElement* CMMEComposer::GetAudioTrackFxElementFromIndex(audioTrackElement& track, int nIndex) {
  CMRSWLock::CReadGuard g(track.trackFxs.GetLock());
  return track.trackFxs.FindByIndex(nIndex);
}

// Takes no lock, unlike its video counterpart; additions to this map are made under the lock of
// the audio tracks.
audioFxElement* CMMEComposer::GetAudioClipFxElementFromIndex(audioElement* pAudio, int nIndex) {
  return pAudio != nullptr ? pAudio->clipFxs->FindByIndex(nIndex) : nullptr;
}

std::list<videoElement*> CMMEComposer::GetVideoElementsFromMixerTime(int nEditId, double t) {
  CEditAccess e(*this, nEditId, false);
  if (!e) return {};
  return GetVideoElementsFromMixerTime(e.edit, t);
}

std::list<videoElement*> CMMEComposer::GetVideoElementsFromMixerTime(const EditPtr& edit, double t) {
  if (!edit) return {};
  // The half unit makes up for rounding just before a cut, but is left out near the end of the
  // playlist, where it could step past the last clip. With a total of 10000, 9000 becomes 9000.5,
  // while 9999.8 stays and still finds a clip ending at 10000.
  const double shifted = t < GetTotalDuration() - 0.6 ? t + 0.5 : t;
  auto& map = edit->videoTrack->videos;
  CMRSWLock::CReadGuard g(map.GetLock());
  // With the end closed, a time that falls exactly on a cut finds both the clip that ends there
  // and the one that starts.
  return Walk(map, shifted, true, MixerDuration);
}

std::list<videoFxElement*> CMMEComposer::GetVideoFxElementsFromMixerTime(const EditPtr& edit, double t) {
  if (!edit) return {};
  auto& map = edit->videoTrack->videoFxs;
  CMRSWLock::CReadGuard g(map.GetLock());
  auto found = Walk(map, t + 0.5, true, MixerDuration);
  SortByLayer(found);
  return found;
}

// Works in time relative to the clip: for a clip at 10000, the time 10499.5 gives 500 and finds an
// effect filed at 500. A time before the clip gives an empty list.
std::list<videoFxElement*> CMMEComposer::GetVideoClipFxElementsFromMixerTime(videoElement* pVideo, double t) {
  if (pVideo == nullptr) return {};
  const double r = t + 0.5 - pVideo->mixerTimeIn;
  if (r < 0) return {};
  CEditAccess e(*this, pVideo->editId, false);
  if (!e) return {};
  CMRSWLock::CReadGuard g(e->videoTrack->videos.GetLock());
  auto found = Walk(*pVideo->clipFxs, r, false, MixerDuration);
  SortByLayer(found);
  return found;
}

videoTransitionFxElement* CMMEComposer::GetVideoTransitionFxElementFromMixerTime(int nEditId, double t) {
  CEditAccess e(*this, nEditId, false);
  if (!e) return nullptr;
  auto& map = e->videoTrack->transitions;
  CMRSWLock::CReadGuard g(map.GetLock());
  auto found = Walk(map, t + 0.5, true, MixerDuration);
  // If several transitions cover the time, the one that starts first is taken.
  return found.empty() ? nullptr : found.front();
}

videoTransitionFxElement* CMMEComposer::GetVideoTransitionFxElementFromMixerTime(const EditPtr& edit, double t) {
  if (!edit) return nullptr;
  auto& map = edit->videoTrack->transitions;
  CMRSWLock::CReadGuard g(map.GetLock());
  auto found = Walk(map, t + 0.5, true, MixerDuration);
  return found.empty() ? nullptr : found.front();
}

videoTransitionFxElement* CMMEComposer::GetEditVideoTransitionFxElementFromMixerTime(const EditPtr& edit, double t) {
  if (!edit) return nullptr;
  CMRSWLock::CReadGuard g(edit->editTransitions.GetLock());
  auto found = Walk(edit->editTransitions, t + 0.5, true, MixerDuration);
  return found.empty() ? nullptr : found.front();
}

videoTransitionFxElement* CMMEComposer::GetFirstVideoTransitionFxElementForVideoElement(int nEditId,
                                                                                        const videoElement* pVideo) {
  if (pVideo == nullptr) return nullptr;
  CEditAccess e(*this, nEditId, false);
  if (!e) return nullptr;
  auto& map = e->videoTrack->transitions;
  CMRSWLock::CReadGuard g(map.GetLock());
  const double end = pVideo->mixerTimeIn + pVideo->mixerDuration;
  for (auto& entry : map) {
    // The transition must start within the clip and last at least to its end. For a clip from 0 to
    // 1000, one at 900 lasting 200 fits, while one at 100 lasting 200 ends too early.
    if (pVideo->mixerTimeIn <= entry.first && entry.first <= end && end <= entry.first + entry.second.mixerDuration) {
      return &entry.second;
    }
  }
  return nullptr;
}

std::list<audioElement*> CMMEComposer::GetAudioElementsFromMixerTime(audioTrackElement& track, double t) {
  CMRSWLock::CReadGuard g(track.audios.GetLock());
  // The open end keeps neighbours apart: where one clip ends at 1000 and the next starts there,
  // the time 1000 finds only the second.
  return Walk(track.audios, t + kAudioSample_s, false, MixerDuration);
}

std::list<audioFxElement*> CMMEComposer::GetAudioTrackFxElementsFromMixerTime(audioTrackElement& track, double t) {
  CMRSWLock::CReadGuard g(track.trackFxs.GetLock());
  auto found = Walk(track.trackFxs, t + kAudioSample_s, false, MixerDuration);
  SortByLayer(found);
  return found;
}

// Takes no lock of its own. As with video clips, effect times count from the clip's start and the
// result is sorted by layer.
std::list<audioFxElement*> CMMEComposer::GetAudioClipFxElementsFromMixerTime(audioElement* pAudio, double t) {
  if (pAudio == nullptr) return {};
  const double r = t + kAudioSample_s - pAudio->mixerTimeIn;
  if (r < 0) return {};
  auto found = Walk(*pAudio->clipFxs, r, false, MixerDuration);
  SortByLayer(found);
  return found;
}

std::list<eventElement*> CMMEComposer::GetEventElementFromMixerTime(int nEditId, double t) {
  CEditAccess e(*this, nEditId, false);
  if (!e) return {};
  return GetEventElementFromMixerTime(e.edit, t);
}

std::list<eventElement*> CMMEComposer::GetEventElementFromMixerTime(const EditPtr& edit, double t) {
  if (!edit) return {};
  auto& map = *edit->mixerEvents;
  CMRSWLock::CReadGuard g(map.GetLock());
  // Events carry a duration of their own instead of mixerDuration. The end is open, so an event
  // needs a duration above 0 to be found.
  return Walk(map, t + 0.5, false, [](const eventElement& ev) { return ev.duration; });
}
