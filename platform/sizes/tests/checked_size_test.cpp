// Products and roundings of outside values: what fits, and every way one
// does not (overflow, a negative factor, the limit, the result type).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/sizes/CheckedSize.h"

namespace {

using qvn::platform::ProductWithin;
using qvn::platform::ProductWithinAs;
using qvn::platform::RoundedWithin;

constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();

TEST(CheckedSize, ProductsThatFitAndThoseThatDoNot) {
  // Stereo 16-bit at 48 kHz for one 22,370 s picture: wraps to 72,704 in 32 bits.
  const std::uint32_t channels = 2, bytes = 2, samples = 1'073'760'000;
  EXPECT_EQ(static_cast<std::uint32_t>(channels * bytes * samples), 72'704u);
  EXPECT_EQ(ProductWithin(kAny, channels, bytes, samples), std::uint64_t{4'295'040'000});
  EXPECT_FALSE(ProductWithinAs<std::uint32_t>(kAny, channels, bytes, samples));
  EXPECT_FALSE(ProductWithin(std::uint64_t{1} << 30, channels, bytes, samples));

  EXPECT_EQ(ProductWithin(100, 10, 10), std::uint64_t{100});  // the limit itself fits
  EXPECT_FALSE(ProductWithin(99, 10, 10));
  EXPECT_EQ(ProductWithin(1), std::uint64_t{1});  // no factor: the empty product
  EXPECT_FALSE(ProductWithin(0));
  EXPECT_FALSE(ProductWithin(0, 1));
  EXPECT_EQ(ProductWithin(0, 0, -0), std::uint64_t{0});
  // Overflow of 64 bits is refused even when the wrapped product is small.
  EXPECT_FALSE(ProductWithin(kAny, std::uint64_t{1} << 32, std::uint64_t{1} << 32));
  EXPECT_FALSE(ProductWithin(kAny, kAny, 2));
  EXPECT_EQ(ProductWithin(kAny, kAny, 1), kAny);
  // A negative factor never passes, even with another one negative.
  EXPECT_FALSE(ProductWithin(kAny, -1, 4));
  EXPECT_FALSE(ProductWithin(kAny, -2, -2));
  EXPECT_FALSE(ProductWithin(kAny, std::int64_t{-1}, 0));
  // Mixed widths and signs.
  EXPECT_EQ(ProductWithin(kAny, std::uint16_t{65535}, std::int8_t{4}, 65535u), std::uint64_t{65535} * 65535 * 4);
  EXPECT_EQ(ProductWithinAs<int>(kAny, 46340, 46340), 46340 * 46340);
  EXPECT_FALSE(ProductWithinAs<int>(kAny, 46341, 46341));
  static_assert(ProductWithin(64, 4, 4, 4).value() == 64);
}

TEST(CheckedSize, RoundingOnlyFiniteValuesInRange) {
  EXPECT_EQ(RoundedWithin(1919.5, kAny), std::uint64_t{1920});
  EXPECT_EQ(RoundedWithin(1920.49, 1920), std::uint64_t{1920});
  EXPECT_FALSE(RoundedWithin(1920.5, 1920));
  EXPECT_EQ(RoundedWithin(0.0, 0), std::uint64_t{0});
  EXPECT_EQ(RoundedWithin(-0.0, 0), std::uint64_t{0});
  for (const double bad : {-0.5, -1e300, 1e20, 18446744073709551616.0, std::nan(""),
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(RoundedWithin(bad, kAny)) << bad;
  EXPECT_EQ(RoundedWithin(48000.0 * 22370.0, kAny), std::uint64_t{1'073'760'000});
}

}  // namespace
