// ZoomBilin's Process on 1080 'YYUV' frames (a quarter of the picture
// zoomed), on one thread and on pools of 4 and of every processor, against a
// per-sample separable interpolation of the same window on the calling
// thread. The two run in turn, each timed on its own, so a busy machine
// weighs on both alike.
#include <benchmark/benchmark.h>

#include <vector>

#include "plugins/effects/ZoomBilin/ZoomBilin.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

// The luma of the window (480, 270) 960 x 540 stretched to the picture.
void ReferenceZoom(CYUVFrame& f, std::vector<uint8_t>& t) {
  const int w = f.width, h = f.height;
  t.resize(static_cast<size_t>(w) * h);
  for (int k = 0; k < 540; ++k)
    for (int j = 0; j < w; ++j) {
      const int p = j * 960, sx = 480 + p / w, fr = (p % w) * 256 / w;
      const uint8_t* row = f.buffer + (270 + k) * w;
      t[k * w + j] = static_cast<uint8_t>(row[sx] + ((fr * (row[sx + 1] - row[sx])) >> 8));
    }
  for (int i = 0; i < h; ++i) {
    const int q = i * 540, k = q / h, k1 = k + 1 < 540 ? k + 1 : k, fr = (q % h) * 256 / h;
    for (int j = 0; j < w; ++j)
      f.buffer[i * w + j] = static_cast<uint8_t>(t[k * w + j] + ((fr * (t[k1 * w + j] - t[k * w + j])) >> 8));
  }
}

void BM_ZoomBilin(benchmark::State& state) {
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(0)));
  {
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 1920, 1080, fxtesting::EPixFmt::YYUV422, 1);
    CZoomBilin_SSE2 fx;
    fx.Config(0,
              "<config><regionmap><refp tm=\"0\" x=\"480\" y=\"270\" w=\"960\" h=\"540\"/>"
              "<refp tm=\"100000\" x=\"480\" y=\"270\" w=\"960\" h=\"540\"/></regionmap></config>",
              1920, 1080, VrkTbx::VS_PAL);
    std::vector<uint8_t> scratch;
    fxtesting::TimeInTurnAgainstReference(
        state, [&] { fx.Process(t.get(), 10.0); }, [&] { ReferenceZoom(*t->GetFrame(), scratch); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * t->GetFrame()->TotalSize());
  }
  TbxOverrideProcessorCount(0);
}
// {processors (0: the system's)}
BENCHMARK(BM_ZoomBilin)->Arg(1)->Arg(4)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
