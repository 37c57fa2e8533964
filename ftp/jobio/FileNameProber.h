#pragma once

#include <cstdint>
#include <regex>
#include <string>

namespace qvn::jobio {

// Folder plus stem of the path; `sExtension` in: the expected extension
// (may be empty), out: the extension found (".mxf" in a.mxf.bak gives
// ".mxf.bak"). Tries the expected extension, ".es.xml", ".vrk.xml", then ".".
std::string SplitPathAndExtension(const std::string& sPath, std::string& sExtension);
// Looks for the last occurrence of `sExtension` in the file name; when found
// appends the name before it to `sStem` (which holds the folder) and sets
// `sFound` to the rest of the name.
bool SplitAtExtension(const std::string& sExtension, const std::string& sFileName, std::string& sStem,
                      std::string& sFound);

// Finds a free name for a file about to be written in a local or shared
// folder: the wanted name, or the stem, " (n)" and the extension with the
// number after the highest one in use (views "_3D0"/"_3D1" count as uses).
class FileNameProber {
 public:
  FileNameProber() = delete;

  static constexpr size_t kMaxFileNameLength = 235;

  static std::string InsureUniqueFileName(uint32_t& nNumber, const std::string& sPath,
                                          const std::string& sExpectedExtension, bool bOverwrite);
  // Throws std::runtime_error when the folder cannot be searched.
  static std::string GetNextFreeFileName(uint32_t& nNumber, const std::string& sPath,
                                         const std::string& sExpectedExtension);
  static bool MatchFileName(uint32_t& nNumber, const std::string& sBase, const std::string& sFound);
  static std::string NextCandidate(const std::string& sCurrent, uint32_t& nNumber, const std::string& sPath);
  static std::string BuildCandidate(const std::string& sExtension, const std::string& sStem, uint32_t nNumber);
  // Cuts the file-name part (never the folder) to 235 bytes on a UTF-8
  // character boundary, the extension kept.
  static std::string TruncateFileName(const std::string& sExpectedExtension, const std::string& sPath);
  static std::string EscapeRegex(const std::string& sText);

  // The match expression of a base name.
  static std::regex MatchExpression(const std::string& sBase);
  static bool MatchFileName(uint32_t& nNumber, const std::regex& expression, const std::string& sFound);
};

}  // namespace qvn::jobio
