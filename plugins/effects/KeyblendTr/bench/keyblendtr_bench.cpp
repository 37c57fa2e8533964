// KeyblendTr's Process on 1080 fields ('YYUV', 'YUY2'), per variant,
// against the kit's per-byte reference cross-fade (one pass over A and B).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "plugins/effects/KeyblendTr/KeyblendTr.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"

namespace {

void BM_KeyblendTr(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  qvn::testsupport::TempDir dir;
  KeyblendDatas data;
  // One field, stored planar in the file; the same file serves the 'YUY2' runs, because the reader
  // delivers the layout asked for.
  data.ReserveMemory(1, 1920, 540, fourcc::YYUV);
  std::memset(data.GetBitmap(0)->buffer, 90, data.GetBitmap(0)->TotalSize());
  // The keys 100 and 200 become 50 and 100 when halved, so neither variant runs with a key that
  // has no effect.
  std::memset(data.GetBitmapAlpha(0)->GetBuffer(), 100, data.GetBitmapAlpha(0)->GetSize());
  std::memset(data.GetVideoAlpha(0)->GetBuffer(), 200, data.GetVideoAlpha(0)->GetSize());
  const std::string file = dir.FileString("bench.kmt");
  CKMTWriter::Write(file.c_str(), data);
  std::unique_ptr<IMMEVideoTransitionFx, void (*)(IMMEVideoTransitionFx*)> fx(
      state.range(1) == 0 ? static_cast<IMMEVideoTransitionFx*>(new CKeyblendTr_586())
                          : static_cast<IMMEVideoTransitionFx*>(new CKeyblendTr_sse2()),
      [](IMMEVideoTransitionFx* p) { p->SelfDelete(); });
  fx->Config(1000.0, ("<config><filename>" + file + "</filename></config>").c_str(), 1920, 540, VrkTbx::VS_PAL);
  auto a = fxtesting::NewTarget();
  auto b = fxtesting::NewTarget();
  fxtesting::RandomPicture(*a, 1920, 540, format, 1);
  fxtesting::RandomPicture(*b, 1920, 540, format, 2);
  // Process leaves its result in a, so each iteration mixes the result of the one before. The work
  // does not depend on the contents, as every sample is mixed.
  fxtesting::TimeAgainstReference(
      state, [&] { fx->Process(a.get(), b.get(), 0.0); },
      [&] { fxtesting::ReferenceCrossFade(*a->GetFrame(), *b->GetFrame(), 64); });
  // Counts A alone: 1920 * 540 * 2 = 2073600 bytes an iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * a->GetFrame()->TotalSize());
  // A flush keeps data that an effect still holds, so the effect must go first for the cache to be
  // emptied.
  fx.reset();
  FlushKeyblendTrCache();
}
// {layout (0 'YYUV', 1 'YUY2'), variant (0 plain, 1 SSE2)}
BENCHMARK(BM_KeyblendTr)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace
