// Positioning of the player mixer: Goto, GotoStart, GotoEnd, Fetch and the
// end predicates.
#include <cmath>

#include "mmemixer/MMEPlayerMixer.h"
#include "toolbox/timecode/VideoSystemTable.h"

void CMMEPlayerMixer::ComposeAudioBlock(double a) {
  IAudioSource* src = m_pAudioSource;
  if (src == nullptr) return;
  // The clock's count is read before the output lock (the clock locks itself
  // before the outputs).
  const unsigned samples = static_cast<unsigned>(SamplesPerTick());
  if (CAudioTarget* out = LockAudioOutput()) {
    const bool ok = src->LockAudio(out, a, samples, false, 0);
    UnlockAudioOutput();
    if (ok) src->UnlockAudio(-1.0);
  }
}

// Reads the time code under the output lock and converts it after the unlock, so the mixer time
// follows the picture really composed. With no output it keeps its value.
void CMMEPlayerMixer::TakeOutputTime() {
  if (CVideoTarget* out = LockVideoOutput()) {
    CTimeCode tc = out->timeCode;
    UnlockVideoOutput();
    SetMixerTime(VideoTCToMixerTime(tc));
  }
}

// Moves video first and audio second, because the audio position is derived from the mixer time
// that the video step leaves behind. A nonzero source result is returned as it is; the clamped and
// off-frame codes are given out just when the source reported 0.
int CMMEPlayerMixer::Goto(double t) {
  m_perf.Stamp(0);
  m_pHardResyncer->VideoMissCounter() = 0;
  const double c = m_pLimitsChecker->CheckLimitsIncluded(t);
  int result = 0;
  IVideoSource* v = m_pVideoSource;
  if (m_bHasVideo && v != nullptr) {
    const VrkTbx::VideoSystem vs = MixerSystem();
    CTimeCode target;
    MixerTimeToVideoTC(&target, c);
    target.SetSecondField(false);
    const int preload = m_nVideoPreloadSize;
    // Room for a pre-roll: the fields between the time-code offset and the target, capped at half
    // the preload. With a preload of 20 and a target 400 fields in, back is 10, so the source is
    // sent 10 fields early and 30 are preloaded. With 1 field of room the target itself is asked
    // for.
    int back = static_cast<int>(TcFromMilliseconds(c - m_dTimecodeOffset + 0.5, vs, false).GetFieldCount());
    if (back > preload / 2) back = preload / 2;
    CTimeCode asked = target;
    int preloadCount = preload;
    if (!m_bPlayoutOnly && back >= 2) {
      asked = target - back;
      preloadCount = back + preload;
    }
    CTimeCode reached;
    result = v->GotoTC(&asked, &reached);
    if (reached != asked) {
      LOG4CXX_WARN(Log(), "returned tc (" << reached.ToString(CTimeCode::FMT_HMSF_STAR) << ") is different from asked tc ("
                                          << asked.ToString(CTimeCode::FMT_HMSF_STAR) << ")");
    }
    CTimeCode ahead = reached;
    ahead.AddFields(preload * std::max(1, CTimeCode(0, VrkTbx::ClampVideoSystem(v->GetVideoSystem())).GetFieldsPerFrame()));
    // Second try, straight at the target, if the source landed past it or so far before it that
    // the preload would not get there. With a preload of 20 and 2 fields per frame, landing on
    // field 100 covers up to 140, so a target at 150 is asked for again. target then takes the
    // place reached.
    if ((!m_bPlayoutOnly && reached > target) || ahead < target) {
      CTimeCode wanted = target;
      result = v->GotoTC(&wanted, &target);
    }
    if (result == 0) {
      v->Preload(preloadCount, 0);
      m_pHardResyncer->NeedPreload() = false;
    }
    SetMixerTime(VideoTCToMixerTime(target));
    if (compose_frame_fields(target, 0, 0)) TakeOutputTime();
  } else {
    SetMixerTime(c);
  }
  IAudioSource* a = m_pAudioSource;
  if (m_bHasAudio && a != nullptr) {
    const double at = MixerTimeToAudioTime(GetMixerTime());
    const double p = m_dAudioPreloadMs / 1000.0;
    double preroll = p;
    double duration = 2.0 * m_dAudioPreloadMs;
    // Positions are in seconds, preload durations in milliseconds. With 500 ms of preload a block
    // at 3 s sends the source to 2.5 s and loads 1000 ms; at 0.3 s there is no room for the
    // pre-roll, so it starts at the block and loads 500 ms.
    if (m_bPlayoutOnly || at <= p) {
      preroll = 0.0;
      duration = m_dAudioPreloadMs;
    }
    double found = 0.0;
    a->GotoTS(std::max(at - preroll, 0.0), &found);
    a->Preload(duration, 0);
    ComposeAudioBlock(at);
    SetMixerTime(AudioTimeToMixerTime(at));
  }
  if (result == 0) {
    if (c != t) {
      result = kPlayerGotoClamped;
    } else if (std::fabs(GetMixerTime() - static_cast<double>(static_cast<unsigned>(c))) > 1.0) {
      // The clock ended more than 1 ms from the whole-millisecond request, as when 1010 is asked
      // for and 1000 is reached.
      result = kPlayerGotoOffFrame;
    }
  }
  m_perf.Stamp(1);
  if (Log()->isDebugEnabled()) {
    LOG4CXX_DEBUG(Log(), " Goto Perfomrances :");
    LOG4CXX_DEBUG(Log(), " Total Goto Time = " << m_perf.GetElapsed(0, 1));
  }
  return result;
}

