#include "qvn_lib/core/LogMaintenance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <log4cxx/logger.h>

#include "platform/paths/paths.h"
#include "qvn_lib/settings/LogFolders.h"
#include "toolbox/log/Loggers.h"

namespace fs = std::filesystem;

namespace {

using VrkTbx::Log::CoreLog;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsSeparator(folder.back())) return folder + name;
  return folder + (folder.front() == '/' ? "/" : "\\") + name;
}

fs::path Normal(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal();
}

bool IsWithinOrEqual(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Why a folder must not be deleted, or "" when it may.
std::string Refusal(const std::string& text, const fs::path& folder) {
  const std::string trimmed = [&] {
    std::string t = text;
    while (t.size() > 1 && IsSeparator(t.back())) t.pop_back();
    return t;
  }();
  const bool driveOnly = trimmed.size() == 2 && std::isalpha(static_cast<unsigned char>(trimmed[0])) && trimmed[1] == ':';
  if (driveOnly || (trimmed.size() == 1 && IsSeparator(trimmed[0]))) return "a drive root";
  const fs::path target = Normal(folder);
  if (target == target.root_path()) return "a file-system root";
  const fs::path root = Normal(qvn::platform::DataRoot());
  if (IsWithinOrEqual(root, target)) return "the data root or a folder above it";
  if (target.parent_path() == root && target.filename().string().size() == 1) return "a drive root";
  return {};
}

bool RemoveTree(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) {
    LOG4CXX_ERROR(CoreLog(), "DeleteFolderTree: cannot list [" << folder.string() << "]: " << ec.message());
    return false;
  }
  for (; it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (!RemoveTree(entry)) return false;
      continue;
    }
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0 && ::chmod(entry.c_str(), st.st_mode | S_IWUSR) != 0) {
      return false;
    }
    if (::unlink(entry.c_str()) != 0) {
      LOG4CXX_ERROR(CoreLog(), "DeleteFolderTree: cannot delete [" << entry.string() << "]: " << std::strerror(errno));
      return false;
    }
  }
  if (ec) return false;
  return ::rmdir(folder.c_str()) == 0;
}

bool IsRealFolder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool DeleteFolderTree(const std::string& folderText) {
  fs::path folder;
  try {
    folder = qvn::platform::MapWindowsPath(folderText);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(CoreLog(), "DeleteFolderTree: [" << folderText << "]: " << e.what());
    return false;
  }
  if (std::string why = Refusal(folderText, folder); !why.empty()) {
    LOG4CXX_ERROR(CoreLog(), "DeleteFolderTree: refusing to delete [" << folderText << "]: " << why);
    return false;
  }
  std::string path = folder.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!IsRealFolder(path)) {
    LOG4CXX_ERROR(CoreLog(), "DeleteFolderTree: [" << folderText << "] is not a folder (or is a link)");
    return false;
  }
  return RemoveTree(path);
}

bool DeleteLogFolderIfMarked(const std::string& logFolder) {
  std::error_code ec;
  fs::path marker;
  try {
    marker = qvn::platform::MapWindowsPath(Join(logFolder, kDeleteLogFolderMarker));
  } catch (const std::exception&) {
    return false;
  }
  if (!fs::exists(fs::symlink_status(marker, ec))) return false;
  return DeleteFolderTree(logFolder);
}

void PruneLogBackups(const std::string& logFolder) {
  fs::path folder;
  try {
    folder = qvn::platform::MapWindowsPath(logFolder);
  } catch (const std::exception&) {
    return;
  }
  const std::string prefix = std::string(kQuorvaneVersionText).substr(0, std::strlen(kQuorvaneVersionText) - 2);
  std::vector<std::string> backups;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && IsRealFolder(it->path())) backups.push_back(name);
  }
  if (backups.size() <= 4) return;
  std::sort(backups.begin(), backups.end(), std::greater<>());
  for (size_t i = 4; i < backups.size(); ++i) DeleteFolderTree(Join(logFolder, backups[i]));
}

std::string BackupLogFolder(const std::string& logFolder, std::time_t now) {
  std::tm local {};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
  const std::string backupText = Join(logFolder, std::string(kQuorvaneVersionText) + stamp);
  fs::path folder, backup;
  try {
    folder = qvn::platform::MapWindowsPath(logFolder);
    backup = qvn::platform::MapWindowsPath(backupText);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(CoreLog(), "BackupLogFolder: [" << logFolder << "]: " << e.what());
    return {};
  }
  if (::mkdir(backup.c_str(), 0755) != 0) {
    LOG4CXX_WARN(CoreLog(), "BackupLogFolder: cannot create [" << backupText << "]: " << std::strerror(errno));
    return {};
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const fs::path to = backup / it->path().filename();
    if (::rename(it->path().c_str(), to.c_str()) == 0) continue;
    std::error_code copyError;
    if (!S_ISREG(st.st_mode) || !fs::copy_file(it->path(), to, fs::copy_options::none, copyError)) {
      LOG4CXX_WARN(CoreLog(), "BackupLogFolder: cannot move or copy [" << it->path().string() << "]");
    }
  }
  return backupText;
}

void KeepLogs(std::time_t now) {
  const std::string folder = GetLogsFolder("Quorvane");
  PruneLogBackups(folder);
  BackupLogFolder(folder, now);
}
