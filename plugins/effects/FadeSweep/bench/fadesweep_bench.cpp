// FadeSweep's Process on 1080 frames ('YYUV', 'YUY2'), on one thread and on
// the pool, against the per-sample blend by the columns' weights.
#include <benchmark/benchmark.h>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/FadeSweep/FadeSweep.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

void ReferenceSweep(CYUVFrame& a, const CYUVFrame& b, const std::vector<uint8_t>& w) {
  auto mix = [](uint8_t& p, uint8_t q, int weight) { p = static_cast<uint8_t>(q + (((p - q) * weight) >> 7)); };
  if (a.fourCC == fourcc::YUY2) {
    for (int i = 0; i < 2 * a.width * a.height; ++i) {
      // Byte 2 of each group of four is the odd pixel's luma: x = 6 uses w[3], while x = 4, 5 and
      // 7 use w[2].
      const int x = i % (2 * a.width);
      mix(a.buffer[i], b.buffer[i], x % 4 == 2 ? w[x / 2] : w[x / 4 * 2]);
    }
    return;
  }
  for (int i = 0; i < a.lumaSize; ++i) mix(a.buffer[i], b.buffer[i], w[i % a.width]);
  // Both chroma planes follow the luma directly, so one index covers them; the modulo finds the
  // column in either.
  for (int i = 0; i < 2 * a.chromaSize; ++i)
    mix(a.buffer[a.lumaSize + i], b.buffer[b.lumaSize + i], w[2 * (i % a.chromaWidth)]);
}

void BM_FadeSweep(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  // Set before the effect is built, because its constructor joins the shared pool.
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(1)));
  {
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, 1920, 1080, format, 1);
    fxtesting::RandomPicture(*b, 1920, 1080, format, 2);
    CFadeSweep_sse2 fx;
    // An edge of 720 grows to the full 1920 columns, so half way through the ramp covers the whole
    // picture.
    const char* xml = "<config><transition_width720>720</transition_width720></config>";
    fx.Config(1000.0, xml, 1920, 1080, VrkTbx::VS_PAL);
    const auto weights = CFadeSweep_586::Weights(1920, 720, true, 500, 1000);
    fxtesting::TimeAgainstReference(
        state, [&] { fx.Process(a.get(), b.get(), 500.0); },
        [&] { ReferenceSweep(*a->GetFrame(), *b->GetFrame(), weights); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * a->GetFrame()->TotalSize());
  }
  // The inner scope has ended by now, so the effect has left the pool before the processor count
  // goes back.
  TbxOverrideProcessorCount(0);
}
// {layout (0 'YYUV', 1 'YUY2'), processors (0: the system's)}
BENCHMARK(BM_FadeSweep)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

}  // namespace
