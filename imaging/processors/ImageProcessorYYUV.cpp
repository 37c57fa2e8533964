#include "imaging/processors/ImageProcessorYYUV.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ColorTables.h"
#include "imaging/processors/FrameGeometry.h"
#include "imaging/processors/ImagingLog.h"
#include "imaging/processors/RgbPairs.h"
#include "toolbox/threads/SharedThreadPool.h"

namespace {

constexpr const char* kFile = "ImageProcessorYYUV";

void LogError(const char* function, int line, const std::string& text) {
  ImagingLog(LogLevel::Error, kFile, function, line, text);
}

using SharedKeyPool = VrkTbx::Thread::TSharedMultiThreads<CImageProcessorYYUV::CApplyKeyThreadContext>;

// Holds the pool's lock over one whole start-and-join cycle.
class PoolLock {
 public:
  // The contexts belong to the shared pool, not to a processor, so another user could overwrite
  // them between Start and the reading of nResult if the lock were dropped earlier. Copying is
  // deleted because a copy would unlock a second time.
  explicit PoolLock(VrkTbx::Thread::CMultiThreads* pool) : m_pool(pool) { m_pool->Lock(); }
  ~PoolLock() { m_pool->Unlock(); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  VrkTbx::Thread::CMultiThreads* m_pool;
};

// Byte sizes of a planar picture as MemAlloc gives them.
struct PlanarSizes {
  uint32_t luma, chromaWidth, chromaHeight, chroma;
};
// Chroma format 1 halves both chroma dimensions, 3 keeps both, and other values are laid out as
// 4:2:2. For 720x576 the luma takes 414720 bytes and one chroma plane 103680 (format 1), 207360
// (format 2) or 414720 (format 3). The field chroma is the size of a single plane, so U and V
// together take twice that.
PlanarSizes SizesOf(uint32_t width, uint32_t height, int chromaFormat) {
  PlanarSizes s{width * height, width / 2, height, 0};
  if (chromaFormat == 1) s.chromaHeight = height / 2;
  if (chromaFormat == 3) s.chromaWidth = width;
  s.chroma = s.chromaWidth * s.chromaHeight;
  return s;
}

}  // namespace

// --- key pool --------------------------------------------------------------

CImageProcessorYYUV::CImageProcessorYYUV(int threads) { m_pKeyPool = SharedKeyPool::AddUser(threads); }

// Gives back the user registered by the constructor. The two calls must stay paired, because the
// pool is shared with other processors.
CImageProcessorYYUV::~CImageProcessorYYUV() {
  if (m_pKeyPool != nullptr) SharedKeyPool::ReleaseUser();
}

// Thread entry point: blends the band of lines described by the context and leaves the outcome in
// nResult, where ApplyKey reads it after the join.
void CImageProcessorYYUV::CApplyKeyThreadContext::Run() {
  if (pProcessor == nullptr)
    throw VrkTbx::Thread::IRunnable::run_exception("CImageProcessorYYUV::CApplyKeyThreadContext - Invalid IP pointer");
  nResult = pProcessor->ApplyKeyLines(pFrame, pFill, pKey, alpha, nFirstLine, nLineCount);
}

// Blends fill into frame under the key, in place, and returns 0 or -1. The size checks come first
// because the blend loops below do no bounds checking of their own. The frame is then cut into
// bands of lines, one per pool thread, or processed in the calling thread when there is no pool.
int CImageProcessorYYUV::ApplyKey(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key, uint8_t alpha) {
  if (frame == nullptr || fill == nullptr || key == nullptr || key->GetBuffer() == nullptr) return -1;
  if (fill->fourCC != frame->fourCC) return -1;
  // The blend reads the fill line for line and the key as one byte per luma
  // sample, and a 4:2:0 frame takes one fill chroma line per luma line.
  if (fill->width != frame->width || fill->height != frame->height) {
    LogError("CImageProcessorYYUV::ApplyKey", 0,
             "fill of " + std::to_string(fill->width) + "x" + std::to_string(fill->height) + " for a frame of " +
                 std::to_string(frame->width) + "x" + std::to_string(frame->height));
    return -1;
  }
  if (frame->chromaFormat == 1 || frame->chromaFormat == 2) {
    if (fill->chromaWidth != frame->chromaWidth || fill->chromaHeight < frame->height) {
      LogError("CImageProcessorYYUV::ApplyKey", 0,
               "fill with " + std::to_string(fill->chromaHeight) + " chroma lines of " +
                   std::to_string(fill->chromaWidth) + " for a frame of " + std::to_string(frame->height) + " lines");
      return -1;
    }
  }
  const int kw = key->GetWidth();
  const int kh = key->GetHeight();
  // The last key line needs just the frame's width, not the full key width. For a 720x576 frame
  // and a key 736 wide that is 575 * 736 + 720 = 423920 bytes, so a buffer without padding after
  // its last line is accepted.
  if (kw < frame->width || kh < frame->height ||
      key->GetSize() < static_cast<size_t>(frame->height - 1) * static_cast<size_t>(kw) + frame->width) {
    LogError("CImageProcessorYYUV::ApplyKey", 0,
             "key of " + std::to_string(kw) + "x" + std::to_string(kh) + " (" + std::to_string(key->GetSize()) +
                 " bytes) smaller than the frame " + std::to_string(frame->width) + "x" +
                 std::to_string(frame->height));
    return -1;
  }
  KeyPool* pool = m_pKeyPool;
  if (pool == nullptr || !pool->HasThreads()) return ApplyKeyLines(frame, fill, key, alpha, 0, frame->height);

  PoolLock lock(pool);
  const unsigned workers = pool->GetThreadCount();
  // Bands are rounded down to an even number of lines so that each starts on an even line. In
  // 4:2:0 two luma lines share a chroma line, and an odd start would let two threads write the
  // same one. With 576 lines and 5 workers, 115 becomes 114.
  const int n = static_cast<int>((frame->height / workers) & ~1u);
  for (unsigned i = 0; i < workers; ++i) {
    CApplyKeyThreadContext& ctx = pool->GetContext(i);
    ctx.pFrame = frame;
    ctx.pFill = fill;
    ctx.pKey = key;
    ctx.alpha = alpha;
    ctx.nFirstLine = static_cast<int>(i) * n;
    // The last worker takes the remainder: in the example of 576 lines and 5 workers, 576 - 4 *
    // 114 = 120 lines. With more workers than line pairs n is 0, and the last worker does the
    // whole picture.
    ctx.nLineCount = i + 1 == workers ? frame->height - static_cast<int>(workers - 1) * n : n;
    ctx.pProcessor = this;
    ctx.nResult = 0;
  }
  // Contexts are filled completely before the first thread starts, and their results are read
  // after the join; both orders matter because the threads work directly on these objects.
  for (unsigned i = 0; i < workers; ++i) pool->Start(&pool->GetContext(i), i);
  pool->JoinAll(0xFFFFFFFFu);
  int result = 0;
  for (unsigned i = 0; i < workers; ++i) {
    if (pool->GetContext(i).nResult != 0) result = -1;
  }
  return result;
}

// Blends c lines starting at line b. For 4:2:0, b must be even, since b / 2 picks the chroma line.
// Frame, fill and key are indexed by the same line number for luma, while each advances by its own
// line width.
int CImageProcessorYYUV::ApplyKeyLines(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key,
                                       uint8_t alpha, int b, int c) {
  const int w = frame->width;
  const int kw = key->GetWidth();
  const uint8_t* k = key->GetBuffer();
  uint8_t* y = frame->buffer;
  const uint8_t* fy = fill->buffer;
  // An empty band is normal when there are more threads than line pairs. It must report success
  // for the supported formats, or ApplyKey would turn the whole call into a failure.
  if (c <= 0) return frame->chromaFormat == 1 || frame->chromaFormat == 2 ? 0 : -1;
  // With a key exactly as wide as the frame the lines of all three buffers are contiguous, so the
  // band is blended in one call. A wider key has extra bytes at the end of each line and has to be
  // stepped over line by line.
  if (kw == w) {
    BlendLumaLines(y + b * w, fy + b * w, k + static_cast<size_t>(b) * kw, c * w, alpha);
  } else {
    for (int i = b; i < b + c; ++i) BlendLumaLines(y + i * w, fy + i * w, k + static_cast<size_t>(i) * kw, w, alpha);
  }
  const int cw = frame->chromaWidth;
  const int fcw = fill->chromaWidth;
  uint8_t* u = frame->buffer + frame->lumaSize;
  const uint8_t* fu = fill->buffer + fill->lumaSize;
  if (frame->chromaFormat == 2) {
    // The count passed is in chroma samples (c * cw), while the key pointer is positioned in whole
    // luma lines, because the key holds one byte per luma sample. V is reached from U through the
    // distance arguments, so one call covers both planes.
    if (kw == w) {
      BlendChromaLines(u + b * cw, frame->chromaSize, fu + b * fcw, fill->chromaSize, k + static_cast<size_t>(b) * kw,
                       c * cw, alpha);
    } else {
      for (int i = b; i < b + c; ++i)
        BlendChromaLines(u + i * cw, frame->chromaSize, fu + i * fcw, fill->chromaSize,
                         k + static_cast<size_t>(i) * kw, cw, alpha);
    }
    return 0;
  }
  if (frame->chromaFormat == 1) {
    for (int i = 0; i < c / 2; ++i)
      BlendChromaLines(u + (b / 2 + i) * cw, frame->chromaSize, fu + (b + 2 * i) * fcw, fill->chromaSize,
                       k + static_cast<size_t>(b + 2 * i) * kw, cw, alpha);
    return 0;
  }
  return -1;
}

void CImageProcessorYYUV::BlendLumaLines(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) {
  BlendLuma_c(dst, fill, key, n, alpha);
}

void CImageProcessorYYUV::BlendChromaLines(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV,
                                           const uint8_t* key, int n, uint8_t alpha) {
  BlendChroma_c(u, distV, fillU, fillDistV, key, n, alpha);
}

// --- RGB -------------------------------------------------------------------

void CImageProcessorYYUV::ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode,
                                         int matrixCode) {
  // The helpers take matrixCode before fieldCode, the reverse of this method's own parameters.
  // Both are int, so the compiler would accept a swapped call without complaint.
  if (src->chromaFormat == 1)
    YUV420_planar_to_RGB32(src, dst, topDown, matrixCode, fieldCode);
  else if (src->chromaFormat == 2)
    YUV422_planar_to_RGB32(src, dst, topDown, matrixCode, fieldCode);
  else
    LogError("CImageProcessorYYUV::ConvertToRGB32", 51, "unsupported chroma format");
}

