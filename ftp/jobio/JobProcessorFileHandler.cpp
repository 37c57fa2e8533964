#include "ftp/jobio/JobProcessorFileHandler.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/FileSearch.h"
#include "ftp/jobio/JobIoLog.h"
#include "ftp/jobio/JobRecords.h"
#include "platform/fdio/fd_io.h"

namespace qvn::jobio {
namespace {

constexpr const char* kSource = "OvxGbJobProcessorFileHandler";

std::string Stem(const std::string& sPath) {
  const size_t n = sPath.rfind('.');
  return n == std::string::npos ? sPath : sPath.substr(0, n);
}

// Renames without replacing an existing target. 0 or errno.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  // A file system without the flag: a hard link fails on an existing target.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) return errno;
  return 0;
}

int CopyFileContents(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st;
  if (fstat(in, &st) != 0) {
    const int e = errno;
    close(in);
    return e;
  }
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int e = errno;
    close(in);
    return e;
  }
  int nError = 0;
  char buffer[1 << 16];
  while (true) {
    const size_t n = qvn::platform::ReadAll(in, buffer, sizeof(buffer), nError);
    if (nError == 0 && !qvn::platform::WriteAll(out, buffer, n)) nError = errno;
    if (nError != 0 || n < sizeof(buffer)) break;
  }
  if (nError == 0 && fsync(out) != 0) nError = errno;
  if (close(out) != 0 && nError == 0) nError = errno;
  close(in);
  return nError;
}

}  // namespace

int MoveFileA(const std::string& sFrom, const std::string& sTo) {
  std::filesystem::path from, to;
  try {
    from = MapJobPath(sFrom);
    to = MapJobPath(sTo);
  } catch (const std::exception&) {
    return EINVAL;
  }
  const int e = RenameNoReplace(from, to);
  if (e != EXDEV) return e;
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EXDEV;
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  // The copy lands under a temporary name in the target folder so that the
  // target appears whole or not at all; the source goes last.
  std::mt19937_64 rng{std::random_device{}()};
  const std::filesystem::path temp =
      to.parent_path() / (".qvnmove-" + std::to_string(rng()) + "-" + to.filename().string());
  if (const int c = CopyFileContents(from, temp); c != 0) {
    unlink(temp.c_str());
    return c;
  }
  if (const int r = RenameNoReplace(temp, to); r != 0) {
    unlink(temp.c_str());
    return r;
  }
  if (unlink(from.c_str()) != 0) return errno;
  return 0;
}

std::vector<std::string> COvxGbJobProcessorFileHandler::GetMediaCompanionFiles(const std::string& sMediaPath,
                                                                                const std::string& sMetadataPath) {
  const std::string stem = Stem(sMediaPath);
  return {sMetadataPath.empty() ? stem + ".vrk.xml" : sMetadataPath, stem + ".xml", stem + ".aaf", stem + ".fcpxml",
          sMediaPath + ".xmp"};
}

bool COvxGbJobProcessorFileHandler::ProcessMediaCompanionFile(const std::string& sCurrent, const std::string& sNew,
                                                              const CompanionMoveTiming& timing) {
  for (int attempt = 0; attempt < timing.nAttempts; ++attempt) {
    const int e = timing.move ? timing.move(sCurrent, sNew) : MoveFileA(sCurrent, sNew);
    if (e == 0) {
      QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getInfo(), kSource,
                    "COvxGbJobProcessorFileHandler::ProcessMediaCompanionFile",
                    " Moved the file [" << sCurrent << "] to [" << sNew << "]");
      return true;
    }
    if (timing.sleep)
      timing.sleep(timing.retryWait);
    else
      std::this_thread::sleep_for(timing.retryWait);
  }
  return false;
}

void COvxGbJobProcessorFileHandler::MoveMediaCompanionFiles(const std::string& sMetadataPath,
                                                            const std::string& sMediaPath,
                                                            const std::string& sTargetFolder,
                                                            const CompanionMoveTiming& timing) {
  const std::string metadata = sMetadataPath.empty() ? Stem(sMediaPath) + ".vrk.xml" : sMetadataPath;
  for (const std::string& companion : GetMediaCompanionFiles(sMediaPath, metadata)) {
    if (!JobPathExists(companion)) continue;
    ProcessMediaCompanionFile(companion, sTargetFolder + Utf8ToAnsiPath(PathGetFileName(companion)), timing);
  }
}

bool COvxGbJobProcessorFileHandler::DeleteMediaFile(const std::string& sMediaPath, const std::string& sJobId,
                                                    const std::string& sMetadataPath, IStatusHolder& status,
                                                    IMediaFileDeleter& deleter) {
  static const char* const kOperation = "COvxGbJobProcessorFileHandler::DeleteMediaFile";
  int nError = 0;
  if (deleter.DeleteMediaFile(sMediaPath, nError)) {
    for (const std::string& companion : GetMediaCompanionFiles(sMediaPath, sMetadataPath)) {
      if (!JobPathExists(companion)) continue;
      std::filesystem::path p;
      try {
        p = MapJobPath(companion);
      } catch (const std::exception&) {
        continue;
      }
      if (unlink(p.c_str()) == 0)
        QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getInfo(), kSource, kOperation,
                      "[" << sJobId << "]" << " Deleted the file [" << companion << "]");
    }
    return true;
  }
  QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getWarn(), kSource, kOperation, "VRKDataReader::DeleteMediaFile failed ");
  if (nError == ENOENT) {
    QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getError(), kSource, kOperation,
                  "[" << sJobId << "]" << " Failed to process the file [" << sMediaPath << "] - file not found !");
    return false;
  }
  status.AppendLastWin32Error(nError);
  char hex[16];
  std::snprintf(hex, sizeof(hex), "%08x", static_cast<unsigned>(nError));
  QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getError(), kSource, kOperation,
                "[" << sJobId << "]" << " Failed to process the file [" << sMediaPath << "] - error [0x" << hex
                    << "]");
  return false;
}

}  // namespace qvn::jobio
