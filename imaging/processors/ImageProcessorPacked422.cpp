/*
 * Implements the frame operations for packed 4:2:2 pictures, where four bytes hold two pixels that
 * share one U and one V. One template serves both byte orders: Positions tells where each sample
 * sits in a group, and RepackLine moves lines between orders. ConvertToYUV splits the field word
 * into a source and a target part and hands planar and field-separated targets to helpers that
 * place whole lines. Source lines are taken as exactly 2 x width bytes, without padding.
 */
#include "imaging/processors/ImageProcessorPacked422.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ColorTables.h"
#include "imaging/processors/FrameGeometry.h"
#include "imaging/processors/ImagingLog.h"

namespace {

// One line of groups from one byte order into another.
void RepackLine(const uint8_t* in, uint8_t* out, int pairs, PackOrder from, PackOrder to) {
  // With equal orders the line is a plain copy, so in and out must not overlap.
  if (from == to) {
    std::memcpy(out, in, static_cast<size_t>(pairs) * 4);
    return;
  }
  const PackPositions f = Positions(from), t = Positions(to);
  for (int i = 0; i < pairs; ++i) {
    const uint8_t* g = in + 4 * i;
    uint8_t* o = out + 4 * i;
    // All four samples are read before the first is written, because the two orders put them at
    // different offsets.
    const uint8_t y0 = g[f.y0], u = g[f.u], y1 = g[f.y1], v = g[f.v];
    o[t.y0] = y0;
    o[t.u] = u;
    o[t.y1] = y1;
    o[t.v] = v;
  }
}

}  // namespace

template <PackOrder O>
const char* TImageProcessorPacked422<O>::Source() {
  return O == PackOrder::UYVY ? "ImageProcessorUYVY" : "ImageProcessorYUY2";
}

template <PackOrder O>
const char* TImageProcessorPacked422<O>::Function(const char* op) {
  // The string outlives the call so that the returned pointer stays valid, but the next call for
  // the same byte order on this thread overwrites it. Use one result before asking for another.
  static thread_local std::string name;
  name = std::string(O == PackOrder::UYVY ? "CImageProcessorUYVY::" : "CImageProcessorYUY2::") + op;
  return name.c_str();
}

template <PackOrder O>
void TImageProcessorPacked422<O>::ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode,
                                                 int matrixCode) {
  // Only whole frames (3) are converted; for a single field the target keeps its old contents and
  // the log is the sole sign of failure.
  if (fieldCode != 3) {
    ImagingLog(LogLevel::Error, Source(), Function("ConvertToRGB32"), 0, "Not implemented yet with Field Drop");
    return;
  }
  constexpr PackPositions p = Positions(O);
  const YuvToRgbTables t = GetYuvToRgbTables(matrixCode);
  const int w = src->width, h = src->height;
  for (int line = 0; line < h; ++line) {
    const uint8_t* in = src->buffer + static_cast<size_t>(line) * 2 * w;
    uint8_t* out = dst + static_cast<size_t>(topDown ? line : h - 1 - line) * 4 * w;
    for (int i = 0; i < w / 2; ++i) {
      const uint8_t* g = in + 4 * i;
      // Bytes 3 and 7 of the pixel pair keep what they held.
      YuvToBgr(t, g[p.y0], g[p.u], g[p.v], out + 8 * i);
      YuvToBgr(t, g[p.y1], g[p.u], g[p.v], out + 8 * i + 4);
    }
  }
}

