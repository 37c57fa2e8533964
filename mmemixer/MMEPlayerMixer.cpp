/*
 * Plays one medium through separate video and audio sources and converts between mixer time in
 * milliseconds, video time codes and audio seconds. Open creates the sources and stores the
 * origins (start time code, audio start, offset) on which the conversions rest. The source
 * pointers are atomic, so methods take one local copy and test it for null. Close stops playback,
 * waits for the resyncer and the processing, and only then frees the sources; state changes on
 * other threads are counted so that FreeSources can wait for them.
 */
#include "mmemixer/MMEPlayerMixer.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "mmemixer/ArcParameters.h"
#include "mmemixer/CodecManager.h"
#include "mediavocab/paths/ServerList.h"
#include "toolbox/log/ConsoleLog.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

// Open lowers these by 3 when fields are skipped, and MixerTimeToVideoTC aligns progressive
// sources in them to even field counts.
bool IsFieldRateSystem(int vs) { return vs == 6 || vs == 7 || vs == 8; }

CConsoleLog& Console() {
  static CConsoleLog console;
  return console;
}

}  // namespace

CMMEPlayerMixer::CMMEPlayerMixer(bool playout_only, double max_abs_speed_with_buffering, int video_preload_size,
                                 int min_videocount_for_hard_resync, double audio_preload_duration_ms,
                                 std::shared_ptr<CMMECodecManager> sources)
    : m_sources(CodecManagerOr(std::move(sources))),
      m_startTc(TcInvalid),
      m_nVideoPreloadSize(video_preload_size),
      m_dAudioPreloadMs(audio_preload_duration_ms),
      m_nResyncThreshold(2 * video_preload_size),
      m_bPlayoutOnly(playout_only),
      m_dMaxBufferedSpeed(max_abs_speed_with_buffering),
      m_conversion(new CVideoFrameInfos()) {
  for (int i = 0; i < CTBXPerfCounter::kSlots; ++i) m_perf.Set(i, 0);
  if (Log()->isInfoEnabled()) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "CMMEPlayerMixer params : playout_only = %d max_abs_speed_with_buffering = %f video_preload_size = "
                  "%d min_videocount_for_hard_resync = %d audio_preload_duration_ms = %f",
                  playout_only ? 1 : 0, max_abs_speed_with_buffering, video_preload_size,
                  min_videocount_for_hard_resync, audio_preload_duration_ms);
    LOG4CXX_INFO(Log(), text);
  }
  // The resyncer works as an observer of this mixer, so it is created and attached here and must
  // be detached before it is destroyed.
  m_pHardResyncer = std::make_unique<CMMEHardResyncer>();
  AddObserver(m_pHardResyncer.get(), false);
  // The player pauses at its limits in its own processing.
  m_pHardResyncer->PauseAtLimit() = false;
  m_pLimitsChecker = std::make_unique<CMMELimitsChecker>();
  m_sAudioSelection = "--audio_select=0_1";
  // A static call: the setting is not limited to this mixer's time codes.
  CTimeCode::SetDayWrapping(false);
}

CMMEPlayerMixer::~CMMEPlayerMixer() {
  // The resyncer is told to exit and is detached before the sources go, since it works on this
  // mixer. The object itself is destroyed last, as RemoveObserver still needs its pointer.
  m_pHardResyncer->Exit(2000);
  RemoveObserver(m_pHardResyncer.get());
  if (IVideoSource* v = m_pVideoSource.exchange(nullptr)) v->SelfDelete();
  if (IAudioSource* a = m_pAudioSource.exchange(nullptr)) a->SelfDelete();
  m_pHardResyncer.reset();
  m_pLimitsChecker.reset();
}

IVideoSource* CMMEPlayerMixer::NewVideoSource(const std::string& library) {
  return m_sources->CreateVideoSource(library.c_str(), GetName().c_str());
}

IAudioSource* CMMEPlayerMixer::NewAudioSource(const std::string& library) {
  return m_sources->CreateAudioSource(library.c_str(), GetName().c_str());
}

// Frame duration in milliseconds, the clock's if there is one. Otherwise the mixer's system gives
// it in seconds: 0.04 s becomes 40 ms.
double CMMEPlayerMixer::Period() {
  if (IMMEClock* clock = GetClock()) return clock->GetFrameDurationMs();
  return TcGetFrameDuration(MixerSystem()) * 1000.0;
}

