// Goto: makes an edit current and positions the mixer on a time inside it,
// opening, positioning and preloading the elements found there.
#include <algorithm>
#include <optional>
#include <sstream>

#include "mediavocab/paths/ServerList.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "toolbox/timecode/VideoSystemTable.h"

using namespace MMEComposer;

namespace {

// Media paths go through here before Goto puts them in a log line or in the text it hands to
// Notify.
std::string Masked(const std::string& s) { return VrkTbx::MaskSecrets(s); }

}  // namespace

// Returns -1 for an unknown edit, before any state has changed. Otherwise the miss counters decide
// first: if either is not zero at the end the result is 1, whatever failed to open. Only then do
// open failures count, 4 for video plus 2 for audio, so 6 means that both had one.
int CMMEPlaylistMixer::Goto(int nEditId, double dMixerTime) {
  CTBXPerfCounter times;
  times.Stamp(0);
  LOG4CXX_TRACE(Log(), "CMMEPlaylistMixer::Goto - " << dMixerTime << "...");
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return -1;

  // The old current id has to be saved before the next line overwrites it.
  _lastEventEditId = _currentEditId.load();
  _currentEditId = nEditId;
  // Pending kind 4 limits the work to audio: UnloadEdit is told so, and the video block below is
  // skipped. videoFound then stays false, which leaves the position to the audio part or to the
  // fallback near the end.
  const bool audioResync = _hardResyncer->PendingKind() == 4;
  times.Stamp(1);
  UnloadEdit(edit, {}, true, audioResync, false);
  times.Stamp(2);

  const double duration = GetEditDuration(nEditId);
  double working = dMixerTime;
  // The order of the two clamps matters. With a duration of 10000, an asked 12000 becomes 9999.
  // With an empty edit of duration 0, an asked 0 becomes -1 here and is brought back to 0 by the
  // next line.
  if (working >= duration) working = duration - 1.0;
  if (working < 0.0) working = 0.0;
  _direction = 0;
  // The parity of the repeat count picks which of an element's two slots is used: a count of 3
  // takes the repeat slot, 4 the normal one.
  const bool repeatSlot = (_repeatCount.load() % 2) != 0;
  const int vs = m_nVideoSystem.load();
  bool videoFound = false, audioFound = false, videoError = false, audioError = false;

  // Video: at most two layers.
  if (!audioResync) {
    try {
      // An empty list is not an error: the loop does not run, videoFound stays false and the
      // position is set further down.
      std::list<videoElement*> videos = GetVideoElementsFromMixerTime(edit, working);
      if (videos.empty()) {
        LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::Goto - No video available at "
                                << working << " ==> Freeze video on last picture available");
      }
      CTimeCode first, reached;
      int layer = 0;
      for (videoElement* element : videos) {
        if (layer == 2) break;
        videoFound = true;
        CTimeCode wanted = VideoSourceTimeCode(*element, working, vs);
        wanted.SetSecondField(false);
        // Only the first layer steers the mixer position. first keeps what was asked of it, and
        // reached will hold where its source really landed.
        if (layer == 0) {
          first = wanted;
          reached = wanted;
        }
        auto [status, index] = element->Slot(repeatSlot);
        // The status moves before the slow open, so that other threads reading the slot see it as
        // taken.
        Put(status, ePushing);
        times.Stamp(3);
        const int launcherIndex =
            _videoLauncher.Push(*element, _cfg->playoutOnly ? 1 : 0, vs, GetVideoResolution(),
                                GetVideoAspectRatio(edit.Get()), _cfg->configText.c_str());
        Put(index, launcherIndex);
        times.Stamp(4);
        LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::Goto - editID = " << nEditId << " opening element = "
                                                                 << element->index << " (launcher_index = "
                                                                 << launcherIndex << ").");
        OnVideoPreloadWindow(GetMixerTime(), GetMixerTime() + _videoPreloadScope_ms.load(), GetMixerTime());
        CTimeCode from = wanted;
        if (launcherIndex < 0) {
          Put(status, eUnloaded);
          std::ostringstream text;
          text << "Video PUSH ERROR editID = " << nEditId << " opening element = " << element->index << " ["
               << Masked(element->mediaPath) << "] (launcher_index = " << launcherIndex << ").";
          LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::Goto - " << text.str());
          // The generic notice goes out only when NotifyIfFieldsMissing has not already dealt with
          // the failure.
          if (!NotifyIfFieldsMissing(*element, launcherIndex)) Notify(5, text.str() + "\n");
          videoError = true;
        } else {
          Put(status, ePushed);
          const int fieldsPerFrame = TcGetFieldsPerFrame(wanted.GetVideoSystem());
          const int size = static_cast<int>(_cfg->videoPreloadSize);
          const int half = size / 2;
          int count = size;
          // Preloading starts half a window early when there is room before the wanted picture.
          // With a size of 10 and 2 fields per frame, a wanted field 100 gives from = 90 and count
          // = 15. A wanted field 8 is less than the 10 fields needed, so from stays at 8 and count
          // at 10, and the subtraction cannot go below zero.
          if (!_cfg->playoutOnly && wanted.GetFieldCount() >= static_cast<uint32_t>(half * fieldsPerFrame)) {
            from = wanted - half * fieldsPerFrame;
            count = size + half;
          }
          // Stepping back must not leave the clip: pictures before its in point are not part of
          // the edit.
          if (from < element->tcIn) from = element->tcIn;
          times.Stamp(5);
          CTimeCode got;
          const int error = _videoLauncher.GotoTC(launcherIndex, &from, &got);
          times.Stamp(6);
          if (layer == 0) reached = got;
          if (got.GetFieldCount() != from.GetFieldCount()) {
            LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::Goto - - retuned tc [" << got.GetFieldCount()
                                    << "] is different from asked tc [" << from.GetFieldCount() << "]");
          }
          // From here on from is the place the source really landed, not the place asked for.
          if (!(got == from)) from = got;
          CTimeCode last = from;
          last.AddFields(size * fieldsPerFrame);
          // A landing is of use only if the wanted picture lies within size frames after it;
          // otherwise from is reset, which makes the shift below zero. With a size of 10, 2 fields
          // per frame and wanted = 100, landing on 90 gives last = 110 and is kept, while landing
          // on 70 gives last = 90 and is dropped.
          if ((!_cfg->playoutOnly && from > wanted) || last < wanted) from = wanted;
          // Preload follows only a seek that returned 0; after any other result the slot stays at
          // ePushed.
          if (error == 0) {
            times.Stamp(7);
            Put(status, ePositioned);
            _videoLauncher.Preload(launcherIndex, count, 0);
            Put(status, ePreloaded);
            times.Stamp(8);
            Add(edit->videoTrack->loadedCount, 1);
            LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::Goto - P edit id = "
                                    << nEditId << " Video element " << element->index << " ["
                                    << Masked(element->mediaPath)
                                    << "] preloaded (goto): launcher index = " << launcherIndex);
          }
        }
        if (layer == 0) {
          // When the time was clamped, the mixer still takes the asked time, snapped to a frame,
          // although the elements were looked up at working.
          if (working != dMixerTime) {
            SetPosition(SnapToFrame(dMixerTime));
          } else if (launcherIndex < 0) {
            SetPosition(dMixerTime);
          } else {
            // Adds to the landing what is still missing up to the wanted picture. Landing on 90
            // for a wanted 100 gives a shift of 10 and a target of 100, equal to first, so the
            // asked time is kept exactly. Landing on 104 gives no shift and a target of 104, and
            // the mixer time is moved to that picture. The comparison keeps the difference from
            // going negative.
            CTimeCode shift = wanted >= from ? wanted - from : CTimeCode(0u, wanted.GetVideoSystem(), -1);
            CTimeCode target = reached + shift;
            target.EnableHundredths(false);
            SetPosition(target == first ? dMixerTime : VideoMixerTime(*element, target));
          }
        }
        ++layer;
      }
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::Goto - Video Exception : " << e.what());
    }
  }

  // Audio: the first frame of the position, track by track. The edit and its
  // tracks are locked before the output, as the play locks them.
  std::optional<CMRSWLock::CReadGuard> editGuard(std::in_place, &edit->lock);
  std::vector<int> types;
  GetAudioType(nEditId, types);
  audiotracks& tracks = *edit->audioTracks;
  std::optional<CMRSWLock::CReadGuard> tracksGuard(std::in_place, &tracks.lock);
  // With no output to lock, the whole audio part is skipped, the unlock included. The try block
  // sits inside, so the unlock is also reached after an exception.
  if (CAudioTarget* out = LockAudioOutput()) {
    try {
      // With no audio types the output keeps the layout it already has.
      if (!types.empty()) {
        out->layout.Clear();
        for (int type : types) out->layout.AddGroup(type);
        out->ResetChannelMap();
      }
      const uint32_t channels = std::max<uint32_t>(out->layout.GetChannelCount(), 1u);
      const uint32_t samples = static_cast<uint32_t>(std::max(0, GetAudioSamplesPerTick()));
      out->Allocate(channels, samples);
      // The output starts as one tick of silence; each track that has clips here is then added to
      // it.
      out->AppendSilence(channels, samples);
      out->position = working;
      const int highest = tracks.highestTrack;
      for (int t = 0; t <= highest; ++t) {
        audioTrackElement& track = tracks[t];
        CMRSWLock::CReadGuard g(track.audios.GetLock());
        std::list<audioElement*> audios = GetAudioElementsFromMixerTime(track, working);
        if (audios.empty()) continue;
        audioFound = true;
        // Clips are summed into mix, one per track, so that the track effects work on the whole
        // track before it joins the output.
        CAudioTarget buffer, mix;
        mix.layout.Assign(out->layout);
        mix.Allocate(channels, samples);
        mix.AppendSilence(channels, samples);
        for (audioElement* element : audios) {
          // Mixer times are in milliseconds and source times in seconds. With working = 5000,
          // mixerTimeIn = 3000 and sourceTimeIn = 10, the result is 12 seconds plus the small
          // offset.
          const double sourceTime = (working - element->mixerTimeIn) / 1000.0 + element->sourceTimeIn + 0.00001;
          auto [status, index] = element->Slot(repeatSlot);
          Put(status, ePushing);
          times.Stamp(10);
          const int launcherIndex = _audioLauncher.Push(*element, _cfg->playoutOnly ? 1 : 0, _cfg->configText.c_str());
          Put(index, launcherIndex);
          times.Stamp(11);
          if (launcherIndex < 0) {
            Put(status, eUnloaded);
            std::ostringstream text;
            text << "Audio PUSH ERROR editID = " << nEditId << " opening element = " << element->index << " ["
                 << Masked(element->mediaPath) << "] (launcher_index = " << launcherIndex << ").";
            LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::Goto - " << text.str());
            Notify(6, text.str() + "\n");
            audioError = true;
            // A clip that cannot be opened does not silence its track: the other clips are still
            // mixed.
            continue;
          }
          Put(status, ePushed);
          const double preload = _cfg->audioPreloadDuration_ms;
          // The early start needs a full preload length before the position. With a preload of
          // 2000 ms at working = 5000, the seek goes 2 seconds back and 4000 ms are loaded; at
          // working = 1000 it starts on the clip's own time and loads 2000 ms.
          const bool back = !_cfg->playoutOnly && preload <= working;
          const double start = back ? sourceTime - preload / 1000.0 : sourceTime;
          times.Stamp(13);
          double found = 0.0;
          const int error = _audioLauncher.GotoTS(launcherIndex, start, &found);
          times.Stamp(14);
          if (error == 0) {
            times.Stamp(15);
            Put(status, ePositioned);
            _audioLauncher.Preload(launcherIndex, back ? 2 * preload : preload, 0);
            Put(status, ePreloaded);
            times.Stamp(16);
            Add(tracks.loadedCount, 1);
            LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::Goto - P edit id = "
                                    << nEditId << " Audio element " << element->index << " ["
                                    << Masked(element->mediaPath)
                                    << "] preloaded (goto): launcher index = " << launcherIndex);
          }
          if (Get(status) > ePushing) {
            _audioLauncher.SetDirection(launcherIndex, _direction.load());
            _audioLauncher.SetPriority(launcherIndex, 2);
            times.Stamp(17);
            const int count = GetAudioUnitNbSamplesFromMixertime(*element, working);
            buffer.layout.Assign(out->layout);
            // Reads at sourceTime, not at the earlier start. A successful lock is paired with an
            // unlock for the same time; a failed one is only logged and the clip adds nothing.
            const bool ok = _audioLauncher.LockAudio(launcherIndex, &buffer, sourceTime,
                                                     static_cast<unsigned>(std::max(0, count)),
                                                     _fieldProcessed.load(), 0);
            times.Stamp(18);
            if (ok) {
              // This is the first frame the output hands out: it carries the
              // clip's effects as every later frame does.
              apply_audio_clip_fx(element, &buffer, working);
              _audioLauncher.UnlockAudio(launcherIndex, sourceTime);
              mix.MixFrom(buffer, static_cast<uint32_t>(std::max(0, count)));
            } else {
              LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::Goto - (Goto) - Failed to get audio samples from source "
                                      << element->index << " [" << Masked(element->mediaPath) << "]mixertime = ["
                                      << working << "]");
            }
          }
        }
        apply_audio_track_fx(track, &mix, working);
        out->MixFrom(mix, samples);
        if (!videoFound) SetPosition(SnapToFrame(dMixerTime));
      }
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::Goto - Audio Exception : " << e.what());
    }
    UnlockAudioOutput();
  }
  // The guards are optionals so that they can be dropped here, in reverse order of taking, before
  // the preload check and the video play run.
  tracksGuard.reset();
  editGuard.reset();

  // Cleared after the audio and video work and before process_video_play, so the test at the end
  // sees only misses counted from here on.
  _hardResyncer->VideoMissCounter() = 0;
  _hardResyncer->AudioMissCounter() = 0;
  if (!videoFound && !audioFound) SetPosition(SnapToFrame(dMixerTime));
  LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::Goto - [" << working << "] Goto done to " << GetMixerTime());

  CheckForPreload(true);
  WaitForFxQueue();
  // Stamped after the wait, so that the last interval measures process_video_play alone.
  times.Stamp(19);
  process_video_play(working, false);
  times.Stamp(20);
  LOG4CXX_DEBUG(Log(), "CMMEPlaylistMixer::Goto - Goto Total time took = " << times.GetElapsed(0, 20));
  // Stamps inside the loops are overwritten by each element, so the open, seek and preload times
  // are those of the last element that reached them.
  LOG4CXX_TRACE(Log(), "CMMEPlaylistMixer::Goto - UnloadEdit took = "
                           << times.GetElapsed(1, 2) << " _videoLauncher.Push (Open Source) took = "
                           << times.GetElapsed(3, 4) << " _videoLauncher.GotoTC took = " << times.GetElapsed(5, 6)
                           << " _videoLauncher.Preload took = " << times.GetElapsed(7, 8)
                           << " _audioLauncher.Push took = " << times.GetElapsed(10, 11)
                           << " _audioLauncher.GotoTS took = " << times.GetElapsed(13, 14)
                           << " _audioLauncher.Preload took = " << times.GetElapsed(15, 16)
                           << " _audioLauncher.LockAudio took = " << times.GetElapsed(17, 18)
                           << " process_video_play took = " << times.GetElapsed(19, 20));

  if (_hardResyncer->VideoMissCounter().load() != 0 || _hardResyncer->AudioMissCounter().load() != 0) return 1;
  return (videoError ? 4 : 0) + (audioError ? 2 : 0);
}
