/*
 * Converts, shrinks, overlays and fills 4:2:2 pictures whose two fields lie one after the other as
 * packed lines. The line-by-line conversions find their input through FieldLine, then interleave
 * the fields, keep one, or unpack them into planes. SplitFieldWord yields s, the fields read, and
 * t, the fields written, and this pair decides where lines land. ToYY2F and ToPlanar take the line
 * unpacker as a parameter, so the plain and MMX classes share one walk.
 */
#include "imaging/processors/ImageProcessorYU2F.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ColorTables.h"
#include "imaging/processors/FrameGeometry.h"
#include "imaging/processors/ImagingLog.h"

namespace {

constexpr const char* kFile = "ImageProcessorYU2F";

void LogError(const char* op, const std::string& text) {
  ImagingLog(LogLevel::Error, kFile, (std::string("CImageProcessorYU2F::") + op).c_str(), 0, text);
}

// Line i of field f (1 or 2) of a 'YU2F' frame.
const uint8_t* FieldLine(const CYUVFrame* src, int f, int i) {
  return src->buffer + static_cast<size_t>(f - 1) * src->width * src->height + static_cast<size_t>(i) * 2 * src->width;
}

void SwapLine(const uint8_t* in, uint8_t* out, int width) {
  // Swapping the bytes of each pair turns Y0 U Y1 V into U Y0 V Y1. Input is read again after
  // output is written, so the two lines must not overlap.
  for (int i = 0; i < width / 2; ++i) {
    out[4 * i] = in[4 * i + 1];
    out[4 * i + 1] = in[4 * i];
    out[4 * i + 2] = in[4 * i + 3];
    out[4 * i + 3] = in[4 * i + 2];
  }
}

}  // namespace

void CImageProcessorYU2F::ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode,
                                         int matrixCode) {
  const YuvToRgbTables t = GetYuvToRgbTables(matrixCode);
  const int w = src->width, h = src->height;
  const int outLines = fieldCode == 3 ? h : h / 2;
  int k = 0;
  for (int i = 0; i < h / 2; ++i) {
    for (int f = 1; f <= 2; ++f) {
      if (!(fieldCode & f)) continue;
      const uint8_t* in = FieldLine(src, f, i);
      uint8_t* out = dst + static_cast<size_t>(topDown ? k : outLines - 1 - k) * 4 * w;
      for (int p = 0; p < w / 2; ++p) {
        const uint8_t* g = in + 4 * p;
        YuvToBgr(t, g[0], g[1], g[3], out + 8 * p);
        YuvToBgr(t, g[2], g[1], g[3], out + 8 * p + 4);
      }
      ++k;
    }
  }
}

void CImageProcessorYU2F::ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch,
                                       int fieldWord) {
  const FieldWord w = SplitFieldWord(fieldWord);
  const int width = src->width, h = src->height;
  const size_t line = static_cast<size_t>(width) * 2;
  // A pitch shorter than a packed line, zero and negative included, falls back to the dense line
  // length.
  const size_t p = std::max(static_cast<size_t>(pitch > 0 ? pitch : 0), line);
  switch (dstFourCC) {
    case fourcc::YUY2: {
      auto put = [&](int f, int i, int k) { std::memcpy(dst + k * p, FieldLine(src, f, i), line); };
      for (int i = 0; i < h / 2; ++i) {
        if (w.s == 3 && w.t == 3) {
          put(1, i, 2 * i);
          put(2, i, 2 * i + 1);
        } else if (IsOneField(w.s) && w.t == 3) {
          put(w.s, i, 2 * i);
          put(w.s, i, 2 * i + 1);
        } else if (IsOneField(w.s) && IsOneField(w.t)) {
          // Only the lines of field t are written; those between them keep what dst held.
          put(w.s, i, 2 * i + w.t - 1);
        } else if (w.s == 3 && IsOneField(w.t)) {
          put(1, i, 2 * i + w.t - 1);
          // Both fields go to the same lines, so this second copy is the one that stays.
          put(2, i, 2 * i + w.t - 1);
        }
      }
      return;
    }
    case fourcc::UYVY: {
      // t plays no part here: the chosen fields go to consecutive lines, so a single field fills
      // height / 2 of them.
      int k = 0;
      for (int i = 0; i < h / 2; ++i) {
        for (int f = 1; f <= 2; ++f) {
          if ((w.s == 3 || w.s == f) && (w.s >= 1 && w.s <= 3)) SwapLine(FieldLine(src, f, i), dst + k++ * p, width);
        }
      }
      return;
    }
    case fourcc::YU2F:
      CopyFieldHalves(src, dst, fieldWord);
      return;
    case fourcc::YY2F:
      YU2F_to_YY2F(src, dst, fieldWord);
      return;
    case fourcc::YYUV:
      YU2F_to_YUV422_planar(src, dst, fieldWord);
      return;
    default:
      LogError("ConvertToYUV", "No conversion toward fourcc = " + std::to_string(dstFourCC) +
                                   " Not implemented yet with Field Drop");
  }
}