// A null codec string skips that stream, while an empty one still asks for a source. The result is
// true when at least one stream opened, so a medium whose video fails can still play as audio.
bool CMMEPlayerMixer::Open(const char* pszMediaPath, bool bUseMediaTimeCodes, const char* pszVideoCodec,
                           const char* pszAudioCodec) {
  m_perf.Stamp(0);
  // The slow close waits for workers and frees the old sources, so the pointers set below never
  // overwrite live ones.
  if (IsOpen()) Close(false);
  const std::string path = pszMediaPath != nullptr ? pszMediaPath : "";
  LOG4CXX_INFO(Log(), "Open of " << path << " with video codec " << (pszVideoCodec ? pszVideoCodec : "(null)")
                                 << " and audio_codec " << (pszAudioCodec ? pszAudioCodec : "(null)"));
  m_bHasVideo = false;
  m_bHasAudio = false;
  m_readFailedReported = false;
  std::string videoLib, videoOptions, audioLib, audioOptions;
  SplitCodecString(pszVideoCodec, videoLib, videoOptions);
  SplitCodecString(pszAudioCodec, audioLib, audioOptions);

  if (pszVideoCodec != nullptr) {
    // No plug-in of the system serves both streams: separate sources only.
    IVideoSource* v = NewVideoSource(videoLib);
    if (v != nullptr) {
      v->SetDirection(AVSource::Forward);
      v->SetPriority(2);
      std::string options = videoOptions;
      if (!bUseMediaTimeCodes) options += " --calc_tc";
      if (GetVideoResolution() != 0) {
        options += BuildSourceOutputOptions(GetVideoResolution(), MixerSystem(), GetVideoAspectRatio(), 0,
                                            CArcParameters());
      }
      options += " --sync_pts_to_timecode";
      if (v->Open(path.c_str(), options.c_str())) {
        // The source is published only once it has opened; one that fails is deleted at once and
        // never reaches the member.
        m_pVideoSource = v;
        m_bHasVideo = true;
      } else {
        v->SelfDelete();
      }
    }
  }

  if (pszAudioCodec != nullptr) {
    IAudioSource* a = NewAudioSource(audioLib);
    if (a != nullptr) {
      a->SetDirection(AVSource::Forward);
      a->SetPriority(2);
      std::string options = audioOptions;
      // Depends on the outcome of the video open, so video has to be opened before audio.
      if (m_bHasVideo) options += " --sync_pts_to_timecode";
      if (a->Open(path.c_str(), options.c_str())) {
        m_pAudioSource = a;
        m_bHasAudio = true;
      } else {
        a->SelfDelete();
      }
    }
  }

  if (IVideoSource* v = m_pVideoSource) {
    int vs = v->GetVideoSystem();
    // Skipping fields turns systems 6, 7 and 8 into 3, 4 and 5. Only the mixer's system changes;
    // the source still reports its own.
    if (videoOptions.find("-skipfield") != std::string::npos && IsFieldRateSystem(vs)) vs -= 3;
    SetVideoSystem(vs);
    CTimeCode in, out;
    bool flag = false;
    // A result of 0 means the source knows its in point. Mixer time 0 then stands for that time
    // code and, in seconds, for the same audio position.
    if (v->GetTcIn(&in, &out, &flag) == 0) {
      m_startTc = in;
      m_dTimecodeOffset = 0.0;
      m_dAudioStart = TcToSeconds(in);
    } else {
      CTimeCode tc;
      // Without a known in point the first picture supplies the origin: its time code for video
      // and its time for audio, or 0 when it carries no infos. If it cannot be reached or locked,
      // the video counts as not opened.
      if (v->GotoStart(&tc) != 0) {
        m_bHasVideo = false;
      } else if (CVideoTarget* target = v->LockVideoTarget(&tc, 0)) {
        m_startTc = target->timeCode;
        m_dTimecodeOffset = 0.0;
        m_dAudioStart = target->GetInfos() != nullptr ? target->GetInfos()->time : 0.0;
        v->UnlockVideoTarget();
      } else {
        m_bHasVideo = false;
      }
    }
    if (!m_bHasVideo) {
      // The member is cleared before the source is deleted, so no later read finds a dead pointer.
      // The audio source, if any, stays.
      m_pVideoSource = nullptr;
      v->SelfDelete();
    }
  }
  if (m_pVideoSource == nullptr) SetVideoSystem(3);
  if (m_pVideoSource == nullptr && m_pAudioSource != nullptr) {
    // For audio alone the time codes start at 0 and mixer time 0 falls on the position GotoStart
    // reports, or on 0.0 if it leaves the variable alone.
    double start = 0.0;
    m_pAudioSource.load()->GotoStart(&start);
    m_dAudioStart = start;
    m_startTc = CTimeCode(0, VrkTbx::VS_PAL);
    m_dTimecodeOffset = 0.0;
  }
  const bool ok = m_bHasVideo || m_bHasAudio;
  if (!ok) LOG4CXX_INFO(Log(), "Failed to Open " << path);
  m_perf.Stamp(1);
  if (Log()->isDebugEnabled()) {
    LOG4CXX_DEBUG(Log(), " Open Perfomrances :");
    LOG4CXX_DEBUG(Log(), " Total Open Time = " << m_perf.GetElapsed(0, 1));
  }
  return ok;
}

