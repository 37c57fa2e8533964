#pragma once

// Bands of rows of one picture spread over a plug-in's worker pool.

#include <cstdint>

namespace fxframe {

struct CBand {
  int first = 0;
  int count = 0;
};

// Band i of n over `total` rows, from the top: floor(total / n) rows rounded
// down to a multiple of `unit`; the last band takes what remains.
constexpr CBand BandOf(int total, unsigned i, unsigned n, int unit = 1) {
  int size = total / static_cast<int>(n);
  size -= size % unit;
  const int first = static_cast<int>(i) * size;
  return {first, i + 1 == n ? total - first : size};
}

// Under the pool's lock: fill(context, i, n) for each of the pool's n
// contexts, start worker i on context i, and wait for all of them.
template <class Pool, class Fill>
void RunOnPool(Pool& pool, Fill fill) {
  struct CLock {
    explicit CLock(Pool& p) : pool(p) { pool.Lock(); }
    ~CLock() { pool.Unlock(); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
    Pool& pool;
  } lock(pool);
  const unsigned n = pool.GetThreadCount();
  unsigned started = 0;
  try {
    for (; started < n; ++started) {
      auto& context = pool.GetContext(started);
      fill(context, started, n);
      pool.Start(&context, started);
    }
  } catch (...) {
    pool.JoinAll(0xFFFFFFFFu);
    throw;
  }
  pool.JoinAll(0xFFFFFFFFu);
}

}  // namespace fxframe
