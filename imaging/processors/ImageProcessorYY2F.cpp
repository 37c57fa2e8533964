/*
 * Converts, shrinks, overlays and fills pictures stored as two field halves, each a small planar
 * picture of Y, U and V, and builds such pictures from RGB. Field turns a frame and a field number
 * into plane pointers and line counts for the other functions. FieldsToRGB32 and FieldsToPacked
 * hold the field and line walks, while the plain, MMX and SSE2 classes choose the line routine
 * passed in. ConvertFromRGB_packed stores key colours as small sample values, and
 * ApplyYUVBitmapOverlay leaves out pixel pairs whose four samples are zero.
 */
#include "imaging/processors/ImageProcessorYY2F.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ColorTables.h"
#include "imaging/processors/FrameGeometry.h"
#include "imaging/processors/ImageProcessorYU2F.h"
#include "imaging/processors/ImagingLog.h"

namespace {

constexpr const char* kFile = "ImageProcessorYY2F";

void LogError(const char* op, const std::string& text) {
  ImagingLog(LogLevel::Error, kFile, (std::string("CImageProcessorYY2F::") + op).c_str(), 0, text);
}

// The planes of one field of a 'YY2F' frame.
struct FieldPlanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int lines;        // luma lines of the field
  int chromaLines;  // chroma lines of the field
};
FieldPlanes Field(const CYUVFrame* f, int field) {
  // chromaSize counts one plane. A 720 x 480 picture in 4:2:0 has 345600 luma bytes and 86400 per
  // chroma plane, so field 2 begins at 172800 + 86400 = 259200, and within a half U starts at
  // 172800 and V at 216000.
  const size_t half = static_cast<size_t>(f->lumaSize) / 2 + f->chromaSize;
  // The planes are writable even when the frame is const, because constness covers the buffer
  // pointer and not its bytes. Callers must keep to reading for a source.
  uint8_t* base = f->buffer + (field == 2 ? half : 0);
  return {base, base + f->lumaSize / 2, base + f->lumaSize / 2 + f->chromaSize / 2, f->height / 2,
          f->chromaHeight / 2};
}
// The field chroma line of field line i.
inline int ChromaLineOf(const CYUVFrame* f, int i) { return f->chromaFormat == 1 ? i / 2 : i; }

// Lines to pixels leaving the fourth byte as it was.
void LineToRGB32Keep(const YuvToRgbTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out,
                     int width) {
  // Two pixels share one chroma sample; an odd last pixel is not written.
  for (int i = 0; i < width / 2; ++i) {
    YuvToBgr(t, y[2 * i], u[i], v[i], out + 8 * i);
    YuvToBgr(t, y[2 * i + 1], u[i], v[i], out + 8 * i + 4);
  }
}

}  // namespace

void CImageProcessorYY2F::FieldsToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode,
                                        int matrixCode, RgbLineFn line) {
  const YuvToRgbTables t = GetYuvToRgbTables(matrixCode);
  const int w = src->width, cw = src->chromaWidth, H = src->height;
  // An even count keeps together the two field lines that share a 4:2:0 chroma line. A height of
  // 486 gives 242 of the 243 field lines, and the output lines of the last one stay untouched.
  const int lines = 2 * (H / 4);  // field lines walked in pairs
  for (int f = 1; f <= 2; ++f) {
    if (!(fieldCode & f)) continue;
    const FieldPlanes p = Field(src, f);
    for (int i = 0; i < lines; ++i) {
      // Two fields are woven, field 1 on even lines and field 2 on odd ones; a single field fills
      // consecutive lines of a half-height picture.
      int out = (fieldCode & 3) == 3 ? 2 * i + f - 1 : i;
      if (!topDown) out = ((fieldCode & 3) == 3 ? H : H / 2) - 1 - out;
      const int c = ChromaLineOf(src, i);
      line(t, p.y + static_cast<size_t>(i) * w, p.u + static_cast<size_t>(c) * cw, p.v + static_cast<size_t>(c) * cw,
           dst + static_cast<size_t>(out) * 4 * w, w);
    }
  }
}