// A low limit of -1.0 means none. With a limit, Goto does the work and its -2 counts as success;
// another nonzero result falls through to the source's own start, where audio is aligned on the
// video frame found.
int CMMEPlayerMixer::GotoStart() {
  int result = 0;
  if (m_pLimitsChecker->GetLimitLow() != -1.0) {
    result = Goto(m_pLimitsChecker->GetLimitLow());
    if (result == -2) result = 0;
    if (result == 0) return 0;
  }
  IVideoSource* v = m_pVideoSource;
  IAudioSource* a = m_pAudioSource;
  if (m_bHasVideo && v != nullptr) {
    v->SetDirection(AVSource::Forward);
    CTimeCode tc;
    result = v->GotoStart(&tc);
    if (result == 0) v->Preload(m_nVideoPreloadSize, -1);
    SetMixerTime(VideoTCToMixerTime(tc));
    if (compose_frame_fields(tc, 2, 0)) TakeOutputTime();
    if (m_bHasAudio && a != nullptr) {
      a->SetDirection(0);
      const double at = MixerTimeToAudioTime(GetMixerTime());
      a->GotoTS(at, nullptr);
      a->Preload(m_dAudioPreloadMs, -1);
      ComposeAudioBlock(at);
    }
  } else if (m_bHasAudio && a != nullptr) {
    a->SetDirection(0);
    double first = 0.0;
    result = a->GotoStart(&first);
    if (result == 0) a->Preload(m_dAudioPreloadMs, -1);
    ComposeAudioBlock(first);
  }
  return result;
}

int CMMEPlayerMixer::GotoEnd() {
  int result = -1;
  if (m_pLimitsChecker->GetLimitHighIncl() != -1.0) {
    result = Goto(m_pLimitsChecker->GetLimitHighIncl());
    if (result == -1) result = 0;
    if (result == 0) return 0;
  }
  IVideoSource* v = m_pVideoSource;
  IAudioSource* a = m_pAudioSource;
  if (m_bHasVideo && v != nullptr) {
    v->SetDirection(AVSource::Backward);
    CTimeCode tc;
    result = v->GotoEnd(&tc);
    if (result == 0) v->Preload(m_nVideoPreloadSize, -1);
    SetMixerTime(VideoTCToMixerTime(tc));
    if (compose_frame_fields(tc, 2, 0)) TakeOutputTime();
    if (m_bHasAudio && a != nullptr) {
      a->SetDirection(1);
      double last = 0.0;
      a->GotoEnd(&last);
      a->Preload(2.0 * m_dAudioPreloadMs, -1);
      ComposeAudioBlock(last);
    }
  }
  return result;
}

// A resync request may name the source it was made for. A request without a name fits whatever
// video source is current; without a video source nothing matches.
bool CMMEPlayerMixer::SourceMatchesRequest() {
  IVideoSource* v = m_pVideoSource;
  if (v == nullptr) return false;
  IVideoSource* named = m_pHardResyncer->RequestedSource();
  return named == nullptr || named == v;
}

