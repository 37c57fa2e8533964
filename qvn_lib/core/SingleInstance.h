#pragma once

#include <memory>
#include <string>

namespace qvn::platform {
class NamedMutex;
}

// The lock that keeps one instance of the program per user: the named mutex
// "Quorvane", taken without waiting and held for the life of this object
// (the kernel frees it when the process dies, however it dies).
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(std::string name = "Quorvane");
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True when another instance holds the lock ("Application is already
  // running.") or the lock cannot be made ("Error creating file mapping");
  // `message` then receives that text for the box. Both are logged.
  bool IsAppAlreadyRunning(std::string* message = nullptr);

 private:
  std::string m_name;
  std::unique_ptr<qvn::platform::NamedMutex> m_mutex;
  bool m_owned = false;
};
