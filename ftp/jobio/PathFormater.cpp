/*
 * Expands the folder and file-name formats of a job into usable names, and refuses destination
 * lists whose names would collide. Format_Path and Format_Filename both go through Format, which
 * checks the macros, has CGenericStringFormater expand them and then replaces forbidden
 * characters. They share m_nContext, which Format_Path switches to the folder context for the
 * length of one Format call. Standard exceptions end there as a log entry and an empty string,
 * whereas the two Validate functions let JobRequestError reach the caller.
 */
#include "ftp/jobio/PathFormater.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/GenericStringFormater.h"
#include "ftp/jobio/JobIoLog.h"
#include "ftp/jobio/JobRecords.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/ServerList.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/log/CodePage.h"

namespace qvn::jobio {
namespace {

// The mask adds up the FormattingContext values in which a token may appear: 6 is file name plus
// grab name (2 + 4), and 14 adds folders (8). A token missing from the table is not checked at
// all.
struct TokenContexts {
  const char* token;
  int mask;
};

constexpr TokenContexts kTokens[] = {
    {"%GDATE", 4},      {"%GTCDATE", 4}, {"%GTCDAY", 4},   {"%GTCMONTH", 4},  {"%GTCYEAR", 4},   {"%GTC", 4},
    {"%P2", 2},         {"%TCINDATE", 6}, {"%TCOUTDATE", 6}, {"%CDATE", 6},   {"%CYEAR", 6},     {"%CMONTH", 6},
    {"%CDAY", 6},       {"%TCIN", 6},    {"%TCOUT", 6},    {"%OVXIP", 6},     {"%CNB", 6},       {"%CAMLBL", 6},
    {"%CAM", 6},        {"%RATING", 6},  {"%UMID", 6},     {"%IDMAT", 6},     {"%VCODEC", 6},    {"%VARID", 6},
    {"%GUID", 6},       {"%NAME", 6},    {"%SRC_NAME", 6}, {"%K1", 6},        {"%K2", 6},        {"%K3", 6},
    {"%K4", 6},         {"%K5", 6},      {"%SRC_FILENAME", 6}, {"%BDATE", 14}, {"%BYEAR", 14},   {"%BMONTH", 14},
    {"%BWEEK", 14},     {"%BDAY", 14},   {"%BHOUR", 14},   {"%HOSTNAME", 14},
};
static_assert(std::size(kTokens) == 40);

// Only ASCII letters change, whatever the locale, so the bytes of multi-byte characters stay as
// they are.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Puts the formatter's context back however the formatting ends.
class ContextGuard {
 public:
  // The initialiser list saves the old value before the body overwrites it through the reference.
  ContextGuard(int& nContext, int nTemporary) : m_rContext(nContext), m_nSaved(nContext) { nContext = nTemporary; }
  ~ContextGuard() { m_rContext = m_nSaved; }
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;

 private:
  int& m_rContext;
  int m_nSaved;
};

}  // namespace

void CPathFormater::CheckTokens(const std::string& sFormat) const {
  const std::string sUpper = Upper(sFormat);
  for (const TokenContexts& t : kTokens) {
    // With %GUID (mask 6) in the folder context, 6 & 8 is 0 and the format is refused; %BDATE (14)
    // passes. The search finds substrings, so %GTCDAY also matches %GTC, and tokens sharing a
    // prefix need masks that agree.
    if ((t.mask & m_nContext) == 0 && sUpper.find(t.token) != std::string::npos)
      throw std::runtime_error("Invalid path FormatString");
  }
}

std::string CPathFormater::ReplaceInvalidCharacters(std::string sText) const {
  // Folder text keeps its separators and drive colon: D:\a stays whole, but as a file name it
  // becomes D__a. strchr also finds the terminating zero, so zero characters are excluded before
  // the search.
  const char* pszInvalid = m_nContext == kContextFolder ? "#*?\"<>|\r\n\t" : "#*?\"<>|\r\n\t\\/:";
  for (char& c : sText)
    if (c != '\0' && std::strchr(pszInvalid, c) != nullptr) c = '_';
  return sText;
}

std::string CPathFormater::Format(const IQvnJob* pJob, const IClipInformation* pClipInfo, const std::string& sFormat) {
  CheckTokens(sFormat);
  if (m_nEncodingMode == kEncodingPercent)
    throw std::runtime_error("Not supported encoding mode (% issues), use unicode than convert");
  // Mode 3 cannot be formatted; refusing it here keeps the default mask from
  // being applied to one empty result after another.
  if (m_nEncodingMode == kEncodingAlphanumeric) throw std::runtime_error("Not supported encoding mode 3 (alphanumeric)");
  // Replacement follows expansion so that characters brought in by macro values are caught too.
  return ReplaceInvalidCharacters(CGenericStringFormater::FormatString(pClipInfo, m_nEncodingMode, pJob, sFormat));
}

std::string CPathFormater::Format_Path(const IQvnJob* pJob, const std::string& sPathFormat) {
  try {
    if (sPathFormat.size() < 2) return {};
    std::string path = sPathFormat;
    char separator = '\\';
    // A trailing separator decides the style and is taken off, to be put back after formatting;
    // otherwise the first separator found decides, with backslash as the default. D:/a\b ends up
    // as D:/a/b/.
    if (path.back() == '\\' || path.back() == '/') {
      separator = path.back();
      path.pop_back();
    } else if (const size_t n = path.find_first_of("\\/"); n != std::string::npos) {
      separator = path[n];
    }
    {
      ContextGuard guard(m_nContext, kContextFolder);
      path = Format(pJob, nullptr, path);
    }
    for (char& c : path) {
      if (separator == '/' && c == '\\') c = '/';
      if (separator == '\\' && c == '/') c = '\\';
    }
    path += separator;
    size_t start = path.find_first_of("\\/");
    if (StartsWith(path, "ftp://") || StartsWith(path, "http://") || StartsWith(path, "https://"))
      start = path.size() > 8 ? path.find('/', 8) : std::string::npos;
    if (start != std::string::npos) {
      for (size_t i = start + 1; i < path.size(); ++i)
        if (path[i] == ':') path[i] = '_';
    }
    if (path.size() < 3) return {};
    return path;
  } catch (const std::exception& e) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), "PathFormater", "CPathFormater::Format_Path", e.what());
    return {};
  }
}

