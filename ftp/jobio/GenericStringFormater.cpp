/*
 * Expands the %TOKEN macros of a name format with values from a clip, a job, the host or a
 * generator, and encodes the result for use in a file name. A table built once pairs each token
 * with a value function and a fallback word, and FormatString works through it in table order.
 * Each value passes PerValue by itself, so one unsuited value turns into its fallback word while
 * the rest of the name survives; EncodeFileNameText then treats the whole text. An absent job or
 * clip gives placeholder text, and an exception gives a log entry and an empty string.
 */
#include "ftp/jobio/GenericStringFormater.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <stdexcept>

#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/JobIoLog.h"
#include "ftp/jobio/JobRecords.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mediavocab/clipinfo/Uuid.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/timecode/TimeCode.h"

namespace qvn::jobio {
namespace {

// Stands in the finished name where the job or clip information that a macro needs was not given.
constexpr const char* kMissing = "MISSING";
// A format that grows past this while expanding is refused rather than
// filling memory.
constexpr size_t kMaxWorkLength = 1u << 20;

using ValueFn = std::function<std::string(const IClipInformation*, const IQvnJob*)>;

// One row of the table. The replacement is the word PerValue puts in place of a value that the
// encoding mode cannot carry. Both pointers refer to string literals, so rows can be copied
// freely.
struct Macro {
  const char* token;
  ValueFn value;
  const char* replacement;
};

std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Output is cut at 127 characters, so this suits short numeric and date texts and not names taken
// from a clip.
std::string Format(const char* pszFormat, ...) {
  char buffer[128];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(buffer, sizeof(buffer), pszFormat, args);
  va_end(args);
  return buffer;
}

// The calendar fields of a time; on a failed conversion days, months and
// years are 0 and the hour -1.
std::tm Calendar(int64_t nSeconds, bool bLocal) {
  std::tm parts{};
  const auto t = static_cast<time_t>(nSeconds);
  bool bOk;
  if (bLocal) {
    // POSIX does not require localtime_r to read the time zone setting, so it is loaded
    // explicitly.
    tzset();
    bOk = localtime_r(&t, &parts) != nullptr;
  } else {
    bOk = gmtime_r(&t, &parts) != nullptr;
  }
  if (!bOk) {
    // These values keep the callers free of checks: tm_mon + 1 becomes 0, for which MonthName
    // gives an empty text, and DateText yields "00--0000".
    parts = std::tm{};
    parts.tm_year = -1900;
    parts.tm_mon = -1;
    parts.tm_hour = -1;
  }
  return parts;
}

std::string DateText(const std::tm& t) {
  return Format("%02d-%s-%04d", t.tm_mday, MonthName(t.tm_mon + 1), t.tm_year + 1900);
}
std::string TwoDigits(int n) { return Format("%02d", n); }

const VrkMXFClipInfo* ClipOf(const IClipInformation* ci) { return ci ? ci->GetInfo().GetClipInfo() : nullptr; }

std::string HmsfText(uint32_t nFields, int nVideoSystem) {
  CTimeCode tc(nFields, VrkTbx::ClampVideoSystem(nVideoSystem));
  int h = 0, m = 0, s = 0, f = 0;
  tc.GetHMSF(h, m, s, f);
  return Format("%02dh%02dm%02ds%02d", h, m, s, f);
}

// A grab timecode without a date falls back to the creation time of the job.
std::tm GrabDate(const IQvnJob& job) {
  const QvnJobTimecode grab = job.GetGrabImageTimecode();
  if (!grab.date.IsNull()) return Calendar(static_cast<int64_t>(grab.date.GetSeconds()), true);
  return Calendar(job.GetCreationTime(), true);
}

std::string GrabTimeText(const IQvnJob& job) {
  const QvnJobTimecode grab = job.GetGrabImageTimecode();
  // Three sources in order: the time parts of the grab date, else a nonzero grab field count, else
  // the job's short IN. A field count of 0 therefore means "not set" and not midnight.
  if (!grab.date.IsNull()) {
    TcDateParts p;
    grab.date.GetDateTime(p);
    return Format("%02dh%02dm%02ds%02d", p.hours, p.minutes, p.seconds, p.frames);
  }
  const uint32_t nFields = grab.nFields != 0 ? grab.nFields : job.GetShortIn().nFields;
  return HmsfText(nFields, job.GetVideoSystem());
}

// The original short-IN timecode of the kind the job selects: its field of
// the day (-1 when the record lacks it) and its date.
int32_t OriginalShortIn(const IQvnJob& job, const VrkMXFClipInfo& clip, std::tm& date) {
  const int32_t nType = job.GetTcType();
  // Type 3 takes the user timecode, type 1 takes it when the clip names it as primary, and other
  // types take the LTC.
  const bool bUser = nType == 3 || (nType == 1 && clip.m_byPrimaryTc == 1);
  int vs = 0;
  if (bUser) {
    int src = 0;
    return clip.GetShortInUserTcOriginal(&vs, &date, &src);
  }
  return clip.GetShortInLtcOriginal(&vs, &date);
}

std::string TcDateText(const IClipInformation* ci, const IQvnJob* job) {
  const VrkMXFClipInfo* clip = ClipOf(ci);
  if (job == nullptr || clip == nullptr) return kMissing;
  std::tm date{};
  // The date is filled by the call in this condition, so it may be read after the test and not
  // before.
  if (OriginalShortIn(*job, *clip, date) < 0) return "Undefined";
  return Format("%02d-%s-%d", date.tm_mday, MonthName(date.tm_mon + 1), date.tm_year + 1900);
}

// Starts from a base timecode and adds the distance of the short IN or OUT point from m_nIn.
std::string ClipTcText(const IClipInformation* ci, const IQvnJob* job, bool bOut) {
  const VrkMXFClipInfo* clip = ClipOf(ci);
  if (job == nullptr || clip == nullptr) return kMissing;
  // For a grab-field job of this kind the IN macro gives the OUT point as well.
  if (!bOut && job->GetJobType() == QvnJobType::kGrabField && job->IsTrain()) bOut = true;
  const VrkMXFInfo& info = ci->GetInfo();
  std::tm date{};
  int64_t base = OriginalShortIn(*job, *clip, date);
  // Without a recorded original timecode the base is built from the clip's offset, and m_nIn
  // cancels out in the next step: offset 1000, m_nIn 200 and short IN 250 give 1200 + (250 - 200)
  // = 1250.
  if (base < 0) base = static_cast<int64_t>(clip->m_nOffsetTc) + info.m_nIn;
  const int64_t fields = base + (static_cast<int64_t>(bOut ? clip->m_nShortOut : clip->m_nShortIn) - info.m_nIn);
  // Tested on the raw value, before it is clamped for CTimeCode.
  if (info.m_nVideoSystem == 0) return "TCUndefined";
  CTimeCode tc(static_cast<unsigned>(fields), VrkTbx::ClampVideoSystem(info.m_nVideoSystem));
  if (!tc.HasVideoSystem()) return "TCUndefined";
  int h = 0, m = 0, s = 0, f = 0;
  tc.GetHMSF(h, m, s, f);
  return Format("%02dh%02dm%02ds%02d", h, m, s, f);
}

std::tm CreationDate(const IClipInformation& ci) {
  // One byte longer than the eight copied, so the ID is zero-terminated even when the field is
  // full.
  char id[9] = {};
  std::copy_n(ci.GetInfo().m_szMaterialId, 8, id);
  return Calendar(GetGeneratedIdTime(id), false);
}

std::string P2Name() {
  // One generator per thread, so threads that format at the same time share no generator state.
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 35);
  std::uniform_int_distribution<int> number(1, 9999);
  static const char* const kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const int i1 = letter(engine);
  const int i2 = letter(engine);
  const int n = number(engine);
  // Four digits and two characters: n = 42, i2 = 10 and i1 = 0 give "0042A0". The name is random
  // and is not compared with earlier ones.
  return Format("%04d%c%c", n, kAlphabet[i2], kAlphabet[i1]);
}

// A full field has no terminator, so the length is bounded with strnlen before the text is copied
// and converted.
std::string FixedText(const char* p, size_t nMax) { return AnsiFieldToUtf8(std::string(p, strnlen(p, nMax)).c_str()); }

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n\v\f");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(a, b - a + 1);
}