void CImageProcessorYY2F::ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode,
                                         int matrixCode) {
  FieldsToRGB32(src, dst, topDown, fieldCode, matrixCode, &LineToRGB32Keep);
}

void CImageProcessorYY2F_mmx::ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode,
                                             int matrixCode) {
  FieldsToRGB32(src, dst, topDown, fieldCode, matrixCode, &PlanarLineToRGB32_mmx);
}

void CImageProcessorYY2F::ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch,
                                       int fieldWord) {
  switch (dstFourCC) {
    case fourcc::YYUV:
    case fourcc::I420:
      // Both planar codes get the same copy in Y, U, V order with the source's own chroma format:
      // nothing is resampled, and pitch is not used.
      Reinterleave(src, dst, fieldWord);
      return;
    case fourcc::YUY2:
    case fourcc::V422:
    case fourcc::YUNV:
    case fourcc::YUYV:
      YY2F_to_YUYV(src, dst, pitch, fieldWord);
      return;
    case fourcc::UYVY:
    case fourcc::UYNV:
      YY2F_to_UYVY(src, dst, pitch, fieldWord);
      return;
    case fourcc::YVYU:
      YY2F_to_YVYU(src, dst, pitch, fieldWord);
      return;
    case fourcc::YY2F:
      CopyFieldHalvesOf(src, dst, fieldWord);
      return;
    default:
      LogError("ConvertToYUV", "unsupported FourCC Code");
  }
}

void CImageProcessorYY2F::Reinterleave(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  const FieldWord w = SplitFieldWord(fieldWord);
  const int width = src->width, cw = src->chromaWidth;
  const size_t L = src->lumaSize, C = src->chromaSize;
  // With both fields read, t is not consulted: the fields are woven back into full-height planes.
  if (w.s == 3) {
    for (int f = 1; f <= 2; ++f) {
      const FieldPlanes p = Field(src, f);
      for (int i = 0; i < p.lines; ++i)
        std::memcpy(dst + static_cast<size_t>(2 * i + f - 1) * width, p.y + static_cast<size_t>(i) * width, width);
      // Chroma has its own loop because in 4:2:0 a field has half as many chroma lines as luma
      // lines.
      for (int i = 0; i < p.chromaLines; ++i) {
        const size_t line = static_cast<size_t>(2 * i + f - 1) * cw;
        std::memcpy(dst + L + line, p.u + static_cast<size_t>(i) * cw, cw);
        std::memcpy(dst + L + C + line, p.v + static_cast<size_t>(i) * cw, cw);
      }
    }
  } else if (IsOneField(w.s) && w.t == 3) {
    // A field's half already is a dense planar picture of half the height, so one copy of L / 2
    // luma and C chroma bytes is enough.
    std::memcpy(dst, Field(src, w.s).y, L / 2 + C);
  } else if (IsOneField(w.s) && IsOneField(w.t)) {
    const FieldPlanes p = Field(src, w.s);
    // Only the lines of field t are replaced in full-size planes: with t 2, field line i goes to 2
    // * i + 1 and the even lines keep their content.
    for (int i = 0; i < p.lines; ++i)
      std::memcpy(dst + static_cast<size_t>(2 * i + w.t - 1) * width, p.y + static_cast<size_t>(i) * width, width);
    for (int i = 0; i < p.chromaLines; ++i) {
      const size_t line = static_cast<size_t>(2 * i + w.t - 1) * cw;
      std::memcpy(dst + L + line, p.u + static_cast<size_t>(i) * cw, cw);
      std::memcpy(dst + L + C + line, p.v + static_cast<size_t>(i) * cw, cw);
    }
  }
}

