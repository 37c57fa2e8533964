// TintCorrect's Process on 1080 frames ('YYUV', 'YUY2'), on one thread and
// on the pool, against the plain per-sample correction; and the plug-in's
// load with its first effect (which fills the level table).
#include <benchmark/benchmark.h>

#include "plugins/effects/TintCorrect/TintCorrect.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

constexpr const char* kXml =
    "<config><red>25</red><green>-60</green><blue>80</blue><brightness>-33</brightness><contrast>44</contrast>"
    "<blackLevel>12</blackLevel><whiteLevel>219</whiteLevel></config>";

void BM_TintCorrect(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(1)));
  {
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 1920, 1080, format, 1);
    CTintCorrect_sse2 fx;
    fx.Config(0, kXml, 1920, 1080, VrkTbx::VS_PAL);
    fxtesting::TimeAgainstReference(
        state, [&] { fx.Process(t.get(), 0); },
        [&] {
          CTintCorrect_586 plain;  // no pool of its own: shares fx's
          plain.Config(0, kXml, 1920, 1080, VrkTbx::VS_PAL);
          CYUVFrame& f = *t->GetFrame();
          if (format == fxtesting::EPixFmt::YUY2)
            plain.CorrectPacked(f.buffer, f.buffer + 1, f.buffer + 3, f.lumaSize, f.chromaSize);
          else
            plain.CorrectPlanar(f.buffer, f.buffer + f.lumaSize, f.buffer + f.lumaSize + f.chromaSize, f.lumaSize,
                                f.chromaSize);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * t->GetFrame()->TotalSize());
  }
  TbxOverrideProcessorCount(0);
}
// {layout (0 'YYUV', 1 'YUY2'), processors (0: the system's)}
BENCHMARK(BM_TintCorrect)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);

void BM_TintCorrectLoad(benchmark::State& state) {
  for (auto _ : state) {
    fxtesting::CPlugin plugin("TintCorrect");
    IMMEVideoFx* fx = plugin.Entry<CreateVideoFxFn>(kCreateVideoFxExport)(nullptr);
    if (fx != nullptr) fx->SelfDelete();
  }
}
BENCHMARK(BM_TintCorrectLoad)->Unit(benchmark::kMillisecond);

}  // namespace