template <PackOrder O>
void TImageProcessorPacked422<O>::ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch,
                                               int fieldWord) {
  const FieldWord w = SplitFieldWord(fieldWord);
  if (dstFourCC == fourcc::YUY2 || dstFourCC == fourcc::UYVY) {
    const PackOrder to = dstFourCC == fourcc::YUY2 ? PackOrder::YUYV : PackOrder::UYVY;
    const int width = src->width, h = src->height;
    const size_t line = static_cast<size_t>(width) * 2;
    // A pitch that is zero, negative or shorter than a line counts as tightly packed. With a
    // longer pitch the bytes between line end and pitch are not written.
    const size_t p = std::max(static_cast<size_t>(pitch > 0 ? pitch : 0), line);
    auto copy = [&](int from, int toLine) {
      RepackLine(src->buffer + from * line, dst + toLine * p, width / 2, O, to);
    };
    if (w.s == 3 && w.t == 3) {
      // One block copy will do only if neither padding nor byte order differs.
      if (p == line && to == O) {
        std::memcpy(dst, src->buffer, line * h);
        return;
      }
      for (int i = 0; i < h; ++i) copy(i, i);
    } else if (IsOneField(w.s) && w.t == 3) {
      for (int i = 0; i < h / 2; ++i) copy(2 * i + w.s - 1, i);
    } else if (IsOneField(w.s) && IsOneField(w.t)) {
      // The field lands on every second target line, and the lines between keep what they held, so
      // two calls can weave a frame.
      for (int i = 0; i < h / 2; ++i) copy(2 * i + w.s - 1, 2 * i + w.t - 1);
    } else if (w.s == 3 && IsOneField(w.t)) {
      // The whole source becomes one field of a frame twice as high, so the buffer must have room
      // for 2 x h lines.
      for (int i = 0; i < h; ++i) copy(i, 2 * i + w.t - 1);
    }
    return;
  }
  if (dstFourCC == fourcc::YYUV) {
    ToPlanar422(src, dst, fieldWord);
  } else if (dstFourCC == fourcc::YY2F) {
    uint8_t* out = dst;
    // The low two bits say which fields are wanted. Each becomes a complete planar picture of half
    // height, taking L/2 + C/2 + C/2 = L bytes, hence the step by lumaSize. If just the second
    // field is wanted, it starts at dst.
    if (fieldWord & 1) {
      ToPlanar422(src, out, 0x31);
      out += src->lumaSize;
    }
    if (fieldWord & 2) ToPlanar422(src, out, 0x32);
  } else if (dstFourCC == fourcc::YU2F) {
    ToFieldSeparatedPacked(src, dst, fieldWord);
  }
}

template <PackOrder O>
void TImageProcessorPacked422<O>::UnpackToPlanar(const CYUVFrame* src, uint8_t* dst, int fieldWord,
                                                 UnpackLineFn line) {
  const FieldWord w = SplitFieldWord(fieldWord);
  const int width = src->width, cw = width / 2, h = src->height;
  const size_t L = src->lumaSize, C = src->chromaSize;
  const uint8_t* in = src->buffer;
  const size_t inLine = static_cast<size_t>(width) * 2;
  auto unpack = [&](int from, int to, size_t uOffset, size_t vOffset) {
    line(in + from * inLine, dst + static_cast<size_t>(to) * width, dst + uOffset + static_cast<size_t>(to) * cw,
         dst + vOffset + static_cast<size_t>(to) * cw, width);
  };
  if (w.s == 3 && w.t == 3) {
    for (int i = 0; i < h; ++i) unpack(i, i, L, L + C);
  } else if (IsOneField(w.s) && w.t == 3) {
    for (int i = 0; i < h / 2; ++i) unpack(2 * i + w.s - 1, i, L / 2, L / 2 + C / 2);
  } else if (IsOneField(w.s) && IsOneField(w.t)) {
    for (int i = 0; i < h / 2; ++i) unpack(2 * i + w.s - 1, 2 * i + w.t - 1, L, L + C);
  } else if (w.s == 3 && IsOneField(w.t)) {
    for (int i = 0; i < h; ++i) unpack(i, 2 * i + w.t - 1, 2 * L, 2 * L + 2 * C);
  }
}

template <PackOrder O>
void TImageProcessorPacked422<O>::ToFieldSeparatedPacked(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  const FieldWord w = SplitFieldWord(fieldWord);
  const int width = src->width, h = src->height;
  const size_t line = static_cast<size_t>(width) * 2;
  // A field has h / 2 lines of 2 x width bytes, so the second one starts width x h bytes in.
  const size_t field2 = static_cast<size_t>(width) * h;
  auto copy = [&](int from, uint8_t* to) { RepackLine(src->buffer + from * line, to, width / 2, O, PackOrder::YUYV); };
  if (w.s == 3 && w.t == 3) {
    for (int i = 0; i < h / 2; ++i) {
      copy(2 * i, dst + i * line);
      copy(2 * i + 1, dst + field2 + i * line);
    }
  } else if (IsOneField(w.s)) {
    uint8_t* out = dst + (w.t == 1 ? 0 : field2);
    for (int i = 0; i < h / 2; ++i) copy(2 * i + w.s - 1, out + i * line);
  } else if (w.s == 3 && IsOneField(w.t)) {
    // Here the whole source is one field of h lines, so the second field starts after a full frame
    // of 2 x width x h bytes.
    uint8_t* out = dst + (w.t == 1 ? 0 : line * h);
    for (int i = 0; i < h; ++i) copy(i, out + i * line);
  }
}

