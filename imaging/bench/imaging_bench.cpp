// Speed of the frame copy, the planar-to-YUY2 packing and the key
// application, each beside its baseline: memcpy, libswscale's unscaled
// converter on the same frame, and the key blend on the calling thread.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/frame/YUVFrame.h"
#include "imaging/processors/ImageProcessor.h"

namespace {

void Pattern(CYUVFrame& f, int w, int h, int cf, uint32_t code) {
  f.MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), cf, code);
  for (uint32_t i = 0; i < f.TotalSize(); ++i) f.buffer[i] = static_cast<uint8_t>(i * 7 + i / 1920);
}

void BM_CopyFrom(benchmark::State& state) {
  CYUVFrame src, dst;
  Pattern(src, 1920, 1080, 2, fourcc::YUY2);
  for (auto _ : state) {
    dst.CopyFrom(&src);
    benchmark::DoNotOptimize(dst.buffer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.TotalSize());
}
BENCHMARK(BM_CopyFrom);

void BM_Memcpy(benchmark::State& state) {
  CYUVFrame src, dst;
  Pattern(src, 1920, 1080, 2, fourcc::YUY2);
  Pattern(dst, 1920, 1080, 2, fourcc::YUY2);
  for (auto _ : state) {
    std::memcpy(dst.buffer, src.buffer, src.TotalSize());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * src.TotalSize());
}
BENCHMARK(BM_Memcpy);

// arg 0 plain, 1 SSE2
void BM_Planar422ToYuy2(benchmark::State& state) {
  ImageProcessorOverrideCaps(state.range(0) ? EImageProcessorCaps::SSE2 : EImageProcessorCaps::Plain);
  CYUVFrame src, dst;
  Pattern(src, 1920, 1080, 2, fourcc::YYUV);
  CImageProcessor ip;
  for (auto _ : state) {
    ip.PrepareTargetAndConvert(&src, &dst, fourcc::YUY2, 0x33);
    benchmark::DoNotOptimize(dst.buffer);
  }
  ImageProcessorOverrideCaps(EImageProcessorCaps::System);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Planar422ToYuy2)->Arg(0)->Arg(1);

void BM_SwscalePlanar422ToYuyv(benchmark::State& state) {
  CYUVFrame src, dst;
  Pattern(src, 1920, 1080, 2, fourcc::YYUV);
  Pattern(dst, 1920, 1080, 2, fourcc::YUY2);
  SwsContext* c = sws_getContext(1920, 1080, AV_PIX_FMT_YUV422P, 1920, 1080, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr,
                                 nullptr, nullptr);
  const uint8_t* in[4] = {src.buffer, src.buffer + src.lumaSize, src.buffer + src.lumaSize + src.chromaSize, nullptr};
  const int inLines[4] = {1920, 960, 960, 0};
  uint8_t* out[4] = {dst.buffer, nullptr, nullptr, nullptr};
  const int outLines[4] = {3840, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(c, in, inLines, 0, 1080, out, outLines);
    benchmark::ClobberMemory();
  }
  sws_freeContext(c);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwscalePlanar422ToYuyv);

// arg: -1 on the calling thread, 0 on the shared pool (one worker per processor)
void BM_ApplyKey(benchmark::State& state) {
  CYUVFrame frame, fill;
  Pattern(frame, 1920, 1080, 2, fourcc::YYUV);
  Pattern(fill, 1920, 1080, 2, fourcc::YYUV);
  std::vector<uint8_t> key(1920 * 1080, 180);
  const CAlphaKeyPlaneView plane(key.data(), key.size(), 1920, 1080);
  CImageProcessor ip;
  for (auto _ : state) {
    ip.ApplyKey(&frame, &fill, &plane, 200, static_cast<int>(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyKey)->Arg(-1)->Arg(0)->UseRealTime();

}  // namespace
