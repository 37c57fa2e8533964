/*
 * Runs each posted task on its own thread and joins the threads in waves.
 */
#include "reporting/engine/AsyncProcessor.h"

namespace reporting {

AsyncProcessor::~AsyncProcessor() { JoinAll(); }

void AsyncProcessor::Post(Task task) {
  bool full;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_started.emplace_back(qvn::platform::Thread::Options{"qvn-post"}, std::move(task));
    full = m_started.size() >= m_limit;
  }
  if (full) JoinAll();
}

void AsyncProcessor::JoinAll() {
  std::vector<qvn::platform::Thread> wave;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Swapping the list out lets the joins run without the lock, so others can still post.
    wave.swap(m_started);
  }
  for (auto& t : wave)
    if (t.joinable()) t.join();
}

}  // namespace reporting