void CImageProcessorYU2F::ToYY2F(const CYUVFrame* src, uint8_t* dst, int fieldWord, UnpackLineFn unpack) {
  const FieldWord w = SplitFieldWord(fieldWord);
  const int width = src->width, fieldLines = src->height / 2;
  // One field takes width x height / 2 luma bytes and as much again for its two chroma planes,
  // hence the second half starts at width x height.
  const size_t half = static_cast<size_t>(width) * src->height;
  const size_t fieldLuma = static_cast<size_t>(width) * fieldLines;
  const size_t fieldChroma = static_cast<size_t>(width / 2) * fieldLines;
  auto convert = [&](int f, uint8_t* out) {
    for (int i = 0; i < fieldLines; ++i)
      unpack(FieldLine(src, f, i), out + static_cast<size_t>(i) * width, out + fieldLuma + static_cast<size_t>(i) * (width / 2),
             out + fieldLuma + fieldChroma + static_cast<size_t>(i) * (width / 2), width);
  };
  // A field goes to its own half if t includes it, otherwise to the other half. With s 3 and t 1
  // both land in the first half, and field 2, converted last, remains.
  if (w.s & 1) convert(1, dst + ((w.t & 1) ? 0 : half));
  if (w.s & 2) convert(2, dst + ((w.t & 2) ? half : 0));
}

void CImageProcessorYU2F::ToPlanar(const CYUVFrame* src, uint8_t* dst, int fieldWord, UnpackLineFn unpack) {
  const FieldWord w = SplitFieldWord(fieldWord);
  const int width = src->width, cw = width / 2, fieldLines = src->height / 2;
  const size_t L = src->lumaSize, C = src->chromaSize;
  auto put = [&](int f, int i, int k, size_t uOffset, size_t vOffset) {
    unpack(FieldLine(src, f, i), dst + static_cast<size_t>(k) * width, dst + uOffset + static_cast<size_t>(k) * cw,
           dst + vOffset + static_cast<size_t>(k) * cw, width);
  };
  for (int i = 0; i < fieldLines; ++i) {
    if (w.s == 3 && w.t == 3) {
      put(1, i, 2 * i, L, L + C);
      put(2, i, 2 * i + 1, L, L + C);
    } else if (IsOneField(w.s) && w.t == 3) {
      // A single field becomes a dense picture of half the height, so its lines follow each other
      // and the plane offsets are halved.
      put(w.s, i, i, L / 2, L / 2 + C / 2);
    } else if (IsOneField(w.s) && IsOneField(w.t)) {
      put(w.s, i, 2 * i + w.t - 1, L, L + C);
    } else if (w.s == 3 && IsOneField(w.t)) {
      // Both fields onto the same lines of a picture twice the height: field 2 remains.
      put(1, i, 2 * i + w.t - 1, 2 * L, 2 * L + 2 * C);
      put(2, i, 2 * i + w.t - 1, 2 * L, 2 * L + 2 * C);
    }
  }
}

void CImageProcessorYU2F::YU2F_to_YY2F(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  ToYY2F(src, dst, fieldWord, &UnpackLine_c<PackOrder::YUYV>);
}
void CImageProcessorYU2F::YU2F_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  ToPlanar(src, dst, fieldWord, &UnpackLine_c<PackOrder::YUYV>);
}
void CImageProcessorYU2F_mmx::YU2F_to_YY2F(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  ToYY2F(src, dst, fieldWord, &UnpackLine_mmx<PackOrder::YUYV>);
}
void CImageProcessorYU2F_mmx::YU2F_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  ToPlanar(src, dst, fieldWord, &UnpackLine_mmx<PackOrder::YUYV>);
}

