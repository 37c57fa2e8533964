/*
 * Runs posted jobs one at a time on a thread of its own and hands each result back through Wait.
 * Post fills m_job, Run takes it and sets m_done, and Wait sleeps until then; the mutex guards
 * these, while m_posted belongs to the owner's side alone. MoveDecodedPicture then passes a
 * picture on, without a copy where it can.
 */
#include "plugins/sources/framework/DecodeWorker.h"

#include <system_error>
#include <utility>

CDecodeWorker::~CDecodeWorker() {
  Wait();
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_cv.notify_all();
  m_thread.join();
}

bool CDecodeWorker::Start() {
  if (m_thread.joinable()) return true;
  try {
    m_thread = qvn::platform::Thread(qvn::platform::Thread::Options{m_name, 0}, [this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CDecodeWorker::Post(std::function<int()> job) {
  if (!m_thread.joinable()) {
    // No thread: the job runs now, its result collected as usual.
    m_result = job();
    m_done = true;
    m_posted = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = std::move(job);
    m_done = false;
  }
  m_posted = true;
  m_cv.notify_all();
}

int CDecodeWorker::Wait() {
  if (!m_posted) return 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_done; });
  // Collected once: a second Wait answers 0 at once.
  m_posted = false;
  return m_result;
}

void CDecodeWorker::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_cv.wait(lock, [this] { return m_job != nullptr || m_quit; });
    if (m_job == nullptr) return;  // quit with nothing left to run
    std::function<int()> job = std::move(m_job);
    // A moved-from std::function may still hold something, and Run would then take the same job
    // again.
    m_job = nullptr;
    lock.unlock();
    const int r = job();
    lock.lock();
    m_result = r;
    m_done = true;
    m_cv.notify_all();
  }
}

int MoveDecodedPicture(CYUVFrame& to, CYUVFrame& from) {
  if (&to == &from) return 0;
  // A borrowed buffer belongs to someone else, so its picture is copied, not swapped.
  if (to.buffer != nullptr && from.buffer != nullptr && !to.IsBorrowed() && !from.IsBorrowed() &&
      to.width == from.width && to.height == from.height && to.chromaFormat == from.chromaFormat &&
      to.fourCC == from.fourCC && to.TotalSize() == from.TotalSize()) {
    std::swap(to.buffer, from.buffer);
    to.aspectCode = from.aspectCode;
    to.progressive = from.progressive;
    return 0;
  }
  return to.CopyFrom(&from);
}
