// ProRes 422 HQ 1080i through the ProRes decoder against ffmpeg's decode of
// the same clip with the same thread count.
#include <benchmark/benchmark.h>

#include "formathandlers/decoders/ProResDecoder.h"
#include "formathandlers/decoders/bench/FieldSplitBenchMedia.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace {

using namespace qvn::decoders::bench;

const BenchClip& ProResClip() {
  static const BenchClip clip = [] {
    BenchClip c;
    c.container = BenchDir().FileString("prores.mov");
    RunFfmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
              " -vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le " + c.container);
    const std::string raw = BenchDir().FileString("prores.raw");
    RunFfmpeg("-i " + c.container + " -c:v copy -f rawvideo " + raw);
    const std::string s = qvn::testsupport::ReadFile(raw);
    for (size_t at = 0; at + 8 <= s.size();) {
      const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
      const size_t n = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
      if (n < 8 || at + n > s.size()) break;
      c.frames.push_back(s.substr(at, n));
      at += n;
    }
    return c;
  }();
  return clip;
}

void BM_ProResDecode(benchmark::State& state) {
  const BenchClip& clip = ProResClip();
  const int threads = static_cast<int>(state.range(0));
  qvn::platform::codec::SetIntraDecodeThreads(threads);
  CVideoTarget target(new CVideoFrameInfos());
  CProResDecoder d;
  d.m_pTarget = &target;
  DecodeClipTimed(state, d, clip, threads);
  qvn::platform::codec::SetIntraDecodeThreads(1);
}
BENCHMARK(BM_ProResDecode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
