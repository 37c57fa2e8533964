// State changes and the per-tick processing of the player mixer.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "mmemixer/MMEPlayerMixer.h"
#include "toolbox/log/ConsoleLog.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

bool IsFieldRateSystem(int vs) { return vs == 6 || vs == 7 || vs == 8; }

CTimeCode SecondFieldOf(CTimeCode tc) {
  tc.SetSecondField(true);
  return tc;
}

CTimeCode FirstFieldOf(CTimeCode tc) {
  tc.SetSecondField(false);
  return tc;
}

CConsoleLog& Console() {
  static CConsoleLog console;
  return console;
}

double MsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

// The sources are turned before the base takes the speed, and zero leaves their direction as it
// was. Slow-motion fields are decided again here just in the search state; SetState decides them
// on entry to a state.
void CMMEPlayerMixer::SetSpeed(double s) {
  IVideoSource* v = m_pVideoSource;
  IAudioSource* a = m_pAudioSource;
  if (s != 0.0) {
    const int dir = s < 0.0 ? 1 : 0;
    if (v != nullptr) v->SetDirection(static_cast<AVSource::Direction>(dir));
    if (a != nullptr) a->SetDirection(dir);
  }
  if (m_bSlowFieldAllowed && GetState() == kStateSearch && v != nullptr)
    m_bSlowField = std::fabs(s) < 1.0 && v->GetFramesPerStep() >= 2 && !v->IsProgressiveSource();
  CMMEMixer::SetSpeed(s);
}

void CMMEPlayerMixer::SetVarSpeed(double s) {
  IVideoSource* v = m_pVideoSource;
  IAudioSource* a = m_pAudioSource;
  if (s != 0.0) {
    const int dir = s < 0.0 ? 1 : 0;
    if (v != nullptr) v->SetDirection(static_cast<AVSource::Direction>(dir));
    if (a != nullptr) a->SetDirection(dir);
  }
  if (m_bSlowFieldAllowed && GetState() == kStatePlayVar && v != nullptr)
    m_bSlowField = std::fabs(s) < 1.0 && v->GetFramesPerStep() >= 2 && !v->IsProgressiveSource();
  CMMEMixer::SetVarSpeed(s);
}

