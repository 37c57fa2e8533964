#pragma once

// The navigator of H.264 in containers (QuickTime, MP4...): the media opened
// through the framework's video input, which decodes; each delivered sample
// becomes the frame target. Used when the elementary-stream navigator cannot
// open the media.

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/sources/framework/VideoNavigator.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

class CVideoH264NavigatorZOK : public IVideoNavigator {
 public:
  // Result of a read past the last picture (or before the first).
  static constexpr int kEnd = 100;

  explicit CVideoH264NavigatorZOK(std::string creationText);
  ~CVideoH264NavigatorZOK() override;

  // Open: FILETYPE goes to the video input as the framework's file type (0:
  // detected). GetFrameAt decodes the picture of tc on from the entry point
  // before it; GetPrevFrame gives the picture before the last one read (or
  // before the position reached). Goto positions the input at the entry point
  // (intra picture) before tc. GotoLastTc gives the end position (start plus
  // duration), not the last picture.
  QVN_IVIDEONAVIGATOR_OVERRIDES
  int HasTwoFields() override;

  bool HasPicture() const { return m_sample != nullptr; }
  const CTimeCode& CurrentTimeCode() const { return m_current; }

 private:
  // Each raises the framework's error when its object is missing.
  void CheckSource() const;
  std::shared_ptr<const zok::IVideoParameters> FirstVideoParameters() const;
  // Reads one sample forwards or backwards into the frame target.
  int Read(bool forward, CTimeCode* tc, int* token);
  // Goto, then reads on to the picture of tc.
  int Reach(const CTimeCode& tc, int* token);
  CTimeCode ToTimeCode(int64_t stamp, const zok::TimeScale& scale) const;

  std::shared_ptr<zok::IMediaSource> m_source;
  std::shared_ptr<const zok::IVideoSample> m_sample;
  CTimeCode m_current;
  // The field GetPrevFrame steps back from.
  uint32_t m_back = 0;
};
