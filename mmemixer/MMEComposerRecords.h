#pragma once

#include <array>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "mmemixer/ArcParameters.h"
#include "mmemixer/MMEInterfaces.h"
#include "toolbox/refcount/SmartPointer.h"
#include "toolbox/threads/MRSWLock.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/AudioTarget.h"

// The records a playlist mixer's composer keeps per edit: the edit with its
// video track, sixteen audio tracks and timed events, and in them the clips
// and effects, each container keyed by mixer time (ms). Containers that
// several parts of the mixer hold at once are TReferenceCounter objects
// shared through TSmartPointer; every locked map carries its own lock.
//
// The records are templates over the three effect proxy classes (a traits
// class with VideoFx, VideoTransitionFx and AudioFx), whose default
// construction is an unloaded proxy; MMEComposer::Records names them over the
// mixer's own proxies.

// No element is ever given this index: counters start at 1.
inline constexpr int MME_INVALID_INDEX = 0;

// An ordered multimap from mixer time to elements; equal keys keep their
// insertion order. The index operations take no lock: the caller holds the
// map's lock (read to find, write to remove).
template <class T>
class TMMEComposerMap : public std::multimap<double, T> {
 public:
  // The first element, in key order, with that index; null when none.
  T* FindByIndex(int nIndex) {
    for (auto& entry : *this) {
      if (entry.second.index == nIndex) return &entry.second;
    }
    return nullptr;
  }
  // Erases the first element with that index; false when none.
  bool RemoveByIndex(int nIndex) {
    for (auto it = this->begin(); it != this->end(); ++it) {
      if (it->second.index == nIndex) {
        this->erase(it);
        return true;
      }
    }
    return false;
  }
};

// A container together with its own lock, which its users take around their
// accesses (read for walks, write for insertions and erasures).
template <class M, class L>
class TMMELock : public M {
 public:
  TMMELock() = default;
  TMMELock(const TMMELock&) = delete;
  TMMELock& operator=(const TMMELock&) = delete;
  L* GetLock() const { return &m_lock; }

 private:
  mutable L m_lock;
};

namespace MMEComposer {

// Load status of an element's launcher slot.
enum ElementStatus : int {
  eUnloadAsked = 0,
  eLoadFailed = 1,
  eUnloaded = 2,
  ePreloadAsked = 3,
  ePushing = 4,
  ePushed = 5,
  ePositioned = 6,
  ePreloaded = 7,
  eDiscarded = 8,
};

inline constexpr int kAudioTrackCount = 16;

// The slot statuses, launcher indexes, counters and play positions of the
// records are plain fields that the process pass, the fetch and the launcher
// threads share without a common lock: they are read and written through
// these, never directly.
template <class T>
T Get(const T& v) {
  return std::atomic_ref<T>(const_cast<T&>(v)).load(std::memory_order_acquire);
}
template <class T>
void Put(T& v, std::type_identity_t<T> value) {
  std::atomic_ref<T>(v).store(value, std::memory_order_release);
}
// Adds n and gives the value before.
inline int Add(int& v, int n) { return std::atomic_ref<int>(v).fetch_add(n, std::memory_order_acq_rel); }

template <class TProxy>
using TSharedProxy = TSmartPointer<TReferenceCounter<TProxy>>;

// A new, unloaded proxy of its own.
template <class TProxy>
TSharedProxy<TProxy> NewProxy() {
  return TSharedProxy<TProxy>(new TReferenceCounter<TProxy>());
}

template <class T>
using TSharedMap = TSmartPointer<TReferenceCounter<TMMEComposerMap<T>>>;

template <class T>
TSharedMap<T> NewSharedMap() {
  return TSharedMap<T>(new TReferenceCounter<TMMEComposerMap<T>>());
}

template <class T>
using TLockedMap = TMMELock<TMMEComposerMap<T>, CMRSWLock>;

// Empties a locked map under its write lock; the elements (and what they
// share) go after the lock is given back.
template <class T>
void EmptyLockedMap(TLockedMap<T>& map) {
  TMMEComposerMap<T> dropped;
  {
    CMRSWLock::CWriteGuard g(map.GetLock());
    dropped.swap(map);
  }
}

// What an element is to the mixer: a clip gives frames or samples (a
// producer), an effect works on what a clip or a track gives (a filter), a
// transition mixes two pictures into one.
enum class ElementKind { eProducer, eFilter, eTransition };

// What every timed element of an edit has: its index in its kind's counter,
// its edit and its place in mixer time (ms).
struct TElement {
  int index = -1;
  int editId = -1;
  double mixerTimeIn = 0.0;
  double mixerDuration = 0.0;
};

// One of a clip's two launcher slots: the play's own, and the one a repeat
// of the edit preloads into while the other still plays.
struct TLauncherSlot {
  int& status;
  int& index;
};

// A clip: media opened by a source plug-in in a launcher slot.
struct TClipElement : TElement {
  static constexpr ElementKind kind = ElementKind::eProducer;

