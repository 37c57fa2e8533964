#include "formathandlers/decoders/DNxHDDecoder.h"

#include "formathandlers/decoders/FieldSplit.h"
#include "imaging/frame/FourCC.h"

CDNxHDDecoder::CDNxHDDecoder() : m_hEngine(DNxHDEngine_Create()), m_outputFourCC(fourcc::YYUV) {}

CDNxHDDecoder::~CDNxHDDecoder() { DNxHDEngine_Free(m_hEngine); }

const DNxHDFrameInfo* CDNxHDDecoder::ReadFrameInfo(const uint8_t* frame, uint32_t size) {
  if (frame == nullptr || size < kDNxHDHeaderSize || DNxHDEngine_GetFrameInfo(m_hEngine, frame, &m_info) != 0) {
    m_info = DNxHDFrameInfo{};
  }
  return m_info.linesPerField != 0 ? &m_info : nullptr;
}

int CDNxHDDecoder::AllocateTarget(int32_t chromaFormat, const DNxHDFrameInfo* info) {
  if (info == nullptr && m_info.linesPerField != 0) info = &m_info;
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr) return -1;
  CYUVFrame* frame = m_pTarget->GetFrame();
  if (info == nullptr || info->linesPerField == 0) {
    if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->matrixCoefficients = qvn::decoders::MatrixForWidth(frame->width);
    return -1;
  }
  const uint32_t cid = info->compressionId;
  const bool progressive = (cid >= 1235 && cid <= 1238) || (cid >= 1250 && cid <= 1253);
  uint32_t height = ((cid >= 1235 && cid <= 1243) || cid == 1253) ? 1080 : 720;
  if (m_decodeType != 3 && !progressive) height /= 2;
  const int r = frame->MemAlloc(static_cast<uint16_t>(info->samplesPerLine), static_cast<uint16_t>(height),
                                chromaFormat, m_outputFourCC);
  if (r == 0) {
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
  if (frame->buffer != nullptr && data != nullptr) {
    // The engine reads the whole coded frame and writes a whole picture: both
    // are checked against what the caller really holds.
    DNxHDFrameInfo info;
    if (size < kDNxHDHeaderSize) return kShortFrame;
    if (const int r = DNxHDEngine_GetFrameInfo(m_hEngine, data, &info); r != 0) return r;
    if (size < info.frameSize) return kShortFrame;
    const uint32_t lines = m_decodeType == 3 ? info.frameLines : info.frameLines / 2;
    if (info.samplesPerLine > frame->width || uint64_t{info.samplesPerLine} * lines * 2 > frame->TotalSize()) {
      return kFrameLargerThanPicture;
    }
  }
  const int r = DNxHDEngine_DecodeFrame(m_hEngine, data, frame->buffer, m_outputFourCC, m_decodeType);
  qvn::decoders::StampPicture(m_pTarget, timeCode);
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) infos->pictureStructure = 3;
  frame->fourCC = m_outputFourCC;
  return r;
}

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