// Must be entered before the change reads a source pointer; otherwise FreeSources could see a
// count of 0 and delete a source still in use.
CMMEPlayerMixer::StateChangeScope::StateChangeScope(CMMEPlayerMixer& m) : mixer(m) {
  std::lock_guard<std::mutex> g(mixer.m_stateChangesMutex);
  ++mixer.m_nStateChanges;
}

CMMEPlayerMixer::StateChangeScope::~StateChangeScope() {
  std::lock_guard<std::mutex> g(mixer.m_stateChangesMutex);
  // Notifying under the mutex keeps the waiter in FreeSources from going on until this thread has
  // finished with the condition variable.
  if (--mixer.m_nStateChanges == 0) mixer.m_stateChangesDone.notify_all();
}

// Must not be called by a thread that is itself inside a StateChangeScope: the count would never
// reach 0 and the wait would not end.
void CMMEPlayerMixer::FreeSources() {
  // Taken away first, so that a state change starting now finds none; then
  // a change still running on another thread (a clock stopping the mixer)
  // is let out of the sources before they go.
  IVideoSource* video = m_pVideoSource.exchange(nullptr);
  IAudioSource* audio = m_pAudioSource.exchange(nullptr);
  {
    std::unique_lock<std::mutex> g(m_stateChangesMutex);
    m_stateChangesDone.wait(g, [&] { return m_nStateChanges == 0; });
  }
  if (IVideoSource* v = video) {
    // The flag tells whether the stream was opened, so it is read for Close before being reset
    // below.
    if (m_bHasVideo) {
      Console().Printf("Before close\n");
      LOG4CXX_DEBUG(Log(), "before _videoSource->Close();");
      v->Close();
    }
    LOG4CXX_DEBUG(Log(), "before _videoSource->SelfDelete();");
    v->SelfDelete();
  }
  m_bHasVideo = false;
  if (IAudioSource* a = audio) {
    if (m_bHasAudio) a->Close();
    a->SelfDelete();
  }
  m_bHasAudio = false;
}

void CMMEPlayerMixer::Close(bool bFast) {
  // Stopping comes first, so that the waits below deal with work already under way.
  SetState(kStateStop);
  Console().Printf("After SetState : %d\n", 0);
  LOG4CXX_INFO(Log(), " After SetState Stop");
  // The fast way makes the resyncer exit instead of waiting for it to become idle. Both ways still
  // wait for processing to end before the sources are freed.
  if (bFast) {
    m_pHardResyncer->Exit(500);
  } else if (!m_pHardResyncer->WaitIdle(m_nCloseResyncWaitMs)) {
    LOG4CXX_ERROR(Log(), "hard resyncer wait FAILED !!!");
    // The sources stay until the running resynchronisation is over.
    m_pHardResyncer->WaitIdle(-1);
  }
  // The worker's last calls on the mixer after a resynchronisation end too.
  if (!bFast) m_pHardResyncer->WaitQuiet(-1);
  // The first wait is bounded only so that a long delay gets logged; the second has no limit,
  // because freeing during a tick would pull the sources from under it.
  if (!WaitForNoProcessing(m_nCloseProcessingWaitMs)) {
    LOG4CXX_ERROR(Log(), "WAIT FOR NO PROCESSING FAILED !!!");
    // A tick still inside the sources: they are freed after it.
    WaitForNoProcessing(-1);
  }
  FreeSources();
  // GetDuration reads -1 as "no limit", so the old limits do not shape the next medium's duration.
  m_pLimitsChecker->SetLimits(-1.0, -1.0, 0.0);
  ResetOutputs();
}

