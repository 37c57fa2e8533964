/*
 * Puts a playlist mixer that addresses its edits by id behind calls that take no edit id, by
 * supplying currentEditId to the CMMEPlaylistMixer or CMMEComposer method of the same purpose. The
 * constructor creates that edit and StartNewPlaylist replaces it, so element indexes handed out by
 * the additions belong to whichever edit was current at the time. Results and times pass through
 * the forwarding methods unchanged. AddAudioEffect does more: it turns level settings into effect
 * configuration and picks between a clip effect and track effects.
 */
#include "mmemixer/playlist/MMEEditMixer.h"

#include <strings.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "mediavocab/codec/MediaRegistry.h"

using qvn::media::EffectLowerName;
using qvn::media::EffectModule;

namespace {
// The spelling the edit mixer has always given the audio-level module.
constexpr const char* kChanLevelLower = EffectLowerName(EffectModule::kChanLevel);
}  // namespace

CMMEEditMixer::CMMEEditMixer(const char* config, std::shared_ptr<CMMECodecManager> plugins)
    : CMMEPlaylistMixer(config, std::move(plugins)) {
  // Position 0 puts the edit first and needs no anchor, hence the -1. It must exist before any
  // addition, since the additions use currentEditId without checking it.
  currentEditId = CreateEdit(0, -1);
  // Zero is the value that makes LogsPlaylist() true; the edit above is created before this is
  // set.
  _noPlstLog = 0;
  _name = GetName();
}

// The waits belong in the destructor body: once it ends, this class's members and then its bases
// are destroyed, and a task still running would call into an object that is partly gone.
CMMEEditMixer::~CMMEEditMixer() {
  // Queued preloads and resyncs call back into this mixer: they end first.
  GetHardResyncer()->WaitIdle(-1);
  GetHardResyncer()->WaitQuiet(-1);
  for (int n = 0; n < kEventQueueCount; ++n) EventQueue(n).WaitIdle(-1);
  FxEventQueue().WaitIdle(-1);
}

// ---- additions to the edit being built

int CMMEEditMixer::AddVideo(const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                            double dMixerDuration, const CTimeCode* pTcIn, const CTimeCode* pTcDuration, int nPlayMode,
                            int nFieldParam) {
  // The base class is named explicitly here and in the other forwarders, because the same method
  // name in this class hides the base overloads that take an edit id.
  return CMMEPlaylistMixer::AddVideo(currentEditId, pszMediaPath, pszSource, dMixerTimeIn, dMixerDuration, pTcIn,
                                     pTcDuration, nPlayMode, nFieldParam);
}

int CMMEEditMixer::AddVideoTransitionFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                        const char* pszConfig) {
  return CMMEPlaylistMixer::AddVideoTransitionFx(currentEditId, pszFxDll, dMixerTimeIn, dMixerDuration, pszConfig);
}

int CMMEEditMixer::AddVideoFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                              const char* pszConfig) {
  return CMMEPlaylistMixer::AddVideoFx(currentEditId, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig);
}

int CMMEEditMixer::AddVideoClipFx(int nVideoIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                  int nLayer, const char* pszConfig) {
  return CMMEPlaylistMixer::AddVideoClipFx(currentEditId, nVideoIndex, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer,
                                           pszConfig);
}

int CMMEEditMixer::AddAudio(int nTrack, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                            double dMixerDuration, double dSourceTimeIn, double dSourceDuration, int nChannelParam) {
  return CMMEPlaylistMixer::AddAudio(currentEditId, nTrack, pszMediaPath, pszSource, dMixerTimeIn, dMixerDuration,
                                     dSourceTimeIn, dSourceDuration, nChannelParam);
}

// dMixerTimeIn counts from the start of the clip, not of the edit: AddAudioEffect subtracts the
// clip's own start before it calls this.
int CMMEEditMixer::AddAudioClipFx(int nAudioIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                  int nLayer, const char* pszConfig) {
  return CMMEPlaylistMixer::AddAudioClipFx(currentEditId, nAudioIndex, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer,
                                           pszConfig);
}