// Converts one line in pixel pairs, both pixels using the same U and V sample. Pair 5 covers
// pixels 10 and 11 and fills output bytes 40 to 47. The fourth byte of each pixel is set to 0, and
// with an odd width the last pixel isn't written.
void PlanarLineToRGB32_c(const YuvToRgbTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out,
                         int width) {
  for (int i = 0; i < width / 2; ++i) {
    uint8_t* p = out + 8 * i;
    YuvToBgr(t, y[2 * i], u[i], v[i], p);
    p[3] = 0;
    YuvToBgr(t, y[2 * i + 1], u[i], v[i], p + 4);
    p[7] = 0;
  }
}

void CImageProcessorYYUV::YUV422_planar_to_RGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode,
                                                 int fieldCode) {
  Planar422ToRGB32(src, dst, topDown, matrixCode, fieldCode, &PlanarLineToRGB32_c);
}

void CImageProcessorYYUV::YUV420_planar_to_RGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode,
                                                 int fieldCode) {
  Planar420ToRGB32(src, dst, topDown, matrixCode, fieldCode, &PlanarLineToRGB32_c);
}

// Walks the selected lines of a 4:2:2 picture and writes them as consecutive RGB lines of w * 4
// bytes. A field gives half the height. A fieldCode outside 1 to 3 returns with the target
// untouched.
void CImageProcessorYYUV::Planar422ToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode,
                                           int fieldCode, RgbLineFn lineFn) {
  if (fieldCode < 1 || fieldCode > 3) return;
  const YuvToRgbTables t = GetYuvToRgbTables(matrixCode);
  const int w = src->width, cw = src->chromaWidth;
  const int n = fieldCode == 3 ? src->height : src->height / 2;
  const int first = fieldCode == 2 ? 1 : 0;
  const int step = fieldCode == 3 ? 1 : 2;
  const uint8_t* Y = src->buffer;
  const uint8_t* U = Y + src->lumaSize;
  const uint8_t* V = U + src->chromaSize;
  for (int j = 0; j < n; ++j) {
    const int line = first + j * step;
    const int out = topDown ? j : n - 1 - j;
    lineFn(t, Y + line * w, U + line * cw, V + line * cw, dst + static_cast<size_t>(out) * w * 4, w);
  }
}