// While m_bStateChanging is set, Process treats its ticks as pause, so none plays on in a
// half-changed state. The order is: compare the buffers with the current position, settle what
// leaving play-var needs, switch the state, set it up, clear the flag, then tell the observers.
// The scope object counts this call so that Close does not free the sources under it.
void CMMEPlayerMixer::SetState(int nNew) {
  StateChangeScope scope(*this);
  m_bStateChanging = true;
  Console().Printf("CMMEPlayerMixer::SetState : %d\n", nNew);
  IVideoSource* v = m_pVideoSource;
  IAudioSource* a = m_pAudioSource;
  if (m_bHasVideo && v != nullptr) {
    CTimeCode tc;
    MixerTimeToVideoTC(&tc, GetMixerTime());
    tc.SetSecondField(false);
    if (!v->IsEof(&tc)) {
      CTimeCode first, last;
      if (v->LockRange(&first, &last, nullptr, &TcInvalid)) {
        if (tc < first || tc > last) m_pHardResyncer->NeedPreload() = true;
        v->UnlockRange();
      }
      if (nNew == kStatePlay) {
        v->SetDirection(AVSource::Forward);
        v->Wait4SourceReady(500);
      }
    }
  }
  bool audioHandledPlay = false;
  if (m_bHasAudio && a != nullptr) {
    const double at = MixerTimeToAudioTime(GetMixerTime());
    double first = -1.0, last = -1.0;
    if (!a->IsEof(at) && a->GetBufferState(&first, &last, nullptr, -1.0)) {
      // One second of slack on either side: with 10 s to 14 s buffered, 9.5 s still passes and 8.9
      // s asks for a preload. An end of -1.0 is no position and is not compared.
      if (first != -1.0 && last != -1.0 && (at < first - 1.0 || at > last + 1.0))
        m_pHardResyncer->NeedPreload() = true;
      a->ReleaseBufferState();
      if (nNew == kStatePlay) {
        a->SetDirection(0);
        a->Wait4SourceReady(500);
        audioHandledPlay = true;
      }
    }
  }
  const bool searchOnce = nNew == kStateSearchOnce && !audioHandledPlay;
  if (searchOnce) m_dSearchOnceRemaining = std::fabs(GetSearchOnceDuration());
  if (!searchOnce && GetState() == kStatePlayVar) {
    m_pHardResyncer->NeedPreload() = true;
    if (nNew == kStatePause) {
      WaitForNoProcessing(50);
      {
        VrkTbx::CScopeCriticalSection g(&m_resyncLock);
        // Fetch tests this flag under the same lock before it composes. A resync still running
        // then drops its picture instead of putting it over the paused one.
        if (m_pHardResyncer->IsResyncing()) m_bHardResyncCancel = true;
      }
      if (CVideoTarget* out = LockVideoOutput()) {
        CTimeCode tc = out->timeCode;
        const double t = VideoTCToMixerTime(tc);
        // Pausing out of play-var takes the time of the picture on show, since the clock may have
        // run ahead of it; the resyncer's requested position is moved along.
        SetMixerTime(t);
        m_pHardResyncer->SetRequestedPosition(t);
        UnlockVideoOutput();
      }
    }
  }
  m_bSlowField = false;
  // The base's change in two halves: observers are told of the change now
  // and that it happened only once the new state is fully set up below, so a
  // clock started by it (a dump) never ticks into a half-made state.
  const bool changed = nNew != GetState();
  if (changed) {
    if (Log()->isInfoEnabled()) LOG4CXX_INFO(Log(), "CMMEMixer::SetState - " << GetStateName(nNew));
    m_pComposite->OnStateChanging(nNew);
    m_nState = nNew;
  }

  // Slow-motion fields need a speed between -1 and 1, a GetFramesPerStep of at least 2 and a
  // source that is not progressive. notZero also rules out standing still, which play-var asks for
  // and search does not.
  auto slowAllowed = [&](double speed, bool notZero) {
    return m_bSlowFieldAllowed && v != nullptr && speed > -1.0 && speed < 1.0 && (!notZero || speed != 0.0) &&
           v->GetFramesPerStep() >= 2 && !v->IsProgressiveSource();
  };
  int priority = 1;
  switch (nNew) {
    case kStatePlay:
    case kStateDump:
      if (v != nullptr) v->SetDirection(AVSource::Forward);
      if (a != nullptr) a->SetDirection(0);
      break;
    case kStatePlayVar:
      m_bSlowField = slowAllowed(GetVarSpeed(), true);
      {
        VrkTbx::CScopeCriticalSection g(&m_resyncLock);
        // A cancel left over from an earlier pause would make the next Fetch throw its picture
        // away.
        m_bHardResyncCancel = false;
      }
      priority = 0;
      break;
    case kStateSearch:
      m_bSlowField = slowAllowed(GetSpeed(), false);
      priority = 0;
      break;
    case kStateSearchOnce:
      if (GetSpeed() != 0.0) {
        // The one step of a search-once is made here, during the change itself. The ticks that
        // follow hold this picture and play audio blocks around it until the remaining time is
        // used up.
        advance_search_time();
        if (m_bHasVideo && v != nullptr) process_video_search();
        if (m_bHasAudio && a != nullptr) process_audio_search_once();
      }
      priority = 0;
      break;
    case kStatePlayReverse:
      if (v != nullptr) v->SetDirection(AVSource::Backward);
      if (a != nullptr) a->SetDirection(1);
      break;
    default:
      break;
  }
  if (v != nullptr) v->SetPriority(priority);
  // Cleared before the observers hear of the change, so a tick started by OnStateChanged already
  // runs in the new state.
  m_bStateChanging = false;
  if (changed) m_pComposite->OnStateChanged();
}

