// DNxHD 120 1080i through the DNxHD decoder against ffmpeg on the same clip.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "formathandlers/decoders/DNxHDDecoder.h"
#include "formathandlers/decoders/bench/FieldSplitBenchMedia.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace {

using namespace qvn::decoders::bench;

const BenchClip& DnxClip() {
  static const BenchClip clip = [] {
    BenchClip c;
    c.container = BenchDir().FileString("dnxhd.dnxhd");
    RunFfmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
              " -c:v dnxhd -b:v 120M -flags +ildct -pix_fmt yuv422p -f rawvideo " + c.container);
    c.frames = SplitEvery(qvn::testsupport::ReadFile(c.container), 606208);
    return c;
  }();
  return clip;
}

void BM_DNxHDDecode(benchmark::State& state) {
  const BenchClip& clip = DnxClip();
  const int threads = static_cast<int>(state.range(0));
  qvn::platform::codec::SetIntraDecodeThreads(threads);
  auto* aligned = static_cast<uint8_t*>(std::aligned_alloc(64, 606208));
  CVideoTarget target(new CVideoFrameInfos());
  CDNxHDDecoder d;
  d.SetOutputFourCC(fourcc::YUY2);
  d.m_pTarget = &target;
  DecodeClock clock;
  for (auto _ : state) {
    clock.Start();
    for (const std::string& f : clip.frames) {
      std::memcpy(aligned, f.data(), f.size());
      if (d.Decode(aligned, static_cast<uint32_t>(f.size()), CTimeCode()) != 0) {
        state.SkipWithError("decode failed");
        break;
      }
    }
    clock.Stop();
  }
  std::free(aligned);
  qvn::platform::codec::SetIntraDecodeThreads(1);
  ReportRates(state, clock, clip.container, threads);
}
BENCHMARK(BM_DNxHDDecode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