// Treats 4:2:0 as interlaced: lines are taken in groups of four, in which the two lines of each
// field share one of two chroma lines. Whole groups are converted, so the height is expected to be
// a multiple of four.
void CImageProcessorYYUV::Planar420ToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode,
                                           int fieldCode, RgbLineFn lineFn) {
  if (fieldCode < 1 || fieldCode > 3) return;
  const YuvToRgbTables t = GetYuvToRgbTables(matrixCode);
  const int w = src->width, cw = src->chromaWidth;
  const int groups = src->height / 4;
  const int outLines = fieldCode == 3 ? src->height : src->height / 2;
  const uint8_t* Y = src->buffer;
  const uint8_t* U = Y + src->lumaSize;
  const uint8_t* V = U + src->chromaSize;
  int j = 0;
  for (int g = 0; g < groups; ++g) {
    for (int l = 0; l < 4; ++l) {
      const int field = (l & 1) ? 2 : 1;
      if (fieldCode != 3 && field != fieldCode) continue;
      const int line = 4 * g + l;
      const int chromaLine = 2 * g + (l & 1);
      const int out = topDown ? j : outLines - 1 - j;
      lineFn(t, Y + line * w, U + chromaLine * cw, V + chromaLine * cw,
                        dst + static_cast<size_t>(out) * w * 4, w);
      // Counts written lines, not visited ones: lines of the other field are skipped before this
      // point, which keeps the output of a single field free of gaps.
      ++j;
    }
  }
}