void CImageProcessorYY2F::FieldsToPacked(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord,
                                         PackLineFn line) {
  const FieldWord w = SplitFieldWord(fieldWord);
  if (w.t < 1 || w.t > 3) return;
  const int width = src->width, cw = src->chromaWidth;
  const size_t p = std::max(static_cast<size_t>(pitch > 0 ? pitch : 0), static_cast<size_t>(2 * width));
  const int lines = 2 * (src->height / 4);
  for (int f = 1; f <= 2; ++f) {
    if (!(w.s & f)) continue;
    const FieldPlanes fp = Field(src, f);
    for (int i = 0; i < lines; ++i) {
      // A single field with t 3 keeps this value and is packed into consecutive lines, not
      // doubled. With t 1 or 2 the lines are spaced by two, and if s is 3 field 2 overwrites field
      // 1.
      int out = i;
      if (w.t == 3 && w.s == 3) out = 2 * i + f - 1;
      else if (w.t == 1) out = 2 * i;
      else if (w.t == 2) out = 2 * i + 1;
      const int c = ChromaLineOf(src, i);
      line(fp.y + static_cast<size_t>(i) * width, fp.u + static_cast<size_t>(c) * cw,
           fp.v + static_cast<size_t>(c) * cw, dst + out * p, width);
    }
  }
}

void CImageProcessorYY2F::YY2F_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  FieldsToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::UYVY>);
}
void CImageProcessorYY2F::YY2F_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  FieldsToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::YUYV>);
}
void CImageProcessorYY2F::YY2F_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  FieldsToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::YVYU>);
}
void CImageProcessorYY2F_mmx::YY2F_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  FieldsToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::UYVY>);
}
void CImageProcessorYY2F_mmx::YY2F_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  FieldsToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::YUYV>);
}
void CImageProcessorYY2F_mmx::YY2F_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  FieldsToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::YVYU>);
}
void CImageProcessorYY2F_sse2::YY2F_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  FieldsToPacked(src, dst, pitch, fieldWord, &PackLine_sse2<PackOrder::YUYV>);
}
void CImageProcessorYY2F_sse2::YY2F_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  FieldsToPacked(src, dst, pitch, fieldWord, &PackLine_sse2<PackOrder::YVYU>);
}

int CImageProcessorYY2F::ConvertFromRGB_packed(const uint8_t* rgb, int bitsPerPixel, int width, int height,
                                               CYUVFrame* dst, IVideoFrameInfosView* infos, uint32_t key0,
                                               uint32_t key1, uint32_t key2, uint32_t key3, uint32_t key4,
                                               int matrixCode) {
  // This precedes the size check and the allocation, so a non-null infos is filled in even for an
  // empty picture or a failed call.
  if (infos != nullptr) {
    infos->SetChromaFormat(2);
    infos->SetAspectCode(2);
    infos->SetMatrixCode(matrixCode);
  }
  // An empty picture counts as success, whatever MemAlloc returns.
  if (width == 0 || height == 0) {
    dst->Free();
    dst->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YY2F);
    return 0;
  }
  if (!EnsureFrame(dst, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YY2F)) return -1;
  const RgbToYuvTables t = GetRgbToYuvTables(matrixCode);
  const uint32_t keys[5] = {key0, key1, key2, key3, key4};
  // A depth other than 32 is read as 3 bytes per pixel, and source lines follow each other without
  // padding.
  const int bpp = bitsPerPixel == 32 ? 4 : 3;
  const size_t srcLine = static_cast<size_t>(width) * bpp;
  const int cw = dst->chromaWidth;
  for (int l = 0; l < 2 * (height / 2); ++l) {
    const FieldPlanes fp = Field(dst, (l & 1) + 1);
    const int i = l / 2;
    uint8_t* Y = fp.y + static_cast<size_t>(i) * width;
    uint8_t* U = fp.u + static_cast<size_t>(i) * cw;
    uint8_t* V = fp.v + static_cast<size_t>(i) * cw;
    const uint8_t* p = rgb + l * srcLine;
    for (int k = 0; k < width / 2; ++k, p += 2 * bpp) {
      // The first pixel alone decides for the pair. Its first byte in memory is the highest of the
      // key, so bytes 10 20 30 hex compare as 0x102030; a fourth byte is ignored.
      const uint32_t colour = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      int match = -1;
      // The search stops at the first equal key, so among duplicates the lowest index wins.
      for (int n = 0; n < 5 && match < 0; ++n) {
        if (colour == keys[n]) match = n;
      }
      if (match >= 0) {
        // The index itself is stored in all four samples: key2 gives 2, 2, 2, 2. key0 gives four
        // zeros, which ApplyYUVBitmapOverlay treats as transparent.
        Y[2 * k] = Y[2 * k + 1] = U[k] = V[k] = static_cast<uint8_t>(match);
        continue;
      }
      const uint8_t* q = p + bpp;
      // Chroma is taken from the first pixel without averaging; the second one contributes only
      // its luma.
      Y[2 * k] = RgbToLuma(t, p[2], p[1], p[0]);
      U[k] = RgbToCb(t, p[2], p[1], p[0]);
      V[k] = RgbToCr(t, p[2], p[1], p[0]);
      Y[2 * k + 1] = RgbToLuma(t, q[2], q[1], q[0]);
    }
  }
  return 0;
}

