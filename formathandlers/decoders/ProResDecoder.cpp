/*
 * Decodes ProRes frames, prefixed or bare, into 8-bit 'UYVY' pictures in the target lent by the
 * owner. Decode reads the header first: a prefixed frame goes straight to DecodeStandardFrame, a
 * bare one is wrapped in the work buffer beforehand. Two bare interlaced fields meet in that
 * buffer over two calls, and the parity of the field counter tells which one is due. The target
 * must be set before Decode, and UnpackFields then hands on the picture held there.
 */
#include "formathandlers/decoders/ProResDecoder.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/prores/ProResEngine.h"
#include "formathandlers/decoders/FieldSplit.h"
#include "imaging/frame/FourCC.h"

namespace {
// Header values are stored most significant byte first: 07 80 reads as 1920.
uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | uint32_t{p[1]}; }
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
constexpr uint32_t kYuv2 = MakeFourCC("yuv2");
}  // namespace

CProResDecoder::CProResDecoder() {
  // 4:2:2 frames through our own engine, the rest through libavcodec.
  static const bool engine = [] {
    // The static's initialiser runs once per process, with the first decoder constructed, even if
    // several threads construct one together.
    WPRSetFrameEngine(&qvn::codecs::prores::DecodeFrame);
    return true;
  }();
  (void)engine;
}

CProResDecoder::~CProResDecoder() {
  if (m_hDecoder != nullptr) WPRCloseDecoder(m_hDecoder);
  // The buffer comes from realloc, so it must go back through free, which accepts null.
  std::free(m_pWork);
}

bool CProResDecoder::ParseFrameHeader(ProResFrameHeader& h, const uint8_t* frame, uint32_t size) {
  // Resetting first means that a rejected frame leaves valid false and no values from an earlier
  // header.
  h = ProResFrameHeader{};
  if (frame == nullptr || size < 8) return false;
  const bool prefixed = std::memcmp(frame + 4, "icpf", 4) == 0;
  const uint32_t start = prefixed ? 8 : 0;
  // p[16] is the last fixed byte read below, hence at least 17 bytes after the prefix.
  if (size < start + 17) return false;
  const uint8_t* p = frame + start;
  const uint32_t headerSize = Be16(p);
  if (p[3] != 0) return false;
  // Byte 12 packs chroma in its top two bits and interlacing in bits 2 and 3: 0x84 gives chroma 2
  // and interlace 1, an interlaced 4:2:2 frame.
  const uint32_t chroma = p[12] >> 6;
  if (chroma != 2 && chroma != 3) return false;
  const uint32_t interlace = (p[12] >> 2) & 3;
  if (interlace == 3) return false;
  // The first picture's size word follows its 1-byte header size.
  if (headerSize < 17 || static_cast<uint64_t>(start) + headerSize + 5 > size) return false;
  h.headerSize = headerSize;
  h.width = Be16(p + 8);
  h.height = Be16(p + 10);
  h.chromaFormat = chroma;
  h.progressive = interlace == 0;
  const uint8_t aspect = p[13] >> 4;
  h.aspectCode = aspect >= 1 && aspect <= 4 ? aspect : 0;
  const uint8_t rate = p[13] & 0x0F;
  h.frameRateCode = rate >= 1 && rate <= 8 ? rate : 0;
  h.matrixCoefficients = p[16];
  // The size check above covers this read: one byte skipped after the header plus four for the
  // word make its 5.
  h.firstPictureSize = Be32(p + headerSize + 1);
  h.bare = !prefixed;
  h.fourCC = fourcc::UYVY;
  h.valid = true;
  return true;
}

int CProResDecoder::BuildStandardFrame(const uint8_t* src, uint32_t size, uint8_t* out, uint32_t outCapacity,
                                       bool append) {
  ProResFrameHeader s;
  if (!ParseFrameHeader(s, src, size)) return -1;
  if (out == nullptr || static_cast<uint64_t>(size) + 8 > outCapacity || !s.bare) return -2;
  // A progressive source starts a new frame even when append is set.
  if (s.progressive || !append) {
    PutBe32(out, size + 8);
    std::memcpy(out + 4, "icpf", 4);
    std::memcpy(out + 8, src, size);
    return 0;
  }
  // The first field's header is read back from the buffer itself, so out must still hold what the
  // earlier call built.
  ProResFrameHeader o;
  if (!ParseFrameHeader(o, out, outCapacity)) return -1;
  // The second field's picture must lie inside its bytes.
  if (static_cast<uint64_t>(s.headerSize) + s.firstPictureSize > size) return -2;
  // The second field's frame header is dropped and only its picture is added. With a 148-byte
  // header and pictures of 1000 and 900 bytes, total is 2048, the size word 2056, and the second
  // picture starts at 1156.
  const uint64_t total = uint64_t{s.firstPictureSize} + o.firstPictureSize + o.headerSize;
  if (total + 8 > outCapacity) return -2;
  PutBe32(out, static_cast<uint32_t>(total + 8));
  std::memcpy(out + 8 + o.headerSize + o.firstPictureSize, src + s.headerSize, s.firstPictureSize);
  return 0;
}

