// LineSweep's Process on 1080 frames ('YYUV', 'YUY2'), on one thread and on
// the pool, against a per-sample wipe of the same line.
#include <benchmark/benchmark.h>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/LineSweep/LineSweep.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

// Left to right, line [ls, le), white.
void ReferenceWipe(CYUVFrame& a, const CYUVFrame& b, int ls, int le) {
  if (a.fourCC == fourcc::YUY2) {
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < 2 * a.width; ++x) {
        const size_t i = static_cast<size_t>(y) * 2 * a.width + x;
        const int pixel = x % 2 == 0 ? x / 2 : x / 4 * 2;
        if (pixel < ls) a.buffer[i] = b.buffer[i];
        else if (pixel < le) a.buffer[i] = x % 2 == 0 ? 235 : 128;
      }
    return;
  }
  for (int i = 0; i < a.lumaSize; ++i) {
    const int x = i % a.width;
    if (x < ls) a.buffer[i] = b.buffer[i];
    else if (x < le) a.buffer[i] = 235;
  }
  for (int i = 0; i < 2 * a.chromaSize; ++i) {
    const int x = i % a.chromaWidth;
    if (x < ls / 2) a.buffer[a.lumaSize + i] = b.buffer[b.lumaSize + i];
    else if (x < le / 2) a.buffer[a.lumaSize + i] = 128;
  }
}

void BM_LineSweep(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(1)));
  {
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, 1920, 1080, format, 1);
    fxtesting::RandomPicture(*b, 1920, 1080, format, 2);
    CLineSweep_586 fx;
    fx.Config(1000.0, "<config/>", 1920, 1080, VrkTbx::VS_PAL);
    fxtesting::TimeAgainstReference(
        state, [&] { fx.Process(a.get(), b.get(), 500.0); },
        [&] { ReferenceWipe(*a->GetFrame(), *b->GetFrame(), 955, 965); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * a->GetFrame()->TotalSize());
  }
  TbxOverrideProcessorCount(0);
}
// {layout (0 'YYUV', 1 'YUY2'), processors (0: the system's)}
BENCHMARK(BM_LineSweep)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

}  // namespace