  TLauncherSlot Slot(bool bRepeat) {
    return bRepeat ? TLauncherSlot{statusForRepeat, launcher_indexForRepeat} : TLauncherSlot{status, launcher_index};
  }

  std::string mediaPath;  // a file, or the text a generator reads ("RGB 0 0 0")
  std::string source;     // the plug-in's name, optionally ";" and its options
  int status = eUnloaded;
  int launcher_index = -1;
  int statusForRepeat = eUnloaded;
  int launcher_indexForRepeat = -1;
  int missCount = 0;
  int readFailedReported = 0;  // a render reported its source's failed read
};

// An effect or a transition: a plug-in, its configuration and its proxy.
template <class TProxy, ElementKind K>
struct TFxElement : TElement {
  static constexpr ElementKind kind = K;

  std::string fxDll;
  std::string config;
  TSharedProxy<TProxy> proxy = NewProxy<TProxy>();
};

// An effect; those found together run in ascending layer.
template <class TProxy>
struct TFilterElement : TFxElement<TProxy, ElementKind::eFilter> {
  int layer = 0;
};

template <class P>
struct TRecords {
  // A video effect over the edit, or over one clip (key relative to the clip).
  struct videoFxElement : TFilterElement<typename P::VideoFx> {
    int fxStatus = eUnloaded;
  };

  // A video transition, between clips or over the whole edit.
  struct videoTransitionFxElement : TFxElement<typename P::VideoTransitionFx, ElementKind::eTransition> {};

  // An audio effect over a track, or over one clip (key relative to the clip).
  struct audioFxElement : TFilterElement<typename P::AudioFx> {};

  // One video clip. Copies share the clip-effect map.
  struct videoElement : TClipElement {
    CTimeCode tcIn;
    CTimeCode tcDuration;
    int sourceHasTc = 0;  // 0: the source calculates timecodes (" --calc_tc")
    double speed = 0.0;
    int aspectRatio = 0;  // low 16 bits go to the launcher when arcParameters has none
    CArcParameters arcParameters;
    TSharedMap<videoFxElement> clipFxs = NewSharedMap<videoFxElement>();
  };

  // One audio clip (index stays -1 when the track was out of range). Copies
  // share the clip-effect map.
  struct audioElement : TClipElement {
    double sourceTimeIn = 0.0;    // seconds
    double sourceDuration = 0.0;  // seconds
    // -1: no selection; any other value asks the source for channels 0 and 1
    // (" --audio_select=0_1"), whatever the value.
    int audioSelect = -1;
    TSharedMap<audioFxElement> clipFxs = NewSharedMap<audioFxElement>();
  };

  // A mixer event of an edit, keyed by its mixer time.
  struct eventElement {
    int index = -1;
    double mixerTime = 0.0;
    double duration = 0.0;  // one field of the mixer's video system
    // The event counts itself (IMMEMixerEvent is a reference counter).
    TSmartPointer<IMMEMixerEvent> event;
  };

  // A playlist event, keyed by the id (as a double) of the edit it belongs to.
  struct playlistEventElement {
    int index = -1;
    int editId = -1;
    TSmartPointer<IMMEMixerEvent> event;
  };

  struct audioTrackElement {
    audioTrackElement() = default;
    audioTrackElement(const audioTrackElement&) = delete;
    audioTrackElement& operator=(const audioTrackElement&) = delete;

    TLockedMap<audioElement> audios;
    TLockedMap<audioFxElement> trackFxs;
    double duration = 0.0;
    std::array<CAudioTarget, 2> targets;
  };

  // The sixteen audio tracks of an edit, under one lock.
  class audiotracks {
   public:
    audiotracks() = default;
    audiotracks(const audiotracks&) = delete;
    audiotracks& operator=(const audiotracks&) = delete;