// Runs one tick between BeginProcessing and EndProcessing. In the moving states the time is moved
// first, then video and audio are made for it, then the observers are updated. A std::exception is
// logged and swallowed here, so EndProcessing is reached and the tick returns 0 all the same.
int CMMEPlayerMixer::Process() {
  BeginProcessing();
  int s = kStatePause;
  try {
    s = m_bStateChanging ? kStatePause : GetState();
    const double period = Period();
    switch (s) {
      case kStatePlay: {
        const auto start = std::chrono::steady_clock::now();
        const double t = m_pLimitsChecker->ClampToLimits(GetMixerTime() + period);
        SetMixerTime(t);
        double video = 0.0, audio = 0.0;
        if (m_pLimitsChecker->CheckLimits(t) != 0) {
          LOG4CXX_WARN(Log(), "IMMEMixer::play stopped due to limit reaching ");
          CMMEMixer::SetState(kStatePause);
        } else {
          auto at = std::chrono::steady_clock::now();
          if (m_bHasVideo) process_video_play(0);
          video = MsSince(at);
          at = std::chrono::steady_clock::now();
          if (m_bHasAudio) process_audio_play(0);
          audio = MsSince(at);
          // Handed to LockAudio by the next tick: the first block after a pause is asked for as
          // not continuous, the following ones as continuous.
          m_bContinuousAudio = true;
        }
        const auto at = std::chrono::steady_clock::now();
        m_pComposite->Update();
        const double observer = MsSince(at);
        const double total = MsSince(start);
        if (total >= period) {
          char text[256];
          std::snprintf(text, sizeof text, "Process Play took %f ms\n Video : %f\n Audio : %f\n Observer : %f", total,
                        video, audio, observer);
          LOG4CXX_WARN(Log(), text);
        }
        break;
      }
      case kStatePause:
        m_bContinuousAudio = false;
        if (m_bHasVideo) process_video_pause();
        m_pComposite->Update();
        break;
      case kStatePlayVar:
        m_bContinuousAudio = false;
        SetMixerTime(m_pLimitsChecker->ClampToLimits(GetVarSpeed() * period + GetMixerTime()));
        if (m_bHasVideo) process_video_play_var();
        if (m_bHasAudio) process_audio_play_var();
        m_pComposite->Update();
        break;
      case kStateSearch:
        advance_search_time();
        if (m_bHasVideo) process_video_search();
        if (m_bHasAudio) process_audio_search();
        m_pComposite->Update();
        break;
      case kStateSearchOnce: {
        m_bContinuousAudio = false;
        // While the speed is nonzero the picture stands and audio blocks are played. When the
        // remaining time runs out the speed is set to 0, and the next tick comes to the other
        // branch and pauses. With 100 ms and a 40 ms period the remainder goes 60, 20, 0, so the
        // third tick stops and the fourth pauses.
        if (GetSpeed() != 0.0) {
          if (m_bHasVideo) process_video_pause();
          if (m_bHasAudio) process_audio_search_once();
        } else {
          if (m_bHasAudio) process_audio_play(0);
          CMMEMixer::SetState(kStatePause);
        }
        m_pComposite->Update();
        double left = m_dSearchOnceRemaining - period;
        if (left <= 0.0) {
          left = 0.0;
          m_dSearchOnceRemaining = left;
          SetSpeed(0.0);
        } else {
          m_dSearchOnceRemaining = left;
        }
        break;
      }
      case kStatePlayReverse: {
        m_bContinuousAudio = false;
        SetMixerTime(m_pLimitsChecker->ClampToLimits(GetMixerTime() - period));
        if (m_pLimitsChecker->GetLimitLow() == -1.0 && GetMixerTime() < 0.0) {
          SetMixerTime(0.0);
          SetState(kStatePause);
        } else {
          if (m_bHasVideo) process_video_play(0);
          if (m_bHasAudio) process_audio_play(0);
        }
        m_pComposite->Update();
        break;
      }
      case kStateDump: {
        const double t = m_pLimitsChecker->ClampToLimits(GetMixerTime() + period);
        SetMixerTime(t);
        if (m_pLimitsChecker->CheckLimits(t) != 0) {
          CMMEMixer::SetState(kStatePause);
          LOG4CXX_WARN(Log(), "IMMEMixer::dump stopped due to limit reaching ");
        } else {
          // A dump waits for its fields and samples, with 20000 as the limit, where play passes 0
          // and accepts a miss. Lateness is not measured here.
          play_video_tick();
          play_audio_tick();
          m_bContinuousAudio = true;
        }
        m_pComposite->Update();
        break;
      }
      default:
        m_bContinuousAudio = false;
        break;
    }
  } catch (const std::exception&) {
    // Read first, since later library calls may overwrite errno.
    const int err = errno;
    char text[512];
    std::snprintf(text, sizeof text, "Process failed - Init. state = %d Error %08X : %s", s,
                  static_cast<unsigned>(err), std::strerror(err));
    LOG4CXX_ERROR(Log(), text);
  }
  EndProcessing();
  return 0;
}