template <PackOrder O>
int TImageProcessorPacked422<O>::Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY,
                                             int fieldCode) {
  if (shiftX != 1 || shiftY != 1) return -1;
  // Two source groups make one output group: widths must be whole pairs of groups.
  if (src->width % 4 != 0) {
    ImagingLog(LogLevel::Error, Source(), Function("Shrink_pow2"), 0,
               "width " + std::to_string(src->width) + " is not a multiple of 4");
    return -1;
  }
  const int w2 = src->width / 2, h2 = src->height / 2;
  if (dst->width != w2 || dst->height != h2 || dst->fourCC != fourcc::YUY2 || dst->buffer == nullptr) {
    dst->Free();
    if (dst->MemAlloc(static_cast<uint16_t>(w2), static_cast<uint16_t>(h2), src->chromaFormat, fourcc::YUY2) != 0)
      return -1;
    dst->aspectCode = src->aspectCode;
  }
  constexpr PackPositions p = Positions(O);
  const size_t inLine = static_cast<size_t>(src->width) * 2, outLine = static_cast<size_t>(w2) * 2;
  // Every output line comes from a single source line: the odd ones for field 2, the even ones
  // otherwise.
  const int first = fieldCode == 2 ? 1 : 0;
  for (int j = 0; j < h2; ++j) {
    const uint8_t* in = src->buffer + (2 * j + first) * inLine;
    uint8_t* out = dst->buffer + j * outLine;
    for (int g = 0; g < w2 / 2; ++g) {
      // Eight source bytes (four pixels) give four output bytes: the first luma of each group,
      // with the chroma of the first group. The chroma of the second group is dropped.
      const uint8_t* a = in + 8 * g;
      const uint8_t* b = a + 4;
      out[4 * g] = a[p.y0];
      out[4 * g + 1] = a[p.u];
      out[4 * g + 2] = b[p.y0];
      out[4 * g + 3] = a[p.v];
    }
  }
  return 0;
}

template <PackOrder O>
int TImageProcessorPacked422<O>::ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay,
                                                       int x, int y) {
  const char* fn = Function("ApplyYUVBitmapOverlay");
  int w = 0, h = 0;
  if (!StartOverlay(src, dst, overlay, x, y, w, h,
                    [&](int, const char* text) { ImagingLog(LogLevel::Error, Source(), fn, 0, text); }))
    return -1;
  // The overlay is read as packed lines of 2 x its width.
  if (overlay->TotalSize() < 2u * overlay->width * overlay->height) {
    ImagingLog(LogLevel::Error, Source(), fn, 0, "overlay is not a packed 4:2:2 picture");
    return -1;
  }
  for (int r = 0; r < h; ++r)
    std::memcpy(dst->buffer + static_cast<size_t>(y + r) * 2 * dst->width + 2 * x,
                overlay->buffer + static_cast<size_t>(r) * 2 * overlay->width, static_cast<size_t>(2) * w);
  return 0;
}

template <PackOrder O>
int TImageProcessorPacked422<O>::ApplyKey(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key,
                                          uint8_t alpha) {
  if (frame == nullptr || fill == nullptr || key == nullptr || key->GetBuffer() == nullptr) return -1;
  // A fill in another layout is refused without a log entry, unlike the size mismatch below.
  if (fill->fourCC != frame->fourCC) return -1;
  const size_t pixels = static_cast<size_t>(frame->width) * frame->height;
  if (fill->width != frame->width || fill->height != frame->height || key->GetWidth() < frame->width ||
      key->GetHeight() < frame->height || key->GetSize() < pixels) {
    ImagingLog(LogLevel::Error, Source(), Function("ApplyKey"), 0,
               "fill or key does not cover the frame of " + std::to_string(frame->width) + "x" +
                   std::to_string(frame->height));
    return -1;
  }
  BlendBytes(frame->buffer, fill->buffer, key->GetBuffer(), static_cast<int>(frame->TotalSize()), alpha);
  return 0;
}

