/*
 * Moves finished media files into target folders and deletes the media of destinations, leaving
 * the file work itself to the reader library. A move settles on a free folder first, then moves
 * the media, then its companions, and rewrites the caller's path last, so a failed move leaves
 * that path as it was. Both delete functions pass through the shared file handler, which is given
 * small adapters for the reader's delete call and for the status. The media options are the
 * caller's and are used by reference during the call.
 */
#include "jobs/handler/media/MediaFiles.h"
#include "mediavocab/paths/ServerList.h"

#include <log4cxx/logger.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "ftp/jobio/JobProcessorFileHandler.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "platform/paths/below_root.h"
#include "toolbox/log/Loggers.h"
#include "vrkdatareader/factory/MediaFileOps.h"

namespace ProcessorMedia {
namespace {

using VrkTbx::Log::JobsLog;

// An empty folder stays empty: adding a slash would turn a relative name into one at the root.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

class ReaderDeleter : public qvn::jobio::IMediaFileDeleter {
 public:
  explicit ReaderDeleter(const VrkDataReader::MediaFileOptions& media) : m_media(media) {}
  bool DeleteMediaFile(const std::string& path, int& error) override {
    // Cleared first so that an old errno is not taken for this delete's error; a failure that sets
    // none is reported as ENOENT, so a failed delete never carries error 0.
    errno = 0;
    const bool ok = VrkDataReader::DeleteMediaFile(path.c_str(), m_media) != 0;
    error = ok ? 0 : (errno != 0 ? errno : ENOENT);
    return ok;
  }

 private:
  // Not a copy: the options must outlive the deleter, which holds here because each deleter is a
  // local of the function that received them.
  const VrkDataReader::MediaFileOptions& m_media;
};

}  // namespace

bool ProcessMediaFile(XStatusHolder& status, std::string& sourcePath, uint32_t jobId, const std::string& targetFolder,
                      const std::string& metadataPath, const VrkDataReader::MediaFileOptions& media) {
  const size_t slash = sourcePath.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
  std::string folder = WithSeparator(targetFolder);
  std::error_code ec;
  // Compares the files themselves and not their spelling. With the error code given, a target that
  // does not exist yields false without throwing, and the move goes on.
  if (std::filesystem::equivalent(sourcePath, folder + name, ec)) return true;

  if (std::filesystem::exists(folder + name, ec)) {
    bool resolved = false;
    for (int n = 1; n <= 99 && !resolved; ++n) {
      const std::string candidate = folder + name + " (" + std::to_string(n) + ")/";
      // Creating the folder is what claims the number, so one that already exists, even empty, is
      // passed over. With "clip.mxf" taken in "out/", the first try is "out/clip.mxf (1)/".
      if (qvn::platform::MakeFoldersBelowRoot(candidate, ec) && !ec) {
        folder = candidate;
        resolved = true;
      }
    }
    if (!resolved) {
      LOG4CXX_ERROR(JobsLog(), "[" << jobId << "]" << "ProcessMediaFile [ " << "Move"
                                  << " ] - Failed to resolve Target File !!!");
      return false;
    }
  }

  LOG4CXX_TRACE(JobsLog(), "[" << jobId << "]" << " Mode [" << 3 << "] source file [" << sourcePath << "]");
  errno = 0;
  const bool moved = VrkDataReader::ProcessMediaFile(3, sourcePath.c_str(), folder.c_str(), media) != 0;
  if (!moved) {
    // Saved before the log calls, which may change errno. A missing source is logged without an
    // entry in the status, so the caller learns of it from the result.
    const int error = errno;
    if (error == ENOENT) {
      LOG4CXX_ERROR(JobsLog(), "[" << jobId << "]" << " Failed to process the file [" << sourcePath
                                  << "] - file not found !");
    } else if (error == ENOSPC) {
      status.AppendLastWin32Error();
      LOG4CXX_ERROR(JobsLog(), "[" << jobId << "]" << " Failed to process the file [" << sourcePath
                                  << "] - the disk is full (ENOSPC) !");
    } else {
      status.AppendLastWin32Error();
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(error));
      LOG4CXX_ERROR(JobsLog(), "[" << jobId << "]" << " Failed to process the file [" << sourcePath << "] - error [0x"
                                  << hex << "]");
    }
    return false;
  }
  // Only a moved file takes its companions along: they stay paired with it.
  qvn::jobio::COvxGbJobProcessorFileHandler::MoveMediaCompanionFiles(metadataPath, sourcePath, folder);
  // Set after the companions have moved, since they are looked up by the old path.
  sourcePath = folder + name;
  return true;
}

std::string DestinationDeletePath(const QUORVANE_DESTINATION& dest) {
  std::string path = dest.szMediaPath.GetLocalPath();
  if (!dest.bDestIsClip) return path;
  const std::optional<VrkMXFInfoEx> info = dest.GetDestMetadata();
  const VrkMXFClipInfo* clip = info ? info->GetClipInfo() : nullptr;
  // The path is kept when there is no clip information, when the name is marked as UTF-16, or,
  // below, when the path already contains the clip's name.
  if (clip == nullptr || clip->m_bClipNameUtf16 != 0) return path;
  const size_t seq = path.find("/Seq/");
  if (seq == std::string::npos || path.find(clip->m_szClipName) != std::string::npos) return path;
  // "/Seq/" (5 characters) becomes "/Id/Louth/" (10), so cutting at seq + 17 keeps the 7
  // characters after it: "/Seq/110A_ID123456_x.CLP" gives "/Id/Louth/110A_ID.CLP".
  path.replace(seq, 5, "/Id/Louth/");
  return path.substr(0, seq + 17) + ".CLP";
}

bool DeleteDestinationMedia(QUORVANE_DESTINATION& dest, const VrkDataReader::MediaFileOptions& media) {
  ReaderDeleter deleter(media);
  qvn::jobmodel::JobIoStatus status(dest.xStatus);
  return qvn::jobio::COvxGbJobProcessorFileHandler::DeleteMediaFile(
      DestinationDeletePath(dest), dest.qzlId, dest.metadataHandler.GetMetadataPath(), status, deleter);
}

bool DeleteMediaFile(const std::string& path, XStatusHolder& status, const std::string& id,
                     const VrkDataReader::MediaFileOptions& media) {
  ReaderDeleter deleter(media);
  qvn::jobmodel::JobIoStatus holder(status);
  // With no destination there is no metadata path to pass on, hence the empty text.
  return qvn::jobio::COvxGbJobProcessorFileHandler::DeleteMediaFile(path, id, "", holder, deleter);
}

}  // namespace ProcessorMedia