std::string VarIdText(const VrkMXFClipInfo& clip) {
  // The stored length is clamped to 0..32 before it is used to read m_VarId.
  const size_t n = static_cast<size_t>(std::clamp(clip.m_nVarIdLength, 0, 32));
  if (clip.m_bVarIdUtf16) {
    std::u16string w;
    // Units are stored low byte first: 41 00 gives "A". An odd last byte is dropped, so a length
    // of 5 gives two units.
    for (size_t i = 0; i + 1 < n; i += 2) w += static_cast<char16_t>(clip.m_VarId[i] | (clip.m_VarId[i + 1] << 8));
    return Utf16ToUtf8(w.c_str(), w.size());
  }
  return FixedText(reinterpret_cast<const char*>(clip.m_VarId), n);
}

// k runs from 0 to 4 for %K1 to %K5. No clip information gives "MISSING", but clip information
// without a clip record gives an empty text.
std::string KeywordText(const IClipInformation* ci, int k) {
  if (ci == nullptr) return kMissing;
  const VrkMXFClipInfo* clip = ClipOf(ci);
  if (clip == nullptr) return {};
  if (clip->m_bKeywordUtf16[k]) return Utf16ToUtf8(clip->m_wszKeywords[k], std::size(clip->m_wszKeywords[k]));
  return FixedText(clip->m_szKeywords[k], 12);
}

