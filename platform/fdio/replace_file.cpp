#include "platform/fdio/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fdio/fd_io.h"

namespace qvn::platform {
namespace {

std::error_code LastError() { return {errno ? errno : EIO, std::generic_category()}; }

std::string FolderOf(const std::string& path) {
  const std::size_t sep = path.rfind('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : path.substr(0, sep);
}

// The mode a file made now gets: 0666 less the process's umask, read without
// changing it (umask() would change it for every thread for a moment).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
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

// A new temporary beside path: the given name (a stale one from a crash is
// taken over, never followed through a link) or a unique one.
int CreateTemporary(const std::string& path, const ReplaceOptions& options, std::string& temporary) {
  if (!options.temporary.empty()) {
    temporary = options.temporary;
    return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) temporary.assign(name.data());
  return fd;
}

std::error_code RenameOver(const std::string& temporary, const std::string& path, const ReplaceOptions& options) {
  const int attempts = options.renameAttempts < 1 ? 1 : options.renameAttempts;
  for (int attempt = 1;; ++attempt) {
    if (::rename(temporary.c_str(), path.c_str()) == 0) return {};
    const std::error_code error = LastError();
    if (attempt >= attempts) return error;
    std::this_thread::sleep_for(options.retryPause);
  }
}

// fill puts the content in (fd: the temporary, open for writing) and gives
// the descriptor to flush and set the mode on, or an error.
std::error_code Replace(const std::string& path, const ReplaceOptions& options,
                        const std::function<std::error_code(int fd, const std::string& temporary, int& content)>& fill) {
  std::string temporary;
  const int fd = CreateTemporary(path, options, temporary);
  if (fd < 0) return LastError();
  std::error_code error;
  bool open = true;
  try {
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777)
                       : options.newFileMode ? static_cast<mode_t>(options.newFileMode & 07777) : NewFileMode();
    int content = fd;
    error = fill(fd, temporary, content);
    if (!error && ::fchmod(content, mode) != 0) error = LastError();
    if (!error && options.sync && ::fsync(content) != 0) error = LastError();
    if (content != fd && content >= 0 && ::close(content) != 0 && !error) error = LastError();
    open = false;
    if (::close(fd) != 0 && !error) error = LastError();
    if (!error && options.beforeRename) options.beforeRename(temporary);
    if (!error) error = RenameOver(temporary, path, options);
  } catch (...) {
    if (open) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  if (!options.sync) return {};
  // The rename itself lasts once the folder is on the disk.
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (::fsync(dir) != 0 && errno != EINVAL) error = LastError();
    ::close(dir);
  }
  return error;
}

// One mutex per lock file name for the life of the process: a mutex must
// outlive every thread that may still wait on it, and the names are few.
std::mutex& LocalMutexOf(const std::string& lockFile) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::absolute(lockFile, ec);
  const std::string name = ec ? lockFile : key.lexically_normal().string();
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

std::error_code ReplaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
  return Replace(path, options, [&](int fd, const std::string&, int&) -> std::error_code {
    if (!WriteAll(fd, bytes.data(), bytes.size())) return LastError();
    return {};
  });
}

std::error_code ReplaceFileWith(const std::string& path, const std::function<bool(const std::string& temporary)>& write,
                                const ReplaceOptions& options) {
  return Replace(path, options, [&](int, const std::string& temporary, int& content) -> std::error_code {
    errno = 0;
    if (!write(temporary)) return LastError();
    // The writer may have made the file anew: flush what the name now gives,
    // and only a plain file.
    content = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (content < 0) return LastError();
    struct stat st {};
    if (::fstat(content, &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    return {};
  });
}

UpdateLock::UpdateLock(const std::string& path) : lockFile_(path + ".lock"), local_(LocalMutexOf(lockFile_)) {
  for (;;) {
    const int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error_ = LastError();
      return;
    }
    if (const int err = LockWhole(fd); err != 0) {
      ::close(fd);
      error_ = {err, std::generic_category()};
      return;
    }
    // The last holder may have removed this file after we opened it: the
    // lock counts only on the file the name still gives.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(lockFile_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

UpdateLock::~UpdateLock() {
  if (fd_ < 0) return;
  ::unlink(lockFile_.c_str());
  ::close(fd_);
}

}  // namespace qvn::platform
