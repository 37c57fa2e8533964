/*
 * Picks a file name that is not yet taken in its folder by numbering past the highest number in
 * use. InsureUniqueFileName is the way in: it passes web and FTP addresses through, only shortens
 * the name when overwriting, and otherwise has GetNextFreeFileName split the path, scan the folder
 * and build the name. NextCandidate steps to the following number without looking at the folder.
 * Names built here go through TruncateFileName, which limits the file name but not the folder. No
 * file is created, so an answer reflects the folder as it was scanned.
 */
#include "ftp/jobio/FileNameProber.h"

#include <limits>
#include <stdexcept>

#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/FileSearch.h"
#include "ftp/jobio/JobIoLog.h"
#include "mediavocab/paths/ServerList.h"
#include "toolbox/file/TBXPerfCounter.h"

namespace qvn::jobio {
namespace {

constexpr const char* kSource = "FileNameProber";

bool StartsWithNoCaseText(const std::string& s, const char* p) { return StartsWithNoCase(s, p); }

// The length includes the last separator, of either kind, and is 0 for a bare name.
size_t FolderLength(const std::string& sPath) {
  const size_t n = sPath.find_last_of("/\\");
  return n == std::string::npos ? 0 : n + 1;
}

// Largest length not above n that does not split a UTF-8 sequence.
size_t Utf8Cut(const std::string& s, size_t n) {
  // Also keeps the loop below from reading past the end. That loop steps back over continuation
  // bytes: cutting "aé" (3 bytes) at 2 gives 1.
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

// Appends to sStem, which the caller may have filled with the folder. The split is at the last
// occurrence and sFound runs to the end of the name, so "." on "clip.mxf" finds ".mxf".
bool SplitAtExtension(const std::string& sExtension, const std::string& sFileName, std::string& sStem,
                      std::string& sFound) {
  if (sExtension.empty()) return false;
  const size_t n = sFileName.rfind(sExtension);
  if (n == std::string::npos) return false;
  sStem += sFileName.substr(0, n);
  sFound = sFileName.substr(n);
  return true;
}

// sExtension goes in as the expected extension and comes out as the one found, or empty.
std::string SplitPathAndExtension(const std::string& sPath, std::string& sExtension) {
  if (sPath.empty()) {
    sExtension.clear();
    return {};
  }
  const size_t nFolder = FolderLength(sPath);
  const std::string sFolder = sPath.substr(0, nFolder);
  const std::string sName = sPath.substr(nFolder);
  // Order matters: the two-part extensions come before the plain dot, so "clip.es.xml" splits into
  // "clip" and ".es.xml", not "clip.es" and ".xml". Only the name is searched, so a dot in a
  // folder doesn't count.
  for (const std::string& ext : {sExtension, std::string(".es.xml"), std::string(".vrk.xml"), std::string(".")}) {
    std::string sStem = sFolder;
    std::string sFound;
    if (SplitAtExtension(ext, sName, sStem, sFound)) {
      sExtension = sFound;
      return sStem;
    }
  }
  sExtension.clear();
  return sPath;
}

std::string FileNameProber::TruncateFileName(const std::string& sExpectedExtension, const std::string& sPath) {
  const size_t nFolder = FolderLength(sPath);
  if (sPath.size() - nFolder <= kMaxFileNameLength) return sPath;
  std::string sExtension = sExpectedExtension;
  const std::string sName = sPath.substr(nFolder);
  const std::string sStem = SplitPathAndExtension(sName, sExtension);
  // With no room left for a stem the whole name is cut instead; this also keeps the subtraction
  // below from wrapping.
  if (sExtension.size() >= kMaxFileNameLength) return sPath.substr(0, nFolder) + sName.substr(0, Utf8Cut(sName, kMaxFileNameLength));
  return sPath.substr(0, nFolder) + sStem.substr(0, Utf8Cut(sStem, kMaxFileNameLength - sExtension.size())) +
         sExtension;
}

std::string FileNameProber::BuildCandidate(const std::string& sExtension, const std::string& sStem, uint32_t nNumber) {
  std::string s = sStem;
  // Number 0 means no suffix; 3 turns "clip" and ".mxf" into "clip (3).mxf".
  if (nNumber != 0) s += " (" + std::to_string(nNumber) + ")";
  s += sExtension;
  return TruncateFileName(sExtension, s);
}

std::string FileNameProber::EscapeRegex(const std::string& sText) {
  static const std::regex kSpecial(R"(([\^\.\$\|\(\)\[\]\{\}\*\+\?\/\\]))");
  // In the replacement the backslash is literal and $1 is the matched character, so "a.b" becomes
  // "a\.b".
  return std::regex_replace(sText, kSpecial, R"(\$1)");
}

// Group 1 is the number, unmatched in a plain name. The closing dot or end stops longer names from
// matching: "clip" accepts "clip.wav" and "Clip (12)_3D0.mxf" but not "clip2.mxf". The extension
// is not compared, so a number is taken whatever the file type.
std::regex FileNameProber::MatchExpression(const std::string& sBase) {
  // "(?: \(([0-9]+)\))?(?:_3D[0-1])?(\.|$)" with the brackets spelt as
  // alternatives: a case-insensitive bracket costs its compile a collation
  // lookup for each of the 256 byte values, most of a match of a few names.
  return std::regex("^" + EscapeRegex(sBase) + R"((?: \(((?:0|1|2|3|4|5|6|7|8|9)+)\))?(?:_3D(?:0|1))?(\.|$))",
                    std::regex::ECMAScript | std::regex::icase);
}

bool FileNameProber::MatchFileName(uint32_t& nNumber, const std::regex& expression, const std::string& sFound) {
  try {
    std::smatch m;
    if (!std::regex_search(sFound, m, expression)) return false;
    if (m[1].matched) {
      const unsigned long long v = std::stoull(m[1].str());
      // The top value is refused so that adding 1 to an accepted number can't overflow. A number
      // too long for stoull ends in the same handler, and the name counts as no match.
      if (v > std::numeric_limits<uint32_t>::max() - 1) throw std::out_of_range("file number out of range");
      nNumber = static_cast<uint32_t>(v);
    }
    return true;
  } catch (const std::exception& e) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), kSource, "FileNameProber::MatchFileName",
                  "Can't match filename : " << e.what());
    return false;
  }
}

