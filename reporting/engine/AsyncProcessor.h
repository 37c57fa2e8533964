#pragma once

#include "platform/win32/Thread.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace reporting {

// A bounded thread group: tasks run on threads of their own, in waves of at
// most `limit`; the post that completes a wave waits for the whole wave.
class AsyncProcessor {
 public:
  using Task = std::function<void()>;
  explicit AsyncProcessor(std::size_t limit) : m_limit(limit == 0 ? 1 : limit) {}
  virtual ~AsyncProcessor();
  AsyncProcessor(const AsyncProcessor&) = delete;
  AsyncProcessor& operator=(const AsyncProcessor&) = delete;

  void Post(Task task);
  void JoinAll();

 private:
  const std::size_t m_limit;
  std::mutex m_lock;
  std::vector<qvn::platform::Thread> m_started;
};

}  // namespace reporting
