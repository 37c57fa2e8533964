/*
 * Turns a clip record into text: a field number yields its XML tag name or its value, and field
 * counts and packed 8-byte dates become timecodes. GetStrValueField is the hub: points and
 * durations go through FormatFieldsAsTc and FormatDurationAsTc, where the timecode system picks
 * the 50 or 60 fields-a-second formatter. Stored dates are first moved to the clip's short IN by
 * ShiftedDate, then written as hex or as day and time. m_nTcVersion gates the dates: while it is
 * kNoTcVersion they read as empty. Set the version, the timecode system and m_nFileFieldIn before
 * asking for date texts.
 */
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"

#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"

#include <log4cxx/level.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

namespace {

// Indexed by field number minus eOvx_UmID, so the order must match eFields exactly: eOvx_ClipName
// is 1017 and takes entry 17.
constexpr const char* kTagNames[] = {
    "Ovx_UmID",
    "Ovx_Name",
    "Ovx_UserNb",
    "Ovx_NumClip",
    "Ovx_Camera",
    "Ovx_Camera_Pref",
    "Ovx_Camera_Label",
    "Ovx_Rating",
    "Ovx_TC_System",
    "Ovx_TC_System_str",
    "Ovx_Offset_TC",
    "Ovx_Short_IN",
    "Ovx_Short_REF",
    "Ovx_Short_OUT",
    "Ovx_Short_IN_TC_str",
    "Ovx_Short_REF_TC_str",
    "Ovx_Short_OUT_TC_str",
    "Ovx_ClipName",
    "Ovx_Keyword_1",
    "Ovx_Keyword_2",
    "Ovx_Keyword_3",
    "Ovx_Keyword_4",
    "Ovx_Keyword_5",
    "Ovx_ClipIdSrc",
    "Ovx_FillAndKey_Type",
    "Ovx_FillAndKey",
    "Ovx_Clip_Duration",
    "Ovx_Clip_Duration_str",
    "Ovx_Short_IN_TC_version",
    "Ovx_Short_IN_Primary_TC",
    "Ovx_Short_IN_LTC",
    "Ovx_Short_IN_LTC_str_VRK",
    "Ovx_Short_IN_UserTC",
    "Ovx_Short_IN_UserTC_str_VRK",
    "Ovx_Short_IN_UserTC_Type",
    "Ovx_Short_IN_UserTC_Type_str",
    "Ovx_Short_IN_Primary_TC_Original",
    "Ovx_Short_IN_LTC_Original",
    "Ovx_Short_IN_LTC_Original_str_VRK",
    "Ovx_Short_IN_UserTC_Original",
    "Ovx_Short_IN_UserTC_Original_str_VRK",
    "Ovx_Short_IN_UserTC_Type_Original",
    "Ovx_Short_IN_UserTC_Type_Original_str",
    "Ovx_VarID",
    "Ovx_SerialNumber",
    "Ovx_Clip_Material_ID",
    "Ovx_Limit_IN",
    "Ovx_Limit_OUT",
};
// Catches a tag added or dropped on one side only (1048 - 1000 = 48 entries). Two swapped entries
// still compile, so check the order by hand.
static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) ==
              CMXF_Tarro_ClipInfo_Louth::eEnd - CMXF_Tarro_ClipInfo_Louth::eOvx_UmID);

// Indexed by tm_mon, which counts from 0: 2 gives MAR.
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Stands in a text member until a load overwrites it, so a value missing from the XML stays
// visible.
constexpr char kNotFound[] = "String NOT found during LoadXML";

// An unlisted number is kept in the text: the -5 set by SetNotFoundValues reads "unknown system
// -5".
std::string TcSystemText(int32_t nSystem) {
  switch (nSystem) {
    case 1: return "sys_23.976";
    case 2: return "sys_24";
    case 3: return "sys_25 (PAL)";
    case 4: return "sys_29.97 (NTSC)";
    case 5: return "sys_30 (NTSC)";
    case 6: return "sys_50";
    case 7: return "sys_59.94";
    case 8: return "sys_60";
    default: {
      CString s;
      s.Format("unknown system %d", nSystem);
      return s.str();
    }
  }
}

std::string UserTcTypeText(uint8_t nType) {
  switch (nType) {
    case 0: return "HANC VITC";
    case 1: return "HANC LTC";
    case 2: return "Analogic LTC";
    default: return std::string();
  }
}

