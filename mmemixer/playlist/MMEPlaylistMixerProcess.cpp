// The playlist mixer's states and its process cycle: one call per frame
// period moves the position by the state, has the playlist threads produce
// the video and the audio of the position, publishes the events due and lets
// the preload scheduler look ahead.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "mmemixer/MMEPlayListEvent.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "toolbox/timecode/VideoSystemTable.h"

using namespace MMEComposer;

namespace {

// Bounds two waits: the resyncer wait in SetState and the loop in Process that sleeps 1 ms per
// turn, so that loop gives up after 3000 turns, about three seconds or a little more.
constexpr int kHardResyncWait_ms = 3000;
constexpr uint32_t kJoinWait_ms = 10000;

}  // namespace

// The flag is raised first and lowered last, with the base class announcing the new state in
// between. Process relies on this order: a dump state seen while the flag is up means the
// preparation here has not ended.
void CMMEPlaylistMixer::SetState(int nState) {
  _stateChanging = true;
  // Equality with the absolute duration marks the first cycle of a search-once. VideoThreadStep
  // and Process both test for it, so the value must be stored here unrounded.
  if (nState == kStateSearchOnce) _searchOnceRemaining_ms = std::fabs(GetSearchOnceDuration());
  if (nState == kStatePlay || nState == kStateDump) SetPosition(SnapToFrame(GetMixerTime()));
  if (nState == kStatePlay || nState == kStateDump || nState == kStateSearchOnce) {
    // A timeout is logged and the state change goes on.
    if (!_hardResyncer->WaitIdle(kHardResyncWait_ms)) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::SetState - wait for hardresync TimeOut");
    }
    // Search-once is left out because its own case in Process checks the same counters after
    // fetching its picture and sound.
    if (nState != kStateSearchOnce &&
        (_hardResyncer->VideoMissCounter().load() != 0 || _hardResyncer->AudioMissCounter().load() != 0)) {
      _hardResyncer->RequestResync(3, -1.0, nullptr);
    }
  }
  if (nState == kStatePlay) {
    LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::SetState - Video Preload Scope : "
                            << _videoPreloadScope_ms.load()
                            << " - Audio Preload Scope : " << _audioPreloadScope_ms.load());
  }
  // While this is non-zero, Advance computes a play step that stays at the current position, so
  // the start of play is not taken as leaving the edit.
  _skipNextAdvance = 1;
  CMMEMixer::SetState(nState);
  _stateChanging = false;
}

// ---- the playlist threads' steps

void CMMEPlaylistMixer::VideoThreadStep() {
  // Process calls Advance before it wakes this thread, so the position read here is already the
  // one of the current cycle.
  const double position = GetMixerTime();
  switch (CycleState()) {
    case kStatePlay:
    case kStatePlayReverse:
      process_video_play(position, false);
      break;
    case kStateSearch:
      process_video_search(position);
      break;
    case kStateSearchOnce:
      // The picture is fetched in the first cycle only; later the remaining time has dropped below
      // the duration and the picture stands.
      if (std::fabs(GetSearchOnceDuration()) == _searchOnceRemaining_ms) process_video_search(position);
      break;
    case kStatePlayVar:
      // Variable speed fetches no frame here but leaves the picture to the resyncer.
      _hardResyncer->NeedPreload() = true;
      _hardResyncer->RequestResync(1, -1.0, nullptr);
      break;
    default:
      break;
  }
}

// Stamps 19 and 20 enclose the whole step and feed the audio line of LogTimingReport. Dump and
// variable speed have no case here: Process renders dump audio itself and writes silence for
// variable speed.
void CMMEPlaylistMixer::AudioThreadStep() {
  _processTimes.Stamp(19);
  const double position = GetMixerTime();
  switch (CycleState()) {
    case kStatePlay:
    case kStateSearch:
    case kStatePlayReverse:
      process_audio_play(position, false);
      break;
    case kStateSearchOnce:
      process_audio_search_once(position);
      break;
    default:
      break;
  }
  _processTimes.Stamp(20);
}

