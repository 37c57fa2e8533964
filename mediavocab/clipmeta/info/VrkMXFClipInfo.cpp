/*
 * Fills, reads and copies the fixed record of one clip. The text setters go through a few copy
 * helpers that cut to the field size and keep the ANSI form, the UTF-16 form and their flag in
 * step. A short-IN point is packed into eight bytes by SetPoint and MakeClipTcDate and comes back
 * through GetPoint and SplitClipTcDate, so the number mappings of both directions must match.
 * Whether a point exists is told by its bPresent flag, not by its bytes. Assign copies between
 * records but leaves each one in its own list.
 */
#include "mediavocab/clipmeta/info/VrkMXFClipInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "toolbox/datetime/TcBcd.h"
#include "toolbox/datetime/TcDate.h"

namespace {

// Copies at most N - 1 characters and leaves the rest zero, so the last byte is a terminator:
// "ABCDEFGHIJ" in a 9-byte field becomes "ABCDEFGH". Null gives an empty text. The field is wiped
// before the source is read, so src must not point into dst.
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
  std::memset(dst, 0, N);
  for (size_t i = 0; src != nullptr && i + 1 < N && src[i] != '\0'; ++i) dst[i] = src[i];
}

// N counts UTF-16 units, not bytes: a 7-unit keyword field holds six units and the zero.
template <size_t N>
void CopyText(char16_t (&dst)[N], const char16_t* src) {
  std::fill(std::begin(dst), std::end(dst), u'\0');
  for (size_t i = 0; src != nullptr && i + 1 < N && src[i] != u'\0'; ++i) dst[i] = src[i];
}

// Widens byte by byte, which suits ASCII input such as the markers. Unlike the other two forms it
// does not accept null.
template <size_t N>
void CopyText(char16_t (&dst)[N], const char* ascii) {
  std::fill(std::begin(dst), std::end(dst), u'\0');
  for (size_t i = 0; i + 1 < N && ascii[i] != '\0'; ++i) dst[i] = static_cast<char16_t>(ascii[i]);
}

// Six characters, which with the zero exactly fill a 7-unit wide keyword field; a longer marker
// would be cut there.
constexpr const char* kAnsiMarker = "<ANSI>";
constexpr const char* kUnicodeMarker = "<UNICODE>";

// A text set in one form: the other form holds the marker naming the form in use.
template <size_t N, size_t M>
void SetAnsiText(char (&ansi)[N], char16_t (&wide)[M], int32_t& bUtf16, const char* psz) {
  CopyText(ansi, psz);
  CopyText(wide, kAnsiMarker);
  bUtf16 = 0;
}

// The text is not converted between the forms, so a reader must look at the flag first: the ANSI
// field now holds only the marker.
template <size_t N, size_t M>
void SetUtf16Text(char (&ansi)[N], char16_t (&wide)[M], int32_t& bUtf16, const char16_t* pwsz) {
  CopyText(ansi, kUnicodeMarker);
  CopyText(wide, pwsz);
  bUtf16 = 1;
}

// Inverse of VideoSystemFromTcStandard for the systems 3, 4 and 5. Other systems become standard 0
// as well, so system 0 reads back as 3.
int StandardOfVideoSystem(int vs) { return vs == 4 ? 2 : vs == 5 ? 1 : 0; }

}  // namespace

int VideoSystemFromTcStandard(int n) { return n == 0 ? 3 : n == 1 ? 5 : n == 2 ? 4 : 0; }
int UserTcSourceFromTcExtra(int n) { return n == 0 ? 3 : n == 1 ? 2 : n == 2 ? 1 : 0; }

