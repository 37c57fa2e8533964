// ChanSwap's samples over whole timelines, bit for bit: one checksum of every
// block of a series (a configuration on blocks of one size, 40 ms apart and a
// little more, from before the first event to after the last), against the
// stored list. Faster kernels must keep the same floats; a change meant to
// alter them regenerates the list (QVN_REGENERATE_GOLDEN=1) and says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/effects/ChanSwap/ChanSwap.h"
#include "plugins/effects/ChanSwap/tests/chanswap_events.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"

using namespace chanswaptest;

namespace {

// FNV-1a over the used channel count, the sample count and the samples.
void Mix(uint64_t& h, const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
}
void Mix(uint64_t& h, const CAudioTarget& t) {
  Mix(h, &t.channelsInUse, sizeof t.channelsInUse);
  Mix(h, &t._nSamples, sizeof t._nSamples);
  for (uint32_t c = 0; c < t.channelsInUse; ++c)
    if (const float* s = t.Channel(c)) Mix(h, s, t._nSamples * sizeof(float));
}

std::string GoldenPath() { return std::string(QVN_CHANSWAP_TEST_DIR) + "/golden/timelines.txt"; }

TEST(ChanSwapGolden, TimelinesKeepTheirSamplesBitForBit) {
  const std::string reversed = "15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0";
  const std::string pairs = "1 0 3 2 5 4 7 6 9 8 11 10 13 12 15 14";
  const std::vector<std::string> configs = {
      Swap(0, 0, reversed) + Swap(1000, 1000, pairs) + Level(0, 0) + Level(4000, -6),
      Swap(300, 700, pairs) + Level(0, -6),
      Swap(300, 700, pairs),
      Swap(0, 0, reversed) + Swap(1000, 777, "1 0 -1 3 99 5 6 7 8 9 10 11 12 13 14 15") + Mute(1, 1500, 300) +
          Mute(0, 2200, 450) + Level(0, 3) + Level(2500, -20) + Level(4000, 0),
      Swap(0, 100, "1 0") + Swap(1200, 900, "0 0") + Level(100, -6) + Level(3000, 6),
      Swap(0, 0, "2 0 1") + Swap(1000, 500, "1 0"),
      Swap(500, 1000, "0 1 2 3") + Mute(1, 2000, 100),
  };
  std::ostringstream series;
  for (size_t i = 0; i < configs.size(); ++i) {
    CChanSwapFx fx;
    fx.Config(0, ("<config>" + configs[i] + "</config>").c_str());
    for (const uint32_t channels : {2u, 16u, 4u}) {
      for (const uint32_t samples : {1923u, 37u}) {
        uint64_t h = 1469598103934665603ull;
        for (double p = -40; p < 4600; p += 1000.0 * samples / 48000 + 0.3) {
          CAudioTarget block;
          if (channels == 2) {
            block.layout.Clear();
            block.layout.AddGroup(CAudioLayout::kStereo);
            block.ResetChannelMap();
          }
          fxtesting::AudioBlock(block, channels, samples);
          fx.Process(&block, p);
          Mix(h, block);
        }
        char line[96];
        std::snprintf(line, sizeof line, "config %zu, %u channels of %u samples: %016llx\n", i, channels, samples,
                      static_cast<unsigned long long>(h));
        series << line;
      }
    }
  }
  if (std::getenv("QVN_REGENERATE_GOLDEN")) std::ofstream(GoldenPath(), std::ios::binary) << series.str();
  EXPECT_EQ(series.str(), qvn::testsupport::ReadFile(GoldenPath()))
      << "regenerate with QVN_REGENERATE_GOLDEN=1 and say in the commit why the samples changed";
}

}  // namespace
