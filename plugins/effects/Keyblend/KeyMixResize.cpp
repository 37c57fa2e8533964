/*
 * Scales one picture or one alpha key by describing source and target to the resizer as
 * ResizeImage records. Both functions work from the scratch copy, reallocate the target and only
 * then take its buffer pointer. They differ in layout: pictures go by PlaneType, keys as a single
 * ALPH plane.
 */
#include "plugins/effects/Keyblend/KeyMixResize.h"

#include "imaging/frame/FourCC.h"
#include "imaging/resizer/Resizer.h"

namespace keymix {
namespace {

// The resizer's name of a picture's layout.
uint32_t PlaneType(const CYUVFrame& f) {
  // The packed layout is tested first, because the chroma format alone would not tell it from
  // planar 4:2:2.
  if (f.fourCC == fourcc::YUY2) return fourcc::YUY2;
  if (f.chromaFormat == 1) return fourcc::I420;
  return fourcc::YV16;
}

constexpr int kFilter = 3;   // bilinear
constexpr int kWorkers = 0;  // one per processor

}  // namespace

long ResizePicture(CYUVFrame& scratch, const CYUVFrame& source, CYUVFrame& target, unsigned int width,
                   unsigned int height, bool fieldRate, CResizer& resizer, bool wholeFrame) {
  // MemAlloc takes 16-bit sides; without this test a width of 65536 would be cut to 0.
  if (width > 0xFFFF || height > 0xFFFF) return -1;
  // With the pixels held in scratch, target may be the same object as source. A caller that has
  // already filled scratch passes it as source and saves the copy.
  if (&source != &scratch && scratch.CopyFrom(&source) != 0) return -1;
  ResizeImage from;
  from.data = scratch.buffer;
  from.width = scratch.width;
  from.height = scratch.height;
  from.progressive = wholeFrame ? 1 : 0;
  from.firstField = fieldRate ? 1 : 0;
  from.fourCC = PlaneType(scratch);
  if (target.MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), target.chromaFormat,
                      target.fourCC) != 0)
    return -1;
  target.progressive = fieldRate ? 1 : 0;
  ResizeImage to;
  // Taken after MemAlloc, since a pointer from before it could refer to the old buffer.
  to.data = target.buffer;
  to.width = width;
  to.height = height;
  to.progressive = target.progressive;
  to.firstField = target.progressive;
  to.fourCC = PlaneType(target);
  return resizer.Resize(&from, &to, kFilter, kWorkers);
}

long ResizeKey(VrkEdit::CVideoAlphaKeyDatas& scratch, const VrkEdit::CVideoAlphaKeyDatas& source,
               VrkEdit::CVideoAlphaKeyDatas& target, unsigned int width, unsigned int height, bool fieldRate,
               CResizer& resizer, bool wholeFrame) {
  // As in ResizePicture, the copy keeps the key's samples while SetSize changes a target that may
  // be the source itself.
  if (&source != &scratch) scratch.CopyFrom(source);
  ResizeImage from;
  from.data = scratch.GetBuffer();
  from.width = static_cast<uint32_t>(scratch.GetLineLength());
  from.height = static_cast<uint32_t>(scratch.GetLineCount());
  from.progressive = wholeFrame ? 1 : 0;
  from.firstField = fieldRate ? 1 : 0;
  from.fourCC = fourcc::ALPH;
  target.SetSize(static_cast<int>(width), static_cast<int>(height));
  ResizeImage to;
  to.data = target.GetBuffer();
  to.width = width;
  to.height = height;
  to.progressive = fieldRate ? 1 : 0;
  // Both flags follow fieldRate here, while the source's progressive flag comes from wholeFrame.
  to.firstField = to.progressive;
  to.fourCC = fourcc::ALPH;
  return resizer.Resize(&from, &to, kFilter, kWorkers);
}

}  // namespace keymix
