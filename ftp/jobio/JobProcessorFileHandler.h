#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qvn::jobio {

class IMediaFileDeleter;
class IStatusHolder;

// Moves a file like the Windows file move: never over an existing file; from
// one file system to another through a copy under a temporary name in the
// target folder, a rename and the removal of the source. 0, or the errno
// of the failure (captured at once).
int MoveFileA(const std::string& sFrom, const std::string& sTo);

// How companion moves are tried; tests shorten the waits.
struct CompanionMoveTiming {
  int nAttempts = 5;
  std::chrono::milliseconds retryWait{500};
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: really sleep
  std::function<int(const std::string&, const std::string&)> move;  // empty: MoveFileA
};

// Keeps the companion files of a media file (metadata side file, NLE XML,
// AAF, FCPXML and XMP) with it when it is moved or deleted.
class COvxGbJobProcessorFileHandler {
 public:
  COvxGbJobProcessorFileHandler() = delete;

  // The five companion paths in processing order; the first is the given
  // metadata side-file path, or stem + ".vrk.xml".
  static std::vector<std::string> GetMediaCompanionFiles(const std::string& sMediaPath, const std::string& sMetadataPath);
  static bool ProcessMediaCompanionFile(const std::string& sCurrent, const std::string& sNew,
                                        const CompanionMoveTiming& timing = {});
  // After the media file itself was moved: the companions that exist follow
  // it into the target folder (which ends with a separator).
  static void MoveMediaCompanionFiles(const std::string& sMetadataPath, const std::string& sMediaPath,
                                      const std::string& sTargetFolder, const CompanionMoveTiming& timing = {});
  // Deletes the media file, then its companions. A failure other than "file
  // not found" is appended to the status.
  static bool DeleteMediaFile(const std::string& sMediaPath, const std::string& sJobId,
                              const std::string& sMetadataPath, IStatusHolder& status, IMediaFileDeleter& deleter);
};

}  // namespace qvn::jobio
