/*
 * Copies what each delivered frame held into a list under a mutex and wakes waiting tests through
 * a condition variable. The copies don't depend on the targets, so a test can read them later from
 * its own thread.
 */
#include "mmemixer/testdoubles/RecordingTranscoder.h"

#include <chrono>

#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTarget.h"

CRecordingTranscoder::~CRecordingTranscoder() {
  // The worker calls OnFrame: it must end while this object is whole.
  Stop(0);
}

bool CRecordingTranscoder::OnFrame(CVideoTarget* pVideo, CAudioTarget* pAudio) {
  Frame f;
  f.samplesForFrame = GetAudioSamplesForFrame();
  if (pVideo) {
    f.hasVideo = true;
    f.timeCode = pVideo->timeCode;
    f.fieldMask = pVideo->FieldMask();
    if (const CYUVFrame* p = static_cast<const CVideoTarget*>(pVideo)->GetFrame()) {
      f.width = p->width;
      f.height = p->height;
      if (m_bKeepPictures && p->buffer) f.picture.assign(p->buffer, p->buffer + p->TotalSize());
    }
  }
  if (pAudio) {
    f.hasAudio = true;
    f.samples = pAudio->_nSamples;
    f.channels = pAudio->channelsInUse;
    if (m_bKeepPictures && pAudio->channelsInUse > 0)
      if (const float* c = pAudio->Channel(0)) f.firstChannel.assign(c, c + pAudio->_nSamples);
  }
  // The hook is copied under the lock but run without it, so it may block or call Frames() without
  // a deadlock. The frame is listed only after the hook returns.
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(m_mutex);
    hook = m_hook;
  }
  if (hook) hook();
  std::lock_guard<std::mutex> g(m_mutex);
  m_frames.push_back(std::move(f));
  m_changed.notify_all();
  // With a limit of 3 the first two frames answer true; the third is still stored and answers
  // false.
  return m_nLimit < 0 || static_cast<int>(m_frames.size()) < m_nLimit;
}

void CRecordingTranscoder::OnFrameDone() {
  std::lock_guard<std::mutex> g(m_mutex);
  ++m_nFrameDone;
  m_changed.notify_all();
}

std::vector<CRecordingTranscoder::Frame> CRecordingTranscoder::Frames() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_frames;
}

int CRecordingTranscoder::FrameDoneCount() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_nFrameDone;
}

bool CRecordingTranscoder::WaitForFrames(size_t n, int nMilliseconds) const {
  std::unique_lock<std::mutex> g(m_mutex);
  // Returns at once when enough frames are already there, and rechecks the count after each
  // wake-up.
  return m_changed.wait_for(g, std::chrono::milliseconds(nMilliseconds), [&] { return m_frames.size() >= n; });
}
