/*
 * Checks frames, field words and geometry, then hands the work to an implementation chosen by
 * FourCC. A call usually passes null checks, Readable and, for conversions, FieldsFit before
 * pixels are touched, and a refusal is logged with its reason. The builder caches one
 * implementation and replaces it when another layout is asked for. Splitting and joining fields is
 * done by PrepareTargetAndConvert with one field word per field, and the IVideoTargetView
 * overloads add frame information and timecodes to the frame versions. The capability override is
 * shared by the whole process.
 */
#include "imaging/processors/ImageProcessor.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ColorTables.h"
#include "imaging/processors/FrameGeometry.h"
#include "imaging/processors/ImageProcessorBuilders.h"
#include "imaging/processors/ImagingLog.h"
#include "toolbox/threads/CpuInfo.h"
#include "toolbox/timecode/TimeCode.h"

namespace {

// Atomic because the capability queries may run on other threads than the one that sets it.
std::atomic<EImageProcessorCaps> g_caps{EImageProcessorCaps::System};

constexpr const char* kFile = "ImageProcessor";

// Called from catch blocks: the exception ends there, and the log gets the operation's name but
// not the exception's own text.
void LogException(const char* op, int line) {
  ImagingLog(LogLevel::Warning, kFile, (std::string("CImageProcessor::") + op).c_str(), line,
             std::string("(CImageProcessor::") + op + ") Exception ");
}

void LogRefusal(const char* op, const std::string& why) {
  ImagingLog(LogLevel::Error, kFile, (std::string("CImageProcessor::") + op).c_str(), 0,
             std::string(op) + ": " + why);
}

// The frame an operation reads: refused (logged) when it cannot be processed.
bool Readable(const char* op, const CYUVFrame* frame) {
  // FrameProblem also handles null, so callers may pass a frame they have not checked.
  const std::string why = FrameProblem(frame);
  if (why.empty()) return true;
  LogRefusal(op, why);
  return false;
}

// A conversion needs a field code in both halves of its word; taking one field
// of a frame into a planar target needs whole line pairs (whole chroma line
// pairs in 4:2:0), and a field-separated target whole fields.
bool FieldsFit(const char* op, const CYUVFrame& src, int word, uint32_t dstFourCC) {
  // A target code of 0 has already become the source code here: word 0x01 reads as field 1 to
  // field 1, while word 0 leaves both at 0 and is refused.
  const FieldWord w = SplitFieldWord(word);
  if (w.s < 1 || w.s > 3 || w.t < 1 || w.t > 3) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(word));
    LogRefusal(op, std::string("field word ") + hex + " names no field (codes 1 to 3)");
    return false;
  }
  // A field of a 4:2:0 frame needs an even number of chroma lines: 1080 lines pass, 1082 are
  // refused, though 1082 would do in 4:2:2.
  const unsigned step = src.chromaFormat == 1 ? 4u : 2u;
  const bool planarTarget = dstFourCC == fourcc::YYUV || dstFourCC == fourcc::I420 || dstFourCC == fourcc::YY2F;
  if (planarTarget && w.s != 3 && src.height % step != 0) {
    LogRefusal(op, "one field of a frame of " + std::to_string(src.height) + " lines");
    return false;
  }
  // Packed 4:2:2 lines pair their samples: a 4:4:4 frame of odd width has no
  // packed form, and its last pixel would land past a target line.
  const bool packedTarget = IsForced422FourCC(dstFourCC) || dstFourCC == fourcc::YUYV;
  if (packedTarget && (src.width & 1u)) {
    LogRefusal(op, "packed target of odd width " + std::to_string(src.width));
    return false;
  }
  if (dstFourCC == fourcc::YY2F || dstFourCC == fourcc::YU2F) {
    // The target's height is tested, not the source's, since the word may double or halve it. A
    // height of 0, the overflow sign, passes this test and is refused in PrepareTargetAndConvert.
    const unsigned h = TargetHeight(src, dstFourCC, word);
    if (h % (dstFourCC == fourcc::YY2F ? step : 2u) != 0) {
      LogRefusal(op, "field-separated target of " + std::to_string(h) + " lines");
      return false;
    }
  }
  return true;
}

// Maps layouts that share an implementation to one code, so switching between the two names does
// not rebuild the cached one.
uint32_t NormalisedFourCC(uint32_t fourCC) {
  if (fourCC == fourcc::I420) return fourcc::YYUV;
  if (fourCC == fourcc::YUYV) return fourcc::YUY2;
  return fourCC;
}

}  // namespace