// Converts packed RGB into a 4:2:2 YYUV frame, allocating dst when needed. Pixels whose colour
// equals one of the five keys are stored as the key's index instead of a converted colour. Returns
// 0, or -1 if the frame can't be provided; infos is optional and is filled in before that is
// known.
int CImageProcessorYYUV::ConvertFromRGB_packed(const uint8_t* rgb, int bitsPerPixel, int width, int height,
                                               CYUVFrame* dst, IVideoFrameInfosView* infos, uint32_t key0,
                                               uint32_t key1, uint32_t key2, uint32_t key3, uint32_t key4,
                                               int matrixCode) {
  if (infos != nullptr) {
    infos->SetChromaFormat(2);
    infos->SetAspectCode(width <= 720 ? 2 : 3);
    infos->SetMatrixCode(matrixCode);
  }
  // An empty picture is a success: dst ends up described as a frame without pixels, and the
  // conversion below isn't entered.
  if (width == 0 || height == 0) {
    dst->Free();
    dst->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YYUV);
    return 0;
  }
  if (!EnsureFrame(dst, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YYUV)) return -1;
  const RgbToYuvTables t = GetRgbToYuvTables(matrixCode);
  const uint32_t keys[5] = {key0, key1, key2, key3, key4};
  // Anything other than 32 bits is read as three bytes per pixel.
  const int bpp = bitsPerPixel == 32 ? 4 : 3;
  // Key colours above 24 bits match no pixel: the search is skipped then.
  bool anyKey = false;
  for (uint32_t key : keys) anyKey = anyKey || key <= 0xFFFFFFu;
  // The first byte in memory becomes the top byte of the compared value, so the bytes 0x10, 0x20,
  // 0x30 match the key 0x102030. The search returns the first match: if key2 and key4 are equal,
  // the index is 2.
  const auto keyOf = [&](const uint8_t* a) {
    const uint32_t colour = (uint32_t{a[0]} << 16) | (uint32_t{a[1]} << 8) | a[2];
    for (int k = 0; anyKey && k < 5; ++k)
      if (colour == keys[k]) return k;
    return -1;
  };
  // PAIRS pixel pairs from P: a key colour's index for all four samples,
  // else both pixels' luma and the first one's chroma.
  const auto convertRun = [&](const uint8_t* p, int pairs, uint8_t* Y, uint8_t* U, uint8_t* V) {
    int i = 0;
    if (bpp == 4) {
      // The kernel returns how many leading pairs it has converted, and the scalar loop takes over
      // from there. It isn't given the keys, so its pairs are checked afterwards and overwritten
      // where the first pixel matches.
      i = ConvertBgrxPairs(BestRgbPairsKernel(), matrixCode, p, pairs, Y, U, V);
      for (int n = 0; anyKey && n < i; ++n) {
        const int k = keyOf(p + static_cast<size_t>(n) * 8);
        if (k >= 0) Y[2 * n] = Y[2 * n + 1] = U[n] = V[n] = static_cast<uint8_t>(k);
      }
    }
    // Pictures are mostly runs of one colour: a pair like the last one gets
    // the last one's samples.
    uint8_t last[4] = {};
    // Until the first pair has been converted lastA is null and must not reach memcmp; this flag
    // guards that.
    bool haveLast = false;
    const uint8_t* lastA = nullptr;
    for (p += static_cast<size_t>(i) * 2 * bpp; i < pairs; ++i, p += 2 * bpp) {
      const uint8_t* a = p;
      const uint8_t* b = p + bpp;
      // Three bytes of each pixel are compared, so in 32-bit input a differing fourth byte doesn't
      // defeat the reuse.
      if (!haveLast || std::memcmp(a, lastA, 3) != 0 || std::memcmp(b, lastA + bpp, 3) != 0) {
        // The first pixel alone decides for the pair. On a match the second pixel's own colour is
        // dropped and its luma becomes the index too.
        const int k = keyOf(a);
        if (k >= 0) {
          last[0] = last[1] = last[2] = last[3] = static_cast<uint8_t>(k);
        } else {
          last[0] = RgbToLuma(t, a[2], a[1], a[0]);
          last[1] = RgbToLuma(t, b[2], b[1], b[0]);
          last[2] = RgbToCb(t, a[2], a[1], a[0]);
          last[3] = RgbToCr(t, a[2], a[1], a[0]);
        }
        lastA = a;
        haveLast = true;
      }
      Y[2 * i] = last[0];
      Y[2 * i + 1] = last[1];
      U[i] = last[2];
      V[i] = last[3];
    }
  };
  uint8_t* Y = dst->buffer;
  uint8_t* U = Y + dst->lumaSize;
  uint8_t* V = U + dst->chromaSize;
  // Widths are even (the facade refuses others): rows of whole pairs
  // follow each other and the picture is one run.
  convertRun(rgb, dst->lumaSize / 2, Y, U, V);
  return 0;
}

// --- layout conversions ----------------------------------------------------

void CImageProcessorYYUV::ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch,
                                       int fieldWord) {
  // Dispatches on the target FourCC. Refused combinations are logged and leave dst untouched; as
  // nothing is returned, the caller can't tell from the call itself. Pitch matters for the packed
  // targets, while the planar and field-separated ones are written without line padding.
  const int cf = src->chromaFormat;
  const char* fn = "CImageProcessorYYUV::ConvertToYUV";
  using Packer = void (CImageProcessorYYUV::*)(const CYUVFrame*, uint8_t*, int, int);
  // A packed target has one routine for 4:2:0 sources and one for 4:2:2; other chroma formats are refused.
  const auto ByChroma = [&](Packer from420, Packer from422, int line) {
    if (cf == 1)
      (this->*from420)(src, dst, pitch, fieldWord);
    else if (cf == 2)
      (this->*from422)(src, dst, pitch, fieldWord);
    else
      LogError(fn, line, "unsupported Chroma format");
  };
  switch (dstFourCC) {
    case fourcc::YYUV:
    case fourcc::I420:
      PlanarCopy(src, dst, fieldWord);
      return;
    case fourcc::YY2F:
      FieldSeparatedCopy(src, dst, fieldWord);
      return;
    case fourcc::YV12:
      if (cf == 1)
        YUV420_planar_to_YV12(src, dst);
      else if (cf == 2)
        LogError(fn, 138, "format YV12 only valable for 4:2:0 Chroma Format");
      else
        LogError(fn, 141, "unsupported Chroma format");
      return;
    case fourcc::YUY2:
    case fourcc::V422:
    case fourcc::YUYV:
    case fourcc::YUNV:
      ByChroma(&CImageProcessorYYUV::YUV420_planar_to_YUYV, &CImageProcessorYYUV::YUV422_planar_to_YUYV, 101);
      return;
    case fourcc::UYVY:
    case fourcc::UYNV:
      ByChroma(&CImageProcessorYYUV::YUV420_planar_to_UYVY, &CImageProcessorYYUV::YUV422_planar_to_UYVY, 83);
      return;
    case fourcc::YVYU:
      ByChroma(&CImageProcessorYYUV::YUV420_planar_to_YVYU, &CImageProcessorYYUV::YUV422_planar_to_YVYU, 116);
      return;
    case fourcc::YU2F:
      if (cf == 2)
        YUV422_planar_to_YU2F(src, dst, pitch, fieldWord);
      else
        LogError(fn, 67, "unsupported Chroma format");
      return;
    default:
      LogError(fn, 147, "unsupported FourCC Code");
  }
}