std::string CPathFormater::FormatFilename(const IQvnJob* pJob, const IClipInformation* pClipInfo,
                                          const std::string& sFormat, int nDepth) {
  std::string name = Format(pJob, pClipInfo, sFormat);
  const std::string sMask = GetDefaultDestinationNameMask(m_nContext);
  // The default mask is applied once; a mask that itself formats to nothing
  // gives the empty result.
  if (nDepth > 0) return name;
  // Catches a bare extension, whose only dot comes first: .ts or .mxf gets the default mask in
  // front and is formatted again, while .jpeg, with five characters, is kept as the name.
  if (name.rfind('.') == 0 && (name.size() == 3 || name.size() == 4))
    return FormatFilename(pJob, pClipInfo, sMask + name, nDepth + 1);
  if (!name.empty()) return name;
  return FormatFilename(pJob, pClipInfo, sMask, nDepth + 1);
}

std::string CPathFormater::Format_Filename(const IQvnJob* pJob, const IClipInformation* pClipInfo,
                                           const std::string& sFormat) {
  try {
    return FormatFilename(pJob, pClipInfo, sFormat, 0);
  } catch (const std::exception& e) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), "PathFormater", "CPathFormater::Format_Filename",
                  e.what());
    return {};
  }
}

std::string CPathFormater::EncodeString(const std::string& sText, int nSourceEncoding, int nEncodingMode,
                                        bool bWordReplacement) {
  const std::string utf8 = nSourceEncoding == kEncodingUnlimited ? sText : ToUtf8(sText, CP_ACP);
  return EncodeFileNameText(utf8, nEncodingMode, bWordReplacement);
}

std::string BuildGrabFileName(const std::string& sPrefix, const TcDate& start, int64_t nFields) {
  const TcDate date = start + nFields;
  TcDateParts p;
  date.GetDateTime(p);
  // With a three-letter month name the text takes 28 characters plus the terminator; snprintf cuts
  // anything beyond the buffer instead of overrunning it.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), " %02d-%s-%04d %02dh%02dm%02ds%02d.jpg", p.day, MonthName(p.month), p.year,
                p.hours, p.minutes, p.seconds, p.frames);
  return sPrefix + buffer;
}

void ValidateSameFilenameForAllDests(const IQvnJob& job) {
  std::vector<const IQvnDestination*> files;
  size_t nSame = 0;
  for (const IQvnDestination* d : job.GetDestinations()) {
    // Server clips are left out of both counts, so a mixed job is judged by its files alone. Three
    // files of which two use the policy give 2 != 3 and are refused.
    if (d->IsServerClip()) continue;
    files.push_back(d);
    if (d->GetCollisionPolicy() == kPolicySameFileNameForAllDestinations) ++nSame;
  }
  if (nSame == 0) return;
  static const char* const kPolicy = "Dests/Dest/filenameCollisionPolicy";
  if (nSame != files.size())
    throw JobRequestError(XStatus_SameFileNameRefused, kPolicy,
                          "SameFilenameForAllDests must be used on each file destination or on none");
  if (files.size() == 1)
    throw JobRequestError(XStatus_SameFileNameRefused, kPolicy,
                          "SameFilenameForAllDests must be used on more than one dest, for only one dest use increment "
                          "instead");
  // Every destination's folder is compared with those before it in the whole
  // list, server clips included.
  const std::vector<IQvnDestination*> all = job.GetDestinations();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]->IsServerClip()) continue;
    for (size_t k = 0; k < i; ++k) {
      if (all[k]->GetPath() == all[i]->GetPath())
        throw JobRequestError(XStatus_SameFileNameRefused, "Dests/Dest/path",
                              "Can't use the same path for multiple dest if SameFilenameForAllDests is used");
    }
  }
}

namespace {

std::vector<std::string> HostsOf(const std::string& sAddress) {
  std::vector<std::string> hosts;
  for (const QvnJobHelpers::ServerAddress& s : QvnJobHelpers::ParseServerList(sAddress).servers)
    hosts.push_back(s.host);
  return hosts;
}

}  // namespace

void ValidateQzlIdPerServer(const IQvnJob& job) {
  const std::vector<IQvnDestination*> all = job.GetDestinations();
  for (size_t i = 0; i < all.size(); ++i) {
    const IQvnDestination& d = *all[i];
    // An id containing '?' is exempt. Testing d alone is enough, because the equality check below
    // keeps such an id from matching on the other side.
    if (!d.IsServerClip() || d.GetQzlId().find('?') != std::string::npos) continue;
    const std::vector<std::string> dHosts = HostsOf(d.GetPath());
    for (size_t k = 0; k < i; ++k) {
      if (all[k]->GetQzlId() != d.GetQzlId()) continue;
      // A path can name several servers, and one shared host is enough for a clash: the same id on
      // x,y and on y,z is refused because of y.
      for (const std::string& h : HostsOf(all[k]->GetPath())) {
        for (const std::string& dh : dHosts) {
          if (h == dh)
            throw JobRequestError(XStatus_InvalidRequestValue, "Dests/Dest/qzlid",
                                  "Can't use the same qzlid for multiple dests on one ovx");
        }
      }
    }
  }
}

}  // namespace qvn::jobio
