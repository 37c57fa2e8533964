#include "mediavocab/clipmeta/info/HoldHandle.h"

#include <fcntl.h>
#include <unistd.h>

HoldHandle::~HoldHandle() {
  if (m_fd >= 0) {
    Log("(HoldHandle::~HoldHandle) CloseHandle");
    ::close(m_fd);
  }
}

void HoldHandle::SetHandle(int fd) {
  if (m_fd >= 0) {
    Log("(HoldHandle::SetHandle) Closing previous handle");
    ::close(m_fd);
    m_fd = -1;
  }
  // Same access, not inherited by child processes.
  const int dup = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (dup < 0) {
    Log("(HoldHandle::SetHandle) DuplicateHandle failed");
    return;
  }
  m_fd = dup;
  Log("(HoldHandle::SetHandle) DuplicateHandle successful");
}

HoldHandle& VrkMXFProcessHandleHolder() {
  // Never destroyed: the shared memory it keeps lives as long as the process.
  static HoldHandle* const s_pHolder = new HoldHandle();
  return *s_pHolder;
}