// Copies between planar layouts. The field word splits into s, the lines taken from the source,
// and t, the lines they occupy in the target. Each is 1 for even lines, 2 for odd lines or 3 for
// consecutive lines, so the method can extract a field, weave one into a frame or move it to the
// other parity.
void CImageProcessorYYUV::PlanarCopy(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  const FieldWord w = SplitFieldWord(fieldWord);
  // Frame to frame keeps the layout, so the planes go over in one block.
  if (w.s == 3 && w.t == 3) {
    std::memcpy(dst, src->buffer, src->TotalSize());
    return;
  }
  const int width = src->width;
  const int srcStart = w.s == 2 ? 1 : 0, srcStep = w.s == 3 ? 1 : 2;
  const int dstStart = w.t == 2 ? 1 : 0, dstStep = w.t == 3 ? 1 : 2;
  const uint16_t targetHeight = TargetHeight(*src, fourcc::YYUV, fieldWord);
  // Plane offsets in dst follow the target's height, which can differ from the source's when a
  // field is extracted or woven in. Using the source's luma size here would misplace the chroma.
  const PlanarSizes d = SizesOf(width, targetHeight, src->chromaFormat);
  const int lumaLines = w.s == 3 ? src->height : src->height / 2;
  for (int i = 0; i < lumaLines; ++i)
    std::memcpy(dst + static_cast<size_t>(dstStart + i * dstStep) * width,
                src->buffer + static_cast<size_t>(srcStart + i * srcStep) * width, width);
  // U then V as one run of lines.
  const int cw = src->chromaWidth;
  const uint8_t* sc = src->buffer + src->lumaSize;
  uint8_t* dc = dst + d.luma;
  // Counts the lines of both chroma planes together. For field 2 of a 4:2:0 picture with 576
  // lines, 288 chroma lines are read: 1 to 287 of the run lie in U and 289 to 575 in V. This needs
  // an even chroma height, so that line parity carries over the border between the planes.
  const int chromaLines = w.s == 3 ? 2 * src->chromaHeight : src->chromaHeight;
  for (int i = 0; i < chromaLines; ++i)
    std::memcpy(dc + static_cast<size_t>(dstStart + i * dstStep) * cw,
                sc + static_cast<size_t>(srcStart + i * srcStep) * cw, cw);
}

// Writes the layout with two complete half pictures, field 1 first. A frame source is either split
// into both halves or, when t names one field, taken as a finished field picture and copied into
// that half.
void CImageProcessorYYUV::FieldSeparatedCopy(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  const FieldWord w = SplitFieldWord(fieldWord);
  const int width = src->width, cw = src->chromaWidth;
  const uint16_t targetHeight = TargetHeight(*src, fourcc::YY2F, fieldWord);
  const PlanarSizes d = SizesOf(width, targetHeight, src->chromaFormat);
  // One half holds half the luma plus half of U and half of V, and the two chroma halves add up to
  // one plane. For 720x576 in 4:2:0 that is 207360 + 103680 = 311040 bytes.
  const size_t half = d.luma / 2 + d.chroma;
  const uint8_t* Y = src->buffer;
  const uint8_t* U = Y + src->lumaSize;
  if (w.s == 3 && w.t == 3) {
    // Each half: the field's Y lines, then its U lines, then its V lines.
    const size_t fieldLuma = d.luma / 2, fieldChroma = d.chroma / 2;
    for (int line = 0; line < 2 * (src->height / 2); ++line)
      std::memcpy(dst + (line & 1) * half + static_cast<size_t>(line / 2) * width, Y + static_cast<size_t>(line) * width,
                  width);
    for (int plane = 0; plane < 2; ++plane) {
      const uint8_t* sp = U + static_cast<size_t>(plane) * src->chromaSize;
      for (int line = 0; line < 2 * (src->chromaHeight / 2); ++line)
        std::memcpy(dst + (line & 1) * half + fieldLuma + plane * fieldChroma + static_cast<size_t>(line / 2) * cw,
                    sp + static_cast<size_t>(line) * cw, cw);
    }
    return;
  }
  if (w.s == 3) {
    // A field composed in its place in the target is already there.
    uint8_t* to = dst + (w.t == 2 ? half : 0);
    // Besides saving work, the pointer test avoids a memcpy whose source and target are the same
    // memory, which the language leaves undefined.
    if ((w.t == 1 || w.t == 2) && to != src->buffer) std::memcpy(to, src->buffer, src->TotalSize());
    return;
  }
  if (!IsOneField(w.s)) return;
  // The output pointer runs on from luma through U to V, because a field's three planes are
  // contiguous in its half. The chroma loop therefore has to follow the luma loop directly.
  uint8_t* out = dst + (w.t == 1 ? 0 : half);
  const int start = w.s == 2 ? 1 : 0;
  for (int i = 0; i < src->height / 2; ++i, out += width)
    std::memcpy(out, Y + static_cast<size_t>(start + 2 * i) * width, width);
  for (int i = 0; i < src->chromaHeight; ++i, out += cw)
    std::memcpy(out, U + static_cast<size_t>(start + 2 * i) * cw, cw);
}

void CImageProcessorYYUV::YUV420_planar_to_YV12(const CYUVFrame* src, uint8_t* dst) {
  std::memcpy(dst, src->buffer, src->TotalSize());
}

