// ChanSwap's Process on 16-channel 48 kHz blocks (a mapping alone, a
// cross-fade between two, and the fade into the first, each under a level
// ramp) against a plain copy of the samples ("vs_reference"). The copy restores the block before each call
// and is timed apart from it.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "plugins/effects/ChanSwap/ChanSwap.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

constexpr const char* kMaps =
    "<config><swap><offset>0</offset><duration>0</duration><audio_map>15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0"
    "</audio_map></swap><swap><offset>1000</offset><duration>1000</duration><audio_map>1 0 3 2 5 4 7 6 9 8 11 10 13 12 "
    "15 14</audio_map></swap><level><offset>0</offset><db>0</db></level><level><offset>4000</offset><db>-6</db>"
    "</level></config>";
constexpr const char* kInto =
    "<config><swap><offset>0</offset><duration>1000</duration><audio_map>15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0"
    "</audio_map></swap><level><offset>0</offset><db>0</db></level><level><offset>4000</offset><db>-6</db>"
    "</level></config>";

// One 40 ms frame at 48 kHz.
void BM_ChanSwap(benchmark::State& state) {
  CAudioTarget block, copy;
  fxtesting::AudioBlock(block, 16, 1920);
  copy = block;
  CChanSwapFx fx;
  fx.Config(0, state.range(0) == 2 ? kInto : kMaps);
  const double position = state.range(0) == 1 ? 1500.0 : 500.0;
  fxtesting::TimeInTurnAgainstReference(
      state,
      [&] { fx.Process(&block, position); },
      [&] {
        for (uint32_t c = 0; c < 16; ++c) std::copy_n(copy.Channel(c), 1920, block.Channel(c));
      });
}
// {0 a mapping, 1 a cross-fade, 2 the fade into the first mapping}
BENCHMARK(BM_ChanSwap)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
