#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "platform/fdio/fd_io.h"
#include "platform/fdio/replace_file.h"

namespace fs = std::filesystem;

namespace qvn::platform {
namespace {

std::atomic<uint64_t> g_hivesReplaced{0};

void CountHiveReplaced() { g_hivesReplaced.fetch_add(1, std::memory_order_release); }

std::string ErrnoText(int err) { return std::strerror(err); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

std::shared_ptr<HiveStore> HiveStore::For(const fs::path& file, std::string rootName, mode_t newFileMode) {
  // Never destroyed: workers may read settings while the process exits.
  static auto* mapMutex = new std::mutex;
  static auto* stores = new std::map<std::string, std::shared_ptr<HiveStore>>;
  std::error_code ec;
  fs::path key = fs::absolute(file, ec).lexically_normal();
  if (ec) key = file.lexically_normal();
  std::lock_guard lock(*mapMutex);
  auto& slot = (*stores)[key.string()];
  if (!slot) slot = std::make_shared<HiveStore>(key, std::move(rootName), newFileMode);
  return slot;
}

HiveStore::HiveStore(fs::path file, std::string rootName, mode_t newFileMode)
    : file_(std::move(file)),
      lockFile_(fs::path(file_).replace_extension(".lock")),
      rootName_(std::move(rootName)),
      newFileMode_(newFileMode) {}

HiveStore::~HiveStore() {
  if (fd_ >= 0) ::close(fd_);
}

HiveStore::Loaded::Loaded(Loaded&& other) noexcept
    : root(std::move(other.root)),
      error(std::move(other.error)),
      stamp(other.stamp),
      fd(std::exchange(other.fd, -1)),
      exists(other.exists) {}

HiveStore::Loaded::~Loaded() {
  if (fd >= 0) ::close(fd);
}

HiveStore::Loaded HiveStore::Load() const {
  Loaded out;
  Fd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      out.root = std::make_unique<RegNode>();
      out.root->name = rootName_;
      return out;
    }
    out.error = file_.string() + ": cannot open: " + ErrnoText(errno);
    return out;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.error = file_.string() + ": cannot stat: " + ErrnoText(errno);
    return out;
  }
  out.exists = true;
  out.stamp = {st.st_dev, st.st_ino, st.st_size,
               static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  std::string bytes;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = file_.string() + ": cannot read: " + ErrnoText(errno);
      return out;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxHiveFileBytes) break;  // the parser reports the size
  }
  RegParseResult parsed = ParseRegText(bytes, rootName_);
  if (!parsed.root) {
    out.error = file_.string() + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error +
                " (the registry will not change this file until it is fixed)";
  }
  out.root = std::move(parsed.root);
  out.fd = fd.release();
  return out;
}

void HiveStore::Adopt(Loaded loaded) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = std::exchange(loaded.fd, -1);
  cached_ = true;
  exists_ = loaded.exists;
  stamp_ = loaded.stamp;
  root_ = std::shared_ptr<const RegNode>(std::move(loaded.root));
  error_ = std::move(loaded.error);
}

std::shared_ptr<const RegNode> HiveStore::Read(std::string& error) {
  std::lock_guard lock(mutex_);
  struct stat st {};
  bool fresh = false;
  if (cached_) {
    if (::stat(file_.c_str(), &st) == 0) {
      Stamp now{st.st_dev, st.st_ino, st.st_size,
                static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
      fresh = exists_ && now == stamp_;
    } else {
      fresh = errno == ENOENT && !exists_ && error_.empty();
    }
  }
  if (!fresh) Adopt(Load());
  error = error_;
  return root_;
}

HiveEdit HiveStore::Modify(const std::function<HiveEdit(RegNode&)>& edit) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec) {
    return {RegStatus::HiveError, false,
            file_.parent_path().string() + ": cannot create the folder: " + ec.message()};
  }
  Fd lockFd(::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lockFd.get() < 0) {
    return {RegStatus::HiveError, false, lockFile_.string() + ": cannot open: " + ErrnoText(errno)};
  }
  while (::flock(lockFd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return {RegStatus::HiveError, false, lockFile_.string() + ": cannot lock: " + ErrnoText(errno)};
    }
  }
  // Another process may have written since this one last looked.
  Loaded loaded = Load();
  if (!loaded.root) {
    std::string why = loaded.error;
    Adopt(std::move(loaded));
    return {RegStatus::HiveError, false, why};
  }
  HiveEdit result = edit(*loaded.root);
  if (result.status != RegStatus::Ok || !result.changed) {
    Adopt(std::move(loaded));
    return result;
  }

  std::string text = WriteRegText(*loaded.root, rootName_);
  ReplaceOptions options;
  options.newFileMode = newFileMode_;
  if (const std::error_code failed = ReplaceFile(file_.string(), text, options)) {
    return {RegStatus::HiveError, false, file_.string() + ": cannot replace the hive: " + failed.message()};
  }
  CountHiveReplaced();
  // Under the lock no other writer replaces it again: this is the file just written.
  Fd fresh(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fresh.get() < 0 || ::fstat(fresh.get(), &st) != 0) {
    Adopt(Load());
    return result;
  }

  if (loaded.fd >= 0) ::close(loaded.fd);
  loaded.fd = fresh.release();
  loaded.exists = true;
  loaded.stamp = {st.st_dev, st.st_ino, st.st_size,
                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  Adopt(std::move(loaded));
  return result;
}

uint64_t HiveStore::Replacements() { return g_hivesReplaced.load(std::memory_order_acquire); }

}  // namespace qvn::platform
