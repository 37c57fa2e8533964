#pragma once

// Field grabs (one compressed field decoded and saved as a JPEG of the
// picture standard's size) and the automatic grabs of a running transcode.

#include <cstdint>
#include <memory>
#include <string>

#include "jobs/model/XStatus.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"
#include "transcoder/grabs/GrabFieldDecoder.h"
#include "transcoder/grabs/ThumbnailGenerator.h"
#include "vrkdatareader/targets/VideoTarget.h"

// Grab size of a picture standard code: 1 720 x 480, 2 720 x 576, 3 1280 x
// 720, any other 1920 x 1080.
void GrabSizeForStandard(int standardCode, uint32_t& width, uint32_t& height);

struct GrabRequest {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  qvn::media::OvxVideoCodec codecType = qvn::media::OvxVideoCodec::kNotSet;
  CTimeCode timeCode;
  std::string outputPath;
  // Handed to the decoder factory; the second is also the picture standard code.
  int setupA = 0;
  int setupB = 0;
};

class CFieldGrabber : public CThumbnailGenerator {
 public:
  CFieldGrabber();

  // Status codes: 6000 no decoder, 6005 exception, 6010 decode or picture
  // failure, 6015 JPEG not written. False once the status is not good.
  bool GrabFieldDecode(XStatusInterface& status, const GrabRequest& request);
  CYUVFrame* GetResizedThumbnail(uint32_t width, uint32_t height, XStatusInterface& status);
  CYUVFrame* GetThumbnailForStandard(int standardCode, XStatusInterface& status);
  bool SaveToBufferAsYuy2(const CYUVFrame* picture, uint8_t* buffer, uint32_t& size);

  const GrabFieldDecoder::IInitVideoDecoder* Decoder() const { return m_pDecoder.get(); }

 private:
  std::shared_ptr<GrabFieldDecoder::IInitVideoDecoder> m_pDecoder;
  CVideoTarget m_first;
  CVideoTarget m_second;
};

struct TranscodeGrabSetup {
  uint32_t interval = 0;  // frames; 0 grabs nothing
  TcDate startDate;       // date and time of frame 0
  int standardCode = 0;
};

class CProcTranscodeGrabber {
 public:
  CProcTranscodeGrabber() = default;

  // Creates the folder of the output prefix.
  void Setup(const std::string& outputPath, const TranscodeGrabSetup& setup);
  void SetGrabSize(uint32_t width, uint32_t height);
  void GrabIfRequired(uint64_t frameIndex, const CYUVFrame* picture, int colorCode);

  uint32_t Width() const { return m_nWidth; }
  uint32_t Height() const { return m_nHeight; }

 private:
  uint32_t m_nInterval = 0;
  TcDate m_startDate;
  CThumbnailGenerator m_generator;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  std::string m_sOutputPath;
};