// The wrappers do the null check, so the wrapped function can take a reference and use it without
// a test.
template <class Fn>
ValueFn NeedsJob(Fn fn) {
  return [fn](const IClipInformation*, const IQvnJob* job) -> std::string { return job ? fn(*job) : kMissing; };
}
template <class Fn>
ValueFn NeedsClipInfo(Fn fn) {
  return [fn](const IClipInformation* ci, const IQvnJob*) -> std::string { return ci ? fn(*ci) : kMissing; };
}
// Tells two cases apart: no clip information gives "MISSING", while a missing clip record gives
// the text chosen for that macro, such as "A" for %CAM.
template <class Fn>
ValueFn NeedsClip(Fn fn, std::string sNoClip) {
  return [fn, sNoClip](const IClipInformation* ci, const IQvnJob*) -> std::string {
    if (ci == nullptr) return kMissing;
    const VrkMXFClipInfo* clip = ClipOf(ci);
    return clip ? fn(*clip) : sNoClip;
  };
}

// Row order is part of the behaviour. Tokens are found as plain substrings, so a longer token must
// stand before its own prefix: with %CAM ahead of %CAMLBL, "%CAMLBL" would become "ALBL" for
// camera A. The same holds for %GTCDATE and %GTC, and for %TCINDATE and %TCIN.
std::vector<Macro> BuildTable() {
  // The three helpers differ in source and clock: backup reads the job's creation time and grab
  // the grab date, both as local time, while created reads the time held in the material ID as
  // UTC.
  auto backup = [](auto part) { return NeedsJob([part](const IQvnJob& j) { return part(Calendar(j.GetCreationTime(), true)); }); };
  auto grab = [](auto part) { return NeedsJob([part](const IQvnJob& j) { return part(GrabDate(j)); }); };
  auto created = [](auto part) { return NeedsClipInfo([part](const IClipInformation& ci) { return part(CreationDate(ci)); }); };
  auto year = [](const std::tm& t) { return Format("%04d", t.tm_year + 1900); };
  auto month = [](const std::tm& t) { return TwoDigits(t.tm_mon + 1); };
  auto day = [](const std::tm& t) { return TwoDigits(t.tm_mday); };
  std::vector<Macro> table = {
      {"%HOSTNAME", NeedsJob([](const IQvnJob&) -> std::string {
         // The last byte is kept out of the call and stays zero, so a cut host name is still
         // terminated.
         char name[256] = {};
         if (gethostname(name, sizeof(name) - 1) != 0) return "UNAVAILABLE";
         return name;
       }), "UNICODE"},
      {"%GDATE", backup(DateText), "UNICODE"},
      {"%GTCDATE", grab(DateText), "UNICODE"},
      {"%GTCDAY", grab(day), "UNICODE"},
      {"%GTCMONTH", grab(month), "UNICODE"},
      {"%GTCYEAR", grab(year), "UNICODE"},
      {"%GTC", NeedsJob(GrabTimeText), "UNICODE"},
      {"%TCINDATE", TcDateText, "UNICODE"},
      {"%TCOUTDATE", TcDateText, "UNICODE"},
      {"%CDATE", created(DateText), "UNICODE"},
      {"%CYEAR", created(year), "UNICODE"},
      {"%CMONTH", created(month), "UNICODE"},
      {"%CDAY", created(day), "UNICODE"},
      {"%P2", [](const IClipInformation*, const IQvnJob*) { return P2Name(); }, "UNICODE"},
      {"%TCIN", [](const IClipInformation* ci, const IQvnJob* j) { return ClipTcText(ci, j, false); }, "UNICODE"},
      {"%TCOUT", [](const IClipInformation* ci, const IQvnJob* j) { return ClipTcText(ci, j, true); }, "UNICODE"},
      {"%BDATE", backup(DateText), "UNICODE"},
      {"%BYEAR", backup(year), "UNICODE"},
      {"%BMONTH", backup(month), "UNICODE"},
      {"%BWEEK", backup([](const std::tm& t) -> std::string {
         // %W counts weeks from Monday, and the days before the first Monday of the year are week
         // "00".
         char week[16] = {};
         if (std::strftime(week, sizeof(week), "%W", &t) == 0) return "UNKNOWN";
         return week;
       }), "UNICODE"},
      {"%BDAY", backup(day), "UNICODE"},
      {"%BHOUR", backup([](const std::tm& t) { return TwoDigits(t.tm_hour); }), "UNICODE"},
      {"%OVXIP", NeedsJob([](const IQvnJob& j) { return j.GetSrcOvxIP(); }), "UNICODE"},
      {"%CNB", NeedsClip([](const VrkMXFClipInfo& c) {
         // Clip number 7 gives "007"; number 0 gives the word "Cam" instead of "000".
         return c.m_wClipNumber == 0 ? std::string("Cam") : Format("%03d", c.m_wClipNumber);
       }, kMissing), "UNICODE"},
      {"%CAMLBL", NeedsClip([](const VrkMXFClipInfo& c) {
         if (c.m_bCameraLabelUtf16) return Trim(Utf16ToUtf8(c.m_wszCameraLabel, std::size(c.m_wszCameraLabel)));
         return Trim(FixedText(c.m_szCameraLabel, 24));
       }, ""), "UNICODE"},
      {"%CAM", NeedsClip([](const VrkMXFClipInfo& c) {
         return c.m_cCamera == '\0' ? std::string("A") : AnsiFieldToUtf8(std::string(1, c.m_cCamera).c_str());
       }, "A"), "UNICODE"},
      {"%RATING", NeedsClip([](const VrkMXFClipInfo& c) { return std::to_string(c.m_sRating); }, ""), "UNICODE"},
      {"%UMID", NeedsClip([](const VrkMXFClipInfo& c) { return FixedText(c.m_szUmId, 8); }, ""), "UNICODE"},
      {"%IDMAT", NeedsClipInfo([](const IClipInformation& ci) { return FixedText(ci.GetInfo().m_szMaterialId, 8); }),
       "UNICODE"},
      {"%VCODEC", NeedsClipInfo([](const IClipInformation& ci) { return GetVideoCodecDescription(&ci); }), "UNICODE"},
      {"%VARID", NeedsClip(VarIdText, ""), "UNICODE_VARID"},
      {"%GUID", [](const IClipInformation*, const IQvnJob*) { return MakeUuidString(); }, "UNICODE"},
      {"%NAME", NeedsClipInfo([](const IClipInformation& ci) { return GetClipInfoName(&ci); }), "UNICODE_CLIPNAME"},
      {"%SRC_NAME", NeedsJob([](const IQvnJob& j) { return GetClipInfoName(j.GetSourceClipInfo()); }),
       "UNICODE_CLIPNAME"},
  };
  static const char* const kKeywordTokens[] = {"%K1", "%K2", "%K3", "%K4", "%K5"};
  static const char* const kKeywordWords[] = {"UNICODE_KEYWORD1", "UNICODE_KEYWORD2", "UNICODE_KEYWORD3",
                                              "UNICODE_KEYWORD4", "UNICODE_KEYWORD5"};
  // k is captured by value, so each stored function keeps its own keyword index after the loop
  // ends.
  for (int k = 0; k < 5; ++k)
    table.push_back({kKeywordTokens[k], [k](const IClipInformation* ci, const IQvnJob*) { return KeywordText(ci, k); },
                     kKeywordWords[k]});
  table.push_back({"%SRC_FILENAME",
                   NeedsJob([](const IQvnJob& j) { return StripFileExtension(PathGetFileName(j.GetSrcPath().sPath)); }),
                   "UNICODE_SOURCE_FILENAME"});
  return table;
}

