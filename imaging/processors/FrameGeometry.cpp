/*
 * Decides how tall a conversion target must be, whether a frame's fields agree with each other,
 * and whether an existing target can be reused. EnsureFrame relies on FrameProblem, so matching
 * dimensions alone do not keep a buffer whose recorded sizes are wrong.
 */
#include "imaging/processors/FrameGeometry.h"

#include "imaging/frame/FourCC.h"

uint16_t TargetHeight(const CYUVFrame& src, uint32_t dstFourCC, int word) {
  const FieldWord w = SplitFieldWord(word);
  // 'YV12' receives the whole source buffer, whatever the word.
  if (dstFourCC == fourcc::YV12) return src.height;
  const bool fieldSeparatedTarget = dstFourCC == fourcc::YY2F || dstFourCC == fourcc::YU2F;
  // Has to come before the halving below, which would otherwise give these targets half the lines.
  if (IsOneField(w.s) && w.t == 3 &&
      (fieldSeparatedTarget || (src.fourCC == fourcc::YU2F && dstFourCC == fourcc::YUY2)))
    return src.height;
  // Word 0x13 turns 288 lines into 576. From 32768 lines on the result no longer fits 16 bits, and
  // 0 is returned as the sign for that.
  if (w.s == 3 && w.t != 3) return static_cast<uint16_t>(src.height * 2u > 0xFFFFu ? 0 : src.height * 2u);
  if (w.t == 3 && w.s != 3) return static_cast<uint16_t>(src.height / 2);
  return src.height;
}

std::string FrameProblem(const CYUVFrame* f) {
  if (f == nullptr) return "no frame";
  if (f->buffer == nullptr) return "frame without buffer";
  if (f->width == 0 || f->height == 0) return "empty frame";
  const uint32_t factor = f->fourCC == fourcc::UY16 ? 2u : 1u;
  uint32_t cw = 0, ch = 0;
  switch (f->chromaFormat) {
    case 1: cw = f->width / 2u; ch = f->height / 2u; break;
    case 2: cw = f->width / 2u; ch = f->height; break;
    case 3: cw = f->width; ch = f->height; break;
    default: return "unsupported chroma format " + std::to_string(f->chromaFormat);
  }
  if (f->chromaWidth != cw || f->chromaHeight != ch ||
      static_cast<uint32_t>(f->lumaSize) != uint32_t{f->width} * f->height * factor ||
      static_cast<uint32_t>(f->chromaSize) != cw * ch * factor)
    return "frame sizes do not match its geometry " + std::to_string(f->width) + "x" + std::to_string(f->height);
  // 'YUYV' is read by the YUY2 processor although MemAlloc does not force it.
  const bool packed = IsForced422FourCC(f->fourCC) || f->fourCC == fourcc::YUYV;
  if (packed && f->chromaFormat != 2) return "packed frame that is not 4:2:2";
  // Planar 4:4:4 has one chroma sample per pixel, so it alone may have an odd width.
  if ((packed || f->chromaFormat != 3) && (f->width & 1u)) return "odd width " + std::to_string(f->width);
  if (f->fourCC == fourcc::YU2F || f->fourCC == fourcc::YY2F) {
    // In 4:2:0 a field needs whole chroma lines as well: 6 lines have 3 chroma lines, which cannot
    // be divided between two fields.
    const unsigned step = f->chromaFormat == 1 ? 4u : 2u;
    if (f->height % step) return "field-separated frame of " + std::to_string(f->height) + " lines";
  }
  return {};
}

bool EnsureFrame(CYUVFrame* dst, uint16_t width, uint16_t height, int32_t chromaFormat, uint32_t fourCC) {
  // Applies the same forcing as MemAlloc before comparing; otherwise a packed target asked for
  // with another chroma format would never match and would be reallocated on every call.
  if (IsForced422FourCC(fourCC)) chromaFormat = 2;
  if (dst->width == width && dst->height == height && dst->chromaFormat == chromaFormat && dst->fourCC == fourCC &&
      FrameProblem(dst).empty())
    return true;
  dst->Free();
  return dst->MemAlloc(width, height, chromaFormat, fourCC) == 0;
}