// The 25 Hz family, counted at 50 fields a second.
CString Format50(int nFields, bool bLetters) {
  CString s;
  // Handled before the unsigned conversion below, which would turn -1 into a count of many days.
  if (nFields == -1) {
    s = "-1";
    return s;
  }
  // GetStrValueField adds in uint32_t and casts to int for the call; going back to unsigned
  // restores sums of 2^31 and above, so the divisions see the real count.
  const auto n = static_cast<uint32_t>(nFields);
  // At 50 fields a second a day is 4320000 fields, an hour 180000 and a minute 3000. For example
  // 183053 leaves 3053 after one hour, then 53 after one minute, then 3 after one second, giving
  // 01:01:01.01.
  const unsigned days = n / 4320000;
  const unsigned r = n % 4320000;
  const unsigned hours = r / 180000;
  const unsigned minutes = (r % 180000) / 3000;
  const unsigned seconds = (r % 3000) / 50;
  // Two fields make a frame, so both fields of a frame show the same number.
  const unsigned frames = ((r % 3000) % 50) / 2;
  if (bLetters) {
    if (days > 0) s.Format("%u-%02uh%02um%02us%02u", days, hours, minutes, seconds, frames);
    else s.Format("%02uh%02um%02us%02u", hours, minutes, seconds, frames);
  } else {
    if (days > 0) s.Format("%u-%02u:%02u:%02u.%02u", days, hours, minutes, seconds, frames);
    else s.Format("%02u:%02u:%02u.%02u", hours, minutes, seconds, frames);
  }
  return s;
}

// The 30 Hz family through CTimeCode: cSep before the frames, cMark after a
// blank when marked.
CString Format60(int nFields, int nSystem, bool bMark, bool bLetters, char cSep, char cMark) {
  CString s;
  // CTimeCode takes an unsigned count, so a negative one must be stopped here; the text keeps the
  // number for diagnosis.
  if (nFields < 0) {
    s.Format("Invalid TC (%d fields)", nFields);
    return s;
  }
  const CTimeCode tc(static_cast<unsigned>(nFields), static_cast<VrkTbx::VideoSystem>(nSystem), -1);
  int h = 0, m = 0, sec = 0, f = 0;
  tc.GetHMSF(h, m, sec, f);
  // With one field per frame the last value runs twice as high as a frame number at half the rate;
  // halving makes 58 and 59 both show as 29.
  if (tc.GetFieldsPerFrame() == 1) f /= 2;
  // Hours can pass 23 on long counts: 25 becomes day 1, hour 01. The day prefix appears only from
  // 24 hours on.
  const int days = h / 24;
  const int hours = h % 24;
  // The letter form returns here, so it carries neither the separator nor the mark that tell
  // drop-frame from non-drop.
  if (bLetters) {
    if (h >= 24) s.Format("%d-%02dh%02dm%02ds%02d", days, hours, m, sec, f);
    else s.Format("%02dh%02dm%02ds%02d", h, m, sec, f);
    return s;
  }
  CString body;
  if (h >= 24) body.Format("%d-%02d:%02d:%02d%c%02d", days, hours, m, sec, cSep, f);
  else body.Format("%02d:%02d:%02d%c%02d", h, m, sec, cSep, f);
  if (bMark) {
    body += ' ';
    body += cMark;
  }
  return body;
}

}  // namespace

CMXF_Tarro_ClipInfo_Louth::CMXF_Tarro_ClipInfo_Louth() = default;

CMXF_Tarro_ClipInfo_Louth::~CMXF_Tarro_ClipInfo_Louth() = default;

std::string CMXF_Tarro_ClipInfo_Louth::GetXmlTagName(int nField) {
  if (nField < eOvx_UmID || nField > eEnd) {
    throw eFieldsOutOfRangeException(
        "CMXF_Tarro_ClipInfo_Louth::GetXmlTagName - Out of range of enum CMXF_Tarro_ClipInfo_Louth::eFields");
  }
  // eEnd passes the range check above so that it gets its own exception type; the table has no
  // entry for it.
  if (nField == eEnd) {
    throw eFieldsBadFieldRequestException(
        "CMXF_Tarro_ClipInfo_Louth::GetXmlTagName - You can not ask the xml tag name of field eEnd.");
  }
  return kTagNames[nField - eOvx_UmID];
}