template <PackOrder O>
void TImageProcessorPacked422<O>::BlendPlainBytes(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n,
                                                  uint8_t alpha) {
  constexpr PackPositions p = Positions(O);
  for (int g = 0; g < n / 4; ++g) {
    uint8_t* b = frame + 4 * g;
    const uint8_t* f = fill + 4 * g;
    // The key has one byte per pixel, so a group uses two. The product is scaled back by 256:
    // alpha 128 with key 255 gives 32640 >> 8 = 127, and the highest weight is 254.
    const int a0 = (alpha * key[2 * g]) >> 8, a1 = (alpha * key[2 * g + 1]) >> 8;
    // The shared U and V take the weight of the first pixel; only the second luma uses its own.
    for (int i = 0; i < 4; ++i) b[i] = BlendPlain(b[i], f[i], i == p.y1 ? a1 : a0);
  }
}

namespace {
void PaintBlack(uint8_t* p, size_t bytes, PackOrder order) {
  const uint8_t yuy2[4] = {0x10, 0x80, 0x10, 0x80}, uyvy[4] = {0x80, 0x10, 0x80, 0x10};
  const uint8_t* g = order == PackOrder::UYVY ? uyvy : yuy2;
  for (size_t i = 0; i < bytes; ++i) p[i] = g[i % 4];
}
}  // namespace

template <PackOrder O>
void TImageProcessorPacked422<O>::UpperField(const CYUVFrame* src, CYUVFrame* dst, int lines) {
  const size_t T = 2u * static_cast<size_t>(src->lumaSize);
  const size_t d = std::min(T, static_cast<size_t>(lines) * 2 * src->width);
  std::memmove(dst->buffer, src->buffer + d, T - d);
  PaintBlack(dst->buffer + T - d, d, O);
}

template <PackOrder O>
void TImageProcessorPacked422<O>::LowerField(const CYUVFrame* src, CYUVFrame* dst, int lines) {
  const size_t T = 2u * static_cast<size_t>(src->lumaSize);
  const size_t d = std::min(T, static_cast<size_t>(lines) * 2 * src->width);
  // The move comes before the painting, and as memmove, so src and dst may share a buffer;
  // painting first would destroy lines still to be moved down.
  std::memmove(dst->buffer + d, src->buffer, T - d);
  PaintBlack(dst->buffer, d, O);
}

template <PackOrder O>
void TImageProcessorPacked422<O>::FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) {
  constexpr PackPositions p = Positions(O);
  uint8_t g[4];
  g[p.y0] = y;
  g[p.u] = u;
  g[p.y1] = y;
  g[p.v] = v;
  const uint32_t n = frame->TotalSize();
  // The pattern restarts every four bytes from the buffer start, so the fill also ends correctly
  // when the size is not a multiple of 4.
  for (uint32_t i = 0; i < n; ++i) frame->buffer[i] = g[i % 4];
}

// The member bodies live in this source file, so other units link against these two
// instantiations; a further byte order needs its own line here.
template class TImageProcessorPacked422<PackOrder::YUYV>;
template class TImageProcessorPacked422<PackOrder::UYVY>;

void CImageProcessorYUY2::YUYV_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  UnpackToPlanar(src, dst, fieldWord, &UnpackLine_c<PackOrder::YUYV>);
}

void CImageProcessorYUY2::YUYV_to_YU2F(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  // The source is already in YUYV order, so each line is a straight copy.
  ToFieldSeparatedPacked(src, dst, fieldWord);
}

void CImageProcessorYUY2::BlendPacked(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) {
  BlendPlainBytes(frame, fill, key, n, alpha);
}

void CImageProcessorUYVY::UYVY_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  UnpackToPlanar(src, dst, fieldWord, &UnpackLine_c<PackOrder::UYVY>);
}
