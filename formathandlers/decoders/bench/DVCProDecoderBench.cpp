// DVCPRO HD 1080i through the DVCPRO decoder against ffmpeg on the same clip.
#include <benchmark/benchmark.h>

#include "formathandlers/decoders/DVCProDecoder.h"
#include "formathandlers/decoders/bench/FieldSplitBenchMedia.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace {

using namespace qvn::decoders::bench;

// Times the DVCPRO decoder on a 1440x1080 clip that ffmpeg makes on first use and that later rows
// share. The raw DV stream is cut every 576000 bytes, and DecodeClipTimed feeds the pieces to one
// decoder, pass after pass, with an ffmpeg run after each pass.
const BenchClip& DvClip() {
  static const BenchClip clip = [] {
    BenchClip c;
    c.container = BenchDir().FileString("dvhd.dv");
    RunFfmpeg("-f lavfi -i testsrc2=size=1440x1080:rate=25 -frames:v " + std::to_string(kFrames) +
              " -c:v dvvideo -pix_fmt yuv422p -f dv " + c.container);
    c.frames = SplitEvery(qvn::testsupport::ReadFile(c.container), 576000);
    return c;
  }();
  return clip;
}

void BM_DVCProDecode(benchmark::State& state) {
  const BenchClip& clip = DvClip();
  const int threads = static_cast<int>(state.range(0));
  qvn::platform::codec::SetIntraDecodeThreads(threads);
  // Declared before the decoder, so it outlives it.
  qvn::testsupport::ScopedRoot root;
  CVideoTarget target(new CVideoFrameInfos());
  CVDVCProDecoder d(true);
  d.m_pTarget = &target;
  DecodeClipTimed(state, d, clip, threads);
  qvn::platform::codec::SetIntraDecodeThreads(1);
}
// No fixed iteration count here: the library picks how many pairs the medians come from.
BENCHMARK(BM_DVCProDecode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
