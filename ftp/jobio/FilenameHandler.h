#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mediavocab/settings/SettingsSnapshot.h"

namespace qvn::jobio {

class CPathFormater;
class IQvnDestination;
class IQvnJob;

// The full file names that the jobs of this process are about to write. A
// name is refused while a reserved name has the same key, so a key file and
// its fill (".key.") count as one name.
class ReservedFileNames {
 public:
  // Created on first use, lives until the process ends.
  static ReservedFileNames& Instance();

  // The name up to ".key." when it holds that text; else the name without
  // its extension.
  static std::string MakeKey(const std::string& sName);
  bool TryReserve(const std::string& sName);
  // Removes every entry equal to the name.
  void Release(const std::string& sName);
  void Clear();
  std::vector<std::string> Snapshot() const;

 private:
  ReservedFileNames() = default;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_names;
};

// A job processor's own list of the names it reserved.
using JobReservedNames = std::vector<std::string>;

// What a search for a free name consults, built by its caller.
struct UniqueNameOptions {
  // Extension patterns (".mxf", ".*"): a number is taken while a file of the
  // numbered stem with one of them exists. Empty: only the name itself counts.
  std::vector<std::string> extensionsToCheck;
  // How names and folders are encoded ("Filename Encoding Mode").
  int32_t filenameEncodingMode = 0;
  // The program's values ("ExtensionsToCheck", "Filename Encoding Mode").
  static UniqueNameOptions FromSnapshot(const qvn::SettingsSnapshot& settings);
};

// Full target paths of a job's file destinations, unique against the files
// in the target folders and the names other jobs of the process hold.
class FilenameHandler {
 public:
  FilenameHandler() = delete;

  // Sets the destination's folder and full target path, or its status
  // (4135 for a format that cannot be used, 4020 for a folder or a search
  // that fails; the job's status 4130 when Overwrite would replace the
  // source).
  static void BuildFullDestPath(IQvnJob& job, int nContext, JobReservedNames& jobNames, IQvnDestination& destination,
                                const UniqueNameOptions& options);
  // One common name and number for every file destination of the job.
  static void BuildFullDestsPathsWithSameFilename(IQvnJob& job, JobReservedNames& jobNames,
                                                  const UniqueNameOptions& options);
  // The EDL target path of the first destination's NLE processor.
  static void InsureUniqueEDLFileName(const std::optional<std::string>& playlistName, JobReservedNames& jobNames,
                                      IQvnJob& job, bool bOverwrite, const UniqueNameOptions& options);
  // The number used; sOutput receives the unique path in UTF-8. Throws
  // std::runtime_error when a folder cannot be searched.
  static int32_t InsureUniqueFileName(const std::string& sJobId, const std::string& sPath, JobReservedNames& jobNames,
                                      std::string& sOutput, const std::string& sExpectedExtension, bool bOverwrite,
                                      int32_t nStart, const UniqueNameOptions& options);
  static void GetCommonFilename(CPathFormater& formatter, IQvnJob& job, std::string& sOutput);
  static std::string AddExtension(IQvnDestination& destination, const std::string& sName);
  static std::string BuildNumberedName(const std::string& sStem, int32_t nNumber, const std::string& sExtension);
  static bool HasMediaExtension(const std::string& sExtension);
  static std::string GetPlaylistName(const IQvnJob& job);
  // Raises the number past every existing file stem (n) + pattern.
  static void SkipExistingNames(int32_t& nNumber, const std::vector<std::string>& patterns, const std::string& sStem);
  static bool ReserveName(JobReservedNames& jobNames, const std::string& sName);
  static void ReleaseNames(JobReservedNames& jobNames);
};

}  // namespace qvn::jobio
