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
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fdio/fd_io.h"
#include "platform/paths/below_root.h"

namespace qvn::platform {
namespace {

std::error_code LastError() { return {errno ? errno : EIO, std::generic_category()}; }

std::string FolderOf(const std::string& path) {
  const std::size_t sep = path.rfind('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : path.substr(0, sep);
}

std::string NameOf(const std::string& path) {
  const std::size_t sep = path.rfind('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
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

// The folder of the file replaced, opened below its root: the temporary is
// made, renamed and flushed through it, so a folder swapped for a link in
// the meantime is never written through.
class Folder {
 public:
  explicit Folder(const std::string& path) : fd_(OpenBelowRoot(FolderOf(path), O_RDONLY | O_DIRECTORY)) {}
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int Fd() const { return fd_; }
  // NAME of the folder as a path a library can open by name: through the
  // folder's descriptor, not the path text.
  std::string PathOf(const std::string& name) const { return "/proc/self/fd/" + std::to_string(fd_) + "/" + name; }

 private:
  int fd_;
};

int OpenAt(int dir, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A new temporary beside path: the given name (a stale one from a crash is
// taken over, never followed through a link) or a unique one. NAME is its
// name in the folder.
int CreateTemporary(const Folder& folder, const std::string& path, const ReplaceOptions& options, std::string& name) {
  if (!options.temporary.empty()) {
    name = NameOf(options.temporary);
    return OpenAt(folder.Fd(), name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  }
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    name = NameOf(path) + ".";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    const int fd = OpenAt(folder.Fd(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::error_code RenameOver(const Folder& folder, const std::string& temporary, const std::string& name,
                           const ReplaceOptions& options) {
  const int attempts = options.renameAttempts < 1 ? 1 : options.renameAttempts;
  for (int attempt = 1;; ++attempt) {
    if (::renameat(folder.Fd(), temporary.c_str(), folder.Fd(), name.c_str()) == 0) return {};
    const std::error_code error = LastError();
    if (attempt >= attempts) return error;
    std::this_thread::sleep_for(options.retryPause);
  }
}

// fill puts the content in (fd: the temporary, open for writing, and its
// path through the folder's descriptor) and gives the descriptor to flush
// and set the mode on, or an error.
std::error_code Replace(const std::string& path, const ReplaceOptions& options,
                        const std::function<std::error_code(int fd, const std::string& temporary, int& content)>& fill) {
  const Folder folder(path);
  if (folder.Fd() < 0) return LastError();
  const std::string name = NameOf(path);
  std::string temporaryName;
  const int fd = CreateTemporary(folder, path, options, temporaryName);
  if (fd < 0) return LastError();
  const std::string temporary = folder.PathOf(temporaryName);
  std::error_code error;
  bool open = true;
  try {
    struct stat old {};
    const mode_t mode = ::fstatat(folder.Fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
                            ? (old.st_mode & 07777)
                        : options.newFileMode ? static_cast<mode_t>(options.newFileMode & 07777)
                                              : NewFileMode();
    int content = fd;
    error = fill(fd, temporary, content);
    if (!error && ::fchmod(content, mode) != 0) error = LastError();
    if (!error && options.sync && ::fsync(content) != 0) error = LastError();
    if (content != fd && content >= 0 && ::close(content) != 0 && !error) error = LastError();
    open = false;
    if (::close(fd) != 0 && !error) error = LastError();
    if (!error && options.beforeRename) options.beforeRename(temporary);
    if (!error) error = RenameOver(folder, temporaryName, name, options);
  } catch (...) {
    if (open) ::close(fd);
    ::unlinkat(folder.Fd(), temporaryName.c_str(), 0);
    throw;
  }
  if (error) {
    ::unlinkat(folder.Fd(), temporaryName.c_str(), 0);
    return error;
  }
  if (!options.sync) return {};
  // The rename itself lasts once the folder is on the disk.
  if (::fsync(folder.Fd()) != 0 && errno != EINVAL) error = LastError();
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
    const int fd = OpenBelowRoot(lockFile_, O_RDWR | O_CREAT, 0666);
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
