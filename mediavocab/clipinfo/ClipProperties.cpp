// Reports of the writers applied to the clip information, and the format
// and month name tables.
#include "mediavocab/clipinfo/ClipProperties.h"

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

namespace {

// Applies numbered property writes to a clip record and supplies the name tables used in reports.
// The two property setters take a property number and a value and change the matching field,
// directly or through the record's own operations when other fields must follow. The template
// below stores the value after casting it to the field's type and compares in that type too, so
// its result tells whether the stored field really changed. A new IN position is handled by a
// helper that moves the dependent range ends along.
template <class T, class V>
bool Set(T& field, V value) {
  if (field == static_cast<T>(value)) return false;
  field = static_cast<T>(value);
  return true;
}

// Moves the media IN to a time-of-day field V.
void MoveMediaIn(VrkMXFInfoEx& info, int32_t v) {
  // The clip is dereferenced unchecked, so the record must already hold one; property 18 tests the
  // count before calling.
  VrkMXFClipInfo* clip = info.GetClipInfo();
  int64_t a = static_cast<int64_t>(v) - clip->m_nOffsetTc;
  // A time before the clip's offset lowers the offset to V itself and puts the IN at 0. With
  // offset 100 and V 40, a is -60, the offset becomes 40 and a becomes 0.
  if (a < 0) {
    clip->m_nOffsetTc = static_cast<int32_t>(clip->m_nOffsetTc + a);
    a = 0;
  }
  const uint32_t ua = static_cast<uint32_t>(a);
  // Unsigned arithmetic lets a backward move wrap and still land right: from IN 50 to 20, adding d
  // lowers each end by 30.
  const uint32_t d = ua - static_cast<uint32_t>(info.m_nIn);
  clip->m_nShortIn = static_cast<int32_t>(static_cast<uint32_t>(clip->m_nShortIn) + d);
  clip->m_nShortOut = static_cast<int32_t>(static_cast<uint32_t>(clip->m_nShortOut) + d);
  info.m_nOut = static_cast<int32_t>(static_cast<uint32_t>(info.m_nOut) + d);
  // The limits move by their own distance, which may differ from d, and the old limit IN must be
  // read here before it is overwritten below.
  info.m_ulMediaLimitOut += ua - info.m_ulMediaLimitIn;
  info.m_nIn = static_cast<int32_t>(ua);
  info.m_ulMediaLimitIn = ua;
}

}  // namespace

// Properties 4 and 17 both write the target name, with null taken as an empty string. Other
// numbers return true without touching the record; an unchanged name returns false and skips
// deriving the clip number again.
bool VrkMXFInfoEx::SetStringProperty(const char* pszValue, VrkMXFInfoEx* pInfo, int nProperty) {
  if (pInfo == nullptr) return false;
  if (nProperty != 4 && nProperty != 17) return true;
  const std::string value = pszValue != nullptr ? pszValue : "";
  if (value == pInfo->m_szTargetName) return false;
  pInfo->m_szTargetName = value;
  pInfo->DeriveClipNumberFromTargetName();
  return true;
}

// True is not a plain "changed" flag: cases 1, 3, 5, 14 and 26 return false even when they write,
// while 25 returns true for any value.
bool VrkMXFInfoEx::SetIntProperty(int nProperty, VrkMXFInfoEx* pInfo, int32_t v) {
  if (pInfo == nullptr) return false;
  VrkMXFInfoEx& i = *pInfo;
  switch (nProperty) {
    case 0: return Set(i.m_nAspectRatio, v);
    case 1: i.SetAudioChannels(v, false); return false;
    case 2: return Set(i.m_byNumberOfAudioTracks, v);
    // A nonzero value here makes a later property 1 keep the track count instead of deriving it
    // from the channels.
    case 3:
      for (int32_t& t : i.m_AudioSignalTypes) t = v;
      return false;
    case 5:
      // Restricted to the step from a system of 6 or above down to 0 to 5, the one for which
      // SetVideoSystem aligns the range to even fields; property 7 stores the number without
      // aligning.
      if (v >= 0 && v <= 5 && i.m_nVideoSystem >= 6) i.SetVideoSystem(v);
      return false;
    case 7: return Set(i.m_nVideoSystem, v);
    case 8: return Set(i.m_nFileGrowing, v);
    case 9: return Set(i.m_nLowResolution, v);
    case 10: return Set(i.m_nProgressive, v);
    case 11: return Set(i.m_nProResKind, v);
    case 12: return Set(i.m_nVideoStandard, v);
    case 13: return Set(i.m_nVideoFlag, v);
    case 14:
      if (v == 0) i.ExpandMultiStreamLimits();
      return false;
    case 16:
      if (!Set(i.m_nTargetType, v)) return false;
      i.DeriveClipNumberFromTargetName();
      return true;
    case 18:
      if (i.GetClipInfoCount() == 0) return false;
      MoveMediaIn(i, v);
      return true;
    case 20: return Set(i.m_byBlockByte, v);
    case 21: return Set(i.m_nDnxHdKind, v);
    case 22: return Set(i.m_byNumberOfVideos, v);
    case 23: return Set(i.m_nVideoCodec, qvn::media::OvxVideoCodecOf(v));
    case 24: return Set(i.m_nVideoBitrate, v);
    case 25:
      i.m_ulGrowingDuration = static_cast<uint32_t>(v);
      i.ApplyGrowingDuration();
      return true;
    case 26:
      if (const VrkMXFClipInfo* clip = i.GetClipInfo()) {
        i.m_ulMediaLimitIn = static_cast<uint32_t>(v) - static_cast<uint32_t>(clip->m_nOffsetTc);
      }
      return false;
    default: return false;
  }
}

namespace qvn::clipinfo {

const char* GetFormatName(int32_t nCode) {
  switch (nCode) {
    case 1: return "Vrk MXF";
    case 2: return "MXF OP1a XDCAM";
    case 3: return "QuickTime Movie";
    case 4: return "QuickTime Reference";
    case 5: return "Vrk MXF 2MB";
    case 6: return "Ovx Reference File";
    case 7: return "Vrk MXF 8MB BAVD";
    case 8: return "Vrk MXF 2MB BAVD";
    case 9: return "MXFOPAtom Avid";
    case 10: return "AVI";
    case 11: return "MXF OP1A SMPTE";
    case 12: return "DV RAW";
    case 13: return "DV-DIF";
    case 14: return "MXF P2";
    case 15: return "MPEG Program Stream";
    case 16: return "MPEG Transport Stream";
    case 17: return "MPEG Elementary Streams";
    case 18: return "MP4";
    case 50: return "WAVE";
    case 52: return "MP3";
    case 53: return "AAC";
    case 100: return "Ovx Ftp";
    case 1000: return "Windows Media";
    case 1001: return "Picture";
    case 1002: return "CG Template";
    case 1003: return "KM";
    default: return "Undefined Format";
  }
}

const char* GetMonthAbbreviation(int nMonth) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  return nMonth >= 1 && nMonth <= 12 ? kMonths[nMonth - 1] : "";
}

}  // namespace qvn::clipinfo