void ImageProcessorOverrideCaps(EImageProcessorCaps caps) { g_caps.store(caps); }

// The default covers both the MMX and the SSE2 override, as SSE2 implies MMX here.
bool ImageProcessorHasMMX() {
  switch (g_caps.load()) {
    case EImageProcessorCaps::System: return TbxHasMMX();
    case EImageProcessorCaps::Plain: return false;
    default: return true;
  }
}

bool ImageProcessorHasSSE2() {
  switch (g_caps.load()) {
    case EImageProcessorCaps::System: return TbxHasSSE2();
    case EImageProcessorCaps::SSE2: return true;
    default: return false;
  }
}

// --- builder ---------------------------------------------------------------

CImageProcessorBuilder::~CImageProcessorBuilder() { Reset(); }

// Deletes the cached implementation, so pointers handed out earlier by BuildImageProcessor are
// dangling afterwards.
void CImageProcessorBuilder::Reset() {
  delete m_pImp;
  m_pImp = nullptr;
  m_nFourCC = 0;
}

// Returns the cached implementation while the normalised layout stays the same, otherwise builds a
// new one. The builder keeps ownership; the pointer is good until the next call with another
// layout or Reset. threads matters only when an instance is built; a cache hit returns the
// existing one.
IImageProcessorImp* CImageProcessorBuilder::BuildImageProcessor(uint32_t fourCC, int threads) {
  const uint32_t code = NormalisedFourCC(fourCC);
  if (code == m_nFourCC && m_pImp != nullptr) return m_pImp;
  // Clears the code as well, so after a failed build the cache is empty and the next call tries
  // again.
  Reset();
  m_pImp = BuildImageProcessorImp(code, threads);
  if (m_pImp == nullptr) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", fourCC);
    ImagingLog(LogLevel::Error, kFile, "CImageProcessorBuilder::BuildImageProcessor", 134,
               std::string("unknown format 0x") + hex);
    return nullptr;
  }
  m_nFourCC = code;
  return m_pImp;
}

// --- facade ----------------------------------------------------------------

CImageProcessor::CImageProcessor() {
  // If the builder cannot be created the object still exists with a null m_pBuilder; Impl and
  // ConvertFromRGB_packed test for that and decline the work.
  try {
    m_pBuilder = std::make_unique<CImageProcessorBuilder>();
  } catch (...) {
    LogException("CImageProcessor", 159);
  }
}

CImageProcessor::~CImageProcessor() {
  try {
    m_pBuilder.reset();
  } catch (...) {
    LogException("~CImageProcessor", 169);
  }
}

// Picks the implementation by the layout of the frame being read or changed. Nothing locks the
// cache, so calls on one object must not overlap: a call with another layout deletes the
// implementation the first is using.
IImageProcessorImp* CImageProcessor::Impl(const CYUVFrame* frame, int threads) {
  if (!m_pBuilder || frame == nullptr) return nullptr;
  return m_pBuilder->BuildImageProcessor(frame->fourCC, threads);
}

int CImageProcessor::Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shift, int fieldCode) {
  try {
    if (src == nullptr || dst == nullptr) return -1;
    // Must return before the subtraction below, where 0 - 1 would wrap to 255 in eight bits.
    if (shift == 0) return dst->CopyFrom(src) == 0 ? 0 : -1;
    // A wide-screen picture is shrunk one step less horizontally: shift 2 becomes 1 across and 2
    // down, and shift 1 leaves the width alone.
    const uint8_t shiftX = src->aspectCode == 3 ? static_cast<uint8_t>(shift - 1) : shift;
    return Shrink_pow2(src, dst, shiftX, shift, fieldCode);
  } catch (...) {
    LogException("Shrink_pow2", 200);
    return -1;
  }
}

