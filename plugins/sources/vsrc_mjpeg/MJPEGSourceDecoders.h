#pragma once

// The M-JPEG source's own decoders: one JPEG picture of a low-resolution
// proxy into packed 4:2:2, and the two JPEG-coded fields of a QuickTime
// sample into one picture of stacked fields.

#include <cstdint>

#include "formathandlers/decoders/MJPEGDecoder.h"
#include "formathandlers/decoders/VideoDecoder.h"

namespace qvn::sources::mjpeg {

// Where the second field's JPEG begins in a two-field sample: the offset an
// APP1 segment of the first picture gives (the 32-bit big-endian value 16
// bytes after its marker). 0 when the first picture has no APP1 before its
// scan (the same picture serves both fields), -1 when the offset lies
// outside the sample or would leave less than a marker after it.
int64_t SecondFieldOffset(const uint8_t* data, uint32_t size);

}  // namespace qvn::sources::mjpeg

// One JPEG picture per call, into the target's picture as 'YUY2' (allocated
// with the picture's size when it has none or another size).
class CMJPEGIppDecoder : public IVideoDecoder {
 public:
  CMJPEGIppDecoder() = default;
  ~CMJPEGIppDecoder() override = default;
  // 0, or 1 when the picture cannot be read or decoded.
  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  int IsTopFieldFirst() override { return 1; }
};

// Both JPEG fields of a sample into one 'YU2F' picture, the first field in
// the upper half when top field first, else in the lower half; decoded on
// two workers when the machine has more than one processor.
class CMJPEGFieldsDecoder : public CMJPEGDecoder {
 public:
  explicit CMJPEGFieldsDecoder(bool topFieldFirst);
  ~CMJPEGFieldsDecoder() override;
  // 0; -1 no picture memory, -2 no picture size, -3 a second-field offset
  // outside the sample, -4 a field the JPEG layer refused.
  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  int IsTopFieldFirst() override { return m_topFieldFirst ? 1 : 0; }

 private:
  bool m_topFieldFirst;
};