// Video decides when it is present; audio is asked only if there is no video source to answer.
bool CMMEPlayerMixer::IsOpen() {
  if (m_bHasVideo) {
    if (IVideoSource* v = m_pVideoSource) return v->IsOpen();
  }
  if (m_bHasAudio) {
    if (IAudioSource* a = m_pAudioSource) return a->IsOpen();
  }
  return false;
}

// Follows GetTcIn, where 0 means success, and answers -1 without a video source.
int CMMEPlayerMixer::GetSourceTcIn(CTimeCode* pIn, CTimeCode* pOut, bool* pFlag) {
  IVideoSource* v = m_pVideoSource;
  return v != nullptr ? v->GetTcIn(pIn, pOut, pFlag) : -1;
}

void CMMEPlayerMixer::SetAudioChannelMode(int nMode) {
  // A null output means nothing was locked, so the unlock belongs inside the branch; the mode is
  // then dropped.
  if (CAudioTarget* out = LockAudioOutput()) {
    out->sourceChannelSelection = nMode;
    UnlockAudioOutput();
  }
}

void CMMEPlayerMixer::SetAudioOutputTag(int nTag) {
  if (CAudioTarget* out = LockAudioOutput()) {
    out->tag = nTag;
    UnlockAudioOutput();
  }
}

// Takes mixer milliseconds and hands each source its own unit. The conversions use the origins
// stored by Open, so limits belong after it. A negative limit reaches the video as an invalid time
// code and the audio as -1.0.
void CMMEPlayerMixer::SetLimits(double dLow, double dHigh) {
  if (m_bHasVideo) {
    if (IVideoSource* v = m_pVideoSource) {
      CTimeCode in, out;
      MixerTimeToVideoTC(&in, dLow);
      MixerTimeToVideoTC(&out, dHigh);
      v->SetLimits(&in, &out);
    }
  }
  if (m_bHasAudio) {
    if (IAudioSource* a = m_pAudioSource) a->SetLimits(MixerTimeToAudioTime(dLow), MixerTimeToAudioTime(dHigh));
  }
  // The offset moves the low limit to zero: a low limit of 2000 ms gives -2000.
  m_dStartOffset = -dLow;
  m_pLimitsChecker->SetLimits(dLow, dHigh, TcGetFrameDuration(MixerSystem()) * 1000.0);
}

void CMMEPlayerMixer::SetVideoSystem(int nVideoSystem) {
  // Stored before the clock is told to refresh, so a clock that asks the mixer finds the new
  // system.
  m_nVideoSystem = nVideoSystem;
  if (IMMEClock* clock = GetClock()) clock->RefreshVideoSystem();
}

CTimeCode* CMMEPlayerMixer::MixerTimeToVideoTC(CTimeCode* pOut, double dTime) {
  if (dTime < 0.0) {
    *pOut = TcInvalid;
    return pOut;
  }
  // Read once, so that the conversion and the field choice below agree even if the flag changes
  // meanwhile.
  const bool slow = m_bSlowField;
  *pOut = m_startTc + TcFromMilliseconds(dTime - m_dTimecodeOffset + 0.5, MixerSystem(), slow);
  // Outside slow field play a position names a whole frame, so the second field is dropped.
  if (!slow) pOut->SetSecondField(false);
  IVideoSource* v = m_pVideoSource;
  // Each progressive picture spans two field counts here, so an odd count is moved to an even one:
  // 101 becomes 100, or 102 when the source reports its beginning there. The source's own system
  // is tested, as the mixer's may have been lowered by skipped fields.
  if (v != nullptr && v->IsProgressiveSource() && IsFieldRateSystem(v->GetVideoSystem()) &&
      (pOut->GetFieldCount() & 1u) != 0) {
    if (v->IsBof(pOut)) {
      pOut->AddFields(1);
    } else {
      pOut->SubtractFields(1);
    }
  }
  return pOut;
}

