#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/effects/ChanMatrix/ChannelRouter.h"

namespace {

struct Term {
  uint32_t output;
  uint32_t source;
  bool gained;
};

// Routes `channels` buffers of `samples` in place and compares every sample
// with the same sums computed from an untouched copy, term by term in the
// order given, each source times `blockGains` runs first (so the floats must
// match exactly).
void ExpectRouted(uint32_t channels, uint32_t outputs, uint32_t samples, const std::vector<Term>& terms,
                  uint32_t blockGains) {
  std::vector<std::vector<float>> block(channels, std::vector<float>(samples));
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t k = 0; k < samples; ++k) block[c][k] = static_cast<float>((c + 1) * 0.37 + k * 0.011 * (c % 3 + 1));
  std::vector<float> gains(samples);
  for (uint32_t k = 0; k < samples; ++k) gains[k] = 1.0f - static_cast<float>(k) / static_cast<float>(samples + 3);
  std::vector<std::vector<float>> blockRuns(blockGains, std::vector<float>(samples));
  for (uint32_t g = 0; g < blockGains; ++g)
    for (uint32_t k = 0; k < samples; ++k) blockRuns[g][k] = 0.3f + 0.7f / static_cast<float>(k + g + 2);
  const auto before = block;

  chanmatrix::CChannelRouter router;
  router.Reset(channels);  // a larger routing first: Reset must forget it
  router.Add(0, channels - 1);
  router.AddBlockGains(gains.data());
  router.Reset(outputs);
  for (const auto& g : blockRuns) router.AddBlockGains(g.data());
  for (const Term& t : terms) router.Add(t.output, t.source, t.gained ? gains.data() : nullptr);
  std::vector<float*> buffers;
  for (auto& c : block) buffers.push_back(c.data());
  router.Run(buffers.data(), channels, samples);

  for (uint32_t o = 0; o < channels; ++o)
    for (uint32_t k = 0; k < samples; ++k) {
      float want = before[o][k];
      if (o < outputs) {
        bool any = false;
        for (const Term& t : terms) {
          if (t.output != o) continue;
          float v = before[t.source][k];
          for (const auto& g : blockRuns) v *= g[k];
          if (t.gained) v *= gains[k];
          want = any ? want + v : v;
          any = true;
        }
        if (!any) want = 0.0f;
      }
      ASSERT_EQ(block[o][k], want) << "channel " << o << " sample " << k;
    }
}

TEST(ChannelRouter, RewritesInPlaceAsIfFromACopy) {
  std::vector<Term> many;  // more terms than are held in registers, its own channel among them
  for (uint32_t s = 0; s < 11; ++s) many.push_back({2, (s * 5) % 12, s % 2 == 0});
  std::vector<Term> reversed16;
  for (uint32_t o = 0; o < 16; ++o) {
    reversed16.push_back({o, 15 - o, false});
    reversed16.push_back({o, o, false});
  }
  const struct {
    const char* name;
    uint32_t channels, outputs, samples;
    std::vector<Term> terms;
    uint32_t blockGains = 0;
  } cases[] = {
      {"identity", 4, 4, 37, {{0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false}}},
      {"swapped pair", 2, 2, 37, {{0, 1, false}, {1, 0, false}}},
      {"three-cycle and a fixed point", 4, 4, 40,
       {{0, 1, false}, {1, 2, false}, {2, 0, false}, {3, 3, false}}},
      {"two cycles of a reversal fed twice", 16, 16, 1923, reversed16},
      {"a chain needs no copy", 4, 4, 9, {{0, 1, false}, {1, 2, false}, {2, 3, false}}},
      {"silent outputs and a fan-out", 4, 4, 13, {{1, 0, false}, {2, 0, false}, {3, 0, true}}},
      {"cross-fade of a swap", 2, 2, 41, {{0, 0, true}, {0, 1, true}, {1, 1, true}, {1, 0, true}}},
      {"cross-fade after two block gains", 2, 2, 45, {{0, 0, true}, {0, 1, true}, {1, 1, true}, {1, 0, true}}, 2},
      {"mapping after one block gain", 3, 3, 29, {{0, 2, false}, {1, 0, false}, {2, 1, false}}, 1},
      {"three block gains and a term's", 2, 2, 19, {{0, 1, true}, {1, 0, false}, {1, 1, false}}, 3},
      {"own channel read last", 3, 3, 10, {{0, 1, false}, {0, 2, false}, {0, 0, false}, {1, 0, false}}},
      {"many terms", 12, 3, 23, many},
      {"outputs fewer than the sources", 6, 2, 7, {{0, 5, false}, {1, 4, true}, {1, 0, false}}},
      {"no samples", 2, 2, 0, {{0, 1, false}, {1, 0, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRouted(c.channels, c.outputs, c.samples, c.terms, c.blockGains);
  }
}

}  // namespace