int CImageProcessor::Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY,
                                 int fieldCode) {
  try {
    if (src == nullptr || dst == nullptr) return -1;
    // Comes before the same-frame test, so a zero shift in place succeeds: CopyFrom returns 0 for
    // the frame itself.
    if (shiftX == 0 && shiftY == 0) return dst->CopyFrom(src) == 0 ? 0 : -1;
    if (shiftX >= 16 || shiftY >= 16) {
      LogRefusal("Shrink_pow2", "shift of " + std::to_string(shiftX >= 16 ? shiftX : shiftY) + " (at most 15)");
      return -1;
    }
    if (src == dst) {
      LogRefusal("Shrink_pow2", "source and destination are the same frame");
      return -1;
    }
    if (!Readable("Shrink_pow2", src)) return -1;
    IImageProcessorImp* imp = Impl(src);
    if (imp == nullptr) return -1;
    dst->aspectCode = src->aspectCode;
    dst->progressive = src->progressive;
    return imp->Shrink_pow2(src, dst, shiftX, shiftY, fieldCode);
  } catch (...) {
    LogException("Shrink_pow2", 238);
    return -1;
  }
}

int CImageProcessor::Stretch_int(const CYUVFrame* src, CYUVFrame* dst, uint8_t factorX, uint8_t factorY) {
  try {
    if (src == nullptr || dst == nullptr) return -1;
    if (factorX == 0 && factorY == 0) return dst->CopyFrom(src) == 0 ? 0 : -1;
    if (src == dst) {
      LogRefusal("Stretch_int", "source and destination are the same frame");
      return -1;
    }
    // Calculated in 32 bits because frame dimensions are 16-bit fields: a width of 1920 can be
    // stretched by 34 to 65280, but 35 would need 67200.
    if (uint32_t{src->width} * factorX > 0xFFFFu || uint32_t{src->height} * factorY > 0xFFFFu) {
      LogRefusal("Stretch_int", "result above 65535 samples: " + std::to_string(src->width) + "x" +
                                    std::to_string(src->height) + " by " + std::to_string(factorX) + "x" +
                                    std::to_string(factorY));
      return -1;
    }
    if (!Readable("Stretch_int", src)) return -1;
    IImageProcessorImp* imp = Impl(src);
    if (imp == nullptr) return -1;
    return imp->Stretch_int(src, dst, factorX, factorY);
  } catch (...) {
    LogException("Stretch_int", 272);
    return -1;
  }
}

// dst comes without a size, so its room cannot be checked here; the caller has to provide it.
void CImageProcessor::ConvertToRGB32(const CYUVFrame* frame, uint8_t* dst, int topDown, int fieldCode,
                                     int matrixCode) {
  try {
    if (frame == nullptr || dst == nullptr) return;
    if (!ValidMatrixCode(matrixCode)) {
      LogRefusal("ConvertToRGB32", "matrix code " + std::to_string(matrixCode));
      return;
    }
    if (!Readable("ConvertToRGB32", frame)) return;
    IImageProcessorImp* imp = Impl(frame);
    if (imp != nullptr) imp->ConvertToRGB32(frame, dst, topDown, fieldCode, matrixCode);
  } catch (...) {
    LogException("ConvertToRGB32", 304);
  }
}

// Writes into caller memory whose size is unknown here. The caller must size it for TargetHeight
// lines and a matching pitch, as PrepareTargetAndConvert does for its own target.
void CImageProcessor::ConvertToYUV(const CYUVFrame* frame, uint8_t* dst, uint32_t dstFourCC, int pitch,
                                   int fieldWord) {
  try {
    if (frame == nullptr || dst == nullptr) return;
    if (!Readable("ConvertToYUV", frame) || !FieldsFit("ConvertToYUV", *frame, fieldWord, dstFourCC)) return;
    IImageProcessorImp* imp = Impl(frame);
    if (imp != nullptr) imp->ConvertToYUV(frame, dst, dstFourCC, pitch, fieldWord);
  } catch (...) {
    LogException("ConvertToYUV", 337);
  }
}

