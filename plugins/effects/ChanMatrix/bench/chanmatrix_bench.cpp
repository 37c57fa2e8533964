// ChanMatrix's Process on 16-channel 48 kHz blocks (one 40 ms frame, every
// output fed twice) against a plain copy of the samples ("vs_reference").
// The copy restores the block before each call and is timed apart from it.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "plugins/effects/ChanMatrix/ChanMatrix.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

// One 40 ms frame at 48 kHz.
void BM_ChanMatrix(benchmark::State& state) {
  CAudioTarget block, copy;
  fxtesting::AudioBlock(block, 16, 1920);
  copy = block;
  std::string xml = "<config>";
  for (int o = 0; o < 16; ++o)
    xml += "<connect out='" + std::to_string(o) + "' in='" + std::to_string(15 - o) + "'/><connect out='" +
           std::to_string(o) + "' in='" + std::to_string(o) + "'/>";
  xml += "</config>";
  CChanMatrix_586 fx;
  fx.Config(0, xml.c_str());
  fxtesting::TimeInTurnAgainstReference(
      state,
      [&] { fx.Process(&block, 0); },
      [&] {
        for (uint32_t c = 0; c < 16; ++c) std::copy_n(copy.Channel(c), 1920, block.Channel(c));
      });
}
BENCHMARK(BM_ChanMatrix)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
