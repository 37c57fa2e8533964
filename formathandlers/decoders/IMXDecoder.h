#pragma once

#include <cstdint>
#include <vector>

#include "formathandlers/decoders/M2VDecoder.h"
#include "formathandlers/decoders/VideoDecoder.h"

// IMX (D-10) frames: MPEG-2 4:2:2 intra pictures of 608 or 512 lines with the
// vertical blanking coded at the top. Frames can also be kept compressed in
// a target ('IMX ': a 32-bit length, then the bytes), and decoded frames
// split into fields cut to the active picture.
class CVsrc_imxDecoder : public CM2VDecoderMainConcept, public IVideoDecoder {
 public:
  // singleField: the first field target is labelled a frame.
  explicit CVsrc_imxDecoder(int singleField = 0);
  ~CVsrc_imxDecoder() override;

  // The frame (followed by a sequence end code) is decoded as a frame
  // picture; the caller's bytes are not changed. 0 or -1.
  int Decode(const uint8_t* frame, uint32_t size, CTimeCode timeCode) override;
  int IsTopFieldFirst() override;
  // -1 no decoder target, -2 no decoded picture, -3 no first target, -4 a
  // compressed frame passed through, -5 field buffers missing (or a picture
  // to crop that is not planar 4:2:2).
  int UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) override;
  // 0, or -1 without a target or when the frame does not fit the target's buffer.
  int StoreCompressedFrame(const uint8_t* frame, uint32_t size, const CTimeCode* timeCode) override;

  static constexpr uint32_t kCompressedFourCC = 0x20584D49;  // 'IMX '

 private:
  int m_nSingleField;
  std::vector<uint8_t> m_frame;  // a copy whose picture structure was forced
};
