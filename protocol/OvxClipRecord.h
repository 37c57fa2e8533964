#pragma once

// The flat clip record the gateway client fills from the server's clip
// message and the server clip readers use afterwards.

#include <cstdint>
#include <string>
#include <string_view>

namespace GbEthernetProtocol {
namespace Message {

// A date-timecode of the clip record.
struct OvxTimecodeSlot {
  int32_t nStandard = 255;  // 0 PAL, 1 NTSC, 2 NTSC drop-frame; 255 unset
  int16_t nYear = 1970;
  uint8_t nMonth = 1;
  uint8_t nDay = 1;
  uint64_t qwFieldOfDay = 0;

  void Reset();
  // The standard and the field number within the day of that time of day
  // in that standard (on 1 January 1970); answers the field number.
  uint64_t Set(int32_t nStandard, uint8_t nHours, uint8_t nMinutes, uint8_t nSeconds, uint8_t nFrames,
               bool bSecondField);
};

// Texts are zero-terminated in their fixed-size arrays; wide texts are UTF-16.
struct OvxClipRecord {
  static constexpr std::size_t kUmIdLength = 8;
  static constexpr std::size_t kNameLength = 24;
  static constexpr std::size_t kNameWideLength = 12;
  static constexpr std::size_t kKeywordCount = 5;
  static constexpr std::size_t kKeywordLength = 12;
  static constexpr std::size_t kKeywordWideLength = 6;

  // Resets the timecode slots, then the whole record.
  OvxClipRecord();

  // Numbers, texts, flags and arrays to 0, the timecode slots to unset, and
  // the fields that mirror the server's defaults (video tracks 1, timecode
  // video system 255, clip number 111, camera 'A').
  void Reset();

  // Each setter cuts the text at its limit and writes the terminator right
  // after it; what lies behind the terminator stays as it was.
  void SetUmID(std::string_view sUmId);
  void SetName(std::string_view sName);  // 8-bit: clears the wide flag
  void SetNameW(std::u16string_view sName);  // sets the wide flag
  // k from 0 to 4; any other k changes nothing.
  void SetKeyword(int k, std::string_view sKeyword);
  void SetKeywordW(int k, std::u16string_view sKeyword);
  std::string GetUmID() const;

  int32_t nVideoStandard = 0;  // Protocol::VideoStandard
  uint8_t bProgressive = 0;
  int32_t nVideoSystem = 0;  // Protocol::VideoSystem
  int32_t nAspectRatio = 0;  // Protocol::VideoAspectRatio
  int32_t nVideoTracks = 1;
  int32_t nBitrateMbps = 0;
  int32_t nAudioTracks = 0;
  int32_t anAudioCodecs[16] = {};  // Protocol::AudioCodec
  uint32_t dwIn = 0;
  uint32_t dwOut = 0;
  uint32_t dwShortIn = 0;
  uint32_t dwShortOut = 0;
  int32_t nTimecodeOffset = 0;
  int32_t nTimecodeVideoSystem = 255;
  OvxTimecodeSlot todTimecode;
  OvxTimecodeSlot userTimecode;
  int32_t nTimecodeType = 0;     // Protocol::TimecodeType
  uint8_t nPrimaryTimecode = 0;  // Protocol::DateTimeCodeSource
  char szClipName[kNameLength + 1] = {};
  char16_t wszClipName[kNameWideLength + 1] = {};
  uint8_t bClipNameWide = 0;
  char aszKeywords[kKeywordCount][kKeywordLength + 1] = {};
  char16_t awszKeywords[kKeywordCount][kKeywordWideLength + 1] = {};
  uint8_t abKeywordWide[kKeywordCount] = {};
  char szUmId[kUmIdLength + 1] = {};
  uint8_t abVarId[34] = {};
  int32_t nVarIdLength = 0;
  uint8_t bVarIdWide = 0;
  int32_t nServerUserNumber = 0;
  int32_t nClipNumber = 111;
  char szCameraLetter[2] = {'A', '\0'};
  OvxTimecodeSlot reservedTimecodes[2];  // not filled by the gateway
  uint8_t nRating = 0;
  int32_t nEncodingDepth = 0;  // Protocol::EncodingDepth

 private:
  // The member initialisers alone: the values Reset restores.
  struct DefaultTag {};
  explicit OvxClipRecord(DefaultTag) {}
};

}  // namespace Message
}  // namespace GbEthernetProtocol
