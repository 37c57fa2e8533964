// Aspect4's Process on 1080 'YYUV' frames (pan-scan band and pillarbox)
// against libswscale's bilinear scale of the same rectangles.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <vector>

#include "plugins/effects/Aspect4/Aspect4.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

// The three planes of the source rectangle (x, y, w, h) scaled to (dw, dh)
// at offset (dx, 0) of the target, each plane by its own context.
struct CSwsPlanes {
  CSwsPlanes(int x, int y, int w, int h, int dx, int dw, int dh) : x(x), y(y), dx(dx) {
    for (int i = 0; i < 3; ++i) {
      const int d = i == 0 ? 1 : 2;
      c[i] = sws_getContext(w / d, h, AV_PIX_FMT_GRAY8, dw / d, dh, AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr,
                            nullptr);
    }
  }
  ~CSwsPlanes() {
    for (SwsContext* s : c) sws_freeContext(s);
  }
  void Run(const CYUVFrame& s, CYUVFrame& t, int h) {
    for (int i = 0; i < 3; ++i) {
      const int d = i == 0 ? 1 : 2;
      const size_t off = i == 0 ? 0 : s.lumaSize + (i - 1) * s.chromaSize;
      const int sp = s.width / d, tp = t.width / d;
      const uint8_t* src[1] = {s.buffer + off + static_cast<size_t>(y) * sp + x / d};
      uint8_t* dst[1] = {t.buffer + off + dx / d};
      const int sl[1] = {sp}, dl[1] = {tp};
      sws_scale(c[i], src, sl, 0, h, dst, dl);
    }
  }
  SwsContext* c[3];
  int x, y, dx;
};

void BM_Aspect4(benchmark::State& state) {
  const int cvt = static_cast<int>(state.range(0));
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 1920, 1080, fxtesting::EPixFmt::YYUV422, 1);
  in->GetFrame()->progressive = 1;
  auto out = fxtesting::CopyOf(*in);
  CAspect4_586 fx;
  fx.Config(0, cvt == 0 ? "<config><cvt>0</cvt></config>" : "<config><cvt>3</cvt></config>", 1920, 1080,
            VrkTbx::VS_PAL);
  CSwsPlanes sws = cvt == 0 ? CSwsPlanes(0, 134, 1920, 810, 0, 1920, 1080) : CSwsPlanes(0, 0, 1920, 1080, 240, 1440, 1080);
  fxtesting::TimeAgainstReference(
      state, [&] { fx.Process(out.get(), 0); }, [&] { sws.Run(*in->GetFrame(), *out->GetFrame(), cvt == 0 ? 810 : 1080); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * in->GetFrame()->TotalSize());
}
// {cvt}: the pan-scan band, the pillarbox.
BENCHMARK(BM_Aspect4)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