void CMMEPlayerMixer::play_video_tick() {
  if (m_pVideoSource.load() != nullptr) process_video_play(20000);
}

void CMMEPlayerMixer::play_audio_tick() {
  if (m_pAudioSource.load() != nullptr) process_audio_play(20000);
}

// Snaps the clock to the frame grid, composes the frame and sorts out a miss. At the media's edge
// in the running direction it pauses; a dump pauses on any other miss too; otherwise the miss goes
// to request_hard_resync, which tolerates a few.
void CMMEPlayerMixer::process_video_play(int waitMs) {
  const double before = GetMixerTime();
  if (m_pLimitsChecker->CheckLimits(before) != 0) {
    LOG4CXX_WARN(Log(), "process_video_play stopped due to limit reaching ");
    SetState(kStatePause);
    return;
  }
  IVideoSource* v = m_pVideoSource;
  if (v == nullptr) return;
  double d = Period();
  if (v->IsProgressiveSource() && IsFieldRateSystem(v->GetVideoSystem())) d /= 2.0;
  // Nearest multiple of d, so that small drifts do not add up: with d = 40, 1010 becomes 1000 and
  // 1021 becomes 1040; with d halved to 20, 1010 becomes 1020.
  SetMixerTime(d * std::floor(GetMixerTime() / d + 0.5));
  CTimeCode tc;
  MixerTimeToVideoTC(&tc, GetMixerTime());
  const bool ok = compose_frame_fields(tc, 1, waitMs);
  const int state = GetState();
  if (ok) {
    m_pHardResyncer->VideoMissCounter() = 0;
    if (m_pLimitsChecker->CheckLimits(before) != 0 && state != kStatePause) {
      LOG4CXX_WARN(Log(), "process_video_play stopped due to limit reaching ");
      SetState(kStatePause);
    }
    return;
  }
  const bool bof = state == kStatePlayReverse && v->IsBof(&tc);
  const bool eof = (state == kStatePlay || state == kStateDump) && v->IsEof(&tc);
  if (bof || eof) {
    m_pHardResyncer->VideoMissCounter() = 0;
    // The clock had already stepped past the edge, so it goes back by one period to the frame
    // inside it. A dump keeps its time.
    if (state != kStateDump) SetMixerTime(GetMixerTime() + (bof ? Period() : -Period()));
    m_pHardResyncer->NeedPreload() = false;
    SetState(kStatePause);
  } else if (state == kStateDump) {
    // A source whose file failed a read was reported as such by the compose.
    if (!v->ReadFailed()) m_pComposite->OnEvent(kEventComposeFieldFailed, "Video Error: Compose Source Field FAILED !");
    SetState(kStatePause);
  } else {
    request_hard_resync(tc);
  }
}

// Counts misses in a row, since a composed frame sets the counter to 0. With a threshold of 5 the
// first four are let pass. From the fifth on a resync is requested, provided that the wanted time
// lies outside the buffered range, or the range is invalid, and that no resync is running; a field
// missing inside the range is left to later ticks.
void CMMEPlayerMixer::request_hard_resync(const CTimeCode& tc) {
  IVideoSource* v = m_pVideoSource;
  if (!m_pHardResyncer || v == nullptr) return;
  const unsigned misses = ++m_pHardResyncer->VideoMissCounter();
  if (misses < static_cast<unsigned>(m_nResyncThreshold)) return;
  CTimeCode first, last;
  if (v->LockRange(&first, &last, nullptr, &TcInvalid)) {
    if (!first.IsValid() || !last.IsValid() || last < first || tc < first || tc > last) {
      if (!m_pHardResyncer->IsResyncing()) {
        m_pComposite->OnEvent(kEventHardResyncNoVideo, "HardResync due to the lack of available video");
        m_pHardResyncer->RequestResync(1, GetMixerTime(), v);
      }
    }
    v->UnlockRange();
  }
}