    // Tracks 0 to 15; any other number throws std::out_of_range
    // "audiotracks out of bound".
    audioTrackElement& operator[](int nTrack) {
      if (static_cast<unsigned>(nTrack) >= static_cast<unsigned>(kAudioTrackCount)) {
        throw std::out_of_range("audiotracks out of bound");
      }
      return tracks[static_cast<size_t>(nTrack)];
    }
    // Empties every track's maps and each of its targets' channel layouts
    // and channel maps; no track is in use afterwards.
    void Reset() {
      CMRSWLock::CWriteGuard g(&lock);
      highestTrack = -1;
      for (audioTrackElement& track : tracks) {
        EmptyLockedMap(track.audios);
        EmptyLockedMap(track.trackFxs);
        for (CAudioTarget& target : track.targets) {
          target.layout.Clear();
          target.ResetChannelMap();
        }
      }
    }

    CMRSWLock lock;  // the track table, highestTrack and the counters
    int highestTrack = -1;
    int nextAudioIndex = 1;
    int nextAudioTrackFxIndex = 1;
    int nextAudioClipFxIndex = 1;
    int loadedCount = 0;

   private:
    std::array<audioTrackElement, kAudioTrackCount> tracks;
  };

  // The video side of an edit.
  struct videoTrackElement {
    videoTrackElement() = default;
    videoTrackElement(const videoTrackElement&) = delete;
    videoTrackElement& operator=(const videoTrackElement&) = delete;

    TLockedMap<videoElement> videos;
    TLockedMap<videoFxElement> videoFxs;
    TLockedMap<videoTransitionFxElement> transitions;
    double duration = 0.0;
    int nextVideoIndex = 1;
    int nextVideoFxIndex = 1;  // shared by edit and clip video effects
    int nextTransitionIndex = 1;
    int loadedCount = 0;
  };

  using eventMap = TLockedMap<eventElement>;

  // One edit.
  struct editElement {
    editElement() = default;
    editElement(const editElement&) = delete;
    editElement& operator=(const editElement&) = delete;

    TSmartPointer<TReferenceCounter<audiotracks>> audioTracks{new TReferenceCounter<audiotracks>()};
    TSmartPointer<TReferenceCounter<videoTrackElement>> videoTrack{new TReferenceCounter<videoTrackElement>()};
    TSmartPointer<TReferenceCounter<eventMap>> mixerEvents{new TReferenceCounter<eventMap>()};
    TLockedMap<videoTransitionFxElement> editTransitions;
    int editId = 0;
    double playPosition = 0.0;
    double duration = 0.0;
    int nextMixerEventIndex = 1;
    int nextEditTransitionIndex = 1;
    bool hasVideo = false;
    bool hasAudio = false;
    int videoAspectRatio = 0;
    double initialTc = 0.0;
    std::vector<int> audioTypes = std::vector<int>(8, 0);
    int audioConversionId = 0;
    CMRSWLock lock;
  };
};

}  // namespace MMEComposer

// The mixer's own effect proxies (unloaded when made).
class CMMEVideoFxProxy;
class CMMEVideoTransitionFxProxy;
class CMMEAudioFxProxy;

struct CMMEFxProxies {
  using VideoFx = CMMEVideoFxProxy;
  using VideoTransitionFx = CMMEVideoTransitionFxProxy;
  using AudioFx = CMMEAudioFxProxy;
};

namespace MMEComposer {

// The records over the mixer's proxies; code that makes or destroys them
// includes the proxies' header.
using Records = TRecords<CMMEFxProxies>;
using videoFxElement = Records::videoFxElement;
using videoTransitionFxElement = Records::videoTransitionFxElement;
using audioFxElement = Records::audioFxElement;
using videoElement = Records::videoElement;
using audioElement = Records::audioElement;
using eventElement = Records::eventElement;
using playlistEventElement = Records::playlistEventElement;
using audioTrackElement = Records::audioTrackElement;
using audiotracks = Records::audiotracks;
using videoTrackElement = Records::videoTrackElement;
using editElement = Records::editElement;

// Each audio track in use of the edit, with its number, under the tracks'
// read lock and the read lock of the track's clip map, while fn gives true
// (an fn that gives nothing sees every track).
template <class F>
void ForEachAudioTrack(editElement& edit, F fn) {
  audiotracks& audio = *edit.audioTracks;
  CMRSWLock::CReadGuard ga(&audio.lock);
  for (int n = 0; n <= audio.highestTrack; ++n) {
    audioTrackElement& track = audio[n];
    CMRSWLock::CReadGuard gt(track.audios.GetLock());
    if constexpr (std::is_void_v<decltype(fn(n, track))>) {
      fn(n, track);
    } else if (!fn(n, track)) {
      return;
    }
  }
}

}  // namespace MMEComposer
