// Keyblend's Process on 1080 fields ('YYUV', 'YUY2') against a plain blend
// loop written for speed (PlainKeyLoop), and a configuration that loads 50 fields
// against one served by the cache.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/Keyblend/Keyblend.h"
#include "plugins/effects/testing/PlainKeyLoop.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

// The generator has a fixed seed, so each run keys the same bytes and timings stay comparable.
std::string WriteFile(const qvn::testsupport::TempDir& dir, unsigned fields, unsigned w, unsigned h) {
  KMDatas data;
  data.ReserveMemory(fields, w, h, fourcc::YYUV);
  std::mt19937 random(1);
  for (unsigned f = 0; f < fields; ++f) {
    for (uint32_t i = 0; i < data.GetBitmap(f)->TotalSize(); ++i) data.GetBitmap(f)->buffer[i] = static_cast<uint8_t>(random());
    for (size_t i = 0; i < data.GetAlpha(f)->GetSize(); ++i) data.GetAlpha(f)->GetBuffer()[i] = static_cast<uint8_t>(random());
  }
  const std::string path = dir.FileString("bench.km");
  CKMWriter::Write(path.c_str(), data);
  return path;
}

// The name goes in unescaped, so a path with '&' or '<' would not give valid XML.
std::string Xml(const std::string& file) { return "<config><filename>" + file + "</filename></config>"; }

void BM_Keyblend(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? fxtesting::EPixFmt::YYUV422 : fxtesting::EPixFmt::YUY2;
  // The processor count is process-wide; the matching call with 0 at the end gives the next
  // benchmark the system's count again.
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(1)));
  {
    qvn::testsupport::TempDir dir;
    const std::string file = WriteFile(dir, 1, 1920, 540);
    CKeyblend_586 fx;
    fx.Config(1000.0, Xml(file).c_str(), 1920, 540, VrkTbx::VS_PAL);
    auto target = fxtesting::NewTarget();
    fxtesting::RandomPicture(*target, 1920, 540, format, 2);
    // A copy of its own, read in the target's layout, gives the plain loop the same fill and key
    // bytes without going through the cache.
    std::unique_ptr<KMDatas> copy(CKMReader::Read(file.c_str(), target->GetFrame()->fourCC));
    CYUVFrame& frame = *target->GetFrame();
    const CYUVFrame& fill = *copy->GetBitmap(0);
    const uint8_t* key = copy->GetAlpha(0)->GetBuffer();
    // Effect and loop in turn in each iteration, so the machine's load weighs on both alike.
    fxtesting::TimeInTurnAgainstReference(
        state, [&] { fx.Process(target.get(), 0.0); },
        [&] {
          // Both layouts take 2 bytes a pixel but order them differently, so each has its own
          // loop, run at opacity 255.
          if (format == fxtesting::EPixFmt::YUY2)
            PlainKeyPacked(frame.buffer, fill.buffer, key, frame.width * frame.height, 255);
          else
            PlainKeyPlanar(frame.buffer, fill.buffer, key, frame.width, frame.height, 255);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * target->GetFrame()->TotalSize());
    FlushKeyblendCache();
  }
  TbxOverrideProcessorCount(0);
}
// {layout (0 'YYUV', 1 'YUY2'), processors (0: the system's)}
BENCHMARK(BM_Keyblend)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Configuring from a 50-field 720 x 288 file: read (state 0) or cached (1).
void BM_KeyblendConfig(benchmark::State& state) {
  qvn::testsupport::TempDir dir;
  const std::string file = WriteFile(dir, 50, 720, 288);
  const bool cached = state.range(0) == 1;
  CKeyblend_586 holder;
  // The holder keeps the entry in use for the whole run, so each timed Config below finds it.
  if (cached) holder.Config(1000.0, Xml(file).c_str(), 720, 288, VrkTbx::VS_PAL);
  for (auto _ : state) {
    {
      // The inner scope ends the effect before the flush. A flush keeps entries that an effect
      // still holds, so with `fx` alive the next uncached round would find its data and time no
      // read. The effect's destruction therefore counts in the time.
      CKeyblend_586 fx;
      fx.Config(1000.0, Xml(file).c_str(), 720, 288, VrkTbx::VS_PAL);
      benchmark::DoNotOptimize(fx.Datas(fourcc::YYUV).get());
    }
    if (!cached) {
      // The flush is untimed, as only the configuration is of interest.
      state.PauseTiming();
      FlushKeyblendCache();
      state.ResumeTiming();
    }
  }
  FlushKeyblendCache();
}
BENCHMARK(BM_KeyblendConfig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