// Gives dst the geometry the conversion needs, then converts into it. A dst that already fits
// keeps its buffer and contents, which PackFields depends on: its second call adds the other field
// to what the first one wrote.
void CImageProcessor::PrepareTargetAndConvert(const CYUVFrame* src, CYUVFrame* dst, uint32_t dstFourCC,
                                              int fieldWord) {
  if (src == nullptr || dst == nullptr) return;
  if (src == dst) {
    LogRefusal("PrepareTargetAndConvert", "source and destination are the same frame");
    return;
  }
  if (!Readable("PrepareTargetAndConvert", src) || !FieldsFit("PrepareTargetAndConvert", *src, fieldWord, dstFourCC))
    return;
  const uint16_t h = TargetHeight(*src, dstFourCC, fieldWord);
  // A picture of 32768 lines written into one field would need a frame of 65536, which
  // TargetHeight reports as 0.
  if (h == 0) {
    LogRefusal("PrepareTargetAndConvert", "target of more than 65535 lines");
    return;
  }
  // The chroma format is compared for these planar targets only. Packed ones are forced to 4:2:2,
  // so comparing them with a 4:2:0 source would free the buffer on each call and lose the field
  // already joined.
  const bool planarTarget = dstFourCC == fourcc::YY2F || dstFourCC == fourcc::YYUV;
  if (dst->width != src->width || dst->height != h || dst->fourCC != dstFourCC || dst->buffer == nullptr ||
      (planarTarget && dst->chromaFormat != src->chromaFormat)) {
    dst->Free();
    // 'YUYV' holds packed 4:2:2 lines although MemAlloc does not force it.
    const int32_t cf = dstFourCC == fourcc::YUYV ? 2 : src->chromaFormat;
    if (dst->MemAlloc(src->width, h, cf, dstFourCC) != 0) return;
  }
  dst->aspectCode = src->aspectCode;
  dst->progressive = src->progressive;
  // The pitch follows the target's chroma format, which can differ from the source's: for a width
  // of 720 it is 720, 1440 or 2880 bytes.
  int pitch = src->width;
  if (dst->chromaFormat == 2) pitch = 2 * src->width;
  else if (dst->chromaFormat == 3) pitch = 4 * src->width;
  ConvertToYUV(src, dst->buffer, dstFourCC, pitch, fieldWord);
}

int CImageProcessor::ConvertFromRGB_packed(const uint8_t* rgb, int bitsPerPixel, int width, int height,
                                           CYUVFrame* dst, IVideoFrameInfosView* infos, uint32_t dstFourCC,
                                           uint32_t key0, uint32_t key1, uint32_t key2, uint32_t key3,
                                           uint32_t key4, int matrixCode) {
  try {
    if (rgb == nullptr || dst == nullptr) return -1;
    // Frame dimensions are 16 bits wide, so larger values would be cut off on the way into dst;
    // odd widths are refused for all layouts.
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || (width & 1) || !ValidMatrixCode(matrixCode)) {
      LogRefusal("ConvertFromRGB_packed", "picture " + std::to_string(width) + "x" + std::to_string(height) +
                                              ", matrix code " + std::to_string(matrixCode));
      return -1;
    }
    if (!m_pBuilder) return -1;
    // There is no source frame, so the implementation is chosen by the layout to be produced.
    IImageProcessorImp* imp = m_pBuilder->BuildImageProcessor(dstFourCC, -1);
    if (imp == nullptr) return -1;
    return imp->ConvertFromRGB_packed(rgb, bitsPerPixel, width, height, dst, infos, key0, key1, key2, key3, key4,
                                      matrixCode);
  } catch (...) {
    LogException("ConvertFromRGB_packed", 0);
    return -1;
  }
}

// Word 0x31 takes field 1 of src into a whole picture, 0x32 takes field 2, so a 576-line frame
// yields two pictures of 288 lines. Either target may be null to get just the other field.
void CImageProcessor::UnpackFields(const CYUVFrame* src, CYUVFrame* first, CYUVFrame* second, bool firstIsUpper) {
  try {
    if (first != nullptr) PrepareTargetAndConvert(src, first, fourcc::YYUV, firstIsUpper ? 0x31 : 0x32);
    if (second != nullptr) PrepareTargetAndConvert(src, second, fourcc::YYUV, firstIsUpper ? 0x32 : 0x31);
  } catch (...) {
    LogException("UnpackFields", 482);
  }
}

// The reset comes first, so src and dst must be different targets: copying a target onto itself
// would wipe the timecodes before they are read. Callers check for this and for null.
void CImageProcessor::CopyTargetInfo(IVideoTargetView* src, IVideoTargetView* dst) {
  dst->ResetTimeCodes();
  dst->CopyFrameInfosFrom(*src);
  dst->CopyTimeCodesFrom(*src);
}

