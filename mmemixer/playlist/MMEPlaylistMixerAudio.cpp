// Audio of the play states: each track of the current edit reads its
// elements at the position through the audio launcher, applies their clip
// effects, sums them, applies its track effects and adds its mix into the
// output; and the search-once variant at a shifted time.
#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

#include "mediavocab/paths/ServerList.h"
#include "mmemixer/MMEPlayListEvent.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerEffects.h"

using namespace MMEComposer;

namespace {

std::string Masked(const std::string& s) { return VrkTbx::MaskSecrets(s); }

// A work target of the output's channel groups, sized and silenced.
void Prepare(CAudioTarget& target, const CAudioTarget& output, uint32_t samples) {
  target.layout.Assign(output.layout);
  target.ResetChannelMap();
  const uint32_t channels = target.layout.GetChannelCount();
  target.Allocate(channels, samples);
  target.AppendSilence(channels, samples);
}

}  // namespace

// Holds the current edit read-locked for the whole cycle, settles which edit, repeat value and
// local time are heard, then lets each track add its mix into the locked output buffer. Misses
// reported by the track pass feed the hard-resync counter. Each early return comes before the
// output is locked, so none of them has to unlock it.
void CMMEPlaylistMixer::process_audio_play(double dMixerTime, bool bInline) {
  // Declared before the guards on purpose: locals are destroyed in reverse order, so the locks are
  // released before this reference to the edit goes. The next edit and its guard below follow the
  // same order.
  EditPtr edit;
  std::optional<CMRSWLock::CReadGuard> editGuard;
  edit = LockCurrentEdit(editGuard);
  if (!edit) return;
  std::optional<CMRSWLock::CReadGuard> transitionsGuard;
  transitionsGuard.emplace(edit->editTransitions.GetLock());
  int repeat = _repeatCount.load();
  double local = dMixerTime;

  // Past the middle of an edit transition the audio comes from the next side.
  EditPtr next;
  std::optional<CMRSWLock::CReadGuard> nextGuard;
  if (videoTransitionFxElement* transition = GetEditVideoTransitionFxElementFromMixerTime(edit, dMixerTime)) {
    // With a transition in at 1000 and lasting 400, the switch comes after 1200; exactly 1200
    // still plays the outgoing side.
    if (transition->mixerTimeIn + transition->mixerDuration * 0.5 < dMixerTime) {
      // Three answers: -1 when no jump event exists (edit, repeat and time stay as they are), 1
      // when the jump's repeats are done (the next edit is heard), 0 when the edit loops onto
      // itself. The first jump event in the list decides.
      int leaves = -1;
      MixerEventList& events = LockPlaylistEvents();
      for (const TSmartPointer<IMMEMixerEvent>& event : events) {
        auto* playlistEvent = dynamic_cast<CMMEPlayListEvent*>(event.Get());
        if (playlistEvent == nullptr || playlistEvent->IsJumpEvent() == 0) continue;
        leaves = playlistEvent->IsRepeatDone() != 0 ? 1 : 0;
        // Leaves the loop, not the method, so that the unlock below is reached.
        break;
      }
      UnlockPlaylistEvents();
      if (leaves == 1) {
        next = LockEdit(GetNextEditId(_currentEditId.load()), nextGuard);
        if (!next) return;
        // The next edit starts on its first run, whatever repeat count the current edit has
        // reached.
        repeat = 0;
      } else if (leaves == 0) {
        // One more repeat flips the parity, which makes the track pass read the other source slot
        // of the same elements, the one used for the coming loop.
        repeat = _repeatCount.load() + 1;
      }
      // The incoming side counts its time from the start of the transition: in at 1000 and
      // position 1300 gives 300.
      if (leaves != -1) local = dMixerTime - transition->mixerTimeIn;
    }
  }
  const EditPtr& played = next ? next : edit;
  audiotracks& tracks = *played->audioTracks;
  CMRSWLock::CReadGuard tracksGuard(&tracks.lock);

  CAudioTarget* out = LockAudioOutput();
  if (out == nullptr) return;
  // Clamped before the cast, as a negative count would turn into a huge unsigned one.
  const uint32_t n = static_cast<uint32_t>(std::max(0, GetAudioSamplesPerFrame()));
  const uint32_t channels = out->layout.GetChannelCount();
  out->Allocate(channels, n);
  // The tracks only add to the output, so it has to hold silence first; an edit without tracks
  // then plays as silence.
  out->AppendSilence(channels, n);
  if (tracks.highestTrack < 0) {
    _hardResyncer->AudioMissCounter() = 0;
  } else {
    bool failed = false;
    for (int t = 0; t <= tracks.highestTrack; ++t) {
      failed = process_audiotrack_play(tracks[t], out, local, repeat, bInline);
    }
    // A failure at a negative local time is not held against the sources: it takes the other
    // branch and clears the counter.
    if (failed && local >= 0.0) {
      // The value before the increment is compared, so a limit of 3 is reached on the fourth
      // counted miss in a row. While a resync of kind 4 is pending, no second one is requested.
      const unsigned old = _hardResyncer->AudioMissCounter().fetch_add(1);
      const int state = CMMEMixer::GetState();
      if (old >= _cfg->missBeforeHardResync && _hardResyncer->PendingKind() != 4 &&
          (state == kStatePlay || state == kStatePlayReverse)) {
        const std::string text = "HardResync Due to the lack of available audio";
        LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_audio_play - " << text);
        Notify(2, text);
        _hardResyncer->RequestResync(4, -1.0, nullptr);
      }
    } else {
      _hardResyncer->AudioMissCounter() = 0;
    }
  }
  // The time within the edit that was heard, which differs from the mixer time once a transition
  // has switched sides.
  out->position = local;
  UnlockAudioOutput();
}