// Callers choose how much to give back. Play, buffered search and the first attempt of Fetch use
// 1, which releases up to tc. GotoStart and GotoEnd use 2, which passes TcInvalid instead of a
// position. Goto, pause and search above the buffered speed use 0, the plain UnlockVideoTarget.
void CMMEPlayerMixer::ReleaseTarget(CTimeCode tc, int releaseMode) {
  IVideoSource* v = m_pVideoSource;
  if (v == nullptr) return;
  switch (releaseMode) {
    case 1:
      v->UnlockVideoTargetsBefore(&tc);
      break;
    case 2:
      v->UnlockVideoTargetsBefore(&TcInvalid);
      break;
    default:
      v->UnlockVideoTarget();
      break;
  }
}

bool CMMEPlayerMixer::compose_frame_fields(CTimeCode tc, int releaseMode, int waitMs) {
  return compose_source_fields(FirstFieldOf(tc), SecondFieldOf(tc), releaseMode, waitMs);
}

// Locks the output, takes up to two field targets from the source, weaves them into the output and
// gives it all back. One field is enough for success, except in a dump. The state is read once, so
// a change arriving midway cannot alter the rules for this frame.
bool CMMEPlayerMixer::compose_source_fields(CTimeCode first, CTimeCode second, int releaseMode, int waitMs) {
  IVideoSource* v = m_pVideoSource;
  CVideoTarget* top = nullptr;
  CVideoTarget* bottom = nullptr;
  CTimeCode topTc, bottomTc;
  bool whole = false;
  bool failed = false;
  bool incomplete = false;
  const int state = GetState();
  CVideoTarget* out = v != nullptr ? LockVideoOutput() : nullptr;
  if (out != nullptr) {
    try {
      top = v->LockVideoTarget(&first, waitMs);
      if (top != nullptr) {
        if (top->timeCode != first) {
          std::printf("Tc asked [%s.%li] != Tc given [%s.%li]\n", first.ToString(CTimeCode::FMT_HMSF_STAR),
                      static_cast<long>(first.GetHundredths()), top->timeCode.ToString(CTimeCode::FMT_HMSF_STAR),
                      static_cast<long>(top->timeCode.GetHundredths()));
        }
        // A target for another field is handed back at once under its own time code and then
        // treated as missing, so a wrong picture does not reach the output.
        if (!top->timeCode.IsValid() || top->timeCode.GetFieldCount() != first.GetFieldCount()) {
          CTimeCode at = top->timeCode;
          v->UnlockVideoTargetsBefore(&at);
          top = nullptr;
        } else {
          topTc = top->timeCode;
          if (topTc.HasHundredths() && topTc.GetHundredths() != 0) {
            LOG4CXX_INFO(Log(), " DEBUG BDL  (compose_source_fields) - v_top->TC == "
                                    << topTc.GetFieldCount() << " (Fmt = " << topTc.GetVideoSystem()
                                    << ") (decimals = " << topTc.GetHundredths() << "); asked tc = "
                                    << first.GetFieldCount() << " (Fmt = " << first.GetVideoSystem()
                                    << ") (decimals = " << first.GetHundredths() << ")");
          }
          whole = top->GetInfos() != nullptr && top->GetInfos()->pictureStructure == 3;
        }
      }
      CVideoTarget* composeTop = top;
      if (top != nullptr && top->GetInfos() != nullptr && top->GetInfos()->pictureStructure == 2) {
        // m_conversion stands in for the source's target in the weave, so time code and geometry
        // are copied over to it. top stays the locked target and is what gets released.
        m_imageProcessor.LowerField(top, &m_conversion, 1);
        m_conversion.timeCode = top->timeCode;
        for (int i = 0; i < 4; ++i) m_conversion.geometry[i] = top->geometry[i];
        composeTop = &m_conversion;
      }
      if (!whole && second != first) {
        bottom = v->LockVideoTarget(&second, waitMs);
        if (bottom != nullptr) {
          if (!bottom->timeCode.IsValid() || bottom->timeCode.GetFieldCount() != second.GetFieldCount()) {
            CTimeCode at = bottom->timeCode;
            v->UnlockVideoTargetsBefore(&at);
            bottom = nullptr;
          } else {
            bottomTc = bottom->timeCode;
          }
        }
      }
      // A transcode takes whole frames only: a frame missing a field is a
      // failure, and the output keeps the previous frame untouched.
      incomplete = state == kStateDump && !whole && (top == nullptr || bottom == nullptr);
      if ((composeTop != nullptr || bottom != nullptr) && !incomplete) {
        m_weave.Deinterlace(composeTop, bottom, out, whole);
        ++out->useCount;
        if (GetVideoAspectRatio() != 0 && out->GetInfos() != nullptr)
          out->GetInfos()->aspectCode = static_cast<uint8_t>(GetVideoAspectRatio());
      }
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(), "Exception : " << e.what());
      failed = true;
    }
  }
  // Reached after a caught exception too, so locks taken above are given back. The output goes
  // first, then the source's targets, by the time codes copied while they were locked.
  if (out != nullptr) UnlockVideoOutput();
  if (top != nullptr) {
    ReleaseTarget(topTc, releaseMode);
  } else if (state == kStatePlay) {
    LOG4CXX_WARN(Log(), "Failed to get field [tc " << first.ToString(CTimeCode::FMT_HMSF_STAR) << " ("
                                                   << first.GetFieldCount() << "); mixertime " << GetMixerTime()
                                                   << "]");
  }
  if (bottom != nullptr) {
    ReleaseTarget(bottomTc, releaseMode);
  } else if (!whole && state == kStatePlay) {
    LOG4CXX_WARN(Log(), "Failed to get field [tc " << second.ToString(CTimeCode::FMT_HMSF_STAR) << " ("
                                                   << second.GetFieldCount() << "), mixertime " << GetMixerTime()
                                                   << "]");
  }
  if ((top == nullptr && bottom == nullptr) || failed || incomplete) {
    if (v != nullptr && !v->IsOpen()) {
      const char* text = "Video source has closed unexpectedly (probably due to network problem !)";
      LOG4CXX_WARN(Log(), text);
      m_pComposite->OnEvent(kEventVideoSourceClosed, text);
    } else if (v != nullptr && v->ReadFailed()) {
      ReportReadFailed(first);
    }
    return false;
  }
  return true;
}

