// XBlend's Process on 1080 frames ('YYUV', 'YUY2'), on one thread and on
// the pool, against the per-byte reference cross-fade.
#include <benchmark/benchmark.h>

#include "plugins/effects/XBlend/XBlend.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

void BM_XBlend(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(1)));
  {
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, 1920, 1080, format, 1);
    fxtesting::RandomPicture(*b, 1920, 1080, format, 2);
    CXBlend_mmx fx;
    fx.Config(1000.0, "", 1920, 1080, VrkTbx::VS_PAL);
    fxtesting::TimeAgainstReference(
        state, [&] { fx.Process(a.get(), b.get(), 500.0); },
        [&] { fxtesting::ReferenceCrossFade(*a->GetFrame(), *b->GetFrame(), 64); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * a->GetFrame()->TotalSize());
  }
  TbxOverrideProcessorCount(0);
}
// {layout (0 'YYUV', 1 'YUY2'), processors (0: the system's)}
BENCHMARK(BM_XBlend)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

}  // namespace