void CopyFieldHalvesOf(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  const FieldWord w = SplitFieldWord(fieldWord);
  if (w.s == 3) {
    std::memcpy(dst, src->buffer, src->TotalSize());
    return;
  }
  // chromaSize counts one plane, so a half is the field's luma plus its share of U and V. At 720 x
  // 480 in 4:2:2 that is 172800 + 172800 = 345600 bytes, the same for packed and planar fields.
  const size_t half = static_cast<size_t>(src->lumaSize) / 2 + src->chromaSize;
  std::memcpy(dst + (w.t == 1 ? 0 : half), src->buffer + (w.s == 1 ? 0 : half), half);
}

void CImageProcessorYU2F::CopyFieldHalves(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  CopyFieldHalvesOf(src, dst, fieldWord);
}

int CImageProcessorYU2F::Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY,
                                     int fieldCode) {
  const int w2 = src->width >> shiftX, h2 = src->height >> shiftY;
  // A 4-byte group holds two pixels, so an odd width cannot be stored: 724 >> 2 is 181 and fails.
  if (w2 & 1) {
    LogError("Shrink_pow2", "width " + std::to_string(w2) + " cannot be packed in pixel pairs");
    return -1;
  }
  // Without vertical reduction both fields survive and the layout stays; otherwise the result is
  // one field as a plain packed picture.
  const uint32_t code = shiftY == 0 ? fourcc::YU2F : fourcc::YUY2;
  if (dst->width != w2 || dst->height != h2 || dst->fourCC != code || dst->buffer == nullptr) {
    dst->Free();
    if (dst->MemAlloc(static_cast<uint16_t>(w2), static_cast<uint16_t>(h2), src->chromaFormat, code) != 0) return -1;
    dst->aspectCode = src->aspectCode;
  }
  const size_t inLine = static_cast<size_t>(src->width) * 2, outLine = static_cast<size_t>(w2) * 2;
  for (int i = 0; i < h2; ++i) {
    const uint8_t* in = shiftY == 0 ? src->buffer + i * inLine
                                    : FieldLine(src, fieldCode == 2 ? 2 : 1, i << (shiftY - 1));
    uint8_t* out = dst->buffer + i * outLine;
    // Whole groups are picked so that luma keeps its own chroma: shiftX 1 keeps pixels 0, 1, 4, 5.
    for (int j = 0; j < w2 / 2; ++j) std::memcpy(out + 4 * j, in + (static_cast<size_t>(j) << shiftX) * 4, 4);
  }
  return 0;
}

int CImageProcessorYU2F::ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x,
                                               int y) {
  int w = 0, h = 0;
  if (!StartOverlay(src, dst, overlay, x, y, w, h,
                    [](int, const char* text) { LogError("ApplyYUVBitmapOverlay", text); }))
    return -1;
  // The copy relies on two full fields of packed lines; a smaller buffer would be read past its
  // end.
  if (overlay->TotalSize() < 2u * overlay->width * overlay->height) {
    LogError("ApplyYUVBitmapOverlay", "overlay is not a packed 4:2:2 picture");
    return -1;
  }
  const size_t dstField2 = static_cast<size_t>(dst->width) * dst->height;
  const size_t ovField2 = static_cast<size_t>(overlay->width) * overlay->height;
  // y is rounded down to an even frame line so that both fields start at the same field line: 5
  // gives 2.
  const int firstLine = (y & ~1) / 2;
  for (int k = 0; k < h / 2; ++k) {
    const size_t d = static_cast<size_t>(firstLine + k) * 2 * dst->width + 2 * static_cast<size_t>(x);
    const size_t o = static_cast<size_t>(k) * 2 * overlay->width;
    std::memcpy(dst->buffer + d, overlay->buffer + o, 2 * static_cast<size_t>(w));
    std::memcpy(dst->buffer + dstField2 + d, overlay->buffer + ovField2 + o, 2 * static_cast<size_t>(w));
  }
  return 0;
}

void CImageProcessorYU2F::FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) {
  // Both fields form one run of 4-byte groups, so the fill can ignore line and field borders.
  const uint8_t g[4] = {y, u, y, v};
  const uint32_t n = frame->TotalSize();
  for (uint32_t i = 0; i < n; ++i) frame->buffer[i] = g[i % 4];
}
