#pragma once

// XDCAM HD (long-GOP MPEG-2, video type 31): pictures leave the decoder one
// frame late and in display order. Each given frame's timecode, audio and
// ancillary samples wait in a queue and leave with the picture shown at that
// timecode: the one whose GOP start plus temporal reference lands there. The
// frames of pictures that never come out (the B pictures before the first
// anchor of an open GOP entered mid-stream) are dropped with them.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "formathandlers/decoders/M2VDecoder.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/redecoders/VideoDecoderExUtils.h"
#include "zok/core/media/types.h"

class XDCamHDVideoDecoderEx : public CVideoDecoderEx {
 public:
  XDCamHDVideoDecoderEx();
  ~XDCamHDVideoDecoderEx() override;

  // No exception leaves it: failures are logged and give false.
  bool Decode(const std::shared_ptr<const zok::ISampleContainer>& container) override;
  // The output when it holds a picture, else empty.
  std::shared_ptr<zok::ISampleContainer> GetDecodedFrames() override;
  // The last picture, the first time; then the output as it is.
  std::shared_ptr<zok::ISampleContainer> FlushFrames() override;

 private:
  // What a given frame brings besides its picture.
  struct Pending {
    CTimeCode timeCode;
    zok::TimeLimits limits;
    std::vector<std::shared_ptr<zok::IAudioSample>> audio;
    std::vector<std::shared_ptr<zok::IAncillarySample>> ancillary;
  };

  bool DecodeLocked(const zok::ISampleContainer& container);
  bool DecodeVideoFrames(const zok::ISampleContainer& container);
  void QueueFrame(const zok::ISampleContainer& container, const CTimeCode& timeCode);
  void CreateRawVideoFramesFromCompressedSourceFrames(const zok::ISampleContainer& container);
  // The display field count of the picture of DATA given at TIMECODE, or -1
  // when it cannot be told.
  int32_t DisplayPosition(const uint8_t* data, uint32_t size, const CTimeCode& timeCode);
  void FillOutput();

  std::mutex m_lock;
  CTimeCode m_lastTimeCode;
  CM2VDecoderMainConcept m_decoder;
  VideoDecoderExUtils::FrameMap m_frames;
  std::deque<Pending> m_pending;
  // Entries that left with their picture, reused for later frames.
  std::vector<Pending> m_spare;
  Pending m_current;
  std::vector<std::shared_ptr<zok::IVideoSample>> m_raw;
  std::shared_ptr<zok::ISampleContainer> m_output;
  bool m_flushed = false;
  // The field count of the frame that carried the last GOP header.
  int64_t m_gopStart = -1;
  uint32_t m_delivered = 0;
};
