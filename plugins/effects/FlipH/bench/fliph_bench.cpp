// FlipH's Process on 1080 frames ('YYUV', 'YUY2'), on one thread and on the
// pool, against a per-sample mirror.
#include <benchmark/benchmark.h>

#include <utility>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/FlipH/FlipH.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

// Mirrors one sample at a time as the timing baseline. In the packed layout lumas sit at even
// bytes: with width 4, byte 0 swaps with 6 and 2 with 4. Chroma goes by four-byte pairs, Cb at
// offset 1 and Cr at offset 3.
void ReferenceMirror(CYUVFrame& f) {
  if (f.fourCC == fourcc::YUY2) {
    for (int y = 0; y < f.height; ++y) {
      uint8_t* row = f.buffer + static_cast<size_t>(y) * 2 * f.width;
      for (int x = 0; x < f.width / 2; ++x) std::swap(row[2 * x], row[2 * (f.width - 1 - x)]);
      for (int k = 0; k < f.width / 4; ++k) {
        std::swap(row[4 * k + 1], row[4 * (f.width / 2 - 1 - k) + 1]);
        std::swap(row[4 * k + 3], row[4 * (f.width / 2 - 1 - k) + 3]);
      }
    }
    return;
  }
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width / 2; ++x)
      std::swap(f.buffer[y * f.width + x], f.buffer[y * f.width + f.width - 1 - x]);
  uint8_t* c = f.buffer + f.lumaSize;
  for (int y = 0; y < 2 * f.chromaHeight; ++y)
    for (int x = 0; x < f.chromaWidth / 2; ++x)
      std::swap(c[y * f.chromaWidth + x], c[y * f.chromaWidth + f.chromaWidth - 1 - x]);
}

void BM_FlipH(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  // Set before the effect is built, because its constructor joins the worker pool.
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(1)));
  {
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 1920, 1080, format, 1);
    CFlipH_sse2 fx;
    // Both routines work in place on the same picture, so successive runs flip it back and forth;
    // the amount of work does not depend on the content.
    fxtesting::TimeAgainstReference(
        state, [&] { fx.Process(t.get(), 0.0); }, [&] { ReferenceMirror(*t->GetFrame()); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * t->GetFrame()->TotalSize());
  }
  // The block above has ended, so the effect has released its pool user before the system's count
  // returns.
  TbxOverrideProcessorCount(0);
}
// {layout (0 'YYUV', 1 'YUY2'), processors (0: the system's)}
BENCHMARK(BM_FlipH)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

}  // namespace