// A null date stands for 1 January 1970. Year and month are shifted from the bases of std::tm:
// tm_year 112 and tm_mon 4 go in as 2012 and 5.
void MakeClipTcDate(int nVideoSystem, const std::tm* pDate, int32_t nFieldOfDay, int nSource, TcDate* pOut) {
  const int standard = StandardOfVideoSystem(nVideoSystem);
  const TcBcd bcd(standard != 0, standard == 2);
  unsigned days, h, m, s, f, field;
  // The day count that comes out is not used; the calendar date is taken from pDate alone.
  bcd.SplitFieldCount(static_cast<uint32_t>(nFieldOfDay), days, h, m, s, f, field);
  if (pOut == nullptr) return;
  std::tm date{};
  date.tm_mday = 1;
  date.tm_year = 70;
  if (pDate != nullptr) date = *pDate;
  // The year is clamped before the cast, so one outside 0 to 65535 ends at the nearer limit
  // instead of wrapping.
  pOut->Set(standard, static_cast<uint16_t>(std::clamp(date.tm_year + 1900, 0, 0xFFFF)),
            static_cast<uint8_t>(date.tm_mon + 1), static_cast<uint8_t>(date.tm_mday), static_cast<uint8_t>(h),
            static_cast<uint8_t>(m), static_cast<uint8_t>(s), static_cast<uint8_t>(f), static_cast<uint8_t>(field));
  // Must stay the inverse of UserTcSourceFromTcExtra: source 1 is stored as 2 and read back as 1.
  // Sources other than 1, 2 and 3 are stored as 2 too, so they also read back as 1.
  pOut->m_nExtra = nSource == 2 ? 1 : nSource == 3 ? 0 : 2;
}

void SplitClipTcDate(const uint8_t* pPacked, int* pVideoSystem, std::tm* pDate, int32_t* pFieldOfDay, int* pSource) {
  TcDate d;
  d.Decode8(false, pPacked);
  if (pVideoSystem != nullptr) *pVideoSystem = VideoSystemFromTcStandard(d.m_nStandard);
  // Only year, month and day are written; the other members of the caller's std::tm keep their
  // values.
  if (pDate != nullptr) {
    TcDateParts parts;
    d.GetDateTime(parts);
    pDate->tm_year = parts.year - 1900;
    pDate->tm_mon = parts.month - 1;
    pDate->tm_mday = parts.day;
  }
  if (pFieldOfDay != nullptr) *pFieldOfDay = static_cast<int32_t>(d.GetFieldOfDay());
  if (pSource != nullptr) *pSource = UserTcSourceFromTcExtra(d.m_nExtra);
}

// A new record is in ANSI form: the flags are 0 and the wide fields hold the marker, just as
// SetAnsiText leaves them. The short-IN points start absent, so GetShortInPrimaryTc gives null
// until one is set.
VrkMXFClipInfo::VrkMXFClipInfo()
    : m_byUserNumber(1),
      m_wClipNumber(111),
      m_cCamera('A'),
      m_byCameraPreference(0),
      m_nShortIn(0),
      m_nShortOut(0),
      m_nShortRef(0),
      m_nOffsetTc(0),
      m_nTcSystem(0),
      m_sRating(0),
      m_nSession(0),
      m_byFillAndKeyType(0),
      m_byPrimaryTc(0),
      m_byOriginalPrimaryTc(0),
      m_VarId(),
      m_nVarIdLength(0),
      m_bVarIdUtf16(0),
      m_bClipNameUtf16(0),
      m_bKeywordUtf16(),
      m_bCameraLabelUtf16(0),
      m_UserBits() {
  // Eight spaces fill the identifier up to its terminator, whereas a shorter text set later is
  // followed by zeros.
  CopyText(m_szUmId, "        ");
  CopyText(m_szClipName, "");
  CopyText(m_szServerName, "");
  for (auto& k : m_szKeywords) CopyText(k, "");
  CopyText(m_szClipIdSrc, "        ");
  CopyText(m_szCameraLabel, "");
  CopyText(m_wszClipName, kAnsiMarker);
  for (auto& k : m_wszKeywords) CopyText(k, kAnsiMarker);
  CopyText(m_wszCameraLabel, kAnsiMarker);
  CopyText(m_szFillAndKeyId, "        ");
}

void VrkMXFClipInfo::SetUmId(const char* psz) { CopyText(m_szUmId, psz); }
void VrkMXFClipInfo::SetServerName(const char* psz) { CopyText(m_szServerName, psz); }
void VrkMXFClipInfo::SetClipIdSrc(const char* psz) { CopyText(m_szClipIdSrc, psz); }
void VrkMXFClipInfo::SetFillAndKeyId(const char* psz) { CopyText(m_szFillAndKeyId, psz); }

