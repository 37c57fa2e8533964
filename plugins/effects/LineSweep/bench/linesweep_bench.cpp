// LineSweep's Process on 1080 frames ('YYUV', 'YUY2'), on one thread and on
// the pool, against the wipe a user writes for speed (a row copy and a row
// fill each), in turn; both checked once to give the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "plugins/effects/LineSweep/LineSweep.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "plugins/effects/testing/PlainMixLoops.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

// Half way through a left-to-right sweep of the default 10-column white line.
constexpr int kLineStart = 955, kLineEnd = 965;

void BM_LineSweep(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(1)));
  {
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    auto c = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, 1920, 1080, format, 1);
    fxtesting::RandomPicture(*b, 1920, 1080, format, 2);
    fxtesting::RandomPicture(*c, 1920, 1080, format, 1);
    CLineSweep_586 fx;
    fx.Config(1000.0, "<config/>", 1920, 1080, VrkTbx::VS_PAL);
    CYUVFrame& fa = *a->GetFrame();
    CYUVFrame& fc = *c->GetFrame();
    const auto wipe = [&] { PlainWipe(fc, *b->GetFrame(), kLineStart, kLineEnd, 235, 128, 128); };
    fx.Process(a.get(), b.get(), 500.0);
    wipe();
    if (std::memcmp(fa.buffer, fc.buffer, fa.TotalSize()) != 0)
      return state.SkipWithError("the plain wipe does not give the effect's bytes");
    fxtesting::TimeInTurnAgainstReference(state, [&] { fx.Process(a.get(), b.get(), 500.0); }, wipe);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fa.TotalSize());
  }
  TbxOverrideProcessorCount(0);
}
// {layout (0 'YYUV', 1 'YUY2'), processors (0: the system's)}
BENCHMARK(BM_LineSweep)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
