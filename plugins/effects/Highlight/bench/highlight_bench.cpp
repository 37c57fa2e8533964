// Highlight's Process on 1080 frames ('YYUV', 'YUY2') with an elliptic spot,
// against a per-sample darkening outside a rectangle.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/Highlight/Highlight.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

void ReferenceDarken(CYUVFrame& f) {
  const bool packed = f.fourCC == fourcc::YUY2;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      // These bounds are the region of BM_Highlight as half-open ranges: 480 + 960 = 1440 and 270
      // + 540 = 810. The plug-in keeps only the ellipse inside this box.
      if (x >= 480 && x < 1440 && y >= 270 && y < 810) continue;
      // In a packed picture the luma takes the even bytes, so at width 1920 pixel (1, 1) is byte
      // (1920 + 1) * 2 = 3842.
      uint8_t& v = f.buffer[packed ? (y * f.width + x) * 2 : y * f.width + x];
      v = static_cast<uint8_t>(std::max(v - 60, 0));
    }
}

void BM_Highlight(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 1920, 1080, format, 1);
  CHighlight_sse2 fx;
  fx.Config(0,
            "<config><regionmap rgntype=\"1\"><refp tm=\"0\" x=\"480\" y=\"270\" w=\"960\" h=\"540\"/>"
            "<refp tm=\"100000\" x=\"480\" y=\"270\" w=\"960\" h=\"540\"/></regionmap></config>",
            1920, 1080, VrkTbx::VS_PAL);
  // Both lambdas darken the same frame in place and neither restores it, so luma outside the spot
  // sinks to 0 within five passes of 60.
  fxtesting::TimeAgainstReference(
      state, [&] { fx.Process(t.get(), 10.0); }, [&] { ReferenceDarken(*t->GetFrame()); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * t->GetFrame()->lumaSize);
}
// {layout (0 'YYUV', 1 'YUY2')}
BENCHMARK(BM_Highlight)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
