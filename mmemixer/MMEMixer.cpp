/*
 * Holds what the mixers share: two output buffers and an event list, each behind its own lock,
 * plus the clock pointer, the play state and a composite observer that relays notifications. The
 * Lock methods return with the lock held, and the caller gives it back through the matching
 * Unlock. Conversions to time codes add the start offset, and those back to mixer time subtract
 * it.
 */
#include "mmemixer/MMEMixer.h"

#include "mmemixer/MMEMixerLog.h"
#include "toolbox/timecode/VideoSystem.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {
// Indexed by MMEState value, so order and count must follow that enum.
const char* const kStateNames[] = {"stop",         "play", "pause", "play_var", "search", "search_once",
                                   "play_reverse", "dump", "undefined"};
}

CMMEMixer::CMMEMixer() : m_videoOutput(new CVideoFrameInfos()) {
  // Starts out signaled, so WaitForNoProcessing succeeds at once until BeginProcessing resets the
  // event.
  m_noProcessing.Create(nullptr, true, true, nullptr);
  m_pComposite = std::make_unique<CMMECompositeObserver>();
  m_pComposite->SetMixer(this);
  // Notifies through m_pComposite, which must therefore exist by now.
  ResetOutputs();
  m_logger = MixerMainLogger();
}

CMMEMixer::~CMMEMixer() {
  // Observers are told first that they have no mixer any more.
  m_pComposite.reset();
  m_events.clear();
}

void CMMEMixer::BeginProcessing() { m_noProcessing.Reset(); }
void CMMEMixer::EndProcessing() { m_noProcessing.Set(); }

CVideoTarget* CMMEMixer::LockVideoOutput() {
  // Null means the lock was not taken, so the caller must not unlock after it.
  if (!HasVideo()) return nullptr;
  m_videoOutputLock.Lock();
  return &m_videoOutput;
}
void CMMEMixer::UnlockVideoOutput() { m_videoOutputLock.Unlock(); }

CAudioTarget* CMMEMixer::LockAudioOutput() {
  if (!HasAudio()) return nullptr;
  m_audioOutputLock.Lock();
  return &m_audioOutput;
}
// Skips the HasAudio test: the buffer is returned even without audio, and an unlock is due each
// time.
CAudioTarget* CMMEMixer::ForceLockAudioOutput() {
  m_audioOutputLock.Lock();
  return &m_audioOutput;
}
void CMMEMixer::UnlockAudioOutput() { m_audioOutputLock.Unlock(); }

MixerEventList& CMMEMixer::LockMixerEvents() {
  m_eventsLock.Lock();
  return m_events;
}
void CMMEMixer::UnlockMixerEvents() { m_eventsLock.Unlock(); }

void CMMEMixer::AddObserver(IMMEObserver* pObserver, bool bAtFront) { m_pComposite->AddObserver(pObserver, bAtFront); }
void CMMEMixer::RemoveObserver(IMMEObserver* pObserver) { m_pComposite->RemoveObserver(pObserver); }
bool CMMEMixer::HasObserver(IMMEObserver* pObserver) { return m_pComposite->HasObserver(pObserver); }
void CMMEMixer::ResetObservers() { m_pComposite->OnReset(); }
void CMMEMixer::RemoveAllObservers() { m_pComposite->RemoveAllObservers(); }

void CMMEMixer::SetClock(IMMEClock* pClock) {
  m_pClock = pClock;
  if (pClock) pClock->SetMixer(this);
}

int CMMEMixer::StartClock() {
  // The atomic pointer is read once, so the null test and the calls use the same clock even if
  // SetClock runs in between.
  IMMEClock* pClock = m_pClock;
  if (!pClock) return -1;
  if (pClock->IsRunning()) pClock->Stop(1);
  return pClock->Start();
}

int CMMEMixer::StopClock(int nWait) {
  IMMEClock* pClock = m_pClock;
  if (!pClock || !pClock->IsRunning()) return -1;
  // Observers hear of the stop before the clock is asked to end. Without a running clock the
  // method has already returned -1 and the state is unchanged.
  SetState(kStateStop);
  return pClock->Stop(nWait);
}

bool CMMEMixer::IsClockRunning() {
  IMMEClock* pClock = m_pClock;
  return pClock != nullptr && pClock->IsRunning();
}

const char* CMMEMixer::GetStateName(int nState) {
  if (nState < 0 || nState > kStateUndefined) return "";
  return kStateNames[nState];
}

