#pragma once

// Internal to the codec layer: the threads that copy or pack a decoded
// picture in horizontal bands. One pool lives as long as its decoder, so no
// thread is started per picture.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/win32/Thread.h"

namespace qvn::platform::codec {

class BandPool {
 public:
  // Bands shorter than this are not worth a hand-over.
  static constexpr int kMinBandLines = 64;

  // threads counts the caller: threads - 1 workers are started (fewer when
  // the system refuses more; the work still gets done).
  explicit BandPool(int threads);
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  // The caller and the workers that were started.
  int Threads() const { return static_cast<int>(m_workers.size()) + 1; }

  // fn(begin, end) over consecutive bands covering [0, lines), the caller
  // taking the first; returns once every band is done. One Run at a time;
  // fn must not throw (the workers would still be using it).
  template <class Fn>
  void Run(int lines, Fn&& fn) {
    RunBands(lines, [](void* ctx, int begin, int end) { (*static_cast<std::remove_reference_t<Fn>*>(ctx))(begin, end); },
             &fn);
  }

 private:
  using BandFn = void (*)(void* ctx, int begin, int end);
  void RunBands(int lines, BandFn fn, void* ctx);
  void Work(int band);

  std::mutex m_mutex;
  std::condition_variable m_wake;  // a new job or the stop
  std::condition_variable m_done;  // the last worker band of a job ended
  uint64_t m_job = 0;              // counts the jobs handed out
  bool m_stop = false;
  int m_pending = 0;               // worker bands of the job still running
  BandFn m_fn = nullptr;
  void* m_ctx = nullptr;
  int m_lines = 0;
  int m_bands = 0;
  int m_per = 0;
  std::vector<std::unique_ptr<qvn::platform::Thread>> m_workers;
};

}  // namespace qvn::platform::codec