// Packs the selected lines of a 4:2:2 picture through the given line routine. Chroma lines use the
// same index as luma lines. A source selector outside 1 to 3 writes nothing.
void CImageProcessorYYUV::Planar422ToPacked(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord,
                                            PackLineFn line) {
  const FieldWord w = SplitFieldWord(fieldWord);
  if (w.s < 1 || w.s > 3) return;
  const int width = src->width, cw = src->chromaWidth;
  // A pitch too small for a line is replaced by the packed line size: width 720 with pitch 0 gives
  // 1440 bytes. Larger values are used as given, and the padding bytes aren't written.
  const size_t p = static_cast<size_t>(std::max(pitch, 2 * width));
  const int start = w.s == 2 ? 1 : 0, step = w.s == 3 ? 1 : 2;
  const int n = w.s == 3 ? src->height : src->height / 2;
  const uint8_t* Y = src->buffer;
  const uint8_t* U = Y + src->lumaSize;
  const uint8_t* V = U + src->chromaSize;
  for (int i = 0; i < n; ++i) {
    const int l = start + i * step;
    // With t = 1 or 2 the lines go to every second target line and the ones between stay as they
    // were, so two calls can weave a frame from two fields. With t = 3 they are consecutive.
    const int k = w.t == 1 ? 2 * i : (w.t == 2 ? 2 * i + 1 : i);
    line(Y + static_cast<size_t>(l) * width, U + static_cast<size_t>(l) * cw, V + static_cast<size_t>(l) * cw,
         dst + k * p, width);
  }
}

// Packs 4:2:0, where one chroma line serves two luma lines. A whole frame can't be directed into a
// single field of the target; that case throws runtime_error with the text supplied by the caller,
// unlike the logged refusals in ConvertToYUV.
void CImageProcessorYYUV::Planar420ToPacked(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord,
                                            PackLineFn line, const char* refusal) {
  const FieldWord w = SplitFieldWord(fieldWord);
  const int width = src->width, cw = src->chromaWidth;
  const size_t p = static_cast<size_t>(std::max(pitch, 2 * width));
  const uint8_t* Y = src->buffer;
  const uint8_t* U = Y + src->lumaSize;
  const uint8_t* V = U + src->chromaSize;
  const int pairs = src->height / 2;
  if (w.s == 3) {
    if (w.t != 3) throw std::runtime_error(refusal);
    for (int k = 0; k < pairs; ++k) {
      for (int l = 2 * k; l <= 2 * k + 1; ++l)
        line(Y + static_cast<size_t>(l) * width, U + static_cast<size_t>(k) * cw, V + static_cast<size_t>(k) * cw,
             dst + l * p, width);
    }
    return;
  }
  const int start = w.s == 2 ? 1 : 0;
  for (int k = 0; k < pairs; ++k) {
    // One luma line per pair is read, so index k already counts field lines. For k = 3 the target
    // line is 3, 6 or 7 with t = 3, 1 or 2.
    const int out = w.t == 3 ? k : (w.t == 2 ? 2 * k + 1 : 2 * k);
    line(Y + static_cast<size_t>(2 * k + start) * width, U + static_cast<size_t>(k) * cw,
         V + static_cast<size_t>(k) * cw, dst + out * p, width);
  }
}

// Packs 4:2:2 into two halves, one per field, each with consecutive lines of p bytes.
void CImageProcessorYYUV::Planar422ToYU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord,
                                          PackLineFn line) {
  const FieldWord w = SplitFieldWord(fieldWord);
  if (w.s < 1 || w.s > 3) return;
  const int width = src->width, cw = src->chromaWidth;
  const size_t p = static_cast<size_t>(std::max(pitch, 2 * width));
  // Each half holds half of the target's lines.
  const size_t half = p * (TargetHeight(*src, fourcc::YU2F, fieldWord) / 2);
  const int start = w.s == 2 ? 1 : 0, step = w.s == 3 ? 1 : 2;
  const int n = w.s == 3 ? src->height : src->height / 2;
  const uint8_t* Y = src->buffer;
  const uint8_t* U = Y + src->lumaSize;
  const uint8_t* V = U + src->chromaSize;
  auto emit = [&](int j, uint8_t* out) {
    const int l = start + j * step;
    line(Y + static_cast<size_t>(l) * width, U + static_cast<size_t>(l) * cw, V + static_cast<size_t>(l) * cw, out,
         width);
  };
  if (w.t == 3) {
    for (int j = 0; j < 2 * (n / 2); ++j) emit(j, dst + (j & 1) * half + (j / 2) * p);
  } else if (w.t == 1 || w.t == 2) {
    // The chosen lines all belong to one field here, so they are stored one after another in that
    // field's half and the other half isn't touched.
    for (int j = 0; j < n; ++j) emit(j, dst + (w.t == 2 ? half : 0) + j * p);
  }
}

// This and the following wrappers bind a walker to the plain line packer, with the byte order
// fixed as a template argument. A new packed order needs such a pair of wrappers and a case in
// ConvertToYUV.
void CImageProcessorYYUV::YUV422_planar_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::UYVY>);
}
void CImageProcessorYYUV::YUV422_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::YUYV>);
}
void CImageProcessorYYUV::YUV422_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::YVYU>);
}
void CImageProcessorYYUV::YUV420_planar_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar420ToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::UYVY>,
                    "Unsuported YUV420_planar_to_UYVY Frame to Top/Bottom field");
}
void CImageProcessorYYUV::YUV420_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar420ToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::YUYV>,
                    "Unsuported YUV420_planar_to_YUYV Frame to Top/Bottom field");
}
void CImageProcessorYYUV::YUV420_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar420ToPacked(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::YVYU>,
                    "Unsuported YUV420_planar_to_YVYU Frame to Top/Bottom field");
}
void CImageProcessorYYUV::YUV422_planar_to_YU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToYU2F(src, dst, pitch, fieldWord, &PackLine_c<PackOrder::YUYV>);
}

// --- geometry --------------------------------------------------------------

