// ChanLevel's Process on 16-channel 48 kHz blocks (a ramp and a constant
// gain) against a plain copy of the samples ("vs_reference"). The copy
// restores the block before each call and is timed apart from it.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "plugins/effects/ChanLevel/ChanLevel.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

// One 40 ms frame at 48 kHz.
void BM_ChanLevel(benchmark::State& state) {
  CAudioTarget block, copy;
  fxtesting::AudioBlock(block, 16, 1920);
  copy = block;
  CChanLevel_586 fx;
  fx.Config(1000, state.range(0) == 0 ? "<config><db_start>-60</db_start><db_stop>0</db_stop></config>"
                                      : "<config><db_start>-6</db_start><db_stop>-6</db_stop></config>");
  fxtesting::TimeInTurnAgainstReference(
      state,
      [&] { fx.Process(&block, 200); },
      [&] {
        for (uint32_t c = 0; c < 16; ++c) std::copy_n(copy.Channel(c), 1920, block.Channel(c));
      });
}
// {0 ramp, 1 constant}
BENCHMARK(BM_ChanLevel)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
