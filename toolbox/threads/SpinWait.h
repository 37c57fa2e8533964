#pragma once

// A short poll before a blocking wait: hands work over without a wake-up when
// the other side answers within microseconds.

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <sched.h>

namespace qvn::threads {

// Polls DONE until it answers true or LIMIT has passed; true when it did.
// With YIELD the poll gives way to another thread on its processor now and
// then (the one that will make DONE true, when they share a processor).
template <class Done>
bool SpinUntil(Done done, std::chrono::microseconds limit, bool yield = false) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    if (yield) ::sched_yield();
  }
}

}  // namespace qvn::threads
