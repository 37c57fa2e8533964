#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace qvn::platform {

// How ReplaceFile goes about it.
struct ReplaceOptions {
  // Flush the new file and then its folder to the disk, so that the new
  // content outlives a power loss. Without it a crash still never shows a
  // part of a file, but may bring the old one back.
  bool sync = true;
  // The temporary file's name (a path beside the target, in its folder)
  // where a file format or a peer expects one; empty: a name of its own.
  std::string temporary;
  // Runs once the content is in the temporary file, before the rename; a
  // throw from it is passed on.
  std::function<void(const std::string& temporary)> beforeRename;
  // A rename refused for a moment (a reader holding the file on a shared
  // volume) is tried again, up to this many tries in all, retryPause apart.
  int renameAttempts = 1;
  std::chrono::milliseconds retryPause{40};
  // The mode of a file that did not exist yet (a replaced file keeps its
  // own); 0: 0666 less the umask.
  unsigned newFileMode = 0;
};

// Replaces the file at path by bytes so that a reader, a crash or a power
// loss sees the old file or the new one, never a part: the bytes go into a
// temporary file beside path, are flushed when asked, renamed over path, and
// the folder is flushed; the folder is opened below its root
// (platform/paths/below_root.h) and everything is done through it. The new
// file keeps the mode of the old one (a new
// file gets newFileMode). On any failure the old file is left whole
// and the temporary is removed. Returns the error, empty on success.
std::error_code ReplaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});

// The same where a library writes the file itself: write fills the temporary
// file by its name (it exists, empty; a name through the folder's
// descriptor, "/proc/self/fd/N/<name>") and answers whether it succeeded; a
// false answer (EIO unless write set errno) or a throw leaves the old file.
std::error_code ReplaceFileWith(const std::string& path, const std::function<bool(const std::string& temporary)>& write,
                                const ReplaceOptions& options = {});

// Holds the update lock of path for a read-modify-write of it, against the
// threads of this process and other processes (on other hosts too, where the
// file system carries locks): the lock file "<path>.lock" beside it, locked
// with an open-file-description lock, and a mutex of this process for the
// same lock file. The holder removes the lock file before it lets go; a
// waiter that then holds a removed file takes the new one instead.
class UpdateLock {
 public:
  // Waits for the lock; Error() tells why it was not taken.
  explicit UpdateLock(const std::string& path);
  ~UpdateLock();
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  bool IsHeld() const { return fd_ >= 0; }
  const std::error_code& Error() const { return error_; }
  const std::string& LockFileName() const { return lockFile_; }

 private:
  std::string lockFile_;
  std::unique_lock<std::mutex> local_;
  int fd_ = -1;
  std::error_code error_;
};

}  // namespace qvn::platform