int CMMEEditMixer::AddAudioTrackFx(int nTrack, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                   int nLayer, const char* pszConfig) {
  return CMMEPlaylistMixer::AddAudioTrackFx(currentEditId, nTrack, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer,
                                            pszConfig);
}

int CMMEEditMixer::AddMixerEvent(const IMMEMixerEvent* pEvent, double dMixerTime) {
  return CMMEPlaylistMixer::AddMixerEvent(currentEditId, pEvent, dMixerTime);
}

// The sign of nAudioIndex chooses the target: zero or above puts the effect on that clip, below
// zero puts it on tracks 0 to 2. Either way the element with the absolute index has to exist, so
// -4 returns 0 when there is no element 4, even though the track effects don't use its start time.
int CMMEEditMixer::AddAudioEffect(int nAudioIndex, const char* pszKind, const CMMEAudioLevels& levels) {
  const MMEComposer::audioElement* element = GetAudioElementFromIndex(currentEditId, std::abs(nAudioIndex));
  if (element == nullptr) return 0;
  const double elementIn = element->mixerTimeIn;
  const std::string kind = pszKind != nullptr ? pszKind : "";
  std::string config;
  auto levelsText = [](int start, int stop) {
    return "<config><db_start>" + std::to_string(start) + "</db_start><db_stop>" + std::to_string(stop) +
           "</db_stop></config>";
  };
  // The kind is compared without regard to case. With dbStart -6 and dbStop 0, GainStatic writes
  // -6 as both levels and ignores dbStop, while GainLinear writes -6 and 0. Another kind leaves
  // config empty, and the effect is still added.
  if (strcasecmp(kind.c_str(), "GainStatic") == 0) {
    config = levelsText(levels.dbStart, levels.dbStart);
  } else if (strcasecmp(kind.c_str(), "GainLinear") == 0) {
    config = levelsText(levels.dbStart, levels.dbStop);
  }
  IMMEEditMixer& self = *this;
  if (nAudioIndex < 0) {
    int result = 0;
    for (int track = 0; track < 3; ++track) {
      // Track effects are timed from the start of the edit, so levels.start goes in unshifted.
      // Each pass overwrites result, so the caller gets the answer for track 2 only.
      result = self.AddAudioTrackFx(track, kChanLevelLower, levels.start, levels.duration, 0, config.c_str());
    }
    return result;
  }
  // Converts edit time to clip time: a level change at 5000 ms on a clip that starts at 4000 ms is
  // stored at 1000. A start before the clip gives a negative time, which is passed on as it is.
  return self.AddAudioClipFx(nAudioIndex, kChanLevelLower, levels.start - elementIn, levels.duration, 0,
                             config.c_str());
}

// ---- edit settings

void CMMEEditMixer::SetAudioType(const std::vector<int>& types) {
  CMMEPlaylistMixer::SetAudioType(currentEditId, &types);
}

void CMMEEditMixer::GetAudioType(std::vector<int>& out) { CMMEComposer::GetAudioType(currentEditId, out); }

int CMMEEditMixer::GetAudioChannelCount() {
  std::vector<int> types;
  GetAudioType(types);
  int channels = 0;
  // Type 0 counts as 2 channels, type 1 as 6 and type 2 as 1; another value adds nothing. Types 0,
  // 1 and 2 together give 9, and an empty list gives 0.
  for (int type : types) channels += type == 0 ? 2 : type == 1 ? 6 : type == 2 ? 1 : 0;
  return channels;
}

void CMMEEditMixer::SetAudioConversionID(int nId) { CMMEPlaylistMixer::SetAudioConversionID(currentEditId, nId); }

void CMMEEditMixer::SetVideoSystem(int nVideoSystem) { CMMEPlaylistMixer::SetVideoSystem(nVideoSystem); }

// Reaches the base overload that takes no edit id, unlike SetAudioType above, which sets the types
// of the current edit.
void CMMEEditMixer::SetOutputAudioType(const std::vector<int>& types) { CMMEPlaylistMixer::SetAudioType(types); }

// ---- removals and look-ups

