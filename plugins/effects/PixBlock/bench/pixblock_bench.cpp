// PixBlock's Process on 1080 frames ('YYUV', 'YUY2') with a quarter of the
// picture masked in 8 x 8 blocks, against a per-sample block hold.
#include <benchmark/benchmark.h>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/PixBlock/PixBlock.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

// Luma of the region (960, 540) 960 x 540 held from each block's corner (21 x 21 at 1920).
void ReferenceBlocks(CYUVFrame& f) {
  const bool packed = f.fourCC == fourcc::YUY2;
  const size_t pitch = packed ? 2u * f.width : f.width;
  const int stride = packed ? 2 : 1;
  for (int y = 540; y < 1080; ++y)
    for (int x = 960; x < 1920; ++x) {
      const int sx = 960 + (x - 960) / 21 * 21;
      const int sy = 540 + (y - 540) / 21 * 21;
      f.buffer[y * pitch + x * stride] = f.buffer[sy * pitch + sx * stride];
    }
}

void BM_PixBlock(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 1920, 1080, format, 1);
  t->GetFrame()->progressive = 1;
  CPixBlock_586 fx;
  fx.Config(0,
            "<config><regions><regionmap><refp tm=\"0\" x=\"960\" y=\"540\" w=\"960\" h=\"540\"/>"
            "<refp tm=\"100000\" x=\"960\" y=\"540\" w=\"960\" h=\"540\"/></regionmap></regions></config>",
            1920, 1080, VrkTbx::VS_PAL);
  fxtesting::TimeAgainstReference(
      state, [&] { fx.Process(t.get(), 10.0); }, [&] { ReferenceBlocks(*t->GetFrame()); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * t->GetFrame()->TotalSize() / 4);
}
// {layout (0 'YYUV', 1 'YUY2')}
BENCHMARK(BM_PixBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
