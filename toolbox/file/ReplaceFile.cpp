#include "toolbox/file/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::string FolderOf(const std::string& sPath) {
  const std::size_t sep = sPath.rfind('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : sPath.substr(0, sep);
}

// The mode a file made now gets: 0666 less the process's umask, read without
// changing it (umask() would change it for every thread for a moment).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(f);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One mutex per lock file name for the life of the process: a mutex must
// outlive every thread that may still wait on it, and the names are few.
std::mutex& LocalMutexOf(const std::string& sLockFile) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::absolute(sLockFile, ec);
  const std::string name = ec ? sLockFile : key.lexically_normal().string();
  std::lock_guard<std::mutex> hold(guard);
  std::unique_ptr<std::mutex>& m = mutexes[name];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

int LockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLKW
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EINVAL) return errno;
    break;  // no open-file-description locks here: the process's own lock, the mutex excludes the threads
  }
#endif
  for (;;) {
    if (::fcntl(fd, F_SETLKW, &lock) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

std::error_code TbxReplaceFile(const std::string& sPath, std::string_view sBytes,
                               const std::function<void(const std::string& sTemporary)>& beforeRename) {
  std::vector<char> name(sPath.begin(), sPath.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return LastError();
  const std::string temporary(name.data());
  std::error_code error;
  try {
    struct stat old {};
    const mode_t mode = ::stat(sPath.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, sBytes) || ::fsync(fd) != 0) error = LastError();
    if (::close(fd) != 0 && !error) error = LastError();
    if (!error && beforeRename) beforeRename(temporary);
    if (!error && ::rename(temporary.c_str(), sPath.c_str()) != 0) error = LastError();
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself lasts once the folder is on the disk.
  const int dir = ::open(FolderOf(sPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (::fsync(dir) != 0 && errno != EINVAL) error = LastError();
    ::close(dir);
  }
  return error;
}

CTbxUpdateLock::CTbxUpdateLock(const std::string& sPath)
    : m_sLockFile(sPath + ".lock"), m_local(LocalMutexOf(m_sLockFile)) {
  for (;;) {
    const int fd = ::open(m_sLockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      m_error = LastError();
      return;
    }
    if (const int err = LockWhole(fd); err != 0) {
      ::close(fd);
      m_error = {err, std::generic_category()};
      return;
    }
    // The last holder may have removed this file after we opened it: the
    // lock counts only on the file the name still gives.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(m_sLockFile.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      m_fd = fd;
      return;
    }
    ::close(fd);
  }
}

CTbxUpdateLock::~CTbxUpdateLock() {
  if (m_fd < 0) return;
  ::unlink(m_sLockFile.c_str());
  ::close(m_fd);
}
