// The wide key blend kernels against the per-sample SIMD formula, sample for
// sample, over keys with transparent runs (skipped) and lone opaque bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/processors/KeyBlendWide.h"
#include "imaging/processors/PackedLines.h"

namespace {

// Random bytes; in the key, half the 8-byte runs are 0, one in four of those
// with a single byte set at a random place.
std::vector<uint8_t> Noise(size_t n, unsigned seed, bool key) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated from the trace.
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  if (key) {
    for (size_t run = 0; run < n; run += 8) {
      if (gen() % 2 != 0) continue;
      for (size_t i = run; i < n && i < run + 8; ++i) out[i] = 0;
      // The bound keeps the lone byte inside the vector when the last run is shorter than 8. The
      // value lies in 1 to 255, so it is never transparent.
      if (gen() % 4 == 0 && run + 8 <= n) out[run + gen() % 8] = static_cast<uint8_t>(1 + gen() % 255);
    }
  }
  return out;
}

// The AVX2 kernel is added only where the processor supports it. On other machines the tests cover
// SSE2 alone.
std::vector<KeyBlendKernel> Kernels() {
  std::vector<KeyBlendKernel> k{KeyBlendKernel::kSse2};
  if (BestKeyBlendKernel() == KeyBlendKernel::kAvx2) k.push_back(KeyBlendKernel::kAvx2);
  return k;
}

// Counts on both sides of the 16 and 32 byte register widths, so whole steps and tails both occur:
// 961 is 30 * 32 + 1.
constexpr int kCounts[] = {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 961};
// Alpha 3 is halved to 1, and (1 * 255) >> 8 = 0, so even a full key must leave the sample as it
// was.
constexpr uint8_t kAlphas[] = {255, 200, 128, 3, 0};
constexpr uint8_t kGuard = 0xEE;

// Fill and key hold exactly n bytes, while dst has 40 guard bytes behind them that must survive.
TEST(KeyBlendWide, LumaMatchesTheFormulaAndStopsAtTheCount) {
  for (const KeyBlendKernel kernel : Kernels()) {
    for (const int n : kCounts) {
      for (const uint8_t alpha : kAlphas) {
        SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << " n " << n << " alpha " << int(alpha));
        std::vector<uint8_t> dst = Noise(n + 40, n, false);
        const std::vector<uint8_t> fill = Noise(n, n + 1, false), key = Noise(n, n + 2, true);
        std::fill(dst.begin() + n, dst.end(), kGuard);
        // The blend works in place, so the formula needs a copy of the old samples.
        const std::vector<uint8_t> before = dst;
        BlendLumaWide(kernel, dst.data(), fill.data(), key.data(), n, alpha);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(dst[i], BlendSimd(before[i], fill[i], ((alpha >> 1) * key[i]) >> 8)) << "sample " << i;
        for (size_t i = n; i < dst.size(); ++i) ASSERT_EQ(dst[i], kGuard) << "past the end " << i;
      }
    }
  }
}

// U and V at their distances, both keyed by the even key bytes.
TEST(KeyBlendWide, ChromaMatchesTheFormulaWithTheEvenKeyBytes) {
  // The two distances differ, so a kernel that used one of them for both pictures would read the
  // wrong V samples. The longest count, 961, still leaves 39 guard bytes between U and V.
  constexpr long kDistV = 1000, kFillDistV = 1100;
  for (const KeyBlendKernel kernel : Kernels()) {
    for (const int n : kCounts) {
      for (const uint8_t alpha : kAlphas) {
        SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << " n " << n << " alpha " << int(alpha));
        std::vector<uint8_t> planes = Noise(kDistV + n + 40, n, false);
        // The key has 2 * n bytes because chroma sample i is weighed by key byte 2i.
        const std::vector<uint8_t> fill = Noise(kFillDistV + n, n + 1, false), key = Noise(2 * n, n + 2, true);
        std::fill(planes.begin() + n, planes.begin() + kDistV, kGuard);
        std::fill(planes.begin() + kDistV + n, planes.end(), kGuard);
        const std::vector<uint8_t> before = planes;
        BlendChromaWide(kernel, planes.data(), kDistV, fill.data(), kFillDistV, key.data(), n, alpha);
        for (int i = 0; i < n; ++i) {
          const int k = ((alpha >> 1) * key[2 * i]) >> 8;
          ASSERT_EQ(planes[i], BlendSimd(before[i], fill[i], k)) << "U " << i;
          ASSERT_EQ(planes[kDistV + i], BlendSimd(before[kDistV + i], fill[kFillDistV + i], k)) << "V " << i;
        }
        for (size_t i = n; i < planes.size(); ++i) {
          // The loop starts behind U, so only the V samples have to be exempted from the guard
          // check.
          const bool outside = i < size_t(kDistV) || i >= size_t(kDistV + n);
          ASSERT_TRUE(!outside || planes[i] == kGuard) << "outside " << i;
        }
      }
    }
  }
}

}  // namespace
