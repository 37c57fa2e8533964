#pragma once

// Bands of rows of one picture spread over a plug-in's worker pool.

#include <algorithm>
#include <cstdint>

#include "imaging/frame/YUVFrame.h"

namespace fxframe {

// The chroma row of b that serves chroma row c of a planar picture a
// (chroma layouts 1: every second row, 2: every row), within b.
inline int SourceChromaRow(const CYUVFrame& a, const CYUVFrame& b, int c) {
  int row = c;
  if (a.chromaFormat != b.chromaFormat) row = b.chromaFormat == 2 ? 2 * c : c / 2;
  return std::clamp(row, 0, std::max(b.chromaHeight - 1, 0));
}

// How far a wipe's leading edge has moved over a picture `size` wide (or
// high) with an edge `edge` thick: (size + edge) x position / duration,
// rounded, within 0..size + edge. A duration of 0 or less gives the end for
// positions after 0 and the start otherwise.
inline int64_t SweepOffset(int64_t size, int64_t edge, double positionMs, double durationMs) {
  const double span = static_cast<double>(size) + static_cast<double>(edge);
  if (!(durationMs > 0.0)) return positionMs > 0.0 ? static_cast<int64_t>(span) : 0;
  const double k = span * positionMs / durationMs + 0.5;
  if (!(k > 0.0)) return 0;
  return k >= span ? static_cast<int64_t>(span) : static_cast<int64_t>(k);
}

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

// Holds a worker pool's lock for its lifetime.
template <class Pool>
class TPoolLock {
 public:
  explicit TPoolLock(Pool& pool) : m_pool(pool) { m_pool.Lock(); }
  ~TPoolLock() { m_pool.Unlock(); }
  TPoolLock(const TPoolLock&) = delete;
  TPoolLock& operator=(const TPoolLock&) = delete;

 private:
  Pool& m_pool;
};

// Under the pool's lock: fill(context, i, n) for each of the pool's n
// contexts, start worker i on context i, and wait for all of them.
template <class Pool, class Fill>
void RunOnPool(Pool& pool, Fill fill) {
  TPoolLock<Pool> lock(pool);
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

// Under the pool's lock: fill(context, i, n) for the first n of the pool's
// contexts (n: `shares`, within 1 and the thread count); context 0 runs on
// the calling thread and context i on worker i, so that a picture is spread
// over as many threads as it has bands worth a hand-off.
template <class Pool, class Fill>
void RunSharedOnPool(Pool& pool, unsigned shares, Fill fill) {
  TPoolLock<Pool> lock(pool);
  const unsigned n = std::clamp(shares, 1u, std::max(pool.GetThreadCount(), 1u));
  for (unsigned i = 0; i < n; ++i) fill(pool.GetContext(i), i, n);
  pool.RunContextsWithCaller(n, 0xFFFFFFFFu);
}

}  // namespace fxframe