int CImageProcessorYYUV::Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY,
                                     int fieldCode) {
  const int cf = src->chromaFormat;
  // Sizes are rounded down after the shift, so the right and bottom edges may be cropped. In 4:2:0
  // a 720x576 picture with both shifts 3 gives 90x72 and becomes 88x72.
  int w = src->width >> shiftX;
  int h = src->height >> shiftY;
  if (cf == 1) {
    w &= ~7;
    h &= ~7;
  } else if (cf == 2) {
    w &= ~7;
    h &= ~3;
  } else if (cf == 3) {
    w &= ~3;
    h &= ~3;
  }
  // A target that already fits is reused and its buffer overwritten; otherwise it is freed and
  // allocated anew with the source's FourCC.
  if (dst->width != w || dst->height != h || dst->fourCC != src->fourCC || dst->buffer == nullptr ||
      dst->chromaFormat != cf) {
    dst->Free();
    if (dst->MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), cf, src->fourCC) != 0) return -1;
    dst->aspectCode = src->aspectCode;
  }
  struct Plane {
    const uint8_t* s;
    uint8_t* d;
    int sw, sh, dw, dh;
    bool secondLine;
  };
  // Field 2 is sampled one line lower, for luma and for chroma with full vertical resolution. The
  // chroma of 4:2:0 is sampled from the same lines for both fields.
  const bool second = fieldCode == 2;
  const Plane planes[3] = {
      {src->buffer, dst->buffer, src->width, src->height, dst->width, dst->height, second},
      {src->buffer + src->lumaSize, dst->buffer + dst->lumaSize, src->chromaWidth, src->chromaHeight,
       dst->chromaWidth, dst->chromaHeight, second && cf != 1},
      {src->buffer + src->lumaSize + src->chromaSize, dst->buffer + dst->lumaSize + dst->chromaSize,
       src->chromaWidth, src->chromaHeight, dst->chromaWidth, dst->chromaHeight, second && cf != 1},
  };
  for (const Plane& p : planes) {
    for (int j = 0; j < p.dh; ++j) {
      int line = (j << shiftY) + (p.secondLine ? 1 : 0);
      if (line >= p.sh) line = p.sh - 1;
      const uint8_t* s = p.s + static_cast<size_t>(line) * p.sw;
      uint8_t* d = p.d + static_cast<size_t>(j) * p.dw;
      for (int k = 0; k < p.dw; ++k) d[k] = s[static_cast<size_t>(k) << shiftX];
    }
  }
  return 0;
}

// Enlarges by whole factors through repetition of samples and lines. Unlike Shrink_pow2 it accepts
// YYUV alone, and it refuses zero factors.
int CImageProcessorYYUV::Stretch_int(const CYUVFrame* src, CYUVFrame* dst, uint8_t fx, uint8_t fy) {
  if (src->fourCC != fourcc::YYUV || fx == 0 || fy == 0) return -1;
  const int w = src->width * fx, h = src->height * fy;
  // The allocation takes 16-bit dimensions, so the products are checked as int before the cast.
  // Width 720 with factor 100 gives 72000 and is refused instead of wrapping round.
  if (w > 0xFFFF || h > 0xFFFF) return -1;
  if (dst->width != w || dst->height != h || dst->chromaFormat != src->chromaFormat || dst->fourCC != fourcc::YYUV ||
      dst->buffer == nullptr) {
    dst->Free();
    if (dst->MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), src->chromaFormat, fourcc::YYUV) != 0)
      return -1;
    dst->aspectCode = src->aspectCode;
  }
  // Builds the first of fy output lines by repeating each sample, then copies that finished line
  // for the rest. With fx = 3, input sample 2 fills output bytes 6 to 8.
  auto stretchPlane = [fx, fy](const uint8_t* s, int sw, int sh, uint8_t* d, int dw) {
    for (int j = 0; j < sh; ++j) {
      uint8_t* out = d + static_cast<size_t>(j) * fy * dw;
      const uint8_t* in = s + static_cast<size_t>(j) * sw;
      if (fx == 1) {
        std::memcpy(out, in, sw);
      } else {
        for (int k = 0; k < sw; ++k) std::memset(out + k * fx, in[k], fx);
      }
      for (int r = 1; r < fy; ++r) std::memcpy(out + static_cast<size_t>(r) * dw, out, dw);
    }
  };
  stretchPlane(src->buffer, src->width, src->height, dst->buffer, dst->width);
  for (int plane = 0; plane < 2; ++plane)
    stretchPlane(src->buffer + src->lumaSize + plane * src->chromaSize, src->chromaWidth, src->chromaHeight,
                 dst->buffer + dst->lumaSize + plane * dst->chromaSize, dst->chromaWidth);
  return 0;
}