int VrkMXFClipInfo::SetVarId(const uint8_t* pBytes, int nLength, bool bUtf16) {
  // The limit of 32 leaves the last of the 33 bytes for the zero written below.
  nLength = std::clamp(nLength, 0, 32);
  m_nVarIdLength = nLength;
  m_bVarIdUtf16 = bUtf16 ? 1 : 0;
  if (pBytes != nullptr) {
    std::memcpy(m_VarId, pBytes, static_cast<size_t>(nLength));
    m_VarId[nLength] = 0;
  }
  return nLength;
}

void VrkMXFClipInfo::SetClipName(const char* psz) {
  SetAnsiText(m_szClipName, m_wszClipName, m_bClipNameUtf16, psz);
}
void VrkMXFClipInfo::SetClipNameW(const char16_t* pwsz) {
  SetUtf16Text(m_szClipName, m_wszClipName, m_bClipNameUtf16, pwsz);
}
void VrkMXFClipInfo::SetKeyword(int i, const char* psz) {
  // An index outside the five keywords is ignored, and the caller is not told.
  if (i < 0 || i > 4) return;
  SetAnsiText(m_szKeywords[i], m_wszKeywords[i], m_bKeywordUtf16[i], psz);
}
void VrkMXFClipInfo::SetKeywordW(int i, const char16_t* pwsz) {
  if (i < 0 || i > 4) return;
  SetUtf16Text(m_szKeywords[i], m_wszKeywords[i], m_bKeywordUtf16[i], pwsz);
}
void VrkMXFClipInfo::SetCameraLabel(const char* psz) {
  SetAnsiText(m_szCameraLabel, m_wszCameraLabel, m_bCameraLabelUtf16, psz);
}
void VrkMXFClipInfo::SetCameraLabelW(const char16_t* pwsz) {
  SetUtf16Text(m_szCameraLabel, m_wszCameraLabel, m_bCameraLabelUtf16, pwsz);
}

int VrkMXFClipInfo::SetPoint(PackedTc& tc, int vs, const std::tm* pDate, int32_t nFieldOfDay, int nSource) {
  if (nFieldOfDay == -1) {
    tc.bPresent = 0;  // the stored bytes stay
    return -1;
  }
  TcDate d;
  MakeClipTcDate(vs, pDate, nFieldOfDay, nSource, &d);
  // The first argument must be the same as in the Decode8 call of SplitClipTcDate, which reads
  // these bytes back.
  d.Encode8(false, tc.bytes);
  tc.bPresent = 1;
  return 8;
}

int32_t VrkMXFClipInfo::GetPoint(const PackedTc& tc, int* pVideoSystem, std::tm* pDate, int* pSource) {
  if (!tc.bPresent) {
    if (pVideoSystem != nullptr) *pVideoSystem = 0;
    if (pDate != nullptr) pDate->tm_mday = pDate->tm_mon = pDate->tm_year = 0;
    if (pSource != nullptr) *pSource = 0;
    return -1;
  }
  int32_t field = -1;
  SplitClipTcDate(tc.bytes, pVideoSystem, pDate, &field, pSource);
  return field;
}

// An LTC point takes no source from the caller: the fixed 1 is packed with it, and the LTC getters
// do not report it.
int VrkMXFClipInfo::SetShortInLtc(int vs, const std::tm* d, int32_t f) { return SetPoint(m_ShortInLtc, vs, d, f, 1); }
int VrkMXFClipInfo::SetShortInLtcOriginal(int vs, const std::tm* d, int32_t f) {
  return SetPoint(m_ShortInLtcOriginal, vs, d, f, 1);
}
int VrkMXFClipInfo::SetShortInUserTc(int vs, const std::tm* d, int32_t f, int src) {
  return SetPoint(m_ShortInUserTc, vs, d, f, src);
}
int VrkMXFClipInfo::SetShortInUserTcOriginal(int vs, const std::tm* d, int32_t f, int src) {
  return SetPoint(m_ShortInUserTcOriginal, vs, d, f, src);
}
int32_t VrkMXFClipInfo::GetShortInLtc(int* vs, std::tm* d) const { return GetPoint(m_ShortInLtc, vs, d, nullptr); }
int32_t VrkMXFClipInfo::GetShortInLtcOriginal(int* vs, std::tm* d) const {
  return GetPoint(m_ShortInLtcOriginal, vs, d, nullptr);
}
int32_t VrkMXFClipInfo::GetShortInUserTc(int* vs, std::tm* d, int* src) const {
  return GetPoint(m_ShortInUserTc, vs, d, src);
}
int32_t VrkMXFClipInfo::GetShortInUserTcOriginal(int* vs, std::tm* d, int* src) const {
  return GetPoint(m_ShortInUserTcOriginal, vs, d, src);
}