// Returns true when a source that should have been ready gave no samples. An empty track, or one
// with nothing at this time, is no failure.
bool CMMEPlaylistMixer::process_audiotrack_play(audioTrackElement& track, CAudioTarget* pOutput, double dMixerTime,
                                                int nRepeatValue, bool bInline) {
  if (track.duration == 0.0) return false;
  // Held to the end, since the list below contains bare pointers to the track's elements.
  CMRSWLock::CReadGuard g(track.audios.GetLock());
  std::list<audioElement*> found = GetAudioElementsFromMixerTime(track, dMixerTime);
  if (found.empty()) return false;
  const uint32_t n = static_cast<uint32_t>(std::max(0, GetAudioSamplesPerFrame()));
  // Both work targets belong to the track and are overwritten by each call; nothing in them is
  // kept for the next one.
  CAudioTarget& mix = track.targets[0];
  CAudioTarget& element = track.targets[1];
  // The mix is silenced as the first element is added into it (one pass
  // instead of two), or at the end when no element gave samples. Without
  // track effects only the channels the elements add into are silenced and
  // summed into the output: the others would be silence.
  mix.layout.Assign(pOutput->layout);
  mix.ResetChannelMap();
  const uint32_t channels = mix.layout.GetChannelCount();
  mix.Allocate(channels, n);
  const std::list<audioFxElement*> trackFx = GetAudioTrackFxElementsFromMixerTime(track, dMixerTime);
  const bool onlyHeard = trackFx.empty();
  thread_local std::vector<uint8_t> heard;
  // Sized after the allocation, which settles the number of reserved channels, and cleared because
  // the vector keeps its content between calls on a thread.
  heard.assign(mix._nReservedChannels, 0);
  if (onlyHeard) mix.ExtendUnwritten(channels, n);
  bool silenced = onlyHeard;
  const int timeout = bInline ? _cfg->dumpSourceTimeout : 0;
  const int state = CMMEMixer::GetState();
  bool failed = false;
  for (audioElement* audio : found) {
    auto [slotStatus, slotIndex] = audio->Slot(nRepeatValue % 2 != 0);
    const int status = Get(slotStatus);
    // An element that is not loaded yet, failed to load or was discarded is passed over silently:
    // it counts neither as a miss nor as a failure.
    if (status == eLoadFailed || status == eDiscarded || status <= ePushing) continue;
    const int launcherIndex = Get(slotIndex);
    const double ts = AudioSourceTime(*audio, dMixerTime);
    _audioLauncher.SetDirection(launcherIndex, _direction.load());
    _audioLauncher.SetPriority(launcherIndex, 2);
    const int count = std::max(0, GetAudioUnitNbSamplesFromMixertime(*audio, dMixerTime));
    element.layout.Assign(pOutput->layout);
    element.ResetChannelMap();
    // Only a successful lock is paired with an unlock, made after the clip effects have worked on
    // the samples and with the same source time.
    if (_audioLauncher.LockAudio(launcherIndex, &element, ts, static_cast<unsigned>(count), _fieldProcessed.load(),
                                 timeout)) {
      // The count is thus of misses in a row, not of misses in total.
      Put(audio->missCount, 0);
      apply_audio_clip_fx(audio, &element, dMixerTime);
      _audioLauncher.UnlockAudio(launcherIndex, ts);
      if (onlyHeard) {
        mix.MixIntoHeard(element, n, heard);
      } else if (silenced) {
        mix.MixFrom(element, n);
      } else {
        mix.SilenceAndMixFrom(channels, n, element, n);
        silenced = true;
      }
      continue;
    }
    failed = true;
    LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::process_audiotrack_play - Failed to get audio samples from source "
                            << audio->index << " " << "[" << Masked(audio->mediaPath) << "]"
                            << "[" << "ts: " << ts << "- mixertime: " << dMixerTime << "]"
                            << " Count4Resync: " << _hardResyncer->AudioMissCounter().load()
                            << " repeatEdit: " << nRepeatValue);
    const int misses = Add(audio->missCount, 1) + 1;
    // In other states misses are counted but discard nothing. With a limit of 5, the sixth miss in
    // a row discards the element.
    if ((state == kStatePlay || state == kStatePlayReverse || state == kStateDump) &&
        misses > static_cast<int>(_cfg->missBeforeDiscard)) {
      // Only the slot in use is marked; from the next cycle the status check above skips it.
      Put(slotStatus, eDiscarded);
      std::ostringstream text;
      text << "Due to repeated Audio HardResync on element " << audio->index << " " << "["
           << Masked(audio->mediaPath) << "]" << ", this element has been discarded for further access";
      LOG4CXX_FATAL(Log(), "CMMEPlaylistMixer::process_audiotrack_play - " << text.str());
      Notify(6, text.str());
      // Asks for a new preload pass, and restarts the resync count so that misses of the element
      // just dropped do not weigh on the remaining ones.
      _hardResyncer->NeedPreload() = true;
      _hardResyncer->AudioMissCounter() = 0;
    }
  }
  if (onlyHeard) {
    pOutput->MixFrom(mix, n, heard);
    return failed;
  }
  // Track effects run even when no element delivered, over a silent mix.
  if (!silenced) mix.AppendSilence(channels, n);
  // Uses the list found above, which saves the second lookup that apply_audio_track_fx would make.
  MMEPlaylistMixerEffects::Run(Log(), trackFx, &mix, dMixerTime, "CMMEPlaylistMixer::apply_audio_track_fx");
  pOutput->MixFrom(mix, n);
  return failed;
}

