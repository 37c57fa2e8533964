#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "mmemixer/MMETranscoder.h"
#include "toolbox/timecode/TimeCode.h"

// A transcoder that keeps what each frame handed to it held, answers false
// once it has taken a set number of frames, and lets a test wait on it.
class CRecordingTranscoder : public CMMETranscoder {
 public:
  struct Frame {
    bool hasVideo = false;
    bool hasAudio = false;
    CTimeCode timeCode;
    int32_t fieldMask = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> picture;  // the whole picture buffer, when kept
    uint32_t samples = 0;
    uint32_t channels = 0;
    std::vector<float> firstChannel;  // channel 0's samples, when pictures are kept
    int samplesForFrame = 0;  // the clock's sample count when the frame came
  };

  CRecordingTranscoder() = default;
  ~CRecordingTranscoder() override;

  bool OnFrame(CVideoTarget* pVideo, CAudioTarget* pAudio) override;
  void OnFrameDone() override;

  // Frames taken before OnFrame answers false (-1: never).
  void SetFrameLimit(int n) { m_nLimit = n; }
  // Copies each picture's bytes.
  void KeepPictures(bool b) { m_bKeepPictures = b; }
  // Runs inside OnFrame, before the answer (to block or to act on the mixer).
  void SetOnFrameHook(std::function<void()> hook) { m_hook = std::move(hook); }

  std::vector<Frame> Frames() const;
  int FrameDoneCount() const;
  // Waits until at least n frames were taken; false after the time.
  bool WaitForFrames(size_t n, int nMilliseconds) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Frame> m_frames;
  int m_nFrameDone = 0;
  int m_nLimit = -1;
  bool m_bKeepPictures = false;
  std::function<void()> m_hook;
};