// A positioning's compose may be the first to miss the picture: the render
// then never starts on a picture the source could not read.
void CMMEPlayerMixer::ReportReadFailed(const CTimeCode& tc) {
  if (m_readFailedReported.exchange(true)) return;
  const std::string text =
      std::string("Video Error: the source's file could not be read at ") + tc.ToString(CTimeCode::FMT_HMSF_STAR);
  LOG4CXX_ERROR(Log(), text);
  m_pComposite->OnEvent(kEventSourceReadFailed, text.c_str());
}

// Composes when the output shows another time code than the mixer time's frame, so a steady pause
// leaves the picture alone. The output is unlocked before the compose, which locks it itself.
void CMMEPlayerMixer::process_video_pause() {
  IVideoSource* v = m_pVideoSource;
  if (v == nullptr || m_pLimitsChecker->CheckLimits(GetMixerTime()) != 0) return;
  CTimeCode tc;
  MixerTimeToVideoTC(&tc, GetMixerTime());
  tc.SetSecondField(false);
  CVideoTarget* out = LockVideoOutput();
  if (out == nullptr) return;
  const bool other = out->timeCode != tc;
  UnlockVideoOutput();
  if (other) compose_frame_fields(tc, 0, 0);
}

// Composes nothing itself: it turns the clock into a field position and sends the resyncer there.
// The range runs from the later of media start and low limit to the earlier of high limit and
// media end less the margin. With an end of 1000, a margin of 4 and a limit at field 900, the end
// is 900.
void CMMEPlayerMixer::process_video_play_var() {
  bool clampedToZero = false;
  if (m_pLimitsChecker->GetLimitLow() == -1.0 && GetMixerTime() < 0.0) {
    SetMixerTime(0.0);
    clampedToZero = true;
  }
  const long long pos = static_cast<long long>(MixerTimeToSourcePosition(GetMixerTime(), 2));
  long long start = GetMediaTcIn(2);
  const double low = m_pLimitsChecker->GetLimitLow();
  if (low != -1.0) start = std::max(start, static_cast<long long>(MixerTimeToSourcePosition(low, 2)));
  long long end = GetMediaTcOut(2) - m_nPlayVarEndMargin;
  const double highIncl = m_pLimitsChecker->GetLimitHighIncl();
  if (highIncl != -1.0) end = std::min(end, static_cast<long long>(MixerTimeToSourcePosition(highIncl, 2)));
  auto timeOf = [&](long long fields) {
    CTimeCode tc(static_cast<unsigned>(std::max(0LL, fields)), VrkTbx::ClampVideoSystem(m_startTc.GetVideoSystem()));
    return static_cast<double>(VideoTCToMixerTime(tc));
  };
  if (pos < end && pos < start) {
    m_pHardResyncer->NeedPreload() = false;
    m_pHardResyncer->RequestResync(1, timeOf(start));
    // Before the start, the start itself is requested and the clock stops. The base's SetState is
    // used because this class's own calls WaitForNoProcessing when play-var is paused, and this
    // code runs inside a tick.
    CMMEMixer::SetState(kStatePause);
  } else if (pos < end) {
    m_pHardResyncer->RequestResync(1, GetMixerTime());
    if (clampedToZero) CMMEMixer::SetState(kStatePause);
  } else {
    m_pHardResyncer->NeedPreload() = false;
    m_pHardResyncer->RequestResync(1, timeOf(end));
    // Past the end, the end is requested and play takes over, whose ticks have their own end and
    // limit checks.
    SetState(kStatePlay);
  }
}