void CMMEPlaylistMixer::process_audio_search_once(double dMixerTime) {
  EditPtr edit;
  std::optional<CMRSWLock::CReadGuard> editGuard;
  edit = LockCurrentEdit(editGuard);
  if (!edit) return;
  IMMEClock* clock = GetClock();
  const double amount = GetSearchOnceDuration();
  const double step = clock != nullptr ? clock->GetFrameDurationMs() : GetFrameDuration_ms();
  // For a forward search the time moves on as the remainder shrinks: position 1000, duration 200
  // and 120 remaining give 1080.
  const double t = dMixerTime + (amount >= 0.0 ? amount : step) - _searchOnceRemaining_ms.load();
  audiotracks& tracks = *edit->audioTracks;
  CMRSWLock::CReadGuard tracksGuard(&tracks.lock);
  CAudioTarget* out = LockAudioOutput();
  if (out == nullptr) return;
  const uint32_t n = static_cast<uint32_t>(std::max(0, GetAudioSamplesPerFrame()));
  const uint32_t c = out->layout.GetChannelCount();
  out->Allocate(c, n);
  out->AppendSilence(c, n);
  for (int track = 0; track <= tracks.highestTrack; ++track) process_audiotrack_search_once(tracks[track], out, t);
  // The output carries the unshifted position, although the samples were read at the shifted time.
  out->position = dMixerTime;
  UnlockAudioOutput();
}

