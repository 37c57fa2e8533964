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
#include "platform/paths/below_root.h"

namespace qvn::jobio {
namespace {

constexpr const char* kSource = "OvxGbJobProcessorFileHandler";

std::string Stem(const std::string& sPath) {
  const size_t n = sPath.rfind('.');
  return n == std::string::npos ? sPath : sPath.substr(0, n);
}

using qvn::platform::JobPath;

// Renames without replacing an existing target, both ends below their
// roots. 0 or errno.
int RenameNoReplace(const JobPath& from, const JobPath& to) {
  const int e = qvn::platform::RenameBelowRoot(from, to, RENAME_NOREPLACE);
  if (e != EINVAL && e != ENOSYS) return e;
  // A file system without the flag: a hard link fails on an existing target.
  if (const int l = qvn::platform::LinkBelowRoot(from, to); l != 0) return l;
  std::error_code ec;
  return qvn::platform::RemoveBelowRoot(from, ec) || !ec ? 0 : ec.value();
}

int CopyFileContents(const JobPath& from, const JobPath& to) {
  const int in = qvn::platform::OpenBelowRoot(from, O_RDONLY);
  if (in < 0) return errno;
  struct stat st;
  if (fstat(in, &st) != 0) {
    const int e = errno;
    close(in);
    return e;
  }
  const int out = qvn::platform::OpenBelowRoot(to, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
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

// Whether the companion PATH is there: 0 when it is, else the errno of its
// look-up below its root (ENOENT when it is not there; one that leads out of
// its root gives EXDEV, LeavesRoot).
int CompanionState(const std::string& sPath) {
  try {
    struct stat st;
    return qvn::platform::StatBelowRoot(JobPath(MapJobPath(sPath)), st, true);
  } catch (const std::exception&) {
    return EINVAL;
  }
}

// Which of the two paths leads out of its root; null when neither does.
const std::string* LeadingOut(const std::string& sFrom, const std::string& sTo) {
  if (CompanionState(sFrom) == EXDEV) return &sFrom;
  return CompanionState(sTo) == EXDEV ? &sTo : nullptr;
}

// The job's log line for a companion left alone because it leads outside.
void LogLeavesRoot(const char* operation, const std::string& prefix, const char* what, const std::string& sPath) {
  QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getError(), kSource, operation,
                prefix << " " << what << " the file [" << sPath << "]: it "
                       << qvn::platform::FileErrorText(EXDEV));
}

}  // namespace

int MoveFileA(const std::string& sFrom, const std::string& sTo) {
  std::filesystem::path mappedFrom, mappedTo;
  try {
    mappedFrom = MapJobPath(sFrom);
    mappedTo = MapJobPath(sTo);
  } catch (const std::exception&) {
    return EINVAL;
  }
  const JobPath from(mappedFrom), to(mappedTo);
  // Each end looked up first: a path that leads out of its root (EXDEV) is
  // told apart from a move across file systems, which renameat2 reports the
  // same way.
  struct stat st;
  if (const int e = qvn::platform::StatBelowRoot(from, st); e != 0) return e;
  if (const int e = qvn::platform::StatBelowRoot(to, st); e != ENOENT) return e == 0 ? EEXIST : e;
  const int e = RenameNoReplace(from, to);
  if (e != EXDEV) return e;
  if (const int s = qvn::platform::StatBelowRoot(from, st); s != 0) return s;
  if (!S_ISREG(st.st_mode)) return EXDEV;
  // The copy lands under a temporary name in the target folder so that the
  // target appears whole or not at all; the source goes last.
  std::mt19937_64 rng{std::random_device{}()};
  const JobPath temp(mappedTo.parent_path() /
                     (".qvnmove-" + std::to_string(rng()) + "-" + mappedTo.filename().string()));
  std::error_code ec;
  if (const int c = CopyFileContents(from, temp); c != 0) {
    qvn::platform::RemoveBelowRoot(temp, ec);
    return c;
  }
  if (const int r = RenameNoReplace(temp, to); r != 0) {
    qvn::platform::RemoveBelowRoot(temp, ec);
    return r;
  }
  if (!qvn::platform::RemoveBelowRoot(from, ec) && ec) return ec.value();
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
  static const char* const kOperation = "COvxGbJobProcessorFileHandler::ProcessMediaCompanionFile";
  for (int attempt = 0; attempt < timing.nAttempts; ++attempt) {
    const int e = timing.move ? timing.move(sCurrent, sNew) : MoveFileA(sCurrent, sNew);
    if (e == 0) {
      QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getInfo(), kSource, kOperation,
                    " Moved the file [" << sCurrent << "] to [" << sNew << "]");
      return true;
    }
    // A file or a new place that leads out of its root stays so: no
    // further attempt, and the job's log says why.
    if (const std::string* out = qvn::platform::LeavesRoot(e) ? LeadingOut(sCurrent, sNew) : nullptr) {
      LogLeavesRoot(kOperation, "", "Not moved:", *out);
      return false;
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
    // Looked up below its root, as the media was: a folder swapped for a
    // link out since then leads nowhere.
    if (const int e = CompanionState(companion); e != 0) {
      if (qvn::platform::LeavesRoot(e))
        LogLeavesRoot("COvxGbJobProcessorFileHandler::MoveMediaCompanionFiles", "", "Not moved:", companion);
      continue;
    }
    ProcessMediaCompanionFile(companion, sTargetFolder + Utf8ToAnsiPath(PathGetFileName(companion)), timing);
  }
}

bool COvxGbJobProcessorFileHandler::DeleteMediaFile(const std::string& sMediaPath, const std::string& sJobId,
                                                    const std::string& sMetadataPath, IStatusHolder& status,
                                                    IMediaFileDeleter& deleter) {
  static const char* const kOperation = "COvxGbJobProcessorFileHandler::DeleteMediaFile";
  int nError = 0;
  if (deleter.DeleteMediaFile(sMediaPath, nError)) {
    const std::string prefix = "[" + sJobId + "]";
    for (const std::string& companion : GetMediaCompanionFiles(sMediaPath, sMetadataPath)) {
      int e = CompanionState(companion);
      std::error_code ec;
      if (e == 0) {
        try {
          // Removed from its folder opened below its root: a folder swapped
          // for a link out since the media went is never removed through.
          if (qvn::platform::RemoveBelowRoot(qvn::platform::JobPath(MapJobPath(companion)), ec)) {
            QVN_JOBIO_LOG(JobsLog(), log4cxx::Level::getInfo(), kSource, kOperation,
                          prefix << " Deleted the file [" << companion << "]");
            continue;
          }
        } catch (const std::exception&) {
          continue;
        }
        e = ec.value();
      }
      if (qvn::platform::LeavesRoot(e)) LogLeavesRoot(kOperation, prefix, "Not deleted:", companion);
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
