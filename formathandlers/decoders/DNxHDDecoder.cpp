/*
 * Decodes DNxHD frames through an engine handle into the target's picture. The first frame's
 * header sizes that picture through ReadFrameInfo and AllocateTarget; while its buffer lives,
 * later frames must fit it or are refused. Decode writes straight into the picture when it is big
 * enough, and otherwise goes through a scratch buffer that is then copied. The decode type and
 * output FourCC steer both the sizing and the copy, so they have to be set before the first
 * Decode.
 */
#include "formathandlers/decoders/DNxHDDecoder.h"

#include <cstring>

#include "formathandlers/decoders/FieldSplit.h"
#include "imaging/frame/FourCC.h"

CDNxHDDecoder::CDNxHDDecoder() : m_hEngine(DNxHDEngine_Create()), m_outputFourCC(fourcc::YYUV) {}

CDNxHDDecoder::~CDNxHDDecoder() { DNxHDEngine_Free(m_hEngine); }

// A failed read clears the kept record, so AllocateTarget can't fall back on an earlier frame's
// facts. A nonzero activeLines is the mark of a valid record.
const DNxHDFrameInfo* CDNxHDDecoder::ReadFrameInfo(const uint8_t* frame, uint32_t size) {
  if (frame == nullptr || size < kDNxHDHeaderSize || DNxHDEngine_GetFrameInfo(m_hEngine, frame, &m_info) != 0) {
    m_info = DNxHDFrameInfo{};
  }
  return m_info.activeLines != 0 ? &m_info : nullptr;
}

int CDNxHDDecoder::AllocateTarget(int32_t chromaFormat, const DNxHDFrameInfo* info) {
  if (info == nullptr && m_info.activeLines != 0) info = &m_info;
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr) return -1;
  CYUVFrame* frame = m_pTarget->GetFrame();
  if (info == nullptr || info->activeLines == 0) {
    if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->matrixCoefficients = qvn::decoders::MatrixForWidth(frame->width);
    return -1;
  }
  const uint32_t cid = static_cast<uint32_t>(info->compressionId);
  // Compression IDs decide both scan and height. ID 1237 gives a progressive 1080-line picture;
  // 1242 is interlaced, so it gets 1080 lines with decode type 3 and 540 with another type; 1250
  // gives 720 progressive lines.
  const bool progressive = (cid >= 1235 && cid <= 1238) || (cid >= 1250 && cid <= 1253);
  uint32_t height = ((cid >= 1235 && cid <= 1243) || cid == 1253) ? 1080 : 720;
  if (m_decodeType != 3 && !progressive) height /= 2;
  const int r = frame->MemAlloc(static_cast<uint16_t>(info->samplesPerLine), static_cast<uint16_t>(height),
                                chromaFormat, m_outputFourCC);
  if (r == 0) {
    // A lone field has no interleaved lines, so it is marked progressive even when its source is
    // interlaced.
    frame->progressive = (progressive || m_decodeType != 3) ? 1 : 0;
    if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->pictureStructure = m_decodeType;
  }
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->matrixCoefficients = qvn::decoders::MatrixForWidth(frame->width);
  return r;
}