int CImageProcessorYY2F::Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY,
                                     int fieldCode) {
  const int cf = src->chromaFormat;
  const int field = fieldCode == 2 ? 2 : 1;
  auto ensure = [&](int w, int h, uint32_t code) {
    if (dst->width == w && dst->height == h && dst->chromaFormat == cf && dst->fourCC == code && dst->buffer) return true;
    // The old buffer is released before the new one is requested, so after a failure dst no longer
    // has its former picture. The aspect code is copied only on this path, not when the buffer is
    // reused.
    dst->Free();
    if (dst->MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), cf, code) != 0) return false;
    dst->aspectCode = src->aspectCode;
    return true;
  };
  if (shiftX == 0 && shiftY == 1) {
    if (!ensure(src->width, src->height / 2, fourcc::YYUV)) return -1;
    // Halving just the height means keeping one field, whose half already has the planar target
    // layout. The smaller of the two sizes bounds the copy.
    std::memcpy(dst->buffer, Field(src, field).y, std::min<size_t>(dst->TotalSize(), src->lumaSize / 2 + src->chromaSize));
    return 0;
  }
  // The width is cut to a multiple of 8, dropping pixels at the right: 720 >> 2 is 180 and becomes
  // 176.
  const int w2 = (src->width >> shiftX) & ~7;
  const int cw2 = w2 / 2;
  auto decimate = [shiftX](const uint8_t* in, uint8_t* out, int n) {
    // Samples are picked, not averaged: shiftX 2 takes 0, 4, 8 and so on.
    for (int j = 0; j < n; ++j) out[j] = in[static_cast<size_t>(j) << shiftX];
  };
  if (shiftY >= 1) {
    int h2 = src->height >> shiftY;
    // In 4:2:0 a chroma line serves two luma lines, so the height must be even: 486 >> 1 is 243
    // and becomes 242.
    if (cf == 1) h2 &= ~1;
    if (!ensure(w2, h2, fourcc::YYUV)) return -1;
    const FieldPlanes fp = Field(src, field);
    const int step = 1 << (shiftY - 1);
    for (int i = 0; i < h2; ++i)
      decimate(fp.y + static_cast<size_t>(i) * step * src->width, dst->buffer + static_cast<size_t>(i) * w2, w2);
    const int ch2 = dst->chromaHeight;
    for (int plane = 0; plane < 2; ++plane) {
      const uint8_t* in = plane == 0 ? fp.u : fp.v;
      uint8_t* out = dst->buffer + dst->lumaSize + plane * dst->chromaSize;
      for (int i = 0; i < ch2; ++i)
        decimate(in + static_cast<size_t>(i) * step * src->chromaWidth, out + static_cast<size_t>(i) * dst->chromaWidth,
                 cw2);
    }
    return 0;
  }
  // Without vertical reduction both fields are kept, each decimated only horizontally into its own
  // half of dst.
  if (!ensure(w2, src->height, fourcc::YY2F)) return -1;
  for (int f = 1; f <= 2; ++f) {
    const FieldPlanes in = Field(src, f);
    const FieldPlanes out = Field(dst, f);
    for (int i = 0; i < in.lines; ++i)
      decimate(in.y + static_cast<size_t>(i) * src->width, out.y + static_cast<size_t>(i) * w2, w2);
    for (int i = 0; i < in.chromaLines; ++i) {
      decimate(in.u + static_cast<size_t>(i) * src->chromaWidth, out.u + static_cast<size_t>(i) * dst->chromaWidth, cw2);
      decimate(in.v + static_cast<size_t>(i) * src->chromaWidth, out.v + static_cast<size_t>(i) * dst->chromaWidth, cw2);
    }
  }
  return 0;
}

