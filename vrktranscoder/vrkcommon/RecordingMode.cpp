/*
 * Maps element k of read r to a phase offset and a picture structure. The factory at the end picks
 * one of three rules, and callers then use it through the common interface. The modes change no
 * state, so queries may come in any order.
 */
#include "vrktranscoder/vrkcommon/RecordingMode.h"

int64_t GenericCodecFrameRecordingMode::GetTimeOffset(uint32_t k, uint32_t) const { return k; }
int32_t GenericCodecFrameRecordingMode::GetPictureStructure(uint32_t, uint32_t) const { return 3; }

// For k 0, 1, 2 an even read gives 0, 0, 1 and an odd read 1, 2, 2, so six elements fill three
// phases in pairs.
int64_t Sslm3xInterlacedCodecFieldRecordingMode::GetTimeOffset(uint32_t k, uint32_t r) const {
  if (r % 2 == 1) {
    if (k == 0) return 1;
    if (k == 1 || k == 2) return 2;
    return 0;
  }
  return k == 2 ? 1 : 0;
}

int32_t Sslm3xInterlacedCodecFieldRecordingMode::GetPictureStructure(uint32_t k, uint32_t r) const {
  return (r % 2 == 1 && k % 2 == 1) ? 1 : 2;
}

// Factor 2 in field recording with k 1, r 1 gives 3: offset 3 / 2 = 1, and 3 is odd, so structure
// 2.
uint32_t GenericCodecFieldRecordingMode::Raised(uint32_t k, uint32_t r) const {
  return (m_nRecordingMode == 1 && r % 2 == 1) ? k + m_nSslmFactor : k;
}

int64_t GenericCodecFieldRecordingMode::GetTimeOffset(uint32_t k, uint32_t r) const {
  const uint32_t low = Raised(k, r) & 0xFFu;
  return m_nRecordingMode == 1 ? low / 2 : low;
}

int32_t GenericCodecFieldRecordingMode::GetPictureStructure(uint32_t k, uint32_t r) const {
  if (m_nRecordingMode == 2) return 3;
  return (Raised(k, r) % 2 == 1) ? 2 : 1;
}

std::shared_ptr<IRecordingMode> CreateRecordingMode(uint32_t nSslmFactor, int32_t nRecordingMode, bool bFrame) {
  if (bFrame) return std::make_shared<GenericCodecFrameRecordingMode>();
  if (nSslmFactor == 3 && nRecordingMode == 1) return std::make_shared<Sslm3xInterlacedCodecFieldRecordingMode>();
  return std::make_shared<GenericCodecFieldRecordingMode>(nRecordingMode, nSslmFactor);
}
