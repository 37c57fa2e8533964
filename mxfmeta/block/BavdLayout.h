#pragma once

#include <cstdint>

// Encoded sizes and version rules of the BAVD sections.
namespace mxfmeta::bavd {

constexpr int Major(uint16_t v) { return v >> 8; }
constexpr int Minor(uint16_t v) { return v & 0xFF; }

constexpr uint32_t kPrefixSize = 8;
constexpr uint32_t kBodySizeV1 = 57;
constexpr uint32_t kBodySizeV2 = 45;

// Encoded size of each section entry by version; 0 for an unknown version.
constexpr uint32_t BootStrapSize(uint16_t v) {
  if (Minor(v) == 0) return 0;
  if (Major(v) == 1) return kPrefixSize + kBodySizeV1;
  if (Major(v) == 2) return kPrefixSize + kBodySizeV2;
  return 0;
}
constexpr uint32_t HeaderSize(uint16_t v) {
  if (Minor(v) == 0) return 0;
  if (Major(v) == 1) return Minor(v) == 1 ? 14 : 15;
  if (Major(v) == 2) return Minor(v) == 1 ? 34 : 35;
  return 0;
}
constexpr uint32_t FieldSize(uint16_t v) {
  if (Minor(v) == 0 || Major(v) != 1) return 0;
  return Minor(v) == 1 ? 35 : 39;
}
constexpr uint32_t RecordSize(uint16_t v) {
  if (Minor(v) == 0) return 0;
  switch (Major(v)) {
    case 1:
      return 12;
    case 2:
      return Minor(v) == 1 ? 12 : Minor(v) == 2 ? 13 : 14;
    case 3:
      return Minor(v) == 1 ? 52 : 58;
    case 4:
      return 18;
    default:
      return 0;
  }
}
constexpr uint32_t AudioSize(uint16_t v) { return v >= 0x201 ? 8 : 0; }

// Bytes of audio per 4-channel group and field in a derived (version 0x101)
// audio section.
constexpr uint32_t DerivedAudioBytesPerGroup(int nVideoSystem) {
  if (nVideoSystem == 3 || nVideoSystem == 6) return 0x2E00;
  if (nVideoSystem == 4 || nVideoSystem == 7) return 0x2600;
  return 0;
}

constexpr uint32_t RoundUp(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }

// Block index (top 4 bits) and essence offset (low 28 bits) in one word.
constexpr uint32_t PackIndexOffset(uint8_t index, uint32_t offset) {
  return (uint32_t{index} << 28) | (offset & 0x0FFFFFFF);
}

}  // namespace mxfmeta::bavd