void CMMEEditMixer::RemoveVideo(int nVideoIndex) { CMMEPlaylistMixer::RemoveVideo(currentEditId, nVideoIndex); }
// Not wrapped in GuardedRemoval: an exception that leaves the base call here or in RemoveVideo
// reaches the caller.
void CMMEEditMixer::RemoveAudio(int nAudioIndex) { CMMEPlaylistMixer::RemoveAudio(currentEditId, nAudioIndex); }

// The store's removals throw for an edit it does not hold; the edit being
// built always exists, so a failure is only logged.
namespace {

// Runs the removal at once, so the lambdas may capture their parameters by reference. Only
// exceptions derived from std::exception are stopped and logged under pszName; the caller gets no
// sign of the failure. An index that isn't found doesn't throw in the store and so leaves no log
// entry.
template <class F>
void GuardedRemoval(const log4cxx::LoggerPtr& log, const char* pszName, F&& remove) {
  try {
    remove();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(log, "CMMEEditMixer::" << pszName << " - " << e.what());
  }
}

}  // namespace

void CMMEEditMixer::RemoveVideoFx(int nIndex) {
  GuardedRemoval(Log(), "RemoveVideoFx", [&] { CMMEComposer::RemoveVideoFx(currentEditId, nIndex); });
}
void CMMEEditMixer::RemoveVideoTransitionFx(int nIndex) {
  GuardedRemoval(Log(), "RemoveVideoTransitionFx",
                 [&] { CMMEComposer::RemoveVideoTransitionFx(currentEditId, nIndex); });
}
void CMMEEditMixer::RemoveVideoClipFx(int nVideoIndex, int nFxIndex) {
  GuardedRemoval(Log(), "RemoveVideoClipFx",
                 [&] { CMMEComposer::RemoveVideoClipFx(currentEditId, nVideoIndex, nFxIndex); });
}
void CMMEEditMixer::RemoveAudioClipFx(int nAudioIndex, int nFxIndex) {
  GuardedRemoval(Log(), "RemoveAudioClipFx",
                 [&] { CMMEComposer::RemoveAudioClipFx(currentEditId, nAudioIndex, nFxIndex); });
}
void CMMEEditMixer::RemoveMixerEvent(int nIndex) {
  GuardedRemoval(Log(), "RemoveMixerEvent", [&] { CMMEComposer::RemoveMixerEvent(currentEditId, nIndex); });
}

double CMMEEditMixer::VideoTimeCodeToMixerTime(int nVideoIndex, const CTimeCode* pTc) {
  return CMMEPlaylistMixer::VideoTimeCodeToMixerTime(currentEditId, nVideoIndex, pTc);
}

double CMMEEditMixer::AudioSourceTimeToMixerTime(int nAudioIndex, double dSeconds) {
  return CMMEPlaylistMixer::AudioSourceTimeToMixerTime(currentEditId, nAudioIndex, dSeconds);
}

// pOut must point to a live object: the result is assigned into it, and the same pointer is
// returned with ownership left to the caller.
CTimeCode* CMMEEditMixer::MixerTimeToTimeCode(CTimeCode* pOut, double dMixerTime) {
  *pOut = CMMEPlaylistMixer::MixerTimeToTimeCode(currentEditId, dMixerTime);
  return pOut;
}

double CMMEEditMixer::TimeCodeToMixerTime(const CTimeCode& tc) {
  return CMMEPlaylistMixer::TimeCodeToMixerTime(currentEditId, tc);
}

// ---- the playlist

int CMMEEditMixer::StartNewPlaylist(bool bFlushCaches) {
  // The explicit base call matters: this class's own EmptyPlaylist calls StartNewPlaylist, so an
  // unqualified call would recurse without end. Emptying comes first so that the edit created next
  // isn't part of what is cleared.
  CMMEPlaylistMixer::EmptyPlaylist(bFlushCaches);
  currentEditId = CreateEdit(0, -1);
  return currentEditId;
}

// Leaves a new current edit behind rather than none, so additions can follow directly; the new id
// is dropped here.
void CMMEEditMixer::EmptyPlaylist(bool bFlushCaches) { StartNewPlaylist(bFlushCaches); }

std::ostream& CMMEEditMixer::dbgDumpPlaylist(std::ostream& os) { return CMMEPlaylistMixer::dbgDumpPlaylist(os); }
