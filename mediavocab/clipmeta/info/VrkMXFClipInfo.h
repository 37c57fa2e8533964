#pragma once

#include <cstdint>
#include <ctime>

class TcDate;

// The fixed record of one clip recorded on a server. Character fields are
// ANSI byte strings with a terminating zero after their stated length;
// UTF-16 fields end with a zero unit. A text kept in both forms (clip name,
// keywords, camera label) holds its value in the form its flag names; the
// other form holds the marker "<ANSI>" or "<UNICODE>".
class VrkMXFClipInfo {
 public:
  // The packed date-timecode of a short-IN point (TcDate::Encode8).
  struct PackedTc {
    int32_t bPresent = 0;
    uint8_t bytes[8] = {};
  };

  VrkMXFClipInfo();
  virtual ~VrkMXFClipInfo() = default;
  VrkMXFClipInfo(const VrkMXFClipInfo&) = delete;
  VrkMXFClipInfo& operator=(const VrkMXFClipInfo&) = delete;

  void SetUmId(const char* psz);
  // Stores at most 32 bytes; answers the length stored.
  int SetVarId(const uint8_t* pBytes, int nLength, bool bUtf16);
  void SetClipName(const char* psz);
  void SetClipNameW(const char16_t* pwsz);
  void SetServerName(const char* psz);
  void SetKeyword(int nIndex, const char* psz);
  void SetKeywordW(int nIndex, const char16_t* pwsz);
  void SetClipIdSrc(const char* psz);
  void SetFillAndKeyId(const char* psz);
  void SetCameraLabel(const char* psz);
  void SetCameraLabelW(const char16_t* pwsz);

  // A field of day of -1 clears the point (-1); else 8. Only the day, month
  // and year of the date are used.
  int SetShortInLtc(int nVideoSystem, const std::tm* pDate, int32_t nFieldOfDay);
  int SetShortInLtcOriginal(int nVideoSystem, const std::tm* pDate, int32_t nFieldOfDay);
  int SetShortInUserTc(int nVideoSystem, const std::tm* pDate, int32_t nFieldOfDay, int nSource);
  int SetShortInUserTcOriginal(int nVideoSystem, const std::tm* pDate, int32_t nFieldOfDay, int nSource);
  // The field of day, or -1 when the point is absent (outputs then 0).
  int32_t GetShortInLtc(int* pVideoSystem, std::tm* pDate) const;
  int32_t GetShortInLtcOriginal(int* pVideoSystem, std::tm* pDate) const;
  int32_t GetShortInUserTc(int* pVideoSystem, std::tm* pDate, int* pSource) const;
  int32_t GetShortInUserTcOriginal(int* pVideoSystem, std::tm* pDate, int* pSource) const;
  // The 8 bytes of the primary short-IN timecode, or null when absent.
  const uint8_t* GetShortInPrimaryTc(int* pSize) const;

  // Copies every field but the list link.
  void Assign(const VrkMXFClipInfo& other);

  uint8_t m_byUserNumber;
  uint16_t m_wClipNumber;
  char m_cCamera;
  uint8_t m_byCameraPreference;
  int32_t m_nShortIn;
  int32_t m_nShortOut;
  int32_t m_nShortRef;
  int32_t m_nOffsetTc;
  int32_t m_nTcSystem;
  int16_t m_sRating;
  int32_t m_nSession;
  uint8_t m_byFillAndKeyType;
  uint8_t m_byPrimaryTc;
  uint8_t m_byOriginalPrimaryTc;
  char m_szUmId[9];
  uint8_t m_VarId[33];
  int32_t m_nVarIdLength;
  int32_t m_bVarIdUtf16;
  char m_szClipName[25];
  char m_szServerName[21];
  char m_szKeywords[5][13];
  char m_szClipIdSrc[9];
  char m_szCameraLabel[25];
  int32_t m_bClipNameUtf16;
  char16_t m_wszClipName[13];
  int32_t m_bKeywordUtf16[5];
  char16_t m_wszKeywords[5][7];
  int32_t m_bCameraLabelUtf16;
  char16_t m_wszCameraLabel[13];
  uint8_t m_UserBits[8];
  char m_szFillAndKeyId[9];
  PackedTc m_ShortInLtc;
  PackedTc m_ShortInUserTc;
  PackedTc m_ShortInLtcOriginal;
  PackedTc m_ShortInUserTcOriginal;
  VrkMXFClipInfo* m_pNext = nullptr;

 private:
  friend class VrkMXFInfo;
  static int SetPoint(PackedTc& tc, int nVideoSystem, const std::tm* pDate, int32_t nFieldOfDay, int nSource);
  static int32_t GetPoint(const PackedTc& tc, int* pVideoSystem, std::tm* pDate, int* pSource);
};

// Builds the date-timecode of a short-IN point: standard from the video
// system (4 NTSC drop-frame, 5 NTSC, others PAL), the time of day from the
// field count, the user-timecode source in the extra bits.
void MakeClipTcDate(int nVideoSystem, const std::tm* pDate, int32_t nFieldOfDay, int nSource, TcDate* pOut);
// The reverse, from the packed bytes; every output is optional.
void SplitClipTcDate(const uint8_t* pPacked, int* pVideoSystem, std::tm* pDate, int32_t* pFieldOfDay, int* pSource);

// TcDate standard 0, 1, 2 to video system 3, 5, 4; else 0.
int VideoSystemFromTcStandard(int nStandard);
// TcDate extra 0, 1, 2 to user-timecode source 3, 2, 1; else 0.
int UserTcSourceFromTcExtra(int nExtra);