// Tries to compose from what the source already holds and moves the source just when that fails,
// with GotoTC or FetchTC by flag. Under kFetchFromResyncer the mixer time is left alone.
int CMMEPlayerMixer::Fetch(double t, int flags) {
  m_perf.Stamp(0);
  const double frameMs = TcGetFrameDuration(MixerSystem()) * 1000.0;
  if ((flags & kFetchAhead) != 0) {
    if (!SourceMatchesRequest()) return kPlayerSourceMismatch;
    const double fieldMs = frameMs / std::max(1, CTimeCode(0, MixerSystem()).GetFieldsPerFrame());
    const double move = fieldMs * 2.0 * m_nResyncThreshold;
    IVideoSource* v = m_pVideoSource;
    t += (v != nullptr && v->GetDirection() == AVSource::Backward) ? -move : move;
  }
  t = m_pLimitsChecker->CheckLimitsIncluded(t);
  int result = 0;
  IVideoSource* v = m_pVideoSource;
  if (m_bHasVideo && v != nullptr) {
    CTimeCode tc;
    MixerTimeToVideoTC(&tc, t);
    const long long end = GetMediaTcOut(2);
    if (end >= 0 && tc.IsValid() && static_cast<long long>(tc.GetFieldCount()) >= end) {
      // The end is exclusive, so a time on or past it is moved to the start of the last frame: an
      // end of 1000 with 2 fields per frame gives field 998.
      tc.SetFieldCount(static_cast<unsigned>(end - tc.GetFieldsPerFrame()));
    }
    if (m_pVideoSource.load() != v || ((flags & kFetchFromResyncer) != 0 && !SourceMatchesRequest()))
      return kPlayerSourceMismatch;
    if (flags == 0 && GetState() == kStatePause) v->SetDirection(AVSource::Forward);
    bool ok = false;
    if (m_bSlowField) {
      CTimeCode second;
      // In slow motion the second field shows a later moment, half a tick's travel on: a 40 ms
      // period at speed 0.5 gives 10 ms.
      MixerTimeToVideoTC(&second, t + Period() * GetVarSpeed() * 0.5);
      ok = compose_source_fields(tc, second, 1, 0);
    } else {
      ok = compose_frame_fields(tc, 1, 0);
    }
    if (!ok) LOG4CXX_WARN(Log(), "compose_source_fields failed to get tc " << tc.GetFieldCount());
    tc.SetSecondField(false);
    if (!ok) {
      if (m_pVideoSource.load() != v || ((flags & kFetchFromResyncer) != 0 && !SourceMatchesRequest()))
        return kPlayerSourceMismatch;
      CTimeCode wanted = tc;
      result = (flags & kFetchUseGoto) != 0 ? v->GotoTC(&wanted, &tc) : v->FetchTC(&wanted, &tc);
      if ((flags & kFetchAhead) != 0) {
        if (result != 0) return result;
        if (SourceMatchesRequest()) {
          v->Preload(m_nVideoPreloadSize, v->GetDirection());
          m_pHardResyncer->NeedPreload() = false;
        }
      }
      if (result == 0) {
        // Held over the compose as well: SetState raises the cancel flag under this lock, so a
        // pause comes either before the test, and the picture is dropped, or after the picture is
        // out.
        VrkTbx::CScopeCriticalSection g(&m_resyncLock);
        if (m_bHardResyncCancel) {
          // Pause arrived while resynchronising: a request not yet taken is dropped.
          m_pHardResyncer->WaitIdle(0);
          m_bHardResyncCancel = false;
        } else {
          if ((flags & kFetchFromResyncer) == 0) SetMixerTime(VideoTCToMixerTime(tc));
          compose_frame_fields(tc, 0, 0);
        }
      }
    } else if ((flags & kFetchFromResyncer) == 0) {
      SetMixerTime(VideoTCToMixerTime(tc));
    }
  } else if ((flags & kFetchFromResyncer) == 0) {
    // Rounds down to the frame grid with half a millisecond of tolerance: with 40 ms frames 79.6
    // gives 80 and 79.4 gives 40.
    SetMixerTime(frameMs * std::floor((t + 0.5) / frameMs));
  }
  m_perf.Stamp(1);
  if (Log()->isDebugEnabled()) {
    LOG4CXX_DEBUG(Log(), " Fetch Perfomrances :");
    LOG4CXX_DEBUG(Log(), " Total Fetch Time = " << m_perf.GetElapsed(0, 1));
  }
  return result;
}

// Once the low limit is ruled out, the answer comes from the position of the output rather than
// from t: the source is asked whether the frame before the one shown lies before its beginning. No
// output, or no usable source, counts as at start.
bool CMMEPlayerMixer::IsAtStart(double t) {
  const double low = m_pLimitsChecker->GetLimitLow();
  if (low != -1.0 && t <= low) return true;
  IVideoSource* v = m_pVideoSource;
  if (m_bHasVideo && v != nullptr) {
    CVideoTarget* out = LockVideoOutput();
    if (out == nullptr) return true;
    CTimeCode tc = out->timeCode;
    UnlockVideoOutput();
    const int perFrame = std::max(1, tc.GetFieldsPerFrame());
    if (tc.GetFieldCount() < static_cast<unsigned>(perFrame)) return true;
    CTimeCode before = tc - perFrame;
    return v->IsBof(&before) && t >= 0.0;
  }
  IAudioSource* a = m_pAudioSource;
  if (m_bHasAudio && a != nullptr) {
    CAudioTarget* out = LockAudioOutput();
    if (out == nullptr) return true;
    const double start = out->position;
    UnlockAudioOutput();
    return a->IsBof(start) && t >= 0.0;
  }
  return true;
}

// Mirror of IsAtStart, asking about the frame after the one on the output; t counts for the high
// limit alone.
bool CMMEPlayerMixer::IsAtEnd(double t) {
  const double high = m_pLimitsChecker->GetLimitHighIncl();
  if (high != -1.0 && t >= high) return true;
  IVideoSource* v = m_pVideoSource;
  if (m_bHasVideo && v != nullptr) {
    CVideoTarget* out = LockVideoOutput();
    if (out == nullptr) return true;
    CTimeCode tc = out->timeCode;
    UnlockVideoOutput();
    tc.AddFields(std::max(1, tc.GetFieldsPerFrame()));
    return v->IsEof(&tc);
  }
  IAudioSource* a = m_pAudioSource;
  if (m_bHasAudio && a != nullptr) {
    CAudioTarget* out = LockAudioOutput();
    if (out == nullptr) return true;
    const double start = out->position;
    UnlockAudioOutput();
    return a->IsEof(start);
  }
  return true;
}