void CMMEMixer::SetState(int nState) {
  if (nState == GetState()) return;
  if (m_logger && m_logger->isInfoEnabled()) {
    LOG4CXX_INFO(m_logger, "CMMEMixer::SetState - " << GetStateName(nState));
  }
  // During OnStateChanging GetState still gives the old state; by OnStateChanged it gives the new
  // one.
  m_pComposite->OnStateChanging(nState);
  m_nState = nState;
  m_pComposite->OnStateChanged();
}

double CMMEMixer::GetMixerTimeOnFrame() {
  // The tiny addition lifts a time that rounding left just below a field boundary. Clearing the
  // second field then goes back to the frame's start: at 25 frames per second, 65 ms becomes 40.
  CTimeCode tc = TcFromMilliseconds(GetMixerTime() + 0.00001, VrkTbx::ClampVideoSystem(GetVideoSystem()), false);
  tc.SetSecondField(false);
  return TcToMilliseconds(tc);
}

void CMMEMixer::SetVideoAspectRatio(int nCode) {
  LOG4CXX_INFO(MixerMainLogger(), "CMMEMixer::SetVideoAspectRatio - aspect ratio = " << nCode);
  m_nAspectRatio = nCode;
}

void CMMEMixer::SetVideoResolution(int nCode) {
  m_nResolution = nCode;
  LOG4CXX_INFO(MixerMainLogger(), "CMMEMixer::SetVideoResolution - video resolution = " << nCode);
}

bool CMMEMixer::IsVideoOutputWholeFrame() {
  CVideoTarget* pTarget = LockVideoOutput();
  if (!pTarget) return false;
  const CYUVFrame* pFrame = static_cast<const CVideoTarget*>(pTarget)->GetFrame();
  // A missing frame counts as not whole. The flag is read before the unlock, while the buffer is
  // still held.
  const bool whole = pFrame != nullptr && pFrame->progressive != 0;
  UnlockVideoOutput();
  return whole;
}

CTimeCode* CMMEMixer::MixerTimeToTimeCode(CTimeCode* pOut, double dMixerTime) {
  *pOut = TcFromMilliseconds(m_dStartOffset + dMixerTime, VrkTbx::ClampVideoSystem(m_nVideoSystem), false);
  return pOut;
}

double CMMEMixer::TimeCodeToMixerTime(const CTimeCode& tc) {
  const double t = TcToMilliseconds(tc) - m_dStartOffset;
  // Codes before the start offset give 0: with an offset of 3600000 ms, a code at 3599000 gives 0
  // and one at 3601000 gives 1000.
  return t < 0.0 ? 0.0 : t;
}

void CMMEMixer::SetStartTimeCode(unsigned nFields) {
  m_dStartOffset = TcToMilliseconds(CTimeCode(nFields, VrkTbx::ClampVideoSystem(m_nVideoSystem), -1));
}

bool CMMEMixer::WaitForNoProcessing(int nMilliseconds) {
  // Any negative wait means no limit; 0 only tests the event.
  const uint32_t wait = nMilliseconds < 0 ? VrkTbx::kInfinite : static_cast<uint32_t>(nMilliseconds);
  return m_noProcessing.Wait(wait) == VrkTbx::kWaitObject0;
}

void CMMEMixer::ResetOutputs() {
  {
    // Each lock covers just its own buffer, and both are free again before OnReset, so observers
    // are not called with an output locked.
    VrkTbx::CScopeCriticalSection g(&m_videoOutputLock);
    m_videoOutput.Reset();
  }
  {
    VrkTbx::CScopeCriticalSection g(&m_audioOutputLock);
    m_audioOutput.Allocate(0, 0);
  }
  m_dMixerTime = 0.0;
  m_dStartOffset = 0.0;
  m_nAspectRatio = 0;
  m_pComposite->OnReset();
}

int CMMEMixer::GetAudioSamplesPerTick() {
  if (IMMEClock* pClock = m_pClock) {
    const int n = pClock->GetAudioSamplesForFrame();
    if (n >= 0) return n;
  }
  // Reached without a clock or when its count is negative. The cast drops the fraction: a frame of
  // 1001/30000 s gives 1601.6, so 1601 samples.
  return static_cast<int>(TcGetFrameDuration(VrkTbx::ClampVideoSystem(GetVideoSystem())) * 48000.0);
}

char* GetMixerVersionString(char* pBuffer, int nSize) {
  static constexpr char kVersion[] = "5.2.7.135";
  // The text has 9 characters and the loop also copies the terminator, so 10 bytes is the smallest
  // buffer accepted.
  if (pBuffer == nullptr || nSize <= 9) return nullptr;
  for (size_t i = 0; i < sizeof kVersion; ++i) pBuffer[i] = kVersion[i];
  return pBuffer;
}