int CImageProcessorYY2F::Stretch_int(const CYUVFrame*, CYUVFrame*, uint8_t, uint8_t) {
  // Nothing is stretched: saying so keeps callers from using an untouched target.
  return -1;
}

int CImageProcessorYY2F::ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x,
                                               int y) {
  int w = 0, h = 0;
  if (!StartOverlay(src, dst, overlay, x, y, w, h,
                    [](int, const char* text) { LogError("ApplyYUVBitmapOverlay", text); }))
    return -1;
  if (dst->chromaFormat != 1 && dst->chromaFormat != 2) {
    LogError("ApplyYUVBitmapOverlay", "unsupported chroma format " + std::to_string(dst->chromaFormat));
    return -1;
  }
  // The overlay's fields are read as 'YY2F' planes.
  if (overlay->fourCC != fourcc::YY2F || overlay->chromaFormat < 1 || overlay->chromaFormat > 2) {
    LogError("ApplyYUVBitmapOverlay", "overlay is not a 4:2:0 or 4:2:2 'YY2F' picture");
    return -1;
  }
  const int W = dst->width, dcw = dst->chromaWidth, ow = overlay->width, ocw = overlay->chromaWidth;
  const int pairs = w / 2;
  const int firstLine = y / 2;
  const int firstChroma = dst->chromaFormat == 2 ? y / 2 : y / 4;
  // Overlay field line r with overlay chroma line oc into dst field line dl;
  // chroma into dst field chroma line dc when dc >= 0.
  auto draw = [&](const FieldPlanes& o, const FieldPlanes& d, int r, int oc, int dl, int dc) {
    const uint8_t* oy = o.y + static_cast<size_t>(r) * ow;
    const uint8_t* ou = o.u + static_cast<size_t>(oc) * ocw;
    const uint8_t* ov = o.v + static_cast<size_t>(oc) * ocw;
    uint8_t* dy = d.y + static_cast<size_t>(dl) * W + x;
    for (int p = 0; p < pairs; ++p) {
      // A pair is transparent only if both luma samples and its U and V are zero; one nonzero
      // sample makes the whole pair replace the picture.
      if ((oy[2 * p] | oy[2 * p + 1] | ou[p] | ov[p]) == 0) continue;
      dy[2 * p] = oy[2 * p];
      dy[2 * p + 1] = oy[2 * p + 1];
      if (dc >= 0) {
        d.u[static_cast<size_t>(dc) * dcw + x / 2 + p] = ou[p];
        d.v[static_cast<size_t>(dc) * dcw + x / 2 + p] = ov[p];
      }
    }
  };
  for (int f = 1; f <= 2; ++f) {
    const FieldPlanes o = Field(overlay, f);
    const FieldPlanes d = Field(dst, f);
    if (dst->chromaFormat == 2) {
      for (int k = 0; k < h / 2; ++k)
        draw(o, d, k, overlay->chromaFormat == 1 ? k / 2 : k, firstLine + k, firstChroma + k);
    } else {
      // Each step covers four frame lines, that is two lines per field with one common chroma
      // line. A height of 10 gives two steps, so 8 lines are drawn.
      for (int k = 0; k < h / 4; ++k) {
        const bool o420 = overlay->chromaFormat == 1;
        // The -1 holds back chroma for the first line of the pair. The second line writes it, so
        // the shared chroma follows that line's transparency and samples.
        draw(o, d, 2 * k, o420 ? k : 2 * k, firstLine + 2 * k, -1);
        draw(o, d, 2 * k + 1, o420 ? k : 2 * k + 1, firstLine + 2 * k + 1, firstChroma + k);
      }
    }
  }
  return 0;
}

void CImageProcessorYY2F::FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) {
  for (int f = 1; f <= 2; ++f) {
    const FieldPlanes p = Field(frame, f);
    // The planes of the two fields alternate in memory, so each plane is filled per field with
    // half of its frame size.
    std::memset(p.y, y, frame->lumaSize / 2);
    std::memset(p.u, u, frame->chromaSize / 2);
    std::memset(p.v, v, frame->chromaSize / 2);
  }
}
