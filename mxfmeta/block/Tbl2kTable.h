#pragma once

#include <cstdint>

// Layout of the 2048-byte table at the end of a 2 MB table block, and the
// codec and audio codes that the table shares with the format word.
namespace mxfmeta::tbl2k {

constexpr uint32_t kTableSize = 2048;
constexpr uint32_t kEntriesOffset = 24;
constexpr uint32_t kEntrySize = 20;
constexpr uint32_t kTimecodeAreaOffset = 844;
constexpr uint32_t kTimecodeEntrySize = 28;
constexpr uint32_t kMaxEntriesLowRes = 101;  // kind 1, no timecode area
constexpr uint32_t kMaxEntries = 41;         // kind 2, with timecode area
constexpr uint32_t kLargeSizeLimit = 0x7FFE0;

// Table head offsets.
enum : uint32_t {
  kFirstField = 0,
  kEndField = 4,
  kStandardSystem = 8,
  kFlagsAspect = 9,
  kAudioCodec = 10,
  kVersion = 11,
  kLinkFlags = 20,
  kKind = 21,
  k296LineFlag = 22,
  kGroupsChannels = 23,
};

// Codec code of a video format (15 when the format has none in that
// definition); the inverse answers 0 for a code without a format.
uint8_t CodecCodeFromVideoFormat(int nVideoFormat, bool bHd);
int VideoFormatFromCodecCode(uint8_t byCode, bool bHd);
uint8_t AudioCodeFromAudioFormat(int nAudioFormat);
// From table byte 10: 1 below 16, 2 for a high nibble of 1, else 0.
int AudioFormatFromAudioByte(uint8_t byAudioCodec);

// Entry limit of a table from its version and kind bytes (0: no table).
uint32_t EntryLimit(uint8_t byVersion, uint8_t byKind);

}  // namespace mxfmeta::tbl2k
