/*
 * Opens, lists, renames, links and removes files with the lookup kept below the root that RootOf
 * finds for a path. The root is opened as an O_PATH descriptor and the rest looked up relative to
 * it, by openat2 first and by a step-by-step walk when that answers EXDEV. Operations on a name
 * open its parent folder this way, then act on the name inside that folder. A JobPath without a
 * root is refused with EXDEV, while the overloads for plain paths fall back to ordinary calls.
 * Errors travel in errno or as returned codes.
 */
#include "platform/paths/below_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths/paths.h"

namespace fs = std::filesystem;

namespace qvn::platform {
namespace {

// A descriptor closed when it goes; errno kept across the close.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    // Release empties other before Reset looks at m_fd, so moving an Fd onto itself keeps its
    // descriptor open.
    Reset(other.Release());
    return *this;
  }
  int Get() const { return m_fd; }
  int Release() { return std::exchange(m_fd, -1); }
  void Reset(int fd = -1) {
    if (m_fd >= 0) {
      // Functions here return -1 while an Fd goes out of scope, and their callers then read errno;
      // a close that changed it would hide the real error.
      const int saved = errno;
      ::close(m_fd);
      errno = saved;
    }
    m_fd = fd;
  }

 private:
  int m_fd;
};

int OpenBeneath(int rootFd, const fs::path& rest, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // The kernel refuses a mode without a file to make.
  how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
  // RESOLVE_BENEATH answers EXDEV for an absolute link or a ".." that climbs above rootFd; the
  // other flag refuses /proc-style links that jump straight to an open file.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // An empty rest means the root itself, but the kernel answers ENOENT to an empty path, so "." is
  // asked for.
  const char* text = rest.empty() ? "." : rest.c_str();
  long fd;
  do {
    fd = ::syscall(SYS_openat2, rootFd, text, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

int OpenAt(int dir, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The target of the link open as FD (O_PATH | O_NOFOLLOW); empty on failure.
std::string LinkTarget(int fd) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
  // A target that fills the buffer may have been cut short, so it counts as a failure too.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  target.resize(static_cast<size_t>(n));
  return target;
}

// pending is a stack whose next step is at the back, so steps go on in reverse: "a/b" is pushed as
// b, then a. A link's target pushed this way is walked before the steps that were still waiting.
// Empty steps, from a trailing slash, and the leading "/" are dropped.
void PushSteps(std::vector<std::string>& pending, const fs::path& steps) {
  std::vector<std::string> in;
  for (const fs::path& step : steps)
    if (!step.empty() && step != "/") in.push_back(step.native());
  pending.insert(pending.end(), in.rbegin(), in.rend());
}

// The kernel refuses every absolute link below the root, those that lead
// back inside it too: REST is walked here one step at a time, each opened
// without following links, a link read and followed only while its target
// stays below the root's real place. The last step is opened with FLAGS.
int WalkBeneath(int rootFd, const fs::path& rest, int flags, mode_t mode) {
  // Absolute link targets are compared with the root's real place, which the kernel gives for the
  // open descriptor. If it cannot be read this throws, and OpenInRoot turns that into EXDEV.
  const std::string realRoot = fs::read_symlink("/proc/self/fd/" + std::to_string(rootFd)).native();
  // The open folders from the root down to the current one. The first is the root and is never
  // popped, so ".." goes back to the folder actually walked through, also after a link.
  std::vector<Fd> folders;
  folders.emplace_back(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (folders.back().Get() < 0) return -1;
  std::vector<std::string> pending;
  PushSteps(pending, rest);
  // With O_CREAT or O_NOFOLLOW a link at the last step must not be followed, so that step is
  // opened directly without looking at what it is.
  const bool followLast = (flags & (O_NOFOLLOW | O_CREAT)) == 0;
  int links = 0;
  while (!pending.empty()) {
    const std::string step = std::move(pending.back());
    pending.pop_back();
    if (step == ".") continue;
    if (step == "..") {
      // Only the root is left, so this ".." would climb out of it.
      if (folders.size() == 1) {
        errno = EXDEV;
        return -1;
      }
      folders.pop_back();
      continue;
    }
    const int dir = folders.back().Get();
    const bool last = pending.empty();
    if (last && !followLast) return OpenAt(dir, step.c_str(), flags | O_NOFOLLOW, mode);
    // O_PATH with O_NOFOLLOW opens whatever has the name, a link included, without needing read
    // permission. The type is then taken from this descriptor, not from a second lookup of the
    // name.
    Fd at(OpenAt(dir, step.c_str(), O_PATH | O_NOFOLLOW, 0));
    if (at.Get() < 0) {
      if (last && errno == ENOENT) return OpenAt(dir, step.c_str(), flags | O_NOFOLLOW, mode);
      return -1;
    }
    struct stat st {};
    if (::fstat(at.Get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      // Ends link loops such as a -> b -> a; 40 is also the limit of the Linux kernel's own
      // lookup.
      if (++links > 40) {
        errno = ELOOP;
        return -1;
      }
      const fs::path target = LinkTarget(at.Get());
      if (target.empty()) return -1;
      if (target.is_absolute()) {
        // With the root at /data/x, a target of /data/x/sub/f gives "sub/f" and is followed, while
        // /data/y gives "../y" and is refused.
        const fs::path below = target.lexically_normal().lexically_relative(realRoot);
        if (below.empty() || *below.begin() == "..") {
          errno = EXDEV;
          return -1;
        }
        // An absolute target starts again at the root, so every folder but the first is closed. A
        // relative target goes on from the folder that holds the link.
        folders.resize(1);
        PushSteps(pending, below == "." ? fs::path() : below);
      } else {
        PushSteps(pending, target);
      }
      continue;
    }
    // The O_PATH descriptor cannot read or write, so the name is opened again with the caller's
    // flags. O_NOFOLLOW keeps a link that has taken the name since the check from being followed.
    if (last) return OpenAt(dir, step.c_str(), flags | O_NOFOLLOW, mode);
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    folders.push_back(std::move(at));
  }
  // The path ends in the folder reached (a "." or ".." step last).
  return OpenAt(folders.back().Get(), ".", flags, mode);
}

// Below the root by the kernel's lookup, else (an absolute link met) by the
// walk above.
int OpenInRoot(int rootFd, const fs::path& rest, int flags, mode_t mode) {
  const int fd = OpenBeneath(rootFd, rest, flags, mode);
  // Other errors, such as ENOENT, are final. A path that really leaves the root gets EXDEV again
  // from the walk.
  if (fd >= 0 || errno != EXDEV) return fd;
  try {
    return WalkBeneath(rootFd, rest, flags, mode);
  } catch (const std::exception&) {
    errno = EXDEV;
    return -1;
  }
}

int OpenRoot(const fs::path& root) {
  int fd;
  do {
    fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The root of PATH opened, and the steps below it; nothing below no root.
std::optional<Fd> OpenRootOf(const fs::path& path, fs::path& rest) {
  const std::optional<fs::path> root = RootOf(path, &rest);
  if (!root) return std::nullopt;
  return std::optional<Fd>(std::in_place, OpenRoot(*root));
}

// Turns stream modes into open flags: in is O_RDONLY; out alone creates and truncates; in with out
// needs an existing file unless trunc is given as well; app creates and appends, and is taken as
// writing even without out.
int ModeFlags(std::ios_base::openmode mode) {
  const bool in = (mode & std::ios_base::in) != 0;
  if ((mode & (std::ios_base::out | std::ios_base::app)) == 0) return O_RDONLY;
  int flags = in ? O_RDWR : O_WRONLY;
  if ((mode & std::ios_base::app) != 0) return flags | O_CREAT | O_APPEND;
  if ((mode & std::ios_base::trunc) != 0 || !in) flags |= O_CREAT | O_TRUNC;
  return flags;
}

using FdBuf = __gnu_cxx::stdio_filebuf<char>;

}  // namespace

JobPath::JobPath(const fs::path& path) : m_path(path) {
  try {
    if (std::optional<fs::path> root = RootOf(path, &m_rest)) m_root = std::move(*root);
  } catch (const std::exception&) {
    m_root.clear();
  }
  // RootOf may have filled m_rest before it failed, so a path without a root keeps no steps
  // either.
  if (m_root.empty()) m_rest.clear();
}

std::string FileErrorText(int error) {
  if (LeavesRoot(error)) return "leads outside the drive folders and shares";
  return std::strerror(error);
}

namespace {

int OpenJob(const JobPath& path, int flags, mode_t mode) {
  // A file is not to be made through a link at its name: with both flags such a link makes the
  // open fail.
  if ((flags & O_CREAT) != 0) flags |= O_NOFOLLOW;
  if (!path.Rooted()) {
    errno = EXDEV;
    return -1;
  }
  const Fd root(OpenRoot(path.Root()));
  if (root.Get() < 0) return -1;
  try {
    return OpenInRoot(root.Get(), path.Rest(), flags, mode);
  } catch (const std::exception&) {
    errno = ENOMEM;
    return -1;
  }
}

}  // namespace

int OpenBelowRoot(const JobPath& path, int flags, mode_t mode) { return OpenJob(path, flags, mode); }

// Gives 0 or the error number. O_PATH needs no read permission on the file; without follow it
// opens a link itself, so st then describes the link and not its target.
int StatBelowRoot(const JobPath& path, struct stat& st, bool follow) {
  const Fd fd(OpenJob(path, O_PATH | (follow ? 0 : O_NOFOLLOW), 0));
  if (fd.Get() < 0) return errno;
  return ::fstat(fd.Get(), &st) == 0 ? 0 : errno;
}

int ListBelowRoot(const JobPath& path, std::vector<std::string>& names) {
  Fd fd(OpenJob(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
  if (fd.Get() < 0) return errno;
  DIR* dir = ::fdopendir(fd.Get());
  if (dir == nullptr) return errno;
  // The directory stream owns the descriptor from here and closedir closes it; kept in fd as well,
  // it would be closed twice. Before this point fd still closes it on failure.
  fd.Release();
  names.clear();
  int error = 0;
  try {
    while (true) {
      // readdir returns null both at the end and on an error; only errno, cleared before each
      // call, tells them apart. After an error names keeps the entries read so far.
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (e == nullptr) {
        error = errno;
        break;
      }
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
  } catch (const std::exception&) {
    error = ENOMEM;
  }
  ::closedir(dir);
  return error;
}

int OpenBelowRoot(const std::string& path, int flags, mode_t mode) {
  // A file made here is never reached through a link at its name.
  if ((flags & O_CREAT) != 0) flags |= O_NOFOLLOW;
  fs::path rest;
  std::optional<Fd> root;
  try {
    root = OpenRootOf(path, rest);
  } catch (const std::exception&) {
    errno = ENOMEM;
    return -1;
  }
  // PATH lies below no root: an ordinary open, with nothing confining the lookup.
  if (!root) {
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }
  if (root->Get() < 0) return -1;
  return OpenInRoot(root->Get(), rest, flags, mode);
}

namespace {

// The folder of PATH opened below its root (plainly below no root), and
// PATH's name in it.
int OpenFolderOf(const fs::path& path, std::string& name) {
  fs::path rest;
  const std::optional<Fd> root = OpenRootOf(path, rest);
  if (!root) {
    // Made absolute so that a bare name has a parent to open: "x" in /tmp/w gives the folder
    // /tmp/w and the name "x".
    const fs::path absolute = fs::absolute(path).lexically_normal();
    name = absolute.filename().native();
    int fd;
    do {
      fd = ::open(absolute.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }
  if (root->Get() < 0) return -1;
  if (rest.empty()) {
    errno = EBUSY;  // the root itself
    return -1;
  }
  name = rest.filename().native();
  // For a single step the parent path is empty, which OpenBeneath opens as the root itself.
  return OpenInRoot(root->Get(), rest.parent_path(), O_PATH | O_DIRECTORY, 0);
}

// The folder of PATH opened below its root, and PATH's name in it; EXDEV
// below no root.
int OpenFolderOf(const JobPath& path, std::string& name) {
  if (!path.Rooted()) {
    errno = EXDEV;
    return -1;
  }
  if (path.Rest().empty()) {
    errno = EBUSY;  // the root itself
    return -1;
  }
  name = path.Rest().filename().native();
  // These name the folder itself or the one above, not an entry in the folder that would be
  // opened.
  if (name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  const Fd root(OpenRoot(path.Root()));
  if (root.Get() < 0) return -1;
  return OpenInRoot(root.Get(), path.Rest().parent_path(), O_PATH | O_DIRECTORY, 0);
}

// NAME in the folder DIR and all it holds, links never followed. The count
// removed, or -1 with errno set.
std::intmax_t RemoveAllAt(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
  std::intmax_t removed = 0;
  if (S_ISDIR(st.st_mode)) {
    // O_NOFOLLOW makes this fail if the folder was replaced by a link after the check above, so
    // the link's target is not emptied.
    Fd fd(OpenAt(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
    if (fd.Get() < 0) return -1;
    std::vector<std::string> names;
    {
      // Listed through a duplicate, because closedir closes its descriptor and fd is still needed
      // to remove the children. All names are read before the first removal, so that removing does
      // not disturb the listing.
      Fd listed(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
      if (listed.Get() < 0) return -1;
      DIR* d = ::fdopendir(listed.Get());
      if (d == nullptr) return -1;
      listed.Release();
      while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      ::closedir(d);
    }
    for (const std::string& child : names) {
      const std::intmax_t n = RemoveAllAt(fd.Get(), child);
      if (n < 0) return -1;
      removed += n;
    }
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return errno == ENOENT ? removed : -1;
  } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
    return errno == ENOENT ? removed : -1;
  }
  return removed + 1;
}

// Removes what PATH names (a file, a link or an empty folder) from the folder
// opened below its root: true when removed; else the error in EC, none when
// nothing was there.
template <class Path>
bool RemoveOneBelowRoot(const Path& path, std::error_code& ec) {
  try {
    std::string name;
    const Fd folder(OpenFolderOf(path, name));
    // On Linux unlinkat answers EISDIR for a folder, which is then tried as an empty folder; one
    // with entries fails and is left as it was.
    if (folder.Get() >= 0 && (::unlinkat(folder.Get(), name.c_str(), 0) == 0 ||
                              (errno == EISDIR && ::unlinkat(folder.Get(), name.c_str(), AT_REMOVEDIR) == 0)))
      return true;
  } catch (const std::exception&) {
    errno = ENOMEM;
  }
  // folder is closed by now, but its destructor kept errno. ENOENT leaves ec clear, so false with
  // no error means nothing was there.
  if (errno != ENOENT) ec.assign(errno, std::generic_category());
  return false;
}

}  // namespace

bool RemoveBelowRoot(const JobPath& path, std::error_code& ec) {
  ec.clear();
  return RemoveOneBelowRoot(path, ec);
}

std::intmax_t RemoveAllBelowRoot(const JobPath& path, std::error_code& ec) {
  ec.clear();
  std::string name;
  try {
    const Fd folder(OpenFolderOf(path, name));
    if (folder.Get() < 0) {
      // A missing parent folder means there is nothing to remove, which is no error.
      if (errno == ENOENT) return 0;
      ec.assign(errno, std::generic_category());
      return -1;
    }
    const std::intmax_t removed = RemoveAllAt(folder.Get(), name);
    if (removed < 0) ec.assign(errno, std::generic_category());
    return removed;
  } catch (const std::exception&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return -1;
  }
}

std::intmax_t RemoveAllBelowRoot(const fs::path& path, std::error_code& ec) {
  ec.clear();
  try {
    const JobPath job(path);
    if (!job.Rooted()) {
      const std::uintmax_t removed = fs::remove_all(path, ec);
      // remove_all reports failure as the largest unsigned value, so -1 is chosen by ec and not by
      // converting the count.
      return ec ? -1 : static_cast<std::intmax_t>(removed);
    }
    return RemoveAllBelowRoot(job, ec);
  } catch (const std::exception&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return -1;
  }
}

// Gives 0 or the error number. Both parent folders stay open over the call, and flags go to
// renameat2 as they are; with 0 an existing target file is replaced. The kernel also answers EXDEV
// when the two folders are on different file systems.
int RenameBelowRoot(const JobPath& from, const JobPath& to, unsigned flags) {
  try {
    std::string fromName, toName;
    const Fd fromFolder(OpenFolderOf(from, fromName));
    if (fromFolder.Get() < 0) return errno;
    const Fd toFolder(OpenFolderOf(to, toName));
    if (toFolder.Get() < 0) return errno;
    return ::renameat2(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str(), flags) == 0 ? 0 : errno;
  } catch (const std::exception&) {
    return ENOMEM;
  }
}

int ReadLinkBelowRoot(const JobPath& path, std::string& target) {
  try {
    std::string name;
    const Fd folder(OpenFolderOf(path, name));
    if (folder.Get() < 0) return errno;
    std::string text(4096, '\0');
    const ssize_t n = ::readlinkat(folder.Get(), name.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= text.size()) return ENAMETOOLONG;
    text.resize(static_cast<size_t>(n));
    // Assigned only on success, so the caller's string is untouched after an error.
    target = std::move(text);
    return 0;
  } catch (const std::exception&) {
    return ENOMEM;
  }
}

// The target is stored as given, without a check; whether it stays below the root is decided when
// a lookup here follows the link. An existing name is not replaced but gives EEXIST.
int MakeLinkBelowRoot(const std::string& target, const JobPath& path) {
  try {
    std::string name;
    const Fd folder(OpenFolderOf(path, name));
    if (folder.Get() < 0) return errno;
    return ::symlinkat(target.c_str(), folder.Get(), name.c_str()) == 0 ? 0 : errno;
  } catch (const std::exception&) {
    return ENOMEM;
  }
}

int LinkBelowRoot(const JobPath& from, const JobPath& to) {
  try {
    std::string fromName, toName;
    const Fd fromFolder(OpenFolderOf(from, fromName));
    if (fromFolder.Get() < 0) return errno;
    const Fd toFolder(OpenFolderOf(to, toName));
    if (toFolder.Get() < 0) return errno;
    // With flags 0 a link at the source name is itself given the second name, not the file it
    // points to.
    return ::linkat(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str(), 0) == 0 ? 0 : errno;
  } catch (const std::exception&) {
    return ENOMEM;
  }
}

bool RemoveBelowRoot(const fs::path& path, std::error_code& ec) {
  ec.clear();
  bool rooted = false;
  try {
    rooted = RootOf(path).has_value();
  } catch (const std::exception&) {
    ec.assign(ENOMEM, std::generic_category());
    return false;
  }
  if (!rooted) return fs::remove(path, ec);
  return RemoveOneBelowRoot(path, ec);
}

// Each side is looked up by itself, so one path may lie below a root and the other below none.
int RenameBelowRoot(const fs::path& from, const fs::path& to, unsigned flags) {
  try {
    std::string fromName, toName;
    const Fd fromFolder(OpenFolderOf(from, fromName));
    if (fromFolder.Get() < 0) return errno;
    const Fd toFolder(OpenFolderOf(to, toName));
    if (toFolder.Get() < 0) return errno;
    return ::renameat2(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str(), flags) == 0 ? 0 : errno;
  } catch (const std::exception&) {
    return ENOMEM;
  }
}

std::FILE* FopenBelowRoot(const std::string& path, const char* mode) {
  if (mode == nullptr || (*mode != 'r' && *mode != 'w' && *mode != 'a')) {
    errno = EINVAL;
    return nullptr;
  }
  const bool plus = std::strchr(mode, '+') != nullptr;
  // "r+" gives O_RDWR without O_CREAT, so it needs an existing file and may follow a link at the
  // name; "w" and "a" create, and so refuse one.
  int flags = plus ? O_RDWR : (*mode == 'r' ? O_RDONLY : O_WRONLY);
  if (*mode == 'w') flags |= O_CREAT | O_TRUNC;
  if (*mode == 'a') flags |= O_CREAT | O_APPEND;
  const int fd = OpenBelowRoot(path, flags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    // A failed fdopen leaves the descriptor open, so it is closed here with the first error kept.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

namespace {

bool MakeFoldersIn(const std::optional<fs::path>& rootPath, const fs::path& rest, std::error_code& ec, mode_t mode);

}  // namespace

bool MakeFoldersBelowRoot(const JobPath& path, std::error_code& ec, mode_t mode) {
  ec.clear();
  if (!path.Rooted()) {
    ec.assign(EXDEV, std::generic_category());
    return false;
  }
  try {
    return MakeFoldersIn(path.Root(), path.Rest(), ec, mode);
  } catch (const std::exception&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
}

bool MakeFoldersBelowRoot(const fs::path& path, std::error_code& ec, mode_t mode) {
  ec.clear();
  fs::path rest;
  std::optional<fs::path> rootPath;
  try {
    rootPath = RootOf(path, &rest);
  } catch (const std::exception&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return false;
  }
  // mode has no effect on this branch: create_directories uses its own default permissions.
  if (!rootPath) return fs::create_directories(path, ec);
  return MakeFoldersIn(rootPath, rest, ec, mode);
}

namespace {

bool MakeFoldersIn(const std::optional<fs::path>& rootPath, const fs::path& rest, std::error_code& ec, mode_t mode) {
  // A drive folder or mount point not made yet is made as it stands: the
  // roots are the program's own places.
  bool made = fs::create_directories(*rootPath, ec);
  if (ec) return false;
  std::optional<Fd> root(std::in_place, OpenRoot(*rootPath));
  if (root->Get() < 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  // parent is the folder reached so far and moves down with each step, while root stays open for
  // the lookups. For "a/b" with a present, a is found and becomes parent, then b is made in it.
  Fd parent(::fcntl(root->Get(), F_DUPFD_CLOEXEC, 0));
  fs::path prefix;
  for (const fs::path& step : rest) {
    prefix /= step;
    // Each folder is looked up from the root again: a link on the way may
    // lead anywhere inside the root, not only below the folder before it.
    Fd next(OpenInRoot(root->Get(), prefix, O_PATH | O_DIRECTORY, 0));
    if (next.Get() < 0 && errno == ENOENT) {
      if (::mkdirat(parent.Get(), step.c_str(), mode) == 0) {
        // EEXIST is let through: another process may have made the folder since the lookup, or a
        // link stands there. The second lookup below decides whether it is a usable folder.
        made = true;
      } else if (errno != EEXIST) {
        ec.assign(errno, std::generic_category());
        return false;
      }
      next.Reset(OpenInRoot(root->Get(), prefix, O_PATH | O_DIRECTORY, 0));
    }
    if (next.Get() < 0) {
      // A file where a folder would be reads as one in the way.
      ec.assign(errno == ENOTDIR ? EEXIST : errno, std::generic_category());
      return false;
    }
    parent.Reset(next.Release());
  }
  return made;
}

}  // namespace

// A stream without a buffer starts with badbit set, so reads and writes fail until open succeeds.
FileBelowRoot::FileBelowRoot() : std::iostream(nullptr) {}

FileBelowRoot::FileBelowRoot(const fs::path& path, std::ios_base::openmode mode) : std::iostream(nullptr) {
  open(path, mode);
}

// Destroying the buffer writes out what is left and closes the file, but an error there goes
// unseen; close reports it through failbit.
FileBelowRoot::~FileBelowRoot() = default;

void FileBelowRoot::open(const fs::path& path, std::ios_base::openmode mode) {
  // A second open fails without touching the file already open or its m_error.
  if (is_open()) {
    setstate(std::ios_base::failbit);
    return;
  }
  const int fd = OpenBelowRoot(path.native(), ModeFlags(mode), 0666);
  if (fd < 0) {
    m_error = errno;
    setstate(std::ios_base::failbit);
    return;
  }
  m_error = 0;
  // The buffer owns the descriptor from here on. The previous buffer, already closed, is destroyed
  // in this step, and the stream points to the new one from the next.
  m_buf = std::make_unique<FdBuf>(fd, mode);
  rdbuf(m_buf.get());  // clears the state
}

bool FileBelowRoot::is_open() const { return m_buf && static_cast<const FdBuf*>(m_buf.get())->is_open(); }

void FileBelowRoot::close() {
  if (!is_open() || static_cast<FdBuf*>(m_buf.get())->close() == nullptr) setstate(std::ios_base::failbit);
}

OutFileBelowRoot::OutFileBelowRoot() = default;
// out is added to whatever the caller gives. Passing in therefore opens for reading and writing,
// and then the file must exist already.
OutFileBelowRoot::OutFileBelowRoot(const fs::path& path, std::ios_base::openmode mode)
    : FileBelowRoot(path, mode | std::ios_base::out) {}
OutFileBelowRoot::~OutFileBelowRoot() = default;
void OutFileBelowRoot::open(const fs::path& path, std::ios_base::openmode mode) {
  FileBelowRoot::open(path, mode | std::ios_base::out);
}

InFileBelowRoot::InFileBelowRoot() = default;
// in is added in the same way; with in alone a missing file is an error and is not created.
InFileBelowRoot::InFileBelowRoot(const fs::path& path, std::ios_base::openmode mode)
    : FileBelowRoot(path, mode | std::ios_base::in) {}
InFileBelowRoot::~InFileBelowRoot() = default;
void InFileBelowRoot::open(const fs::path& path, std::ios_base::openmode mode) {
  FileBelowRoot::open(path, mode | std::ios_base::in);
}

}  // namespace qvn::platform