void CMMEPlaylistMixer::DispatchAndJoin(const char* pszState) {
  CPlaylistThreadEvents& ev = *_threadEvents;
  const int edit = _currentEditId.load();
  if (HasVideo(edit)) {
    // The done event is reset before the go event is set; the other way round, a quick thread
    // could finish first and have its signal wiped out, leaving the join to run into its timeout.
    ev.videoDone.Reset();
    ev.videoGo.Set();
  }
  if (HasAudio(edit)) {
    ev.audioDone.Reset();
    ev.audioGo.Set();
  }
  // The join takes in both events even if the edit has just video or just audio. The event of the
  // thread that was not woken is not reset, so the join counts on it still being signalled.
  VrkTbx::CEvent* done[2] = {&ev.videoDone, &ev.audioDone};
  if (VrkTbx::WaitForEvents(2, done, true, kJoinWait_ms) == VrkTbx::kWaitTimeout) {
    LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::Process - Process(" << pszState
                                                               << ") - TimeOut while waiting for audio/video thread");
  }
}

// ---- playlist and mixer events

void CMMEPlaylistMixer::process_playlist_event_play(int nEditId) {
  // The unlock stands after the catch, so a standard exception during the copy cannot leave the
  // list locked.
  _playlistEventsLock.Lock();
  try {
    _playlistEvents.clear();
    CMRSWLock::CReadGuard g(_playlistEventMap.GetLock());
    // The map's keys are doubles that hold edit ids: edit 7 finds the events under 7.0.
    auto range = _playlistEventMap.equal_range(static_cast<double>(nEditId));
    for (auto it = range.first; it != range.second; ++it) {
      // The list gets clones, so Execute and PrepareRepeat are later called on these and not on
      // the map's own objects.
      if (it->second.event) _playlistEvents.emplace_back(TSmartPointer<IMMEMixerEvent>(it->second.event->Clone()));
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_playlist_event_play - Exception - " << e.what());
  }
  _playlistEventsLock.Unlock();
}

bool CMMEPlaylistMixer::PlaylistEventGoesOn() {
  bool goOn = false;
  _playlistEventsLock.Lock();
  for (const TSmartPointer<IMMEMixerEvent>& event : _playlistEvents) {
    auto* playlistEvent = dynamic_cast<CMMEPlayListEvent*>(event.Get());
    // The first event that answers non-zero settles the question, and those behind it are not
    // executed for this step.
    if (playlistEvent != nullptr && playlistEvent->Execute() != 0) {
      goOn = true;
      break;
    }
  }
  _playlistEventsLock.Unlock();
  return goOn;
}

// The position computed here serves only to detect that the step leaves the edit; the move itself
// is left to AdvancePosition, which is told whether an event keeps play going.
void CMMEPlaylistMixer::Advance(int nState, double dStep) {
  const double position = GetMixerTime();
  const double end = GetEditDuration(_currentEditId.load());
  double next = position;
  switch (nState) {
    case kStatePlay: next = _skipNextAdvance.load() != 0 ? position : position + dStep; break;
    case kStatePlayVar: next = position + dStep * GetVarSpeed(); break;
    case kStateSearch:
    case kStateSearchOnce: next = position + dStep * GetSpeed(); break;
    case kStatePlayReverse: next = position - dStep; break;
    case kStateDump: next = position + dStep + dStep * GetSpeed(); break;
    default: break;
  }
  // The playlist events are asked only when the step leaves the edit.
  const bool leaves = nState == kStatePlayReverse ? next <= 0.0 : (next >= end || next < 0.0);
  // In a 10000 ms edit with a 40 ms step, play at 9960 reaches 10000 and leaves; reverse leaves at
  // 40, because it reaches 0. A negative speed in a search can leave below 0 as well.
  AdvancePosition(nState, leaves && PlaylistEventGoesOn());
}

void CMMEPlaylistMixer::CopyDueMixerEvents() {
  std::list<eventElement*> due = GetEventElementFromMixerTime(_currentEditId.load(), GetMixerTime());
  MixerEventList& out = LockMixerEvents();
  // Clearing first keeps events of the previous cycle from being published twice; with nothing due
  // the list stays empty.
  out.clear();
  for (eventElement* e : due) {
    if (e->event) out.emplace_back(TSmartPointer<IMMEMixerEvent>(e->event->Clone()));
  }
  UnlockMixerEvents();
}

void CMMEPlaylistMixer::ApplyEditAudioTypes(int nEditId) {
  std::vector<int> types;
  GetAudioType(nEditId, types);
  CAudioTarget* out = ForceLockAudioOutput();
  // An edit without audio types keeps the layout of the edit before it.
  if (!types.empty()) {
    out->layout.Clear();
    for (int type : types) out->layout.AddGroup(type);
    out->ResetChannelMap();
  }
  UnlockAudioOutput();
}

void CMMEPlaylistMixer::SilenceFrame() {
  CAudioTarget* out = LockAudioOutput();
  // Nothing was locked in this case, so it returns without unlocking.
  if (out == nullptr) return;
  // An empty layout still gets one channel, and a negative sample count becomes zero before the
  // unsigned cast.
  const uint32_t channels = std::max<uint32_t>(out->layout.GetChannelCount(), 1u);
  const uint32_t samples = static_cast<uint32_t>(std::max(0, GetAudioSamplesPerTick()));
  out->Allocate(channels, samples);
  out->AppendSilence(channels, samples);
  out->position = GetMixerTime();
  UnlockAudioOutput();
}

// ---- the cycle

int CMMEPlaylistMixer::Process() {
  BeginProcessing();
  // Zeroing the slots keeps stamps of an earlier cycle out of the report when a state skips some
  // stages.
  for (int slot = 0; slot < CTBXPerfCounter::kSlots; ++slot) _processTimes.Set(slot, 0);
  _processTimes.Stamp(0);
  const int edit = _currentEditId.load();
  if (edit != _lastEventEditId.load()) {
    process_playlist_event_play(edit);
    _lastEventEditId = edit;
    ApplyEditAudioTypes(edit);
  } else if (_playlistEventsChanged.exchange(false)) {
    // The exchange takes the flag before the list is rebuilt, so a change arriving during the
    // rebuild raises it again and is picked up by the next cycle.
    process_playlist_event_play(edit);
  }

  // The transcoder's clock ticks as soon as the dump state is announced, while
  // SetState is still running: the step waits for it instead of running as a
  // pause, which would hand the same picture to the encoders again.
  if (_stateChanging.load() && CMMEMixer::GetState() == kStateDump) {
    for (int waited = 0; _stateChanging.load() && waited < kHardResyncWait_ms; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Read after the wait above and then kept, so one cycle works with one state throughout.
  const int state = CycleState();
  IMMEClock* clock = GetClock();
  const double step = clock != nullptr ? clock->GetFrameDurationMs() : GetFrameDuration_ms();
  auto update = [this] { m_pComposite->Update(); };
  try {
    switch (state) {
      case kStateStop:
        _fieldProcessed = false;
        break;
      case kStatePlay: {
        _direction = 0;
        const int kind = _hardResyncer->PendingKind();
        // During these resyncs the position holds still: the cycle puts out silence and updates
        // the composite, but neither advances nor preloads.
        if (kind == 3 || kind == 4) {
          if (HasAudio(edit)) SilenceFrame();
          _processTimes.Stamp(23);
          update();
          _processTimes.Stamp(24);
          break;
        }
        _processTimes.Stamp(21);
        // Advance has to come before the dispatch and the event copy, since both work from the
        // mixer time it sets.
        Advance(kStatePlay, step);
        DispatchAndJoin("play");
        CopyDueMixerEvents();
        _processTimes.Stamp(22);
        _processTimes.Stamp(23);
        update();
        _processTimes.Stamp(24);
        _fieldProcessed = true;
        _processTimes.Stamp(25);
        // Look-ahead follows the update, so that its cost does not delay this cycle's picture.
        CheckForPreload(false);
        _processTimes.Stamp(26);
        break;
      }
      case kStatePause:
        _fieldProcessed = false;
        update();
        break;
      case kStatePlayVar:
        _fieldProcessed = false;
        Advance(kStatePlayVar, step);
        if (HasVideo(edit)) {
          _hardResyncer->NeedPreload() = true;
          _hardResyncer->RequestResync(1, -1.0, nullptr);
        }
        SilenceFrame();
        update();
        break;
      case kStateSearch:
        _fieldProcessed = false;
        // A zero wait merely polls. While the resyncer is busy the search stands still and puts
        // out silence.
        if (_hardResyncer->WaitIdle(0)) {
          Advance(kStateSearch, step);
          DispatchAndJoin("search");
          CheckForPreload(false);
        } else {
          SilenceFrame();
        }
        update();
        break;
      case kStateSearchOnce: {
        _fieldProcessed = false;
        // Speed zero is the end mark set below, once the time has run out; the cycle after that
        // switches to pause.
        if (GetSpeed() == 0.0) {
          if (HasAudio(edit)) process_audio_play(GetMixerTime(), false);
          SetState(kStatePause);
        } else if (std::fabs(GetSearchOnceDuration()) == _searchOnceRemaining_ms) {
          Advance(kStateSearchOnce, step);
          if (HasVideo(edit)) process_video_search(GetMixerTime());
          if (HasAudio(edit)) process_audio_search_once(GetMixerTime());
          if (_hardResyncer->VideoMissCounter().load() != 0 || _hardResyncer->AudioMissCounter().load() != 0) {
            _hardResyncer->RequestResync(3, -1.0, nullptr);
          }
          CheckForPreload(false);
        } else if (HasAudio(edit)) {
          process_audio_search_once(GetMixerTime());
        }
        update();
        // With a duration of 100 and a step of 40 the rest goes 100, 60, 20, -20: the third cycle
        // clamps it to 0 and sets the speed to zero, and the fourth pauses.
        _searchOnceRemaining_ms = _searchOnceRemaining_ms.load() - step;
        if (_searchOnceRemaining_ms.load() <= 0.0) {
          _searchOnceRemaining_ms = 0.0;
          CMMEMixer::SetSpeed(0.0);
        }
        break;
      }
      case kStatePlayReverse:
        _fieldProcessed = false;
        _direction = 1;
        Advance(kStatePlayReverse, step);
        DispatchAndJoin("play_reverse");
        update();
        CheckForPreload(false);
        break;
      case kStateDump:
        _direction = 0;
        Advance(kStateDump, step);
        // Dump renders video and then audio on the calling thread, without the playlist threads,
        // and its preload below runs in immediate mode instead of through the event queues.
        if (HasVideo(edit)) process_video_play(GetMixerTime(), true);
        if (HasAudio(edit)) process_audio_play(GetMixerTime(), true);
        _fieldProcessed = true;
        CheckForPreload(true);
        update();
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::Process - " << e.what());
  }

  // Runs in every state, and after a caught exception too, so the pause between preloads is
  // counted in cycles.
  TickPreloadCountdowns();
  _processTimes.Stamp(30);
  // GetElapsed is scaled by 1000 to compare with milliseconds: 0.045 becomes 45 and exceeds a 40
  // ms frame.
  if (CMMEMixer::GetState() == kStatePlay && _processTimes.GetElapsed(0, 30) * 1000.0 > GetFrameDuration_ms()) {
    LogTimingReport();
  }
  EndProcessing();
  return 1;
}

// The join figure, slots 21 to 22, also includes Advance and the copying of due events, not just
// the wait for the threads.
void CMMEPlaylistMixer::LogTimingReport() {
  auto ms = [this](int from, int to) { return _processTimes.GetElapsed(from, to) * 1000.0; };
  std::ostringstream os;
  os << "@" << GetMixerTime() << " Process + Update took " << ms(0, 30) << " ms\n"
     << "\t\tUpdateObserver : " << ms(23, 24) << "\n"
     << "\t\tProcess Video: " << ms(1, 18) << "\n"
     << "\t\t\t.Last field\n"
     << "\t\t\t  .Locking: " << ms(2, 3) << " + " << ms(3, 4) << "\n"
     << "\t\t\t  .Fetch: " << ms(4, 5) << "\n"
     << "\t\t\t  .ClipFx: " << ms(6, 7) << "\n"
     << "\t\t\t  .TransitionFx: " << ms(7, 8) << "\n"
     << "\t\t\t  .TrackFx: " << ms(8, 9) << "\n"
     << "\t\t\t  .Pl Transition Fx: " << ms(10, 11) << "\n"
     << "\t\t\t.(De)Interlacing:" << ms(17, 18) << "\n"
     << "\t\tProcess Audio: " << ms(19, 20) << "\n"
     << "\t\tJoin Video + Audio threads: " << ms(21, 22) << "\n"
     << "\t\tCheckPreload : " << ms(25, 26);
  LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::Process - " << os.str());
}
