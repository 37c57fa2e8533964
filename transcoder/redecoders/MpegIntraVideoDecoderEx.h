#pragma once

// MPEG-2 intra-frame sources (video types 3 and 4), IMX among them: IMX
// pictures carry coded blanking lines above the active picture and come out
// cut to 576 or 480 lines.

#include <cstdint>
#include <map>
#include <vector>

#include "formathandlers/decoders/IMXDecoder.h"
#include "transcoder/redecoders/IntraDecoders.h"

// Clones a cropped picture with a buffer of the full height, so the next
// group decodes into it without a new allocation.
class IMXVideoTargetAllocator : public VideoDecoderExUtils::IVideoTargetAllocator {
 public:
  std::unique_ptr<CVideoTarget> Clone(const CVideoTarget& target) override;
  void SetFullHeight(uint16_t lines) { m_fullHeight = lines; }
  uint16_t FullHeight() const { return m_fullHeight; }

  // Pictures whose buffer holds the full height, with that buffer.
  std::map<const CYUVFrame*, const uint8_t*> fullBuffers;

 private:
  uint16_t m_fullHeight = 0;
};

class MpegIntraVideoDecoderEx : public ReorderingIntraVideoDecoderEx {
 public:
  MpegIntraVideoDecoderEx();

  // Sets the luma and chroma line counts (and plane sizes) of a planar
  // picture; its buffer is left alone.
  static void SetLineCount(CYUVFrame& picture, uint16_t lines);

 protected:
  void DecodeSteps(const zok::ISampleContainer& container) override;
  void DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode& timeCode) override;

 private:
  void CheckFrameHeights();
  bool IsImxSource(const zok::ISampleContainer& container) const;
  void CropImxFrames(const zok::ISampleContainer& container);
  // A picture cropped earlier gets its full geometry back before it is
  // decoded into, so its buffer is reused.
  void RestoreFullHeight(CVideoTarget& target);

  CVsrc_imxDecoder m_decoder;
  bool m_setupDone = false;
  std::vector<uint8_t> m_frame;
  IMXVideoTargetAllocator m_imxAllocator;
};