unsigned CMMEPlayerMixer::VideoTCToMixerTime(CTimeCode& tc) {
  double ms = 0.0;
  // The strict comparison keeps the subtraction from going below zero; time codes at or before the
  // start, and invalid ones, map to the offset alone.
  if (tc.IsValid() && m_startTc.IsValid() && tc.GetFieldCount() > m_startTc.GetFieldCount())
    ms = TcToMilliseconds(tc - m_startTc);
  // Rounds to whole milliseconds, so a frame at 33.37 ms becomes 33. The half millisecond added in
  // MixerTimeToVideoTC makes that 33.5, past the frame's start again.
  return static_cast<unsigned>(ms + m_dTimecodeOffset + 0.5);
}

// With an audio start of 3600 s and offset 0, 1500 ms gives 3601.5 s. Negative times give -1.0,
// which is not a position.
double CMMEPlayerMixer::MixerTimeToAudioTime(double dMs) {
  if (dMs < 0.0) return -1.0;
  return (dMs - m_dTimecodeOffset) / 1000.0 + m_dAudioStart;
}

// Inverse of MixerTimeToAudioTime, rounded to the nearest millisecond for results from 0 up:
// 3601.5 s with a start of 3600 s gives 1500.
int CMMEPlayerMixer::AudioTimeToMixerTime(double dSeconds) {
  return static_cast<int>((dSeconds - m_dAudioStart) * 1000.0 + m_dTimecodeOffset + 0.5);
}

long long CMMEPlayerMixer::GetMediaTcIn(int nKind) {
  IVideoSource* v = m_pVideoSource;
  // Only kind 2 has an answer, a field count; the other kinds give -1, which the position
  // conversions test for.
  if (v == nullptr || nKind != 2) return -1;
  CTimeCode in, out;
  bool flag = false;
  if (v->GetTcIn(&in, &out, &flag) != 0) return -1;
  return in.GetFieldCount();
}

long long CMMEPlayerMixer::GetMediaTcOut(int nKind) {
  IVideoSource* v = m_pVideoSource;
  if (v == nullptr || nKind != 2) return -1;
  CTimeCode in, out;
  bool flag = false;
  if (v->GetTcIn(&in, &out, &flag) != 0) return -1;
  return out.GetFieldCount();
}

// Kinds other than 0 and 1 get the absolute field count of the time code. Failure is -1 cast to
// unsigned, the largest value, so callers must compare with that and not with a negative number.
unsigned long long CMMEPlayerMixer::MixerTimeToSourcePosition(double dTime, int nKind) {
  if (dTime < 0.0) return static_cast<unsigned long long>(-1);
  CTimeCode tc;
  MixerTimeToVideoTC(&tc, dTime);
  if (nKind != 0 && nKind != 1) return tc.GetFieldCount();
  // Date positions come only from stream sources, which no plug-in makes.
  const long long in = GetMediaTcIn(nKind);
  if (in < 0) return static_cast<unsigned long long>(-1);
  return static_cast<unsigned long long>(in) + tc.GetFieldCount();
}

int CMMEPlayerMixer::SourcePositionToMixerTime(unsigned long long nPosition, int nKind) {
  if (nKind < 0 || nKind > 2) return static_cast<int>(m_dTimecodeOffset + 0.5);
  long long fields = 0;
  if (nKind == 2) {
    // Subtracted as signed numbers, so a position before the start becomes negative and ends as 0
    // ms below instead of wrapping to a huge count.
    fields = static_cast<long long>(nPosition) - static_cast<long long>(m_startTc.GetFieldCount());
  } else {
    const long long in = GetMediaTcIn(nKind);
    fields = in < 0 ? 0 : static_cast<long long>(nPosition) - in;
  }
  const double ms = fields > 0 ? TcToMilliseconds(CTimeCode(static_cast<unsigned>(fields), MixerSystem())) : 0.0;
  return static_cast<int>(ms + m_dTimecodeOffset + 0.5);
}