int CProResDecoder::PrepareTarget(const ProResFrameHeader& h, bool singleField, const CTimeCode& timeCode) {
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr || !h.valid) return -2;
  CYUVFrame* frame = m_pTarget->GetFrame();
  // The header carries the full frame height, so a lone field of a 1080-line interlaced frame
  // needs 540 lines.
  const uint32_t height = singleField && !h.progressive ? h.height / 2 : h.height;
  // Memory is allocated only when the target has none; an existing buffer is never resized and
  // must match the geometry checked below.
  if (frame->buffer == nullptr) {
    if (frame->MemAlloc(static_cast<uint16_t>(h.width), static_cast<uint16_t>(height),
                        static_cast<int32_t>(h.chromaFormat), fourcc::UYVY) != 0 ||
        frame->buffer == nullptr) {
      return -3;
    }
  }
  // 'UYVY' rows are 4:2:2 whatever the source's chroma format.
  const int32_t chroma = IsForced422FourCC(fourcc::UYVY) ? 2 : static_cast<int32_t>(h.chromaFormat);
  if (frame->width != h.width || frame->height != height || frame->fourCC != fourcc::UYVY ||
      frame->chromaFormat != chroma || frame->TotalSize() < uint64_t{h.width} * height * 2) {
    return -2;
  }
  frame->progressive = (singleField || h.progressive) ? 1 : 0;
  frame->aspectCode = h.aspectCode;
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) {
    infos->aspectCode = h.aspectCode;
    infos->chromaFormat = static_cast<int32_t>(h.chromaFormat);
    infos->frameRateCode = static_cast<uint8_t>(h.frameRateCode);
    infos->matrixCoefficients = h.matrixCoefficients;
    infos->pictureStructure = 3;
  }
  qvn::decoders::StampPicture(m_pTarget, timeCode, true);
  return 0;
}

int CProResDecoder::DecodeStandardFrame(const uint8_t* frame, uint32_t size, CTimeCode timeCode) {
  if (frame == nullptr || size == 0) return -2;
  ProResFrameHeader h;
  if (!ParseFrameHeader(h, frame, size)) return -1;
  const bool oneField = m_bSingleField && !h.progressive;
  // This runs before the decoder is opened, so an unsuitable target costs no handle.
  if (const int r = PrepareTarget(h, m_bSingleField, timeCode); r != 0) return r;
  if (m_hDecoder == nullptr) {
    m_hDecoder = WPROpenDecoder(m_nWorkers, 0);
    if (m_hDecoder == nullptr) return -3;
  }
  // The description follows the target, so a target re-sized by its owner
  // never receives a picture of the old geometry.
  const CYUVFrame* target = m_pTarget->GetFrame();
  m_output.rowBytes = 2 * target->width;
  m_output.fourCC = kYuv2;
  m_output.width = target->width;
  m_output.height = target->height;
  m_output.buffer = target->buffer;
  if (WPRDecodeFrame(m_hDecoder, frame, size, &m_output, oneField ? 1 : 0) < 0) return -5;
  qvn::decoders::StampPicture(m_pTarget, timeCode);
  return 0;
}

int CProResDecoder::EnsureWorkBuffer(uint32_t need) {
  if (m_pWork != nullptr && m_workCapacity >= need) return 0;
  // Grown in place: a first field kept in the buffer survives.
  auto* grown = static_cast<uint8_t*>(std::realloc(m_pWork, need));
  // A failed realloc leaves the old block allocated, so pointer and capacity stay as they were.
  if (grown == nullptr) return -3;
  m_pWork = grown;
  m_workCapacity = need;
  return 0;
}

int CProResDecoder::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  ProResFrameHeader h;
  if (!ParseFrameHeader(h, data, size)) {
    // Whatever was awaited as a second field failed: the next field is a first one.
    if (m_fieldCounter % 2 != 0) ++m_fieldCounter;
    return -1;
  }
  if (!h.bare) return DecodeStandardFrame(data, size, timeCode);
  // The limit keeps 2 * size + 8 below within 32 bits: 0x7FFFFFF0 gives 0xFFFFFFE8.
  if (size > 0x7FFFFFF0u) return -2;
  if (h.progressive || m_bSingleField) {
    if (EnsureWorkBuffer(std::max<uint32_t>(size + 8, kMinWorkBytes)) != 0) return -3;
    if (const int r = BuildStandardFrame(data, size, m_pWork, m_workCapacity, false); r != 0) return r;
    return DecodeStandardFrame(m_pWork, m_workCapacity, timeCode);
  }
  if (EnsureWorkBuffer(std::max<uint32_t>(2 * size + 8, kMinWorkBytes)) != 0) return -3;
  if (m_fieldCounter % 2 == 0) {
    if (const int r = BuildStandardFrame(data, size, m_pWork, m_workCapacity, false); r != 0) return r;
    // Counted only once the field is stored, so a first field that could not be wrapped leaves the
    // next one first again.
    ++m_fieldCounter;
    // Not a decoding failure: the field is kept and the picture comes with the second one.
    return -6;
  }
  // A failed second field starts the pairing afresh with the next field.
  int r = BuildStandardFrame(data, size, m_pWork, m_workCapacity, true);
  if (r == 0) r = DecodeStandardFrame(m_pWork, m_workCapacity, timeCode);
  ++m_fieldCounter;
  return r;
}

int CProResDecoder::UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) {
  qvn::decoders::FieldSplitStyle style;
  style.fourCC = fourcc::UYVY;
  style.markFirstField = false;
  style.singleField = m_bSingleField;
  style.logSource = "ProResDecoder";
  // The whole picture is copied only for a lone first target with a picture present; topFirst
  // plays no part then. Two targets, or anything missing, go to SplitFields.
  if (second != nullptr || m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr ||
      m_pTarget->GetFrame()->buffer == nullptr || first == nullptr) {
    return qvn::decoders::SplitFields(m_pTarget, first, second, topFirst, style);
  }
  return qvn::decoders::CopyWholePicture(m_pTarget, first, fourcc::UYVY, true);
}
