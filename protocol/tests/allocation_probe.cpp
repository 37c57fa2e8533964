/*
 * Routes the global operator new and delete through malloc and free, and while a probe is alive
 * keeps the largest size requested by any thread in process-wide atomics.
 */
#include "protocol/tests/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_bProbing{false};
std::atomic<size_t> g_nLargest{0};

void Record(size_t n) {
  if (!g_bProbing.load(std::memory_order_relaxed)) return;
  size_t seen = g_nLargest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored a size at
  // least as large.
  while (n > seen && !g_nLargest.compare_exchange_weak(seen, n)) {
  }
}

void* Allocate(size_t n) {
  Record(n);
  // malloc(0) may return null, which would be taken for exhausted memory here.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

AllocationProbe::AllocationProbe() {
  // Cleared before recording starts, so that no size recorded in between is lost.
  g_nLargest = 0;
  g_bProbing = true;
}
AllocationProbe::~AllocationProbe() { g_bProbing = false; }
size_t AllocationProbe::Largest() const { return g_nLargest.load(); }

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
