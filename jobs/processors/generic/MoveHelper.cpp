#include "jobs/processors/generic/MoveHelper.h"

#include <log4cxx/logger.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <system_error>

#include "platform/fdio/fd_io.h"
#include "platform/paths/below_root.h"
#include "toolbox/log/Loggers.h"

namespace fs = std::filesystem;

namespace {

using VrkTbx::Log::JobsLog;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

using qvn::platform::JobPath;

// An entry at P, looked up below its root (a link as itself).
bool Exists(const fs::path& p) {
  struct stat st {};
  return qvn::platform::StatBelowRoot(JobPath(p), st) == 0;
}

// The job's log line for a folder move refused because PATH leads out.
void LogLeavesRoot(const std::string& id, const fs::path& path) {
  LOG4CXX_ERROR(JobsLog(), id << " folder not moved: [" << path.string() << "] "
                              << qvn::platform::FileErrorText(EXDEV));
}

}  // namespace

fs::path OvxGbProc_MoveHelper::Destination(const std::string& source, const std::string& targetFolder) {
  // A source given with trailing separators still names its folder.
  std::string trimmed = source;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  const size_t slash = trimmed.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  std::string base = targetFolder;
  if (!base.empty() && !IsSeparator(base.back())) base += '/';
  base += name;
  fs::path destination(base);
  for (int n = 1; Exists(destination); ++n) destination = fs::path(base + "(" + std::to_string(n) + ")");
  return destination;
}

bool OvxGbProc_MoveHelper::CopyFolder(const fs::path& source, const fs::path& newFolder) {
  // Every entry is listed, read and made below its root: a folder swapped
  // for a link out during the copy is neither read nor written through.
  std::error_code ec;
  if (Exists(newFolder)) return false;
  if (!qvn::platform::MakeFoldersBelowRoot(JobPath(newFolder), ec) || ec) return false;
  std::vector<std::string> names;
  if (qvn::platform::ListBelowRoot(JobPath(source), names) != 0) return false;
  for (const std::string& name : names) {
    const fs::path from = source / name;
    const fs::path target = newFolder / name;
    struct stat st {};
    if (qvn::platform::StatBelowRoot(JobPath(from), st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      std::string link;
      if (qvn::platform::ReadLinkBelowRoot(JobPath(from), link) != 0 ||
          qvn::platform::MakeLinkBelowRoot(link, JobPath(target)) != 0)
        return false;
    } else if (S_ISDIR(st.st_mode)) {
      if (!CopyFolder(from, target)) return false;
    } else if (S_ISREG(st.st_mode)) {
      if (qvn::platform::CopyFile(from.string(), target.string(), false) != 0) return false;
    } else {
      // Pipes, sockets and devices: opening one to copy it could block or read without end.
      return false;
    }
  }
  return true;
}

bool OvxGbProc_MoveHelper::MoveFolder(uint32_t jobId, const std::string& source, const std::string& targetFolder) {
  const std::string id = "[" + std::to_string(jobId) + "]";
  try {
    const fs::path from(source);
    const fs::path destination = Destination(source, targetFolder);
    // A folder moved into itself would be copied into its own copy.
    const fs::path canonicalFrom = fs::weakly_canonical(from);
    const fs::path canonicalTo = fs::weakly_canonical(destination);
    auto [fromEnd, toAt] = std::mismatch(canonicalFrom.begin(), canonicalFrom.end(), canonicalTo.begin(), canonicalTo.end());
    if (fromEnd == canonicalFrom.end()) throw fs::filesystem_error("move into itself", from, destination, std::make_error_code(std::errc::invalid_argument));
    // An end that leads out of its root is refused before anything moves
    // (the rename would report it as a move across file systems).
    for (const fs::path& end : {from, destination.parent_path()}) {
      struct stat st {};
      if (qvn::platform::LeavesRoot(qvn::platform::StatBelowRoot(JobPath(end), st, true))) {
        LogLeavesRoot(id, end);
        return false;
      }
    }
    const std::error_code renameError(qvn::platform::RenameBelowRoot(JobPath(from), JobPath(destination)),
                                      std::generic_category());
    if (!renameError) {
      LOG4CXX_INFO(JobsLog(), id << " folder moved");
      return true;
    }
    LOG4CXX_INFO(JobsLog(), id << " folder can't be moved, trying to copy and delete");
    const bool existedBefore = Exists(destination);
    if (!CopyFolder(from, destination)) {
      LOG4CXX_ERROR(JobsLog(), id << " can't copy folder");
      // Only a folder this copy created is removed.
      if (!existedBefore && Exists(destination)) {
        std::error_code ec;
        qvn::platform::RemoveAllBelowRoot(JobPath(destination), ec);
        LOG4CXX_INFO(JobsLog(), id << " partial folder removed");
      }
      throw fs::filesystem_error("rename", from, destination, renameError);
    }
    LOG4CXX_INFO(JobsLog(), id << " src folder copied");
    std::error_code ec;
    if (qvn::platform::RemoveAllBelowRoot(JobPath(from), ec) < 0) throw fs::filesystem_error("remove", from, ec);
    LOG4CXX_INFO(JobsLog(), id << " src folder removed");
    return true;
  } catch (const std::exception&) {
    LOG4CXX_ERROR(JobsLog(), id << "can't move folder");
    return false;
  }
}
