// TintDip.so on 1080 field pictures ('YUY2', 1920 x 540) in its fade from A
// into the colour, against the cross-fade loop a user writes for speed
// (PlainCrossFade) into the same colour picture, in turn.
#include <benchmark/benchmark.h>

#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "plugins/effects/testing/PlainMixLoops.h"

namespace {

void BM_TintDipField(benchmark::State& state) {
  fxtesting::CUseBuildPlugins plugins;
  auto a = fxtesting::NewTarget();
  auto b = fxtesting::NewTarget();
  fxtesting::RandomPicture(*a, 1920, 540, fxtesting::EPixFmt::YUY2, 1);
  fxtesting::RandomPicture(*b, 1920, 540, fxtesting::EPixFmt::YUY2, 2);
  a->GetFrame()->progressive = 1;
  CMMEVideoTransitionFxProxy dip;
  dip.Load("TintDip.dll");
  dip.Config(2000.0, "<config><color>255</color></config>", 1920, 1080, VrkTbx::VS_PAL);
  CYUVFrame colour;
  fxtesting::ReferenceColourPicture(colour, *a->GetFrame(), 255);
  auto c = fxtesting::NewTarget();
  fxtesting::RandomPicture(*c, 1920, 540, fxtesting::EPixFmt::YUY2, 1);
  fxtesting::TimeInTurnAgainstReference(
      state, [&] { dip.Process(a.get(), b.get(), 500.0); }, [&] { PlainCrossFade(*c->GetFrame(), colour, 64); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * a->GetFrame()->TotalSize());
}
BENCHMARK(BM_TintDipField)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