// Compiles the expression on each call; a loop over many names should compile it once and use the
// other overload.
bool FileNameProber::MatchFileName(uint32_t& nNumber, const std::string& sBase, const std::string& sFound) {
  std::regex expression;
  try {
    expression = MatchExpression(sBase);
  } catch (const std::exception& e) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), kSource, "FileNameProber::MatchFileName",
                  "Can't match filename : " << e.what());
    return false;
  }
  return MatchFileName(nNumber, expression, sFound);
}

std::string FileNameProber::GetNextFreeFileName(uint32_t& nNumber, const std::string& sPath,
                                                const std::string& sExpectedExtension) {
  std::string sExtension = sExpectedExtension;
  const std::string sStem = SplitPathAndExtension(sPath, sExtension);
  const std::string sBase = PathGetFileName(sStem);
  const std::string sFolder = sStem.substr(0, FolderLength(sStem));

  const std::regex expression = MatchExpression(sBase);
  bool bMatched = false;
  uint32_t nHighest = 0;
  CTBXPerfCounter timer;
  timer.Stamp(0);
  const int nError = ScanFolder(sFolder, [&](const std::string& sName) {
    // A cheap prefix test that spares most names the regular expression.
    if (!StartsWithNoCase(sName, sBase)) return true;
    uint32_t k = 0;
    if (MatchFileName(k, expression, sName)) {
      bMatched = true;
      if (k > nHighest) nHighest = k;
    }
    return true;
  });
  timer.Stamp(1);
  const double dSeconds = timer.GetElapsed(0, 1);
  if (dSeconds > 4.0)
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getWarn(), kSource, "FileNameProber::GetNextFreeFileName",
                  "FindFirstFile slow, check of " << sStem << "*" << " took " << dSeconds << " seconds");
  // A missing folder holds no names, so it counts as an empty one.
  if (nError != 0 && nError != ENOENT)
    throw std::runtime_error("Error while trying to check if filename is already used : " + std::to_string(nError));
  if (bMatched) {
    // Gaps are not filled: with "clip.mxf" and "clip (4).mxf" present the number becomes 5, while
    // a higher number from the caller stands. With "clip.mxf" alone it becomes 1.
    if (nHighest + 1 > nNumber) nNumber = nHighest + 1;
    return BuildCandidate(sExtension, sStem, nNumber);
  }
  // A number asked for by the caller is kept, whether or not other names
  // begin with the stem.
  if (nNumber != 0) return BuildCandidate(sExtension, sStem, nNumber);
  return TruncateFileName(sExtension, sPath);
}

std::string FileNameProber::InsureUniqueFileName(uint32_t& nNumber, const std::string& sPath,
                                                 const std::string& sExpectedExtension, bool bOverwrite) {
  static const char* const kOperation = "FileNameProber::InsureUniqueFileName";
  QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getInfo(), kSource, kOperation, "Insure unique filename : " << sPath);
  if (StartsWithNoCaseText(sPath, "http://") || StartsWithNoCaseText(sPath, "ftp://")) return sPath;
  std::string sResult;
  if (bOverwrite) {
    // Overwriting needs no scan, and the caller's number is reset to match the unnumbered name.
    nNumber = 0;
    sResult = TruncateFileName(sExpectedExtension, sPath);
  } else {
    sResult = GetNextFreeFileName(nNumber, sPath, sExpectedExtension);
  }
  QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getInfo(), kSource, kOperation,
                "Insure unique filename " << sPath << " become "
                                            << sResult);
  return sResult;
}

std::string FileNameProber::NextCandidate(const std::string& sCurrent, uint32_t& nNumber, const std::string& sPath) {
  std::string sExtension;
  const std::string sStem = SplitPathAndExtension(sPath, sExtension);
  const std::string sBase = PathGetFileName(sStem);
  // Without a number from the caller, it is read back from the current name: "clip (3).mxf" gives
  // 3 and so "clip (4).mxf" next. An unnumbered name leaves 0 and leads to 1.
  if (nNumber == 0) MatchFileName(nNumber, sBase, PathGetFileName(sCurrent));
  ++nNumber;
  return BuildCandidate(sExtension, sStem, nNumber);
}

}  // namespace qvn::jobio