// m_byPrimaryTc picks the LTC point for 0 and the user timecode for 1; other values give null, and
// the "Original" points are not consulted. On null *pSize is left as it was. The pointer leads
// into this record, so a later setter can change the bytes behind it.
const uint8_t* VrkMXFClipInfo::GetShortInPrimaryTc(int* pSize) const {
  const PackedTc* tc = m_byPrimaryTc == 0 ? &m_ShortInLtc : m_byPrimaryTc == 1 ? &m_ShortInUserTc : nullptr;
  if (tc == nullptr || !tc->bPresent) return nullptr;
  if (pSize != nullptr) *pSize = 8;
  return tc->bytes;
}

// The members are listed by hand, so a new one is lost in copies until it is added here.
void VrkMXFClipInfo::Assign(const VrkMXFClipInfo& o) {
  // Also keeps memcpy from being given the same memory as source and target, which it does not
  // allow.
  if (this == &o) return;
  VrkMXFClipInfo* next = m_pNext;
  // Every member is a value or a fixed array: copy them one by one.
  m_byUserNumber = o.m_byUserNumber;
  m_wClipNumber = o.m_wClipNumber;
  m_cCamera = o.m_cCamera;
  m_byCameraPreference = o.m_byCameraPreference;
  m_nShortIn = o.m_nShortIn;
  m_nShortOut = o.m_nShortOut;
  m_nShortRef = o.m_nShortRef;
  m_nOffsetTc = o.m_nOffsetTc;
  m_nTcSystem = o.m_nTcSystem;
  m_sRating = o.m_sRating;
  m_nSession = o.m_nSession;
  m_byFillAndKeyType = o.m_byFillAndKeyType;
  m_byPrimaryTc = o.m_byPrimaryTc;
  m_byOriginalPrimaryTc = o.m_byOriginalPrimaryTc;
  std::memcpy(m_szUmId, o.m_szUmId, sizeof(m_szUmId));
  std::memcpy(m_VarId, o.m_VarId, sizeof(m_VarId));
  m_nVarIdLength = o.m_nVarIdLength;
  m_bVarIdUtf16 = o.m_bVarIdUtf16;
  std::memcpy(m_szClipName, o.m_szClipName, sizeof(m_szClipName));
  std::memcpy(m_szServerName, o.m_szServerName, sizeof(m_szServerName));
  std::memcpy(m_szKeywords, o.m_szKeywords, sizeof(m_szKeywords));
  std::memcpy(m_szClipIdSrc, o.m_szClipIdSrc, sizeof(m_szClipIdSrc));
  std::memcpy(m_szCameraLabel, o.m_szCameraLabel, sizeof(m_szCameraLabel));
  m_bClipNameUtf16 = o.m_bClipNameUtf16;
  std::memcpy(m_wszClipName, o.m_wszClipName, sizeof(m_wszClipName));
  std::memcpy(m_bKeywordUtf16, o.m_bKeywordUtf16, sizeof(m_bKeywordUtf16));
  std::memcpy(m_wszKeywords, o.m_wszKeywords, sizeof(m_wszKeywords));
  m_bCameraLabelUtf16 = o.m_bCameraLabelUtf16;
  std::memcpy(m_wszCameraLabel, o.m_wszCameraLabel, sizeof(m_wszCameraLabel));
  std::memcpy(m_UserBits, o.m_UserBits, sizeof(m_UserBits));
  std::memcpy(m_szFillAndKeyId, o.m_szFillAndKeyId, sizeof(m_szFillAndKeyId));
  m_ShortInLtc = o.m_ShortInLtc;
  m_ShortInUserTc = o.m_ShortInUserTc;
  m_ShortInLtcOriginal = o.m_ShortInLtcOriginal;
  m_ShortInUserTcOriginal = o.m_ShortInUserTcOriginal;
  // The link belongs to the list this record sits in; taking over the source's link would join two
  // lists.
  m_pNext = next;
}