void CMMEPlayerMixer::process_video_search() {
  IVideoSource* v = m_pVideoSource;
  if (v == nullptr) return;
  CTimeCode tc;
  MixerTimeToVideoTC(&tc, GetMixerTime());
  const int release = GetState() == kStateSearch && std::fabs(GetSpeed()) > m_dMaxBufferedSpeed ? 0 : 1;
  bool ok = false;
  if (m_bSlowField) {
    CTimeCode second;
    MixerTimeToVideoTC(&second, GetMixerTime() + Period() * GetSpeed() * 0.5);
    ok = compose_source_fields(tc, second, release, 0);
  } else {
    ok = compose_frame_fields(tc, release, 0);
  }
  if (ok) return;
  CTimeCode first, last;
  if (v->LockRange(&first, &last, nullptr, &TcInvalid)) {
    // Search does not count misses as play does: a time outside the buffered range is requested at
    // once, while a miss inside it waits for the next tick.
    if (!first.IsValid() || !last.IsValid() || last < first || tc < first || tc > last)
      m_pHardResyncer->RequestResync(1, GetMixerTime());
    v->UnlockRange();
  }
}

void CMMEPlayerMixer::advance_search_time() {
  const double high = m_pLimitsChecker->GetLimitHigh();
  const double end = high != -1.0 ? high : GetDuration();
  double t = GetMixerTime();
  // At the end with speed -1 one more period is taken off: with a duration of 10000 and a period
  // of 40 the clock goes from 10000 to 9920 rather than to 9960, where the last period begins.
  if (end <= t && GetSpeed() == -1.0) t -= Period();
  SetMixerTime(GetSpeed() * Period() + t);
  if (end <= GetMixerTime()) SetState(kStatePause);
  double m = m_pLimitsChecker->CheckLimitsIncluded(GetMixerTime());
  if (m_pLimitsChecker->GetLimitLow() == -1.0 && m < 0.0) m = 0.0;
  if (high == -1.0 && m >= GetDuration()) m = GetDuration() - Period();
  SetMixerTime(m);
}

