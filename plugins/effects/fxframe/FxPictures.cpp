/*
 * Makes single-colour pictures in the layout of a given picture, and copies pictures between
 * frames, where the target is reallocated only if SameLayout finds a difference. A failed
 * allocation throws in MakeColourPicture, but makes CopyPicture return without a copy and without
 * a report.
 */
#include "plugins/effects/fxframe/FxPictures.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"

namespace fxframe {

namespace {
// The colour table of BT.601 at studio range.
constexpr int kBt601Studio = 5;
}  // namespace

bool IsMixFormat(uint32_t fourCC) { return fourCC == fourcc::YYUV || fourCC == fourcc::YUY2; }

bool SameLayout(const CYUVFrame& picture, const CYUVFrame& like) {
  return picture.buffer != nullptr && picture.width == like.width && picture.height == like.height &&
         picture.chromaFormat == like.chromaFormat && picture.fourCC == like.fourCC;
}

void MakeColourPicture(CVideoTarget& target, const CYUVFrame& like, uint32_t colour, const char* owner) {
  CYUVFrame* frame = target.GetFrame();
  if (frame == nullptr || frame->MemAlloc(like.width, like.height, like.chromaFormat, like.fourCC) != 0 ||
      frame->buffer == nullptr)
    throw std::runtime_error(std::string(owner) + "::Prepare - cannot allocate the colour picture");
  CImageProcessor processor;
  // The lowest byte is red: 0x00112233 fills with red 0x33, green 0x22 and blue 0x11.
  processor.FillWithRGBColor(frame, static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>((colour >> 8) & 0xFF),
                             static_cast<uint8_t>((colour >> 16) & 0xFF), kBt601Studio);
}

void CopyPicture(CYUVFrame& dst, const CYUVFrame& src) {
  if (src.buffer == nullptr) return;
  // The copy length comes from src, so dst must take src's layout first; a dst without a buffer
  // never counts as the same layout and is allocated here.
  if (!SameLayout(dst, src) && dst.MemAlloc(src.width, src.height, src.chromaFormat, src.fourCC) != 0) return;
  std::memcpy(dst.buffer, src.buffer, src.TotalSize());
}

int VideoResolutionFromHeight(int frameHeight) {
  switch (frameHeight) {
    case 240: return 17;
    case 288: return 18;
    case 480: return 1;
    case 576: return 2;
    case 720: return 3;
    case 1080: return 4;
    case 2160: return 5;
    default: return 0;
  }
}

}  // namespace fxframe