void CImageProcessor::UnpackFields(IVideoTargetView* src, IVideoTargetView* first, IVideoTargetView* second,
                                   bool firstIsUpper) {
  try {
    if (src == nullptr) return;
    IVideoTargetView* targets[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
      IVideoTargetView* target = targets[i];
      // A target that is the source is skipped, since a frame cannot be converted into itself.
      if (target == nullptr || target == src) continue;
      target->CopyFrameInfosFrom(*src);
      target->CopyTimeCodesFrom(*src);
      // The timecode flag follows the order in time, the field structure below follows the
      // position of the lines; the two are independent.
      target->GetTimeCode().SetSecondField(i == 1);
      // With firstIsUpper the first target gets structure 1 and the second 2, otherwise the
      // reverse. Added to 0x30 this gives the same words as the frame version.
      const int structure = (i == 0) == firstIsUpper ? 1 : 2;
      if (IVideoFrameInfosView* infos = target->GetFrameInfos()) infos->SetFieldStructure(structure);
      PrepareTargetAndConvert(src->GetFrame(), target->GetFrame(), fourcc::YYUV, 0x30 + structure);
    }
  } catch (...) {
    LogException("UnpackFields", 482);
  }
}

// Word 0x13 writes a whole picture into field 1 of dst, 0x23 into field 2, doubling the height.
// Both pictures need the same geometry: if the second differs, dst is reallocated and the first
// field is gone.
void CImageProcessor::PackFields(const CYUVFrame* first, const CYUVFrame* second, CYUVFrame* dst, uint32_t dstFourCC,
                                 bool firstIsUpper) {
  try {
    if (dst == nullptr) return;
    if (first != nullptr) PrepareTargetAndConvert(first, dst, dstFourCC, firstIsUpper ? 0x13 : 0x23);
    if (second != nullptr) PrepareTargetAndConvert(second, dst, dstFourCC, firstIsUpper ? 0x23 : 0x13);
  } catch (...) {
    LogException("PackFields", 537);
  }
}

void CImageProcessor::PackFields(IVideoTargetView* first, IVideoTargetView* second, IVideoTargetView* dst,
                                 uint32_t dstFourCC, bool firstIsUpper) {
  try {
    if (dst == nullptr) return;
    // Information and timecodes come from the first field if there is one, otherwise from the
    // second, and the structure is then set to 3 because dst holds a whole frame.
    IVideoTargetView* from = first != nullptr ? first : second;
    if (from != nullptr && from != dst) {
      CopyTargetInfo(from, dst);
      if (IVideoFrameInfosView* infos = dst->GetFrameInfos()) infos->SetFieldStructure(3);
    }
    PackFields(first != nullptr ? first->GetFrame() : nullptr, second != nullptr ? second->GetFrame() : nullptr,
               dst->GetFrame(), dstFourCC, firstIsUpper);
  } catch (...) {
    LogException("PackFields", 520);
  }
}

int CImageProcessor::ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x,
                                           int y) {
  try {
    // StartOverlay clips at the right and bottom edges only; a negative offset would enlarge the
    // allowed width or height instead of reducing it.
    if (x < 0 || y < 0) {
      LogRefusal("ApplyYUVBitmapOverlay", "negative offset " + std::to_string(x) + ", " + std::to_string(y));
      return -1;
    }
    if (src == nullptr) return -1;
    if (!Readable("ApplyYUVBitmapOverlay", src)) return -1;
    if (overlay != nullptr && !Readable("ApplyYUVBitmapOverlay", overlay)) return -1;
    // StartOverlay copies src into dst before the overlay is placed, so an overlay that is also
    // dst would be overwritten before it is read.
    if (overlay != nullptr && overlay == dst && dst != src) {
      LogRefusal("ApplyYUVBitmapOverlay", "the overlay is the destination");
      return -1;
    }
    IImageProcessorImp* imp = Impl(src);
    if (imp == nullptr) return -1;
    return imp->ApplyYUVBitmapOverlay(src, dst, overlay, x, y);
  } catch (...) {
    LogException("ApplyYUVBitmapOverlay", 551);
    return -1;
  }
}

// Changes frame in place. Of the key plane only the presence of a buffer is checked here; its
// dimensions are left to the implementation.
int CImageProcessor::ApplyKey(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key, uint8_t alpha,
                              int threads) {
  try {
    if (frame == nullptr || fill == nullptr || key == nullptr || key->GetBuffer() == nullptr) return -1;
    if (!Readable("ApplyKey", frame) || !Readable("ApplyKey", fill)) return -1;
    IImageProcessorImp* imp = Impl(frame, threads);
    if (imp == nullptr) return -1;
    return imp->ApplyKey(frame, fill, key, alpha);
  } catch (...) {
    LogException("ApplyKey", 567);
    return -1;
  }
}

