/*
 * Routes generated channels through the router and compares every sample exactly with a plain
 * term-by-term sum taken from an untouched copy. Each routing runs twice, once in place and once
 * into separate buffers, with a new router and new samples each time. The routings cover cycles,
 * chains, silent outputs and mixed gains, and their shapes and sample counts reach the fixed
 * kernels, the groups of four and the general loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/effects/ChanMatrix/ChannelRouter.h"

namespace {

struct Term {
  uint32_t output;
  // Cases that write true or false here rely on the conversion to 1 or 0, so true means the first
  // run.
  uint32_t source;
  int gained;  // 0 none, 1 or 2 one of two gain runs
};

// Routes `channels` buffers of `samples` in place and compares every sample
// with the same sums computed from an untouched copy, term by term in the
// order given, each source times `blockGains` runs first (so the floats must
// match exactly). `into`: the outputs go to buffers of their own instead,
// filled with NaN first, and the sources must stay as they were.
void ExpectRouted(uint32_t channels, uint32_t outputs, uint32_t samples, const std::vector<Term>& terms,
                  uint32_t blockGains, bool into) {
  std::vector<std::vector<float>> block(channels, std::vector<float>(samples));
  // Start and slope depend on the channel, so a wrong source shows: channel 0 starts at 0.37 and
  // rises by 0.011 a sample, channel 2 starts at 1.11 and rises by 0.033.
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t k = 0; k < samples; ++k) block[c][k] = static_cast<float>((c + 1) * 0.37 + k * 0.011 * (c % 3 + 1));
  std::vector<float> gains(samples), otherGains(samples);
  for (uint32_t k = 0; k < samples; ++k) {
    gains[k] = 1.0f - static_cast<float>(k) / static_cast<float>(samples + 3);
    otherGains[k] = 0.25f + static_cast<float>(k) / static_cast<float>(samples + 5);
  }
  const auto run = [&](int gained) { return gained == 0 ? nullptr : gained == 1 ? gains.data() : otherGains.data(); };
  std::vector<std::vector<float>> blockRuns(blockGains, std::vector<float>(samples));
  for (uint32_t g = 0; g < blockGains; ++g)
    for (uint32_t k = 0; k < samples; ++k) blockRuns[g][k] = 0.3f + 0.7f / static_cast<float>(k + g + 2);
  const auto before = block;

  chanmatrix::CChannelRouter router;
  router.Reset(channels);  // a larger routing first: Reset must forget it
  router.Add(0, channels - 1);
  router.AddBlockGains(gains.data());
  router.Reset(outputs);
  // The router keeps pointers, not samples: the gain runs must stay alive and unresized until Run
  // or RunInto returns.
  for (const auto& g : blockRuns) router.AddBlockGains(g.data());
  for (const Term& t : terms) router.Add(t.output, t.source, run(t.gained));
  std::vector<float*> buffers;
  for (auto& c : block) buffers.push_back(c.data());
  // NaN equals nothing, not even itself, so an output sample left unwritten cannot pass.
  std::vector<std::vector<float>> written(outputs, std::vector<float>(samples, std::nanf("")));
  if (into) {
    std::vector<float*> to;
    for (auto& c : written) to.push_back(c.data());
    router.RunInto(buffers.data(), channels, to.data(), samples);
  } else {
    router.Run(buffers.data(), channels, samples);
  }

  for (uint32_t o = 0; o < channels; ++o)
    for (uint32_t k = 0; k < samples; ++k) {
      // Channels past the last output must keep their samples when routed in place.
      float want = before[o][k];
      if (o < outputs) {
        bool any = false;
        for (const Term& t : terms) {
          if (t.output != o) continue;
          float v = before[t.source][k];
          // Same order as the router, block runs before the term's own: float products round at
          // each step, so another order could miss the exact match.
          for (const auto& g : blockRuns) v *= g[k];
          if (t.gained != 0) v *= run(t.gained)[k];
          want = any ? want + v : v;
          any = true;
        }
        if (!any) want = 0.0f;
      }
      if (into) {
        ASSERT_EQ(block[o][k], before[o][k]) << "source " << o << " sample " << k;
        if (o < outputs) {
          ASSERT_EQ(written[o][k], want) << "output " << o << " sample " << k;
        }
      } else {
        ASSERT_EQ(block[o][k], want) << "channel " << o << " sample " << k;
      }
    }
}

TEST(ChannelRouter, RewritesInPlaceOrIntoOtherBuffersAsIfFromACopy) {
  std::vector<Term> many;  // more terms than are held in registers, its own channel among them
  // Sources 0, 5, 10, 3 and so on up to 2, which is the output's own channel and comes last.
  // Eleven terms, gained in turn, fit no fixed kernel and go through the general loop.
  for (uint32_t s = 0; s < 11; ++s) many.push_back({2, (s * 5) % 12, s % 2 == 0});
  std::vector<Term> reversed16, fade16, mixedShapes;
  for (uint32_t o = 0; o < 16; ++o) {
    reversed16.push_back({o, 15 - o, 0});
    reversed16.push_back({o, o, 0});
    fade16.push_back({o, 15 - o, 1});
    fade16.push_back({o, o ^ 1, 2});
  }
  // Outputs alike but for output 2's one term and output 7's gain run.
  for (uint32_t o = 0; o < 10; ++o) {
    // RunInto finds a group of four only at outputs 3 to 6: a group begun at 0 or 1 meets output
    // 2's single term, one begun at 2 fails at 3, and after output 7 only two are left. The other
    // six are written one by one.
    mixedShapes.push_back({o, (o + 3) % 10, 1});
    if (o != 2) mixedShapes.push_back({o, 9 - o, o == 7 ? 1 : 2});
  }
  // Most sample counts are no multiple of a vector, so the tails run too: 45 samples are five
  // vectors of eight, one of four and a single sample, or eleven of four and a single one.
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
      {"a cross-fade of 16 after a block gain", 16, 16, 1923, fade16, 1},
      {"outputs of other shapes and runs among alike ones", 10, 10, 45, mixedShapes},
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
    for (const bool into : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (into ? ", into other buffers" : ", in place"));
      // A failed assertion leaves only ExpectRouted, so the remaining cases still run.
      ExpectRouted(c.channels, c.outputs, c.samples, c.terms, c.blockGains, into);
    }
  }
}

}  // namespace
