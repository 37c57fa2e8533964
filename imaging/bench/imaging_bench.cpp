// Speed of the frame copy, the planar-to-YUY2 packing, the RGB to planar
// 4:2:2 conversion and the key application, each beside its baseline:
// memcpy, libswscale's unscaled converters on the same frame, the table
// conversion (kernel 0) and the key blend on the calling thread.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/frame/YUVFrame.h"
#include "imaging/processors/ColorTables.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/processors/RgbPairs.h"

namespace {

// Times frame operations on 1920 x 1080 pictures, each next to a baseline doing the same job.
// Inputs are built before the timed loop by Pattern, whose bytes vary along a line and from line
// to line, or by Bgrx. DoNotOptimize and ClobberMemory keep the compiler from dropping results
// nobody reads. Planar frames are laid out as luma, then two chroma planes of half the line
// length, and the pointers into them are worked out from lumaSize and chromaSize.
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
  // Filling the target as well touches its memory before the timing starts, so the loop measures
  // the copy alone.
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
  // Chosen before the processor is made and set back to System after the loop, so that the choice
  // does not carry over into the benchmarks that run later.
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
  // Bytes per line of each plane: 960 chroma samples for 1920 pixels. The packed output takes two
  // bytes per pixel, hence 3840.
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

// A 1920 x 1080 BGRX picture: arg 0 noise (no two pairs alike), 1 vertical
// bars (runs of one colour).
std::vector<uint8_t> Bgrx(int kind) {
  std::vector<uint8_t> px(1920 * 1080 * 4);
  uint32_t r = 12345;
  for (size_t i = 0; i < px.size(); ++i) {
    // The product wraps modulo 2^32. The noise is taken from bits 16 to 23, since the low bits of
    // such a generator repeat after short periods.
    r = r * 1103515245u + 12345u;
    // The column divided by 240 gives eight bars. Pixel 240 starts bar 1, whose four bytes are 37,
    // 87, 137 and 187; sums above 255 wrap in the cast.
    px[i] = kind == 0 ? static_cast<uint8_t>(r >> 16) : static_cast<uint8_t>(((i / 4) % 1920 / 240) * 37 + i % 4 * 50);
  }
  return px;
}

// args: picture kind, kernel (0 the tables' pair loop as the processor runs
// it without SIMD, 1 SSE2, 2 AVX2 when the machine has it).
void BM_RgbToPlanar422(benchmark::State& state) {
  const std::vector<uint8_t> px = Bgrx(static_cast<int>(state.range(0)));
  const auto kernel = static_cast<RgbPairsKernel>(state.range(1));
  // The kernels are numbered in rising order, so one above the best is skipped and its
  // instructions are never run.
  if (kernel > BestRgbPairsKernel()) {
    state.SkipWithError("kernel not available here");
    return;
  }
  CYUVFrame f;
  f.MemAlloc(1920, 1080, 2, fourcc::YYUV);
  const RgbToYuvTables t = GetRgbToYuvTables(1);
  for (auto _ : state) {
    uint8_t* y = f.buffer;
    uint8_t* u = y + f.lumaSize;
    uint8_t* v = u + f.chromaSize;
    const int pairs = f.lumaSize / 2;
    // The kernel returns how many pairs it converted, and the loop below carries on from there to
    // the last pair.
    const int done = ConvertBgrxPairs(kernel, 1, px.data(), pairs, y, u, v);
    for (int i = done; i < pairs; ++i) {
      // A pair is eight bytes, two pixels stored as B, G, R and an unused byte. Both get a luma
      // sample, but the chroma comes from the first pixel alone, without averaging.
      const uint8_t* a = &px[size_t(i) * 8];
      y[2 * i] = RgbToLuma(t, a[2], a[1], a[0]);
      y[2 * i + 1] = RgbToLuma(t, a[6], a[5], a[4]);
      u[i] = RgbToCb(t, a[2], a[1], a[0]);
      v[i] = RgbToCr(t, a[2], a[1], a[0]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RgbToPlanar422)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The processor's whole call (frame checks, key search skipped).
void BM_ProcessorRgbToPlanar422(benchmark::State& state) {
  const std::vector<uint8_t> px = Bgrx(static_cast<int>(state.range(0)));
  CYUVFrame f;
  CImageProcessor ip;
  for (auto _ : state) {
    // One above 0xFFFFFF, the largest 24-bit colour, so no pixel can equal a key.
    const uint32_t k = 0x1000000;
    ip.ConvertFromRGB_packed(px.data(), 32, 1920, 1080, &f, nullptr, fourcc::YYUV, k, k, k, k, k, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessorRgbToPlanar422)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SwscaleBgraToPlanar422(benchmark::State& state) {
  const std::vector<uint8_t> px = Bgrx(static_cast<int>(state.range(0)));
  CYUVFrame f;
  f.MemAlloc(1920, 1080, 2, fourcc::YYUV);
  SwsContext* c = sws_getContext(1920, 1080, AV_PIX_FMT_BGRA, 1920, 1080, AV_PIX_FMT_YUV422P, SWS_BILINEAR, nullptr,
                                 nullptr, nullptr);
  const uint8_t* in[4] = {px.data(), nullptr, nullptr, nullptr};
  const int inLines[4] = {1920 * 4, 0, 0, 0};
  uint8_t* out[4] = {f.buffer, f.buffer + f.lumaSize, f.buffer + f.lumaSize + f.chromaSize, nullptr};
  const int outLines[4] = {1920, 960, 960, 0};
  for (auto _ : state) {
    sws_scale(c, in, inLines, 0, 1080, out, outLines);
    benchmark::ClobberMemory();
  }
  sws_freeContext(c);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwscaleBgraToPlanar422)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// arg: -1 on the calling thread, 0 on the shared pool (one worker per processor)
void BM_ApplyKey(benchmark::State& state) {
  CYUVFrame frame, fill;
  Pattern(frame, 1920, 1080, 2, fourcc::YYUV);
  Pattern(fill, 1920, 1080, 2, fourcc::YYUV);
  std::vector<uint8_t> key(1920 * 1080, 180);
  // The view keeps only the pointer, so `key` has to outlive it.
  const CAlphaKeyPlaneView plane(key.data(), key.size(), 1920, 1080);
  CImageProcessor ip;
  for (auto _ : state) {
    ip.ApplyKey(&frame, &fill, &plane, 200, static_cast<int>(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
// Measured by wall clock, because the calling thread's CPU time would leave out work done by the
// pool's threads.
BENCHMARK(BM_ApplyKey)->Arg(-1)->Arg(0)->UseRealTime();

}  // namespace
