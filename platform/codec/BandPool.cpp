/*
 * Splits a range of lines into bands shared by the calling thread and waiting workers. RunBands
 * publishes a job under m_mutex, runs the first band itself and waits until m_pending is zero.
 * Work sleeps until m_job changes, then runs its fixed band. The destructor sets m_stop and joins.
 */
#include "platform/codec/BandPool.h"

#include <algorithm>
#include <system_error>

namespace qvn::platform::codec {

BandPool::BandPool(int threads) {
  for (int band = 1; band < threads; ++band) {
    try {
      m_workers.push_back(
          std::make_unique<qvn::platform::Thread>(qvn::platform::Thread::Options{"codec band", 0}, [this, band] { Work(band); }));
    } catch (const std::system_error&) {
      break;  // fewer bands, same result
    }
  }
}

BandPool::~BandPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (auto& worker : m_workers) worker->Join(qvn::platform::kInfinite);
}

void BandPool::RunBands(int lines, BandFn fn, void* ctx) {
  if (lines <= 0) return;
  const int bands = std::max(1, std::min(Threads(), lines / kMinBandLines));
  if (bands == 1) {
    fn(ctx, 0, lines);
    return;
  }
  // Rounded up so no line is lost: 200 lines on 8 threads give 3 bands of 67, 67 and 66.
  const int per = (lines + bands - 1) / bands;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fn = fn;
    m_ctx = ctx;
    m_lines = lines;
    m_bands = bands;
    m_per = per;
    m_pending = bands - 1;
    ++m_job;
  }
  m_wake.notify_all();
  fn(ctx, 0, std::min(lines, per));
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [this] { return m_pending == 0; });
}

void BandPool::Work(int band) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // The job number stops a worker repeating a job, and one starting late still sees it.
    m_wake.wait(lock, [&] { return m_stop || m_job != seen; });
    if (m_stop) return;
    seen = m_job;
    // A worker past this job's bands has nothing to do in it.
    if (band >= m_bands) continue;
    const BandFn fn = m_fn;
    void* ctx = m_ctx;
    const int begin = band * m_per;
    const int end = std::min(m_lines, begin + m_per);
    lock.unlock();
    // Rounding up can leave the last band empty (6401 lines, 100 bands of 65); it still counts
    // down.
    if (begin < end) fn(ctx, begin, end);
    lock.lock();
    if (--m_pending == 0) m_done.notify_one();
  }
}

}  // namespace qvn::platform::codec
