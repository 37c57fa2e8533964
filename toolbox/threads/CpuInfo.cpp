/*
 * Answers questions about the processor from process-wide atomics, filled at first use without a
 * lock. Zero means not read yet, so threads that arrive together may each ask the platform and
 * store the result. Overrides live in variables of their own, so clearing one brings the cached
 * value back.
 */
#include "toolbox/threads/CpuInfo.h"

#include <atomic>

#include "platform/win32/Processor.h"

namespace {

std::atomic<unsigned> g_nProcessors{0};
std::atomic<unsigned> g_nOverride{0};
std::atomic<uint32_t> g_dwMHz{0};
std::atomic<uint32_t> g_dwSignature{0};
std::atomic<uint32_t> g_dwFeatures{0};
std::atomic<bool> g_bFeatureOverride{false};
std::atomic<uint32_t> g_dwFeatureOverride{0};

uint32_t Features() {
  // The acquire pairs with the release in TbxOverrideFeatures: whoever sees the flag also sees the
  // word stored before it.
  if (g_bFeatureOverride.load(std::memory_order_acquire)) return g_dwFeatureOverride.load(std::memory_order_relaxed);
  TbxReadCpuid();
  return g_dwFeatures.load(std::memory_order_relaxed);
}

}  // namespace

unsigned TbxGetProcessorCount() {
  if (const unsigned n = g_nOverride.load(std::memory_order_relaxed)) return n;
  unsigned n = g_nProcessors.load(std::memory_order_relaxed);
  if (n == 0) {
    n = qvn::platform::ProcessorCount();
    g_nProcessors.store(n, std::memory_order_relaxed);
  }
  return n;
}

uint32_t TbxGetProcessorMHz() {
  uint32_t mhz = g_dwMHz.load(std::memory_order_relaxed);
  if (mhz == 0) {
    mhz = qvn::platform::ProcessorMHz();
    g_dwMHz.store(mhz, std::memory_order_relaxed);
  }
  return mhz;
}

uint32_t TbxReadCpuid() {
  uint32_t sig = g_dwSignature.load(std::memory_order_acquire);
  if (sig == 0) {
    const qvn::platform::CpuidLeaf1 leaf = qvn::platform::ReadCpuidLeaf1();
    // Features go first and the signature last, with release: a thread that finds a nonzero
    // signature can then rely on the features. In the other order it could read them as 0 and
    // report no SSE2.
    g_dwFeatures.store(leaf.features, std::memory_order_relaxed);
    g_dwSignature.store(leaf.signature, std::memory_order_release);
    sig = leaf.signature;
  }
  return sig;
}

bool TbxHasMMX() { return (Features() & (1u << 23)) != 0; }
bool TbxHasSSE() { return (Features() & (1u << 25)) != 0; }
bool TbxHasSSE2() { return (Features() & (1u << 26)) != 0; }

void TbxOverrideProcessorCount(unsigned n) { g_nOverride.store(n, std::memory_order_relaxed); }

// With 0x04000000 just bit 26 is set, so SSE2 reads true and MMX and SSE false.
void TbxOverrideFeatures(uint32_t edxFeatures) {
  g_dwFeatureOverride.store(edxFeatures, std::memory_order_relaxed);
  g_bFeatureOverride.store(true, std::memory_order_release);
}

void TbxClearFeatureOverride() { g_bFeatureOverride.store(false, std::memory_order_release); }