double CMMEPlayerMixer::GetDuration() {
  const double low = m_pLimitsChecker->GetLimitLow();
  const double high = m_pLimitsChecker->GetLimitHigh();
  // Limits win over the sources once both are set: 2000 and 5000 give 3000 ms. The exact
  // comparison works because -1.0 is stored as a marker, not calculated.
  if (low != -1.0 && high != -1.0) return high - low;
  if (m_bHasVideo) {
    if (IVideoSource* v = m_pVideoSource) return v->GetDuration();
  }
  if (m_bHasAudio) {
    if (IAudioSource* a = m_pAudioSource) return a->GetDuration();
  }
  return 0.0;
}

// The selection is kept even without audio. With a source, it is applied first and the mixer then
// seeks to its current time, so the position stays while the selection changes. The argument is
// written back from the member.
void CMMEPlayerMixer::SetAudioSelection(std::string& sSelection) {
  m_sAudioSelection = sSelection;
  if (m_bHasAudio) {
    if (IAudioSource* a = m_pAudioSource) {
      a->SelectAudio(m_sAudioSelection);
      Goto(GetMixerTime());
    }
  }
  sSelection = m_sAudioSelection;
}

void CMMEPlayerMixer::RemoveAllObservers() {
  CMMEMixer::RemoveAllObservers();
  // The base class drops the resyncer along with the others; without this line the mixer would go
  // on without its resynchronisation observer.
  AddObserver(m_pHardResyncer.get(), false);
}

void CMMEPlayerMixer::SetName(std::string sName) {
  CMMEMixer::SetName(sName);
  m_pLimitsChecker->SetName(sName);
  // The new logger is derived from the current one, so GetLogger has to be read before SetLogger
  // replaces it.
  SetLogger(m_named.SetName(sName, GetLogger()));
}

void CMMEPlayerMixer::dbgDumpBufferState(std::ostream& os) {
  if (IVideoSource* v = m_pVideoSource) {
    char map[kVideoSourceMapSize];
    // Filled with '_' and ended with a zero, so the map prints as text and strlen stops inside it
    // even where the source writes nothing.
    std::memset(map, '_', sizeof map - 1);
    map[sizeof map - 1] = '\0';
    CTimeCode current;
    // The output is locked just long enough to copy its time code and is released before the
    // source's range is locked.
    if (CVideoTarget* out = LockVideoOutput()) {
      current = out->timeCode;
      UnlockVideoOutput();
    }
    CTimeCode first, last;
    if (v->LockRange(&first, &last, map, &current)) {
      v->UnlockRange();
      os << "V :  [" << first.ToString(CTimeCode::FMT_HMSF_DOT) << " ; " << last.ToString(CTimeCode::FMT_HMSF_DOT)
         << "] *" << current.ToString(CTimeCode::FMT_HMSF_DOT) << "* Size = " << std::strlen(map) << "\n"
         << map << "\n";
    } else {
      os << "V : no infos available\n";
    }
  }
  if (IAudioSource* a = m_pAudioSource) {
    char map[kVideoSourceMapSize];
    std::memset(map, '_', sizeof map - 1);
    map[sizeof map - 1] = '\0';
    // Stays at -1.0 when there is no audio output to take a position from.
    double start = -1.0;
    if (CAudioTarget* out = LockAudioOutput()) {
      start = out->position;
      UnlockAudioOutput();
    }
    double first = -1.0, last = -1.0;
    if (a->GetBufferState(&first, &last, map, start)) {
      // Pairs with the successful GetBufferState; the printing needs only the local copies.
      a->ReleaseBufferState();
      os << "A :  [" << first << " ; " << last << "] *" << start << "* Size = " << std::strlen(map) << "\n"
         << map << "\n";
    } else {
      os << "A : no infos available\n";
    }
  }
}

int CMMEPlayerMixer::GetSourceFormatValue() {
  IVideoSource* v = m_pVideoSource;
  return v != nullptr ? v->GetFormatValue() : -1;
}

bool CMMEPlayerMixer::IsHardResyncCancelled() {
  // The lock is held until the return value has been read, so the flag is never read while another
  // holder of the lock changes it.
  VrkTbx::CScopeCriticalSection g(&m_resyncLock);
  return m_bHardResyncCancel;
}