void CMMEPlayerMixer::process_audio_play(int waitMs) {
  // With video, process_video_play has its own check; audio watches the limits just when it is
  // alone. The same holds for the test of the media's edges further down.
  if (!m_bHasVideo && m_pLimitsChecker->CheckLimits(GetMixerTime()) != 0) {
    LOG4CXX_WARN(Log(), "process_audio_play stopped due to limit reaching ");
    SetState(kStatePause);
  }
  IAudioSource* a = m_pAudioSource;
  if (a == nullptr) return;
  const double at = MixerTimeToAudioTime(GetMixerTime());
  const unsigned samples = static_cast<unsigned>(SamplesPerTick());
  if (CAudioTarget* out = LockAudioOutput()) {
    const bool ok = a->LockAudio(out, at, samples, m_bContinuousAudio, waitMs);
    UnlockAudioOutput();
    if (ok) {
      a->UnlockAudio(at);
      return;
    }
  }
  if (!m_bHasVideo && (a->IsBof(at) || a->IsEof(at))) {
    const bool bof = a->IsBof(at);
    SetState(kStatePause);
    SetMixerTime(GetMixerTime() + (bof ? Period() : -Period()));
  }
  if (a->IsOpen()) return;
  const char* text = "Audio source has closed unexpectedly (probably due to network problem !)";
  LOG4CXX_WARN(Log(), text);
  m_pComposite->OnEvent(kEventAudioSourceClosed, text);
}

// One try without waiting and without continuity, as the blocks of neighbouring ticks need not
// join when the speed varies. process_audio_search plays through here too.
void CMMEPlayerMixer::process_audio_play_var() {
  IAudioSource* a = m_pAudioSource;
  if (a == nullptr) return;
  const double at = MixerTimeToAudioTime(GetMixerTime());
  const unsigned samples = static_cast<unsigned>(SamplesPerTick());
  CAudioTarget* out = LockAudioOutput();
  if (out == nullptr) return;
  const bool ok = a->LockAudio(out, at, samples, false, 0);
  UnlockAudioOutput();
  if (ok) {
    a->UnlockAudio(at);
  } else if (!a->IsOpen()) {
    const char* text = "Audio source has closed unexpectedly (probably due to network problem !)";
    LOG4CXX_WARN(Log(), text);
    m_pComposite->OnEvent(kEventAudioSourceClosed, text);
  }
}

void CMMEPlayerMixer::process_audio_search() {
  IAudioSource* a = m_pAudioSource;
  if (a == nullptr) return;
  if (GetSpeed() != 0.0) a->SetDirection(GetSpeed() < 0.0 ? 1 : 0);
  if (!m_bHasVideo && m_pLimitsChecker->CheckLimits(GetMixerTime()) != 0) SetState(kStatePause);
  process_audio_play_var();
}

// The mixer time stands still during a search-once, so the block's place comes from the remaining
// time. With a 40 ms period and 120 ms to go, then 80 and 40, a duration of 120 puts the blocks at
// 0, 40 and 80 ms after the mixer time; a duration of -120 puts them at 80 and 40 ms before it and
// then at it.
void CMMEPlayerMixer::process_audio_search_once() {
  IAudioSource* a = m_pAudioSource;
  if (a != nullptr && GetSpeed() != 0.0) a->SetDirection(GetSpeed() < 0.0 ? 1 : 0);
  const double once = GetSearchOnceDuration();
  const double remaining = m_dSearchOnceRemaining;
  const double blockEnd =
      once > 0.0 ? GetMixerTime() + once - remaining : GetMixerTime() - remaining + Period();
  if (a == nullptr) return;
  const double at = MixerTimeToAudioTime(blockEnd);
  const unsigned samples = static_cast<unsigned>(SamplesPerTick());
  CAudioTarget* out = LockAudioOutput();
  if (out == nullptr) return;
  const bool ok = a->LockAudio(out, at, samples, false, 0);
  UnlockAudioOutput();
  if (ok) {
    // The exact comparison works because SetState stored this very value: while the full duration
    // is still left, this is the first block. Later blocks pass -1.0.
    a->UnlockAudio(remaining == std::fabs(once) ? at : -1.0);
  } else if (!a->IsOpen()) {
    const char* text = "Audio source has closed unexpectedly (probably due to network problem !)";
    LOG4CXX_WARN(Log(), text);
    m_pComposite->OnEvent(kEventAudioSourceClosed, text);
  }
}
