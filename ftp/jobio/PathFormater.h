#pragma once

#include <string>

#include "mediavocab/codes/XStatusCodes.h"

class TcDate;

namespace qvn::jobio {

class IClipInformation;
class IQvnJob;

// Formatting contexts: which macros a format may hold and which characters
// its result may keep.
enum FormattingContext : int {
  kContextFileName = 2,  // transfer, backup, restore and EDL file names
  kContextGrabName = 4,  // frame grab file names
  kContextFolder = 8,    // folder paths
};

// Turns the folder and file-name format strings of a job into folder paths
// and file names. One thread at a time per object.
class CPathFormater {
 public:
  CPathFormater(int nContext, int nEncodingMode) : m_nContext(nContext), m_nEncodingMode(nEncodingMode) {}

  // Always formats in the folder context; ends with the path's separator.
  // Empty (logged) when the format cannot be used.
  std::string Format_Path(const IQvnJob* pJob, const std::string& sPath);
  // Empty formats and bare extensions get the default mask; empty (logged)
  // on failure.
  std::string Format_Filename(const IQvnJob* pJob, const IClipInformation* pClipInfo, const std::string& sFormat);

  // A ready-made name made fit for a file name, without macro expansion.
  // Source encoding 2 is UTF-8, any other the ANSI code page.
  static std::string EncodeString(const std::string& sText, int nSourceEncoding, int nEncodingMode,
                                  bool bWordReplacement);

  int GetContext() const { return m_nContext; }

 private:
  std::string Format(const IQvnJob* pJob, const IClipInformation* pClipInfo, const std::string& sFormat);
  std::string FormatFilename(const IQvnJob* pJob, const IClipInformation* pClipInfo, const std::string& sFormat,
                             int nDepth);
  void CheckTokens(const std::string& sFormat) const;
  std::string ReplaceInvalidCharacters(std::string sText) const;

  int m_nContext;
  int m_nEncodingMode;
};

// prefix + " DD-MON-YYYY HHhMMmSSsFF.jpg" of the start date advanced by the
// field offset.
std::string BuildGrabFileName(const std::string& sPrefix, const TcDate& start, int64_t nFields);

// Checks of a job's destinations; throw JobRequestError (XStatus_SameFileNameRefused, 30011).
void ValidateSameFilenameForAllDests(const IQvnJob& job);
void ValidateQzlIdPerServer(const IQvnJob& job);

}  // namespace qvn::jobio
