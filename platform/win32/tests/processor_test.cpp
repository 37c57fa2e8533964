/*
 * Checks the parsing of the clock rate from cpuinfo text, the processor count and, on x86-64, the
 * CPUID feature bits.
 */
#include "platform/win32/Processor.h"

#include <thread>

#include <gtest/gtest.h>

namespace qvn::platform {
namespace {

TEST(Processor, ClockRateFromCpuinfoText) {
  struct Case {
    const char* text;
    uint32_t mhz;
  };
  // The first usable "cpu MHz" line wins, rounded to the nearest whole number: 2445.412 gives 2445
  // and 1999.6 gives 2000. A missing, non-numeric, empty or negative value gives 0, and a longer
  // key such as "cpu MHzz" is passed over.
  const Case cases[] = {
      {"processor\t: 0\nmodel name\t: X\ncpu MHz\t\t: 2445.412\ncache size\t: 512 KB\n"
       "processor\t: 1\ncpu MHz\t\t: 3000.000\n",
       2445},
      {"cpu MHz : 1999.6", 2000},
      {"processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd\n", 0},
      {"cpu MHz\t\t: unknown\n", 0},
      {"cpu MHz\t\t:\n", 0},
      {"cpu MHz\t\t: -5\n", 0},
      {"cpu MHzz : 100\ncpu MHz : 100\n", 100},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCpuMHz(c.text), c.mhz) << c.text;
}

TEST(Processor, CountIsWithinTheMachine) {
  const unsigned n = ProcessorCount();
  EXPECT_GE(n, 1u);
  // The standard library may return 0 when it cannot tell, which is no upper bound.
  if (std::thread::hardware_concurrency() != 0) {
    EXPECT_LE(n, std::thread::hardware_concurrency());
  }
}

#if defined(__x86_64__)
TEST(Processor, CpuidOfAnX86_64ReportsMmxSseAndSse2) {
  const CpuidLeaf1 leaf = ReadCpuidLeaf1();
  EXPECT_NE(leaf.signature, 0u);
  // Every x86-64 processor has all three.
  EXPECT_TRUE(leaf.features & (1u << 23));
  // In the EDX word of CPUID leaf 1, bit 23 is MMX, bit 25 SSE and bit 26 SSE2.
  EXPECT_TRUE(leaf.features & (1u << 25));
  EXPECT_TRUE(leaf.features & (1u << 26));
}
#endif

}  // namespace
}  // namespace qvn::platform