namespace {
// Checks the shift and makes dst fit src. src must already have passed Readable. A shift of 0 or
// of the full height is accepted, and when dst is src the frame is left as it is for in-place
// work.
bool PrepareShiftTarget(const char* op, const CYUVFrame* src, CYUVFrame* dst, int lines) {
  if (lines < 0 || lines > src->height) {
    LogRefusal(op, "shift of " + std::to_string(lines) + " lines in a frame of " + std::to_string(src->height));
    return false;
  }
  // A target whose sizes do not match its geometry gets a buffer of its own.
  if (dst != src && (dst->width != src->width || dst->height != src->height ||
                     dst->chromaFormat != src->chromaFormat || dst->fourCC != src->fourCC ||
                     !FrameProblem(dst).empty())) {
    // Free also clears the aspect code, which is why it is set again after the allocation.
    dst->Free();
    if (dst->MemAlloc(src->width, src->height, src->chromaFormat, src->fourCC) != 0) return false;
    dst->aspectCode = src->aspectCode;
  }
  return true;
}
}  // namespace

void CImageProcessor::UpperField(const CYUVFrame* src, CYUVFrame* dst, int lines) {
  try {
    if (src == nullptr || dst == nullptr || !Readable("UpperField", src)) return;
    IImageProcessorImp* imp = Impl(src);
    // The implementation is looked up before dst is prepared, so an unknown layout leaves dst
    // untouched.
    if (imp == nullptr || !PrepareShiftTarget("UpperField", src, dst, lines)) return;
    imp->UpperField(src, dst, lines);
  } catch (...) {
    LogException("UpperField", 607);
  }
}

void CImageProcessor::LowerField(const CYUVFrame* src, CYUVFrame* dst, int lines) {
  try {
    if (src == nullptr || dst == nullptr || !Readable("LowerField", src)) return;
    IImageProcessorImp* imp = Impl(src);
    if (imp == nullptr || !PrepareShiftTarget("LowerField", src, dst, lines)) return;
    imp->LowerField(src, dst, lines);
    // Needed even when dst already matched, because PrepareShiftTarget then leaves these fields
    // alone.
    dst->aspectCode = src->aspectCode;
    dst->progressive = src->progressive;
  } catch (...) {
    LogException("LowerField", 644);
  }
}

void CImageProcessor::UpperField(IVideoTargetView* src, IVideoTargetView* dst, int lines) {
  if (src == nullptr || dst == nullptr) return;
  // Information is copied before the picture is shifted, so dst carries it even if the frame
  // version then refuses the shift.
  if (src != dst) CopyTargetInfo(src, dst);
  UpperField(src->GetFrame(), dst->GetFrame(), lines);
}

void CImageProcessor::LowerField(IVideoTargetView* src, IVideoTargetView* dst, int lines) {
  if (src == nullptr || dst == nullptr) return;
  // Skipped in place, where the reset in CopyTargetInfo would destroy the target's own timecodes.
  if (src != dst) CopyTargetInfo(src, dst);
  LowerField(src->GetFrame(), dst->GetFrame(), lines);
}

// The values go to the implementation as given, without being limited to video range.
void CImageProcessor::FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) {
  try {
    if (frame == nullptr || !Readable("FillWithYUVColor", frame)) return;
    IImageProcessorImp* imp = Impl(frame);
    if (imp != nullptr) imp->FillWithYUVColor(frame, y, u, v);
  } catch (...) {
    LogException("FillWithYUVColor", 705);
  }
}

// Converts the colour once and fills with the result. Pure red with matrix code 8 gives Y 76, Cb
// 128 - 43 = 85 and Cr 128 + 128 = 256, clamped to 255. A null frame is left to FillWithYUVColor
// to reject.
void CImageProcessor::FillWithRGBColor(CYUVFrame* frame, uint8_t r, uint8_t g, uint8_t b, int matrixCode) {
  if (!ValidMatrixCode(matrixCode)) {
    LogRefusal("FillWithRGBColor", "matrix code " + std::to_string(matrixCode));
    return;
  }
  const RgbToYuvTables t = GetRgbToYuvTables(matrixCode);
  FillWithYUVColor(frame, RgbToLuma(t, r, g, b), RgbToCb(t, r, g, b), RgbToCr(t, r, g, b));
}