int CDNxHDDecoder::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  if (m_pTarget == nullptr) return -1;
  CYUVFrame* frame = m_pTarget->GetFrame();
  if (frame == nullptr) return -2;
  if (frame->buffer == nullptr) {
    AllocateTarget(2, ReadFrameInfo(data, size));
  }
  int r = -1;
  if (frame->buffer != nullptr && data != nullptr) {
    // The engine is told what the caller really holds: the coded frame's size
    // and the picture's; a short one is refused before anything is written.
    DNxHDFrameInfo info;
    if (size < kDNxHDHeaderSize) return kShortFrame;
    if (const int e = DNxHDEngine_GetFrameInfo(m_hEngine, data, &info); e != 0) return e;
    // Flagged frames need two coding units unless the decode type is 1: with a unit size of 1000,
    // type 3 refuses anything under 2000 bytes.
    const uint32_t units = (info.interlaceFlags & 2) != 0 && m_decodeType != 1 ? 2 : 1;
    if (size < units * static_cast<uint32_t>(info.codingUnitSize)) return kShortFrame;
    const size_t need = DNxHDEngine_OutputBytes(static_cast<uint32_t>(info.compressionId), m_outputFourCC,
                                                static_cast<uint16_t>(m_decodeType));
    const size_t have = frame->TotalSize();
    // One macroblock row at two bytes per sample, 61440 bytes for 1920 samples. A picture short by
    // no more than this is still accepted, and the scratch buffer takes the overhang.
    const size_t rowBytes = size_t{16} * 2 * static_cast<uint32_t>(info.samplesPerLine);
    const bool packedField = (m_outputFourCC == fourcc::YUY2 || m_outputFourCC == fourcc::UYVY) &&
                             m_decodeType != 3 && (info.interlaceFlags & 2) != 0;
    if (static_cast<uint32_t>(info.samplesPerLine) > frame->width ||
        (need > have && need - have > rowBytes && !(packedField && 2 * have + rowBytes >= need))) {
      return kFrameLargerThanPicture;
    }
    // A single field in YUY2 or UYVY lands on every other line of a frame-high
    // buffer; the picture holds the field's lines one after another.
    const bool fieldLines = (m_outputFourCC == fourcc::YUY2 || m_outputFourCC == fourcc::UYVY) && m_decodeType != 3 &&
                            (info.interlaceFlags & 2) != 0;
    if (need > have || fieldLines) {
      // The scratch buffer only grows and is reused between frames. aligned_alloc wants a multiple
      // of the alignment, hence the rounding: 100 becomes 112. After a failed allocation the size
      // is 0, so the next frame tries again.
      if (m_scratchSize < need) {
        m_scratch.reset(static_cast<uint8_t*>(std::aligned_alloc(16, (need + 15) / 16 * 16)));
        m_scratchSize = m_scratch ? need : 0;
        if (!m_scratch) return kDNxHDAllocationFailed;
      }
      r = DNxHDEngine_DecodeFrameSized(m_hEngine, data, size, m_scratch.get(), m_scratchSize, m_outputFourCC,
                                       static_cast<uint16_t>(m_decodeType));
      if (fieldLines) {
        const size_t line = size_t{2} * frame->width;
        for (size_t l = 0; l < frame->height && (2 * l + 1) * line <= m_scratchSize; ++l) {
          std::memcpy(frame->buffer + l * line, m_scratch.get() + 2 * l * line, line);
        }
      } else {
        // Here need exceeds have, so the scratch buffer covers the whole copy and only the lines
        // beyond the picture are dropped.
        std::memcpy(frame->buffer, m_scratch.get(), have);
      }
    } else {
      r = DNxHDEngine_DecodeFrameSized(m_hEngine, data, size, frame->buffer, have, m_outputFourCC,
                                       static_cast<uint16_t>(m_decodeType));
    }
  } else {
    // No picture could be made for the frame (its header is not one the
    // engine knows) or no frame: refused as the engine refuses a missing
    // buffer, nothing read.
    r = kDNxHDNullOrUnaligned;
  }
  qvn::decoders::StampPicture(m_pTarget, timeCode);
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->pictureStructure = 3;
  frame->fourCC = m_outputFourCC;
  return r;
}

// Nothing is split here: the first target gets the whole decoded picture, whatever the second
// target or field order. The infos are required up front because the forced structure is written
// through them.
int CDNxHDDecoder::UnpackFields(CVideoTarget* first, CVideoTarget* /*second*/, bool /*topFirst*/) {
  if (first == nullptr) return -1;
  if (first->GetInfos() == nullptr) return -3;
  if (m_pTarget == nullptr) return -1;
  first->CopyFrom(*m_pTarget);
  if (first->GetFrame() != nullptr && m_pTarget->GetFrame() != nullptr) {
    first->GetFrame()->fourCC = m_pTarget->GetFrame()->fourCC;
  }
  if (m_bForceFrameStructure) first->GetInfos()->pictureStructure = 3;
  return 0;
}
