#pragma once

#include <cstdint>

// Field counts of one television standard, their labels, and the 32-bit BCD
// timecode word of longitudinal and vertical-interval timecode (from bit 31
// down: hours, minutes, seconds, frames, tens then units).
class TcBcd {
 public:
  // DecodeBcd's answer for a word without a timecode (top byte 0xFF).
  static constexpr uint32_t kNoTimecode = 0xFFFFFFFFu;
  // Set by DecodeBcd of an NTSC word without the drop-frame flag; ignored by
  // EncodeBcd.
  static constexpr uint32_t kNonDropMarker = 0x80000000u;

  TcBcd(bool ntsc = false, bool drop = false) : m_bNtsc(ntsc), m_bDrop(drop) {}

  // From a TcDate standard: 0 PAL, 1 NTSC non-drop, 2 NTSC drop-frame; any
  // other value reads as NTSC non-drop.
  void SetStandard(int standard);

  uint32_t ToFieldCount(unsigned days, unsigned hours, unsigned minutes, unsigned seconds,
                        unsigned frames, unsigned field) const;
  void SplitFieldCount(uint32_t fields, unsigned& days, unsigned& hours, unsigned& minutes,
                       unsigned& seconds, unsigned& frames, unsigned& field) const;

  // The field count of a word (days 0); kNoTimecode for an empty word.
  uint32_t DecodeBcd(uint32_t word, bool withField) const;
  // The user flags of a word (bits 0, 1, 3, 4 and 5).
  uint32_t DecodeFlags(uint32_t word) const;
  uint32_t EncodeBcd(uint32_t fields) const;
  uint32_t EncodeBcdWithFlags(uint32_t fields, uint32_t flags) const;

  bool m_bNtsc;
  bool m_bDrop;

 private:
  uint32_t ToFieldCount(unsigned days, unsigned hours, unsigned minutes, unsigned seconds,
                        unsigned frames, unsigned field, bool drop) const;
};
