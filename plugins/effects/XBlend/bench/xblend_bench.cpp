// XBlend's Process on 1080 frames ('YYUV', 'YUY2'), on one thread and on
// the pool, against the cross-fade loop a user writes for speed (the same
// bytes: a + ((f (b - a)) >> 7) is (a (128 - f) + b f) >> 7), in turn. The
// ffmpeg CLI's blend and xfade filters on one thread take more than ten
// times this loop's time for a 1080 frame, so the loop is the stricter
// reference.
#include <benchmark/benchmark.h>

#include <cstring>

#include "plugins/effects/XBlend/XBlend.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "plugins/effects/testing/PlainMixLoops.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

void BM_XBlend(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(1)));
  {
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    auto c = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, 1920, 1080, format, 1);
    fxtesting::RandomPicture(*b, 1920, 1080, format, 2);
    fxtesting::RandomPicture(*c, 1920, 1080, format, 1);
    CXBlend_mmx fx;
    fx.Config(1000.0, "", 1920, 1080, VrkTbx::VS_PAL);
    CYUVFrame& fa = *a->GetFrame();
    CYUVFrame& fc = *c->GetFrame();
    fx.Process(a.get(), b.get(), 500.0);
    PlainCrossFade(fc, *b->GetFrame(), 64);
    if (std::memcmp(fa.buffer, fc.buffer, fa.TotalSize()) != 0)
      return state.SkipWithError("the loop does not give the effect's bytes");
    // Each on its own picture, so both blend the same values in every round.
    fxtesting::TimeInTurnAgainstReference(
        state, [&] { fx.Process(a.get(), b.get(), 500.0); }, [&] { PlainCrossFade(fc, *b->GetFrame(), 64); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fa.TotalSize());
  }
  TbxOverrideProcessorCount(0);
}
// {layout (0 'YYUV', 1 'YUY2'), processors (0: the system's)}
BENCHMARK(BM_XBlend)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