// Draws the overlay with its top left corner at x, y in dst. StartOverlay does the common checks
// and supplies the size w by h to draw; its refusals are logged through the lambda. Drawing is
// done in pixel pairs, the unit that shares one chroma sample.
int CImageProcessorYYUV::ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x,
                                               int y) {
  const char* fn = "CImageProcessorYYUV::ApplyYUVBitmapOverlay";
  int w = 0, h = 0;
  if (!StartOverlay(src, dst, overlay, x, y, w, h, [&](int k, const char* text) {
        static constexpr int kLines[] = {375, 393, 401};
        LogError(fn, kLines[k], text);
      }))
    return -1;
  if (dst->chromaFormat != 1 && dst->chromaFormat != 2) {
    LogError(fn, 0, "unsupported chroma format " + std::to_string(dst->chromaFormat));
    return -1;
  }
  const int W = dst->width, ocw = overlay->chromaWidth, dcw = dst->chromaWidth;
  const int och = overlay->chromaHeight;
  // The drawing loop reads w / 2 chroma samples per overlay line and clamps its line index to och
  // - 1, so an overlay with no chroma lines or too narrow ones has to be turned away first.
  if (och == 0 || ocw < w / 2) {
    LogError(fn, 0, "overlay without chroma for " + std::to_string(w / 2) + " pixel pairs");
    return -1;
  }
  const uint8_t* oY = overlay->buffer;
  const uint8_t* oU = oY + overlay->lumaSize;
  const uint8_t* oV = oU + overlay->chromaSize;
  uint8_t* dY = dst->buffer;
  uint8_t* dU = dY + dst->lumaSize;
  uint8_t* dV = dU + dst->chromaSize;
  const int pairs = w / 2;
  // One overlay line into one destination line; chroma written when dcLine >= 0.
  auto drawLine = [&](int r, int ocLine, int dcLine) {
    // The last line of an odd-height 4:2:0 overlay shares the last chroma line.
    ocLine = std::min(ocLine, och - 1);
    const uint8_t* oy = oY + static_cast<size_t>(r) * overlay->width;
    const uint8_t* ou = oU + static_cast<size_t>(ocLine) * ocw;
    const uint8_t* ov = oV + static_cast<size_t>(ocLine) * ocw;
    uint8_t* dy = dY + static_cast<size_t>(y + r) * W + x;
    for (int p = 0; p < pairs; ++p) {
      // A pair is transparent when its two luma and two chroma bytes are all 0. Black with luma 16
      // and chroma 128 is therefore drawn, and so is a pair in which a single byte differs from 0.
      if ((oy[2 * p] | oy[2 * p + 1] | ou[p] | ov[p]) == 0) continue;
      dy[2 * p] = oy[2 * p];
      dy[2 * p + 1] = oy[2 * p + 1];
      if (dcLine >= 0) {
        dU[static_cast<size_t>(dcLine) * dcw + x / 2 + p] = ou[p];
        dV[static_cast<size_t>(dcLine) * dcw + x / 2 + p] = ov[p];
      }
    }
  };
  if (dst->chromaFormat == 2) {
    for (int r = 0; r < h; ++r) drawLine(r, overlay->chromaFormat == 1 ? r / 2 : r, y + r);
  } else {
    for (int q = 0; q < h / 2; ++q) {
      const int oc0 = overlay->chromaFormat == 1 ? q : 2 * q;
      const int oc1 = overlay->chromaFormat == 1 ? q : 2 * q + 1;
      drawLine(2 * q, oc0, -1);
      drawLine(2 * q + 1, oc1, y / 2 + q);
    }
  }
  return 0;
}

namespace {

// One plane of a planar frame shifted by n luma lines for a field move:
// the shift in its own lines, clipped to its height, and its black level.
struct ShiftedPlane {
  size_t offset;
  int width, height, shift;
  uint8_t black;
};

std::array<ShiftedPlane, 3> ShiftedPlanes(const CYUVFrame* src, int n) {
  // The 4:2:0 chroma moves by half the distance, rounded down: a shift of 1 moves the luma and
  // leaves the chroma in place, while a shift of 2 moves the chroma by one line.
  const int nc = src->chromaFormat == 1 ? n / 2 : n;
  std::array<ShiftedPlane, 3> planes = {
      {{0, src->width, src->height, n, 16},
       {static_cast<size_t>(src->lumaSize), src->chromaWidth, src->chromaHeight, nc, 128},
       {static_cast<size_t>(src->lumaSize) + src->chromaSize, src->chromaWidth, src->chromaHeight, nc, 128}}};
  // Without the clip a shift beyond the plane's height would make height - shift negative, and the
  // cast to size_t in the callers would turn it into a huge count. Clipped, the plane simply
  // becomes black.
  for (ShiftedPlane& p : planes) p.shift = std::min(p.shift, p.height);
  return planes;
}

}  // namespace

void CImageProcessorYYUV::UpperField(const CYUVFrame* src, CYUVFrame* dst, int n) {
  for (const ShiftedPlane& p : ShiftedPlanes(src, n)) {
    const int shift = p.shift;
    const size_t moved = static_cast<size_t>(p.height - shift) * p.width;
    // The move permits src and dst to be the same frame, where the ranges overlap. It must come
    // before the fill, which would otherwise overwrite lines still to be moved.
    std::memmove(dst->buffer + p.offset, src->buffer + p.offset + static_cast<size_t>(shift) * p.width, moved);
    std::memset(dst->buffer + p.offset + moved, p.black, static_cast<size_t>(shift) * p.width);
  }
}

// The counterpart of UpperField: the picture moves down, the top n lines become black and the
// lines pushed past the bottom are lost. In place, too, the move has to precede the fill.
void CImageProcessorYYUV::LowerField(const CYUVFrame* src, CYUVFrame* dst, int n) {
  for (const ShiftedPlane& p : ShiftedPlanes(src, n)) {
    const int shift = p.shift;
    const size_t moved = static_cast<size_t>(p.height - shift) * p.width;
    std::memmove(dst->buffer + p.offset + static_cast<size_t>(shift) * p.width, src->buffer + p.offset, moved);
    std::memset(dst->buffer + p.offset, p.black, static_cast<size_t>(shift) * p.width);
  }
}

// One fill per plane is enough because the lines have no padding. The values are stored as given,
// without limiting them to a video range, and the frame must already have its buffer.
void CImageProcessorYYUV::FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) {
  std::memset(frame->buffer, y, frame->lumaSize);
  std::memset(frame->buffer + frame->lumaSize, u, frame->chromaSize);
  std::memset(frame->buffer + frame->lumaSize + frame->chromaSize, v, frame->chromaSize);
}
