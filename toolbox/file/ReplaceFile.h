#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

// Replaces the file at sPath by sBytes so that a reader, a crash or a power
// loss sees the old file or the new one, never a part: the bytes go into a
// temporary file of a name of its own beside sPath, are flushed to the disk,
// renamed over sPath, and the folder is flushed. The new file keeps the mode
// of the old one. beforeRename, when given, runs between the flush and the
// rename (a throw from it is passed on). On any failure the old file is left
// whole and the temporary is removed. Returns the error, empty on success.
std::error_code TbxReplaceFile(const std::string& sPath, std::string_view sBytes,
                               const std::function<void(const std::string& sTemporary)>& beforeRename = {});

// Holds the update lock of sPath for a read-modify-write of it, against the
// threads of this process and other processes (on other hosts too, where the
// file system carries locks): the lock file "<sPath>.lock" beside it, locked
// with an open-file-description lock, and a mutex of this process for the
// same lock file. The holder removes the lock file before it lets go; a
// waiter that then holds a removed file takes the new one instead.
class CTbxUpdateLock {
 public:
  // Waits for the lock; Error() tells why it was not taken.
  explicit CTbxUpdateLock(const std::string& sPath);
  ~CTbxUpdateLock();
  CTbxUpdateLock(const CTbxUpdateLock&) = delete;
  CTbxUpdateLock& operator=(const CTbxUpdateLock&) = delete;

  bool IsHeld() const { return m_fd >= 0; }
  const std::error_code& Error() const { return m_error; }
  const std::string& LockFileName() const { return m_sLockFile; }

 private:
  std::string m_sLockFile;
  std::unique_lock<std::mutex> m_local;
  int m_fd = -1;
  std::error_code m_error;
};
