/*
 * Passes the frames of a mixer to an ITranscoder and follows the mixer's state changes, so that
 * the encoder modules are initialised, run and deleted in step with a dump. Frame pushes, state
 * changes and module configuration share m_transcoderLock, so a state change waits until a push in
 * progress has returned. Modules must exist before the dump state is set, because a dump without
 * modules stops the mixer. m_needsInitialising links the methods: a successful configuration or a
 * stop while encoding sets it, and the next frame acts on it.
 */
#include "transcoder/transcoders/MMETranscoderEx.h"

#include <cstdio>

#include "imaging/frame/YUVFrame.h"
#include "platform/debugout/debug_output.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTarget.h"

CMMETranscoderEx::CMMETranscoderEx(TranscoderModuleMaker maker)
    : m_transcoder(std::make_shared<CTranscoder>(std::move(maker))) {}

CMMETranscoderEx::~CMMETranscoderEx() {
  // The worker calls OnFrame, which uses this object's members.
  Stop(0);
  // Taken only after Stop, since a worker still inside OnFrame needs this lock to finish its push.
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  m_transcoder.reset();
}

void CMMETranscoderEx::SetTranscoder(std::shared_ptr<ITranscoder> transcoder) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  m_transcoder = std::move(transcoder);
}

// The returned pointer keeps the transcoder alive even if SetTranscoder replaces it meanwhile, but
// calls made through it do not hold this object's lock.
std::shared_ptr<ITranscoder> CMMETranscoderEx::GetTranscoder() {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  return m_transcoder;
}

void CMMETranscoderEx::SetReportHandler(VrkCommon::IReportHandler* handler) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  if (m_transcoder) m_transcoder->SetReportHandler(handler);
}

bool CMMETranscoderEx::OnFrame(CVideoTarget* pVideo, CAudioTarget* pAudio) {
  const Pushed pushed = PushFrame(pVideo, pAudio);
  // A frame the transcoder refused stops the mixer, without the
  // transcoder's lock: the mixer tells its observers, this one among them,
  // under its own lock, which a thread that sets a state holds before it
  // takes the transcoder's.
  if (pushed == Pushed::kRefused) {
    if (IMMEMixer* mixer = m_pMixer) mixer->SetState(kStateStop);
  }
  // A frame that was not pushed gives false as well, but without the SetState above.
  return pushed == Pushed::kTaken;
}

CMMETranscoderEx::Pushed CMMETranscoderEx::PushFrame(CVideoTarget* pVideo, CAudioTarget* pAudio) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  if (!m_transcoder) return Pushed::kNotPushed;
  IMMEMixer* mixer = m_pMixer;
  // The modules are set up here and not at configuration time because the video system, first time
  // code and channel count are known only from a real frame.
  if (m_needsInitialising) {
    int videoSystem = 0;
    int firstTimeCode = 0;
    if (pVideo) {
      // With audio alone there is no video system or time code, and both are passed on as 0.
      videoSystem = static_cast<int>(pVideo->timeCode.GetVideoSystem());
      firstTimeCode = static_cast<int>(pVideo->timeCode.GetFieldCount());
    }
    int duration = 0;
    int aspectRatio = 0;
    if (mixer) {
      // The mixer gives its length in milliseconds and the modules take fields, so a video system
      // is needed to convert: 10000 ms at 50 fields a second become 500. Without one the duration
      // stays 0.
      if (videoSystem != 0) {
        const CTimeCode length =
            TcFromMilliseconds(mixer->GetDuration(), static_cast<VrkTbx::VideoSystem>(videoSystem), false);
        if (length.IsValid()) duration = static_cast<int>(length.GetFieldCount());
      }
      aspectRatio = mixer->GetVideoAspectRatio();
    }
    // The mixer's aspect ratio comes first; the frame's own code is used only where the mixer
    // reports 0.
    if (aspectRatio == 0 && pVideo) {
      if (const CYUVFrame* frame = pVideo->GetFrame()) aspectRatio = frame->aspectCode;
    }
    const int channels = pAudio ? static_cast<int>(pAudio->channelsInUse) : 0;
    // On failure the flag stays set, so a further frame would try the initialisation again.
    if (!m_transcoder->InitModules(videoSystem, firstTimeCode, duration, aspectRatio, channels)) return Pushed::kNotPushed;
    m_needsInitialising = false;
  }
  return m_transcoder->PushFrame(pVideo, pAudio) ? Pushed::kTaken : Pushed::kRefused;
}