// Sets bFromUtf16 only when it returns UTF-8 and never clears it, so the caller must start with
// false. If ANSI is asked for, a text held only in UTF-16 comes back as its placeholder.
std::string CMXF_Tarro_ClipInfo_Louth::UnicodeRuleValue(uint32_t bFlag, const uint8_t* pUnits, size_t nMaxUnits,
                                                        const CString& sAnsi, bool bUtf8, bool& bFromUtf16) const {
  if (bFlag != 0 && bUtf8) {
    bFromUtf16 = true;
    return Utf16BytesToUtf8(pUnits, nMaxUnits);
  }
  return sAnsi.str();
}

void CMXF_Tarro_ClipInfo_Louth::ShiftedDate(const uint8_t* pSource, uint8_t* pOut) const {
  // A date that cannot be shifted is shown as stored.
  std::memcpy(pOut, pSource, 8);
  // The stored date belongs to m_nFileFieldIn. With that at 1000 and a short IN of 1500 the date
  // moves 500 fields forward; the 64-bit cast lets an earlier short IN give a negative shift. The
  // result can be ignored because a failed decode leaves the copy made above.
  ShiftTcDate(static_cast<int64_t>(m_nShortIn) - m_nFileFieldIn, pSource, pOut);
}

void CMXF_Tarro_ClipInfo_Louth::GetStrValueField(int nField, std::string& sOut, bool bUtf8) const {
  // Cleared before the checks so that a caller who catches the exception does not find an old
  // value.
  sOut.clear();
  if (nField < eOvx_UmID || nField > eEnd) {
    throw eFieldsOutOfRangeException(
        "CMXF_Tarro_ClipInfo_Louth::GetStrValueField - Out of range of enum CMXF_Tarro_ClipInfo_Louth::eFields");
  }
  if (nField == eEnd) {
    throw eFieldsBadFieldRequestException(
        "CMXF_Tarro_ClipInfo_Louth::GetStrValueField - You can not ask the value field of field eEnd.");
  }
  const bool bHasDates = m_nTcVersion != kNoTcVersion;
  // Remembers that the value is already UTF-8, so the last line does not convert it a second time.
  bool bFromUtf16 = false;
  uint8_t date[8] = {};
  std::string v;
  // A stored TC date is shown shifted to the clip's short IN, and only when it has a TC version.
  auto DateHex = [&](const uint8_t* pStored) {
    if (!bHasDates) return std::string();
    ShiftedDate(pStored, date);
    return FormatDateAsHex(date).str();
  };
  auto DateText = [&](const uint8_t* pStored) {
    if (!bHasDates) return std::string();
    ShiftedDate(pStored, date);
    // -1 makes FormatDateAsText use the record's own TC version, the one the shifted date was
    // encoded with.
    return FormatDateAsText(date, -1).str();
  };
  switch (nField) {
    case eOvx_UmID: v = m_szUmId.str(); break;
    case eOvx_Name: v = m_szServerName.str(); break;
    // The cast matters because uint8_t is a character type and could otherwise print as a
    // character instead of a number.
    case eOvx_UserNb: v = ToString(static_cast<unsigned>(m_nUserNb)); break;
    case eOvx_NumClip: v = ToString(m_nNumClip); break;
    // Camera 0 means none is set and gives an empty text, not a zero character.
    case eOvx_Camera: if (m_cCamera != 0) v = ToString(m_cCamera); break;
    case eOvx_Camera_Pref: v = ToString(m_nCameraPref); break;
    case eOvx_Camera_Label:
      v = UnicodeRuleValue(m_bCameraLabelUnicode, m_wszCameraLabel, kNameUnits, m_szCameraLabel, bUtf8, bFromUtf16);
      break;
    case eOvx_Rating: v = ToString(m_nRating); break;
    case eOvx_TC_System: v = ToString(static_cast<uint32_t>(m_nTcSystem)); break;
    case eOvx_TC_System_str: v = TcSystemText(m_nTcSystem); break;
    case eOvx_Offset_TC: v = ToString(m_nOffsetTc); break;
    case eOvx_Short_IN: v = ToString(m_nShortIn); break;
    case eOvx_Short_REF: v = ToString(m_nShortRef); break;
    case eOvx_Short_OUT: v = ToString(m_nShortOut); break;
    case eOvx_Short_IN_TC_str:
      // The sum is made unsigned so that a negative offset wraps to the right result without
      // signed overflow: offset -100 and short IN 600 give field 500.
      v = FormatFieldsAsTc(static_cast<int>(static_cast<uint32_t>(m_nOffsetTc) + m_nShortIn), false, false).str();
      break;
    case eOvx_Short_REF_TC_str:
      v = FormatFieldsAsTc(static_cast<int>(static_cast<uint32_t>(m_nOffsetTc) + m_nShortRef), false, false).str();
      break;
    case eOvx_Short_OUT_TC_str:
      v = FormatFieldsAsTc(static_cast<int>(static_cast<uint32_t>(m_nOffsetTc) + m_nShortOut), false, false).str();
      break;
    case eOvx_ClipName:
      v = UnicodeRuleValue(m_bClipNameUnicode, m_wszClipName, kNameUnits, m_szClipName, bUtf8, bFromUtf16);
      break;
    case eOvx_Keyword_1:
    case eOvx_Keyword_2:
    case eOvx_Keyword_3:
    case eOvx_Keyword_4:
    case eOvx_Keyword_5: {
      // The five keyword numbers are consecutive: eOvx_Keyword_3 (1020) minus eOvx_Keyword_1
      // (1018) gives index 2.
      const int k = nField - eOvx_Keyword_1;
      v = UnicodeRuleValue(m_bKeywordUnicode[k], m_wszKeyword[k], kKeywordUnits, m_szKeyword[k], bUtf8, bFromUtf16);
      break;
    }
    case eOvx_ClipIdSrc: v = m_szClipIdSrc.str(); break;
    case eOvx_FillAndKey_Type: v = ToString(m_nFillAndKeyType); break;
    case eOvx_FillAndKey: v = m_szFillAndKey.str(); break;
    case eOvx_Clip_Duration: v = ToString(m_nShortOut - m_nShortIn); break;
    case eOvx_Clip_Duration_str:
      // With system 3, a short IN of 1000 and a short OUT of 1500 give 500 fields, shown as
      // 00:00:10.00. The timecode offset plays no part, as it would cancel out.
      v = FormatDurationAsTc(static_cast<int>(m_nShortOut - m_nShortIn), false).str();
      break;
    case eOvx_Short_IN_TC_version: if (bHasDates) v = ToString(m_nTcVersion); break;
    case eOvx_Short_IN_Primary_TC: if (bHasDates) v = ToString(static_cast<unsigned>(m_nPrimaryTc)); break;
    case eOvx_Short_IN_LTC: v = DateHex(m_abLtc); break;
    case eOvx_Short_IN_LTC_str_VRK: v = DateText(m_abLtc); break;
    case eOvx_Short_IN_UserTC: v = DateHex(m_abUserTc); break;
    case eOvx_Short_IN_UserTC_str_VRK: v = DateText(m_abUserTc); break;
    case eOvx_Short_IN_UserTC_Type: if (bHasDates) v = ToString(static_cast<unsigned>(m_nUserTcType)); break;
    case eOvx_Short_IN_UserTC_Type_str: if (bHasDates) v = UserTcTypeText(m_nUserTcType); break;
    case eOvx_Short_IN_Primary_TC_Original:
      if (bHasDates) v = ToString(static_cast<unsigned>(m_nPrimaryTcOriginal));
      break;
    case eOvx_Short_IN_LTC_Original: v = DateHex(m_abLtcOriginal); break;
    case eOvx_Short_IN_LTC_Original_str_VRK: v = DateText(m_abLtcOriginal); break;
    case eOvx_Short_IN_UserTC_Original: v = DateHex(m_abUserTcOriginal); break;
    case eOvx_Short_IN_UserTC_Original_str_VRK: v = DateText(m_abUserTcOriginal); break;
    case eOvx_Short_IN_UserTC_Type_Original:
      if (bHasDates) v = ToString(static_cast<unsigned>(m_nUserTcTypeOriginal));
      break;
    case eOvx_Short_IN_UserTC_Type_Original_str: if (bHasDates) v = UserTcTypeText(m_nUserTcTypeOriginal); break;
    case eOvx_VarID:
      // This capacity is declared in bytes, unlike the name and keyword ones, hence the halving to
      // 16 UTF-16 units.
      v = UnicodeRuleValue(m_bVarIdUnicode, m_abVarId, kVarIdBytes / 2, m_szVarId, bUtf8, bFromUtf16);
      break;
    case eOvx_SerialNumber: if (m_nSerialNumber != 0) v = ToString(m_nSerialNumber); break;
    case eOvx_Clip_Material_ID: v = m_szMaterialId.str(); break;
    case eOvx_Limit_IN: v = ToString(m_nLimitIn); break;
    case eOvx_Limit_OUT: v = ToString(m_nLimitOut); break;
    default: break;
  }
  // Everything except a UTF-16 copy is ANSI at this point, including the mark bytes and
  // placeholders, and is converted only when UTF-8 is wanted.
  sOut = (bUtf8 && !bFromUtf16) ? AnsiToUtf8(v) : v;
}

