/*
 * Maps a record of a field to a picture index and structure, using the field's parity alone.
 * CreateRecordingMode picks the mapping; the mode objects hold no changing state.
 */
#include "mediavocab/vrkcommon/RecordingMode.h"

namespace {

bool IsOdd(std::int64_t field) { return (field & 1) != 0; }

}  // namespace

std::uint8_t GenericCodecFrameRecordingMode::GetPictureIndex(std::uint8_t record, std::int64_t) const { return record; }
std::int32_t GenericCodecFrameRecordingMode::GetPictureStructure(std::uint8_t, std::int64_t) const { return 3; }

std::uint8_t Sslm3xInterlacedCodecFieldRecordingMode::GetPictureIndex(std::uint8_t record, std::int64_t field) const {
  static constexpr std::uint8_t kEven[3] = {0, 0, 1};
  static constexpr std::uint8_t kOdd[3] = {1, 2, 2};
  // Records above 2 would read past the three-entry tables.
  if (record > 2) return 0;
  return IsOdd(field) ? kOdd[record] : kEven[record];
}

std::int32_t Sslm3xInterlacedCodecFieldRecordingMode::GetPictureStructure(std::uint8_t record, std::int64_t field) const {
  // Equal parity gives 1: record 2 of an even field is 1 and record 0 of the odd field is 2, the
  // two halves of picture 1.
  return ((record & 1) != 0) == IsOdd(field) ? 1 : 2;
}

std::uint8_t GenericCodecFieldRecordingMode::GetPictureIndex(std::uint8_t record, std::int64_t field) const {
  std::uint8_t x = record;
  // An odd field continues the count of the even one: with factor 2, record 1 becomes 3, so
  // picture 1, structure 2.
  if (m_nMode == 1 && IsOdd(field)) x = static_cast<std::uint8_t>(x + m_bySslmFactor);
  return m_nMode == 1 ? static_cast<std::uint8_t>(x / 2) : x;
}

std::int32_t GenericCodecFieldRecordingMode::GetPictureStructure(std::uint8_t record, std::int64_t field) const {
  if (m_nMode != 1) return 3;
  const std::uint32_t y = record + (IsOdd(field) ? m_bySslmFactor : 0u);
  return (y & 1) != 0 ? 2 : 1;
}

std::unique_ptr<IRecordingMode> CreateRecordingMode(std::uint8_t bySslmFactor, std::int32_t nFieldMode,
                                                    std::int32_t nFrameCoded) {
  // Frame coding is tested first and overrides both the factor and the field mode.
  if (nFrameCoded == 1) return std::make_unique<GenericCodecFrameRecordingMode>();
  if (bySslmFactor == 3 && nFieldMode == 1) return std::make_unique<Sslm3xInterlacedCodecFieldRecordingMode>();
  return std::make_unique<GenericCodecFieldRecordingMode>(nFieldMode, bySslmFactor);
}