// Built on first use; the language makes this initialisation happen once even when several threads
// arrive together. The table is not changed afterwards.
const std::vector<Macro>& Table() {
  static const std::vector<Macro> table = BuildTable();
  return table;
}

// Changes ASCII letters and leaves the bytes of UTF-8 sequences alone. The length stays the same,
// so a position found in the result is valid in the original text.
std::string Upper(const std::string& s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// The token must already be in upper case; just the text is converted here.
size_t FindNoCase(const std::string& sText, const std::string& sUpperToken) {
  return Upper(sText).find(sUpperToken);
}

// Decides on the whole value: in ASCII mode a camera label "Zoë" becomes "UNICODE" and not "Zo"
// with a mark.
std::string PerValue(const std::string& sValue, int nMode, const char* pszReplacement) {
  switch (nMode) {
    case kEncodingLocal:
      return IsUtf8ConvertibleToAnsi(sValue) ? sValue : pszReplacement;
    case kEncodingAscii:
      return IsAsciiString(sValue) ? sValue : pszReplacement;
    case kEncodingUnlimited:
      return sValue;
    case kEncodingAlphanumeric:
      return ToAlphanumericText(sValue);
    default:
      return "ERROR";
  }
}

}  // namespace

// Months count from 1, so callers add 1 to tm_mon.
const char* MonthName(int nMonth) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  return nMonth >= 1 && nMonth <= 12 ? kMonths[nMonth - 1] : "";
}

