#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/WaitTypes.h"

namespace qvn::platform {

// A mutex shared by every process of the user under one name: an exclusive
// flock on "<RuntimeDir()>/mutex-<encoded name>". Like a Windows mutex it is
// owned by a thread, which may lock it again and unlocks as often; other
// threads of the same process wait as other processes do. The kernel frees it
// when the owning process dies; the next owner then sees Abandoned. A child
// made by fork() gets none of its parent's locks, and the handles it inherits
// fail: it opens its own.
class NamedMutex {
 public:
  // Throws PathError (paths.h) when the runtime folder is unusable and
  // std::system_error when the lock file cannot be opened.
  explicit NamedMutex(std::string_view name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Signaled, Abandoned (both: now owned), TimedOut or Failed.
  WaitStatus Lock(uint32_t dwMilliseconds);
  // false when the calling thread does not own it.
  bool Unlock();

  const std::string& Name() const { return m_name; }

  // The lock file of a name. Letters, digits, '-' and '_' stay; every other
  // byte (separators, dots, NUL) becomes %XX, so names map one to one and no
  // name can leave the folder; overlong names are shortened with a hash.
  static std::filesystem::path FileFor(std::string_view name);
  static std::string EncodeName(std::string_view name);

  struct Shared;

 private:
  std::string m_name;
  std::shared_ptr<Shared> m_shared;
};

}  // namespace qvn::platform
