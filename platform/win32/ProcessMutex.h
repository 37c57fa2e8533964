#pragma once

#include <filesystem>
#include <string_view>

#include "platform/win32/WaitTypes.h"

namespace qvn::platform {

// A mutex shared by every process of the user that opens one name: a
// process-shared robust POSIX mutex in a small file that each of them maps,
// "<RuntimeDir()>/pmutex-<encoded name>". Taking it and giving it back costs
// no system call while nobody else wants it. It is owned by a thread and not
// recursive. When the owner dies (its thread or its process) the next locker
// gets it and is told so (Abandoned). A child of fork() shares the mapping,
// so the child and its parent exclude each other; a lock the parent held at
// the fork stays the parent's.
class ProcessMutex {
 public:
  // Throws PathError (paths.h) when the runtime folder is unusable and
  // std::system_error when the file cannot be opened or mapped, or holds
  // something other than such a mutex (it is left as it is).
  explicit ProcessMutex(std::string_view name);
  ~ProcessMutex();
  ProcessMutex(const ProcessMutex&) = delete;
  ProcessMutex& operator=(const ProcessMutex&) = delete;

  // Waits without time-out: Signaled, Abandoned (both: now owned) or Failed.
  WaitStatus Lock();
  // Only the owner thread may call it.
  void Unlock();

  static std::filesystem::path FileFor(std::string_view name);

 private:
  struct Block;
  Block* m_block = nullptr;
};

}  // namespace qvn::platform
