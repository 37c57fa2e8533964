#include "jobs/processors/generic/MoveHelper.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <system_error>

#include "platform/fdio/fd_io.h"
#include "platform/paths/below_root.h"
#include "toolbox/log/Loggers.h"

namespace fs = std::filesystem;

namespace {

using VrkTbx::Log::JobsLog;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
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
  std::error_code ec;
  if (Exists(newFolder)) return false;
  if (!qvn::platform::MakeFoldersBelowRoot(newFolder, ec) || ec) return false;
  fs::directory_iterator it(source, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::directory_entry& entry = *it;
    const fs::path target = newFolder / entry.path().filename();
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) return false;
    if (fs::is_symlink(status)) {
      fs::copy_symlink(entry.path(), target, ec);
      if (ec) return false;
    } else if (fs::is_directory(status)) {
      if (!CopyFolder(entry.path(), target)) return false;
    } else if (fs::is_regular_file(status)) {
      if (qvn::platform::CopyFile(entry.path().string(), target.string(), false) != 0) return false;
    } else {
      // Pipes, sockets and devices: opening one to copy it could block or read without end.
      return false;
    }
  }
  return !ec;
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
    const std::error_code renameError(qvn::platform::RenameBelowRoot(from, destination), std::generic_category());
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
        fs::remove_all(destination);
        LOG4CXX_INFO(JobsLog(), id << " partial folder removed");
      }
      throw fs::filesystem_error("rename", from, destination, renameError);
    }
    LOG4CXX_INFO(JobsLog(), id << " src folder copied");
    fs::remove_all(from);
    LOG4CXX_INFO(JobsLog(), id << " src folder removed");
    return true;
  } catch (const std::exception&) {
    LOG4CXX_ERROR(JobsLog(), id << "can't move folder");
    return false;
  }
}
