// The 1080i 16:9 to 576i 4:3 letter-box of the frame converter against the
// same scale with libswscale (bicubic, 'YUY2' to 'YUY2'). The converter keeps
// its buffers: the allocation counter must stay at 0 per frame after warm-up.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "vrktranscoder/encoder/FrameFormatConverter.h"

namespace {
std::atomic<long> g_allocations{0};
}

// Counted replacements of the global allocation functions; GCC pairs the
// inlined malloc with the sized delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace VrkEncoder;

static void BM_ConverterLetterBox(benchmark::State& state) {
  std::vector<std::uint8_t> src(1920 * 1080 * 2, 128);
  for (std::size_t i = 0; i < src.size(); i += 2) src[i] = static_cast<std::uint8_t>(i / 7);
  PictureDesc in;
  in.width = 1920, in.height = 1080, in.fourCC = fourcc::YUY2, in.chroma = 2, in.aspect = 3, in.wide = 1;
  PictureDesc out;
  out.width = 720, out.height = 576, out.fourCC = fourcc::YUY2, out.chroma = 2, out.aspect = 2;
  in.progressive = out.progressive = 1;
  FramingOptions o;
  o.framing = 1;
  CVrkFrameConverter c;
  std::uint8_t* dst = nullptr;
  c.Convert(src.data(), in, dst, out, o);  // builds the plan and the buffers
  const long before = g_allocations.load();
  for (auto _ : state) {
    dst = nullptr;
    benchmark::DoNotOptimize(c.Convert(src.data(), in, dst, out, o));
    benchmark::DoNotOptimize(dst);
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ConverterLetterBox)->Unit(benchmark::kMillisecond);

static void BM_SwscaleLetterBox(benchmark::State& state) {
  std::vector<std::uint8_t> src(1920 * 1080 * 2, 128), dst(720 * 576 * 2, 16);
  SwsContext* ctx =
      sws_getContext(1920, 1080, AV_PIX_FMT_YUYV422, 720, 432, AV_PIX_FMT_YUYV422, SWS_BICUBIC, nullptr, nullptr, nullptr);
  const std::uint8_t* in[] = {src.data()};
  const int inLines[] = {1920 * 2};
  std::uint8_t* outp[] = {dst.data() + 72 * 720 * 2};
  const int outLines[] = {720 * 2};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(ctx, in, inLines, 0, 1080, outp, outLines));
  sws_freeContext(ctx);
}
BENCHMARK(BM_SwscaleLetterBox)->Unit(benchmark::kMillisecond);