void CMXF_Tarro_ClipInfo_Louth::SetNotFoundValues() {
  m_szClipIdSrc = kNotFound;
  m_szFillAndKey = kNotFound;
  m_szClipName = kNotFound;
  m_szCameraLabel = kNotFound;
  m_szVarId = kNotFound;
  for (CString& k : m_szKeyword) k = kNotFound;
  m_szAssetGuid = kNotFound;
  // The numeric marker is -5 throughout; in an unsigned 32-bit member it is stored as 0xFFFFFFFB.
  m_nFillAndKeyType = static_cast<uint32_t>(-5);
  m_nShortIn = static_cast<uint32_t>(-5);
  m_nShortRef = static_cast<uint32_t>(-5);
  m_nShortOut = static_cast<uint32_t>(-5);
  m_nOffsetTc = -5;
  m_nTcSystem = -5;
  m_nFileFieldIn = -5;
  m_nFileFieldOut = -5;
  // 0xFFFB is -5 in 16 bits. For the TC version below it is a different value from kNoTcVersion
  // (0xFFFF).
  m_nRating = 0xFFFB;
  m_nTcVersion = 0xFFFB;
  // With a flag left set, UnicodeRuleValue would return the old UTF-16 copy in place of the marker
  // text.
  m_bClipNameUnicode = 0;
  m_bCameraLabelUnicode = 0;
  m_bVarIdUnicode = 0;
  for (uint32_t& f : m_bKeywordUnicode) f = 0;
}