void CMMETranscoderEx::OnStateChanging(int nNewState) {
  IMMEMixer* stop = nullptr;
  {
    VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
    if (!m_transcoder) return;
    if (nNewState == kStateStop) {
      // A stop outside encoding leaves the modules alone, so modules configured but not yet
      // started survive it. After an encoding stop the modules are gone and the flag is set for
      // the next dump.
      if (m_transcoder->GetState() == ITranscoder::kEncoding) {
        m_transcoder->SetState(ITranscoder::kModuleCreated);
        m_transcoder->DeleteModules();
        m_needsInitialising = true;
      }
    } else if (nNewState == kStateDump) {
      if (m_transcoder->GetModuleCount() != 0) {
        m_transcoder->SetState(ITranscoder::kEncoding);
      } else {
        m_message = "NO Encoding Module loaded !! STOPPING Process ...";
        m_transcoder->ReportMessage(-1, -1, m_message);
        // Only the pointer is noted here; the stop itself follows once the block has released the
        // lock.
        stop = m_pMixer;
      }
    }
  }
  // As in OnFrame: the mixer is stopped without the transcoder's lock.
  if (stop) stop->SetState(kStateStop);
}

void CMMETranscoderEx::OnStateChanged() {
  {
    VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
    if (!m_transcoder) return;
    IMMEMixer* mixer = m_pMixer;
    const int oldStatus = m_transcoder->GetState();
    const int mixerState = mixer ? mixer->GetState() : kStateUndefined;
    const int status = m_transcoder->GetState();
    if (status == ITranscoder::kIdle || (status == ITranscoder::kEncoding && mixerState != kStateDump)) {
      char line[128];
      std::snprintf(line, sizeof line, "Reset wait on dump : status %d, old_status %d, state %d", status, oldStatus,
                    mixerState);
      qvn::platform::DebugOutput(line);
    }
  }
  // Reached after the block above has released the lock. Without a transcoder the method has
  // already returned, and the base class is not told.
  CMMETranscoder::OnStateChanged();
}

int CMMETranscoderEx::CreateModule(const char* library, const char* logName, char* error, int errorSize) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  return m_transcoder ? m_transcoder->CreateModule(library, logName, error, errorSize) : -1;
}

int CMMETranscoderEx::GetModuleCount() {
  std::shared_ptr<ITranscoder> transcoder = m_transcoder;
  return transcoder ? transcoder->GetModuleCount() : -1;
}

int CMMETranscoderEx::ConfigModule(int id, const char* target, const char* xml, char* error, int errorSize) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  if (!m_transcoder) return -1;
  const int result = m_transcoder->ConfigModule(id, target, xml, error, errorSize);
  // New settings reach the encoder through InitModules, so a successful configuration makes the
  // next frame run it again. A failed one leaves the flag as it was.
  if (result == 0) m_needsInitialising = true;
  return result;
}

int CMMETranscoderEx::ConfigModule(int id, const char* target, const char* xml, const char* metadata, char* error,
                                   int errorSize) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  if (!m_transcoder) return -1;
  const int result = m_transcoder->ConfigModule(id, target, xml, metadata, error, errorSize);
  if (result == 0) m_needsInitialising = true;
  return result;
}

int CMMETranscoderEx::SetModuleChanMatrix(int id, const std::string& matrix, char* error, int errorSize) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  return m_transcoder ? m_transcoder->SetModuleChanMatrix(id, matrix, error, errorSize) : -1;
}

int CMMETranscoderEx::SetModuleChanMatrix(int id, const std::vector<std::int32_t>& matrix, char* error,
                                          int errorSize) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  return m_transcoder ? m_transcoder->SetModuleChanMatrix(id, matrix, error, errorSize) : -1;
}

int CMMETranscoderEx::SetMixDownMatrix(int id, const std::string& matrix, char* error, int errorSize) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  return m_transcoder ? m_transcoder->SetMixDownMatrix(id, matrix, error, errorSize) : -1;
}

int CMMETranscoderEx::DeleteModules() {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  return m_transcoder ? m_transcoder->DeleteModules() : -1;
}

void CMMETranscoderEx::SetAbort(bool abort) {
  std::shared_ptr<ITranscoder> transcoder = m_transcoder;
  if (transcoder) transcoder->SetAbort(abort);
}

int CMMETranscoderEx::SetModuleReportHandler(int id, VrkCommon::IReportHandler* handler) {
  VrkTbx::CScopeCriticalSection g(&m_transcoderLock);
  return m_transcoder ? m_transcoder->SetModuleReportHandler(id, handler) : -1;
}
