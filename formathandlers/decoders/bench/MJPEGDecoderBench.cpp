// 1080-line M-JPEG frames through the M-JPEG frame decoder against ffmpeg on
// the same clip. The frame decoder decodes on the calling thread, so the
// thread count only changes ffmpeg's side.
#include <benchmark/benchmark.h>

#include "formathandlers/decoders/MJPEGDecoder.h"
#include "formathandlers/decoders/bench/FieldSplitBenchMedia.h"

namespace {

using namespace qvn::decoders::bench;

const BenchClip& MjpegClip() {
  static const BenchClip clip = [] {
    BenchClip c;
    c.container = BenchDir().FileString("mjpeg.avi");
    RunFfmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
              " -c:v mjpeg -pix_fmt yuvj422p -q:v 3 " + c.container);
    RunFfmpeg("-i " + c.container + " -c:v copy -f image2 " + BenchDir().FileString("m%03d.jpg"));
    for (int i = 1; i <= kFrames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "m%03d.jpg", i);
      c.frames.push_back(qvn::testsupport::ReadFile(BenchDir().File(name)));
    }
    return c;
  }();
  return clip;
}

void BM_MJPEGFrameDecode(benchmark::State& state) {
  const BenchClip& clip = MjpegClip();
  CVideoTarget target(new CVideoFrameInfos());
  CMJPEGFrameDecoder d(true);
  d.m_pTarget = &target;
  DecodeClipTimed(state, d, clip, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_MJPEGFrameDecode)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