CString CMXF_Tarro_ClipInfo_Louth::FormatFieldsAsTc(int nFields, bool bMark, bool bLetters, int nSystem) const {
  return FieldsAsTcText(nFields, nSystem == -1 ? m_nTcSystem : nSystem, bMark, bLetters);
}

CString CMXF_Tarro_ClipInfo_Louth::FormatDurationAsTc(int nFields, bool bMark) const {
  return DurationAsTcText(nFields, m_nTcSystem, bMark);
}

// A comma before the frames shows drop-frame numbering (4 and 7), a dot the rest. Systems 3 and 6
// ignore bMark. Other systems, 1 and 2 included, have no timecode form here and show the plain
// count, such as "500 fields".
CString CMXF_Tarro_ClipInfo_Louth::FieldsAsTcText(int nFields, int s, bool bMark, bool bLetters) {
  CString out;
  switch (s) {
    case 3:
    case 6:
      return Format50(nFields, bLetters);
    case 4:
    case 7:
      return Format60(nFields, s, bMark, bLetters, ',', kDropFrameMark);
    case 5:
    case 8:
      return Format60(nFields, s, bMark, bLetters, '.', kNonDropMark);
    default:
      out.Format("%d fields", nFields);
      return out;
  }
}

CString CMXF_Tarro_ClipInfo_Louth::DurationAsTcText(int nFields, int nSystem, bool bMark) {
  CString out;
  switch (nSystem) {
    case 3:
    case 6:
      return Format50(nFields, false);
    case 4:
    case 5:
    case 7:
    case 8:
      // Durations of the NTSC family are shown without drop-frame numbering.
      return Format60(nFields, VrkTbx::VS_NTSC, bMark, false, '.', kNonDropMark);
    default:
      out.Format("%d fields", nFields);
      return out;
  }
}