// The array and its strings live until the process ends, and the order is that of the table,
// longer tokens before their prefixes.
const char* const* CGenericStringFormater::Tokens(size_t& nCount) {
  static const std::vector<const char*> tokens = [] {
    std::vector<const char*> v;
    for (const Macro& m : Table()) v.push_back(m.token);
    return v;
  }();
  nCount = tokens.size();
  return tokens.data();
}

std::string CGenericStringFormater::FormatString(const IClipInformation* pClipInfo, int nEncodingMode,
                                                 const IQvnJob* pJob, const std::string& sFormat) {
  try {
    // The final pass cannot carry mode 3 (nor unknown modes): refuse before
    // any value is computed.
    if (nEncodingMode == kEncodingAlphanumeric || nEncodingMode < 0 || nEncodingMode > kEncodingPercent)
      throw std::runtime_error("Not implemented");
    std::string work = sFormat;
    // Inserted values are searched by the rows that follow. A clip named "%K1" put in for %NAME is
    // expanded again, because %K1 comes later; one named "%GUID" stays as it is, because that row
    // is done.
    for (const Macro& macro : Table()) {
      const std::string sToken = Upper(macro.token);
      size_t pos = FindNoCase(work, sToken);
      size_t nReplaced = 0;
      while (pos != std::string::npos) {
        // Empty values do not lengthen the text, so the replacements are bounded separately from
        // its size.
        if (++nReplaced > kMaxWorkLength) throw std::length_error("Too many macros in the format");
        // Computed anew for every occurrence, so two %GUID in one format give two different
        // values.
        const std::string converted = PerValue(macro.value(pClipInfo, pJob), nEncodingMode, macro.replacement);
        // A value that holds its own token, such as a clip named "%NAME", would be replaced
        // without end. The token then stays in the text and the next row is tried.
        if (FindNoCase(converted, sToken) != std::string::npos) break;
        work.replace(pos, sToken.size(), converted);
        if (work.size() > kMaxWorkLength) throw std::length_error("Formatted text longer than 1 MiB");
        // The search restarts at the beginning because a replacement can join its surroundings
        // into a new token: with an empty value, "%UM%UMIDID" becomes "%UMID".
        pos = FindNoCase(work, sToken);
      }
    }
    // The literal parts of the format have not been through PerValue, so the mode is applied to
    // them here.
    return EncodeFileNameText(work, nEncodingMode, true);
  } catch (const std::exception& e) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), "GenericStringFormater",
                  "CGenericStringFormater::FormatString", e.what());
    return {};
  }
}

}  // namespace qvn::jobio