// Like the play variant, but with work targets of its own, and a source that gives nothing is just
// left out: no miss is counted and no resync or discard follows.
void CMMEPlaylistMixer::process_audiotrack_search_once(audioTrackElement& track, CAudioTarget* pOutput,
                                                       double dMixerTime) {
  if (track.duration == 0.0) return;
  CMRSWLock::CReadGuard g(track.audios.GetLock());
  std::list<audioElement*> found = GetAudioElementsFromMixerTime(track, dMixerTime);
  if (found.empty()) return;
  const uint32_t n = static_cast<uint32_t>(std::max(0, GetAudioSamplesPerFrame()));
  CAudioTarget element;
  CAudioTarget mix;
  element.layout.Assign(pOutput->layout);
  element.ResetChannelMap();
  Prepare(mix, *pOutput, n);
  // Samples before the position are released on the first cycle only.
  const bool firstCycle =
      std::fabs(GetSearchOnceDuration()) - GetFrameDuration_ms() < std::fabs(_searchOnceRemaining_ms.load());
  const int repeat = _repeatCount.load();
  for (audioElement* audio : found) {
    const int launcherIndex = Get(audio->Slot(repeat % 2 != 0).index);
    const double ts = AudioSourceTime(*audio, dMixerTime);
    _audioLauncher.SetDirection(launcherIndex, _direction.load());
    _audioLauncher.SetPriority(launcherIndex, 2);
    const int count = std::max(0, GetAudioUnitNbSamplesFromMixertime(*audio, dMixerTime));
    if (!_audioLauncher.LockAudio(launcherIndex, &element, ts, static_cast<unsigned>(count), false, 0)) continue;
    apply_audio_clip_fx(audio, &element, dMixerTime);
    _audioLauncher.UnlockAudio(launcherIndex, firstCycle ? ts : -1.0);
    mix.MixFrom(element, n);
  }
  apply_audio_track_fx(track, &mix, dMixerTime);
  pOutput->MixFrom(mix, n);
}

void CMMEPlaylistMixer::apply_audio_clip_fx(audioElement* pElement, CAudioTarget* pTarget, double dMixerTime) {
  std::list<audioFxElement*> effects = GetAudioClipFxElementsFromMixerTime(pElement, dMixerTime);
  if (effects.empty()) return;
  // Clip effects are looked up by mixer time but run on time relative to the clip: a clip in at
  // 5000 gives 400 at 5400. Track effects get the mixer time itself.
  const double clipTime = std::max(0.0, dMixerTime - pElement->mixerTimeIn);
  MMEPlaylistMixerEffects::Run(Log(), effects, pTarget, clipTime, "CMMEPlaylistMixer::apply_audio_clip_fx");
}

void CMMEPlaylistMixer::apply_audio_track_fx(audioTrackElement& track, CAudioTarget* pTarget, double dMixerTime) {
  const std::list<audioFxElement*> effects = GetAudioTrackFxElementsFromMixerTime(track, dMixerTime);
  MMEPlaylistMixerEffects::Run(Log(), effects, pTarget, dMixerTime, "CMMEPlaylistMixer::apply_audio_track_fx");
}

void CMMEPlaylistMixer::SetAudioType(int nEditId, const std::vector<int>* pTypes) {
  // Null types skip the log line but are still handed on to the composer.
  if (pTypes != nullptr && Log()->isInfoEnabled()) {
    std::ostringstream os;
    os << "audio type = ";
    // A type outside 0 to 2 leaves only a blank in the line.
    for (int type : *pTypes) os << (type == 0 ? "Stereo" : type == 1 ? "5.1" : type == 2 ? "Mono" : "") << " ";
    LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::SetAudioType - " << os.str());
  }
  CMMEComposer::SetAudioType(nEditId, pTypes);
}