CString CMXF_Tarro_ClipInfo_Louth::FormatDateAsTc(const uint8_t* pDate, int nVersion, bool bMark,
                                                  bool bLetters) const {
  if (pDate == nullptr) pDate = m_nPrimaryTc != 0 ? m_abUserTc : m_abLtc;
  const int v = nVersion == -1 ? m_nTcVersion : nVersion;
  if (v == kNoTcVersion) return CString();
  TcDate date;
  // Only the low byte of the version reaches the decoder, as a yes or no: 0x0100 decodes like 0,
  // 0x0101 does not.
  if (date.Decode8((v & 0xFF) != 0, pDate) < 0) return CString();
  // The standard held in the date wins over the record's system, so a date stamped in another
  // standard is still counted at its own rate; the record's system serves only when the standard
  // is none of the three.
  int system = m_nTcSystem;
  switch (date.m_nStandard) {
    case 0: system = 3; break;
    case 1: system = 5; break;
    case 2: system = 4; break;
    default: break;
  }
  const uint32_t fod = date.GetFieldOfDay();
  // All bits set means the date has no usable field of day; formatting it would show a false time.
  if (fod == 0xFFFFFFFFu) return CString();
  return FormatFieldsAsTc(static_cast<int>(fod), bMark, bLetters, system);
}

CString CMXF_Tarro_ClipInfo_Louth::FormatDateAsHex(const uint8_t* pDate) const {
  return CString(BytesToHex(pDate, 8));
}

namespace {

// "%02d-%s-%04d" of the date's UTC day, or false when it cannot be split.
bool FormatDay(uint64_t nSeconds, CString& sOut) {
  const auto t = static_cast<std::time_t>(nSeconds);
  std::tm parts{};
  // The month check guards the kMonths lookup in the next line.
  if (gmtime_r(&t, &parts) == nullptr || parts.tm_mon < 0 || parts.tm_mon > 11) return false;
  // tm_year counts from 1900, so 112 prints as 2012; 0 seconds gives 01-JAN-1970.
  sOut.Format("%02d-%s-%04d", parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900);
  return true;
}

// The day of a stored TC date of the given TC version, or false when the date
// cannot be decoded or its day not shown.
bool FormatDayOfDate(const uint8_t* pDate, int nVersion, CString& sOut) {
  TcDate date;
  if (date.Decode8((nVersion & 0xFF) != 0, pDate) < 0) return false;
  return FormatDay(date.GetSeconds(), sOut);
}

}  // namespace

CString CMXF_Tarro_ClipInfo_Louth::FormatDateAsText(const uint8_t* pDate, int nVersion) const {
  if (pDate == nullptr) pDate = m_nPrimaryTc != 0 ? m_abUserTc : m_abLtc;
  const int v = nVersion == -1 ? m_nTcVersion : nVersion;
  if (v == kNoTcVersion) return CString();
  // Prepared first as the fallback: a date that cannot be decoded still shows its raw bytes, while
  // an absent TC version gives an empty text.
  CString text(BytesToHex(pDate, 8));
  CString day;
  if (!FormatDayOfDate(pDate, v, day)) return text;
  // The resolved date and version are passed on, so the day and the time come from the same bytes,
  // decoded the same way.
  text.Format("%s %s", day.GetString(), FormatDateAsTc(pDate, v, false, false).GetString());
  return text;
}

CString CMXF_Tarro_ClipInfo_Louth::FormatDateAsDay(const uint8_t* pDate, int nVersion) const {
  if (pDate == nullptr) pDate = m_nPrimaryTc != 0 ? m_abUserTc : m_abLtc;
  const int v = nVersion == -1 ? m_nTcVersion : nVersion;
  if (v == kNoTcVersion) return CString();
  CString day;
  // Same fallback as FormatDateAsText: raw hex when no day can be found.
  if (!FormatDayOfDate(pDate, v, day)) return CString(BytesToHex(pDate, 8));
  return day;
}

int CMXF_Tarro_ClipInfo_Louth::ShiftTcDate(int64_t nFields, const uint8_t* pSource, uint8_t* pDest) const {
  // This result is positive, so a test for a negative code does not detect it; pDest is left
  // untouched.
  if (m_nTcVersion == kNoTcVersion) return 0xFFFF;
  // One flag serves both decoding and encoding, so the moved date keeps the packed layout of its
  // source.
  const bool bVersionFlag = (m_nTcVersion & 0xFF) != 0;
  TcDate date;
  const int rc = date.Decode8(bVersionFlag, pSource);
  if (rc < 0) return rc;
  // The shift is done on the decoded date because the packed bytes cannot simply be added to; a
  // negative count moves it back.
  date.AddFields(nFields);
  return date.Encode8(bVersionFlag, pDest);
}
