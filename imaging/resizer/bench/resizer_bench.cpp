// Resizer and frame converter against libswscale on the same frame: each run
// times both and reports their ratio (ours / libswscale).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "imaging/resizer/FrameConverter.h"
#include "imaging/resizer/Resizer.h"
#include "imaging/resizer/ResizerFourCC.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps fractions of a millisecond, which an integer duration cast would drop.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A 1920x1080 YUY2 frame with gradients and fine detail.
std::vector<uint8_t> MakeYuy2(uint32_t w, uint32_t h) {
  std::vector<uint8_t> f(size_t{w} * h * 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f[(size_t{y} * w + x) * 2];
      // A horizontal ramp whose low five bits are flipped in every other band of 8 lines. The
      // largest result is 16 + 223 = 239, so the byte never wraps.
      p[0] = static_cast<uint8_t>(16 + ((x * 219 / w) ^ ((y / 8) & 1 ? 0x1F : 0)));
      // Even pixels carry U, which rises from left to right; odd pixels carry V, which rises from
      // top to bottom. Both stay within 64 to 191.
      p[1] = static_cast<uint8_t>(x % 2 ? 64 + y * 128 / h : 64 + x * 128 / w);
    }
  return f;
}

// One picture and its two outputs, one for each scaler. The image records point into the vectors,
// which therefore must be declared before them and keep their size. The struct also owns the
// context, so a copy would free it twice and still point at the first one's pictures.
struct Scaling {
  std::vector<uint8_t> src = MakeYuy2(1920, 1080);
  std::vector<uint8_t> dst = std::vector<uint8_t>(720 * 576 * 3 / 2);
  std::vector<uint8_t> ref = std::vector<uint8_t>(720 * 576 * 3 / 2);
  ResizeImage s{src.data(), 1920, 1080, 0, 0, 0, 0, 1, 1, rsz::YUY2, 0};
  ResizeImage t{dst.data(), 720, 576, 0, 0, 0, 0, 1, 1, rsz::I420, 0};
  SwsContext* sws = nullptr;

  explicit Scaling(int mode) {
    // Modes other than 4 keep these values in the context; mode 4 uses one third for both.
    double params[2] = {0.0, 0.6};  // libswscale's bicubic B, C: our mode 2
    if (mode == 4) params[0] = params[1] = 1.0 / 3;
    sws = sws_getContext(1920, 1080, AV_PIX_FMT_YUYV422, 720, 576, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                         params);
  }
  // sws_freeContext accepts null, so a context that could not be made needs no special case.
  ~Scaling() { sws_freeContext(sws); }
  void Swscale() {
    const uint8_t* in[1] = {src.data()};
    const int inStride[1] = {1920 * 2};
    // The I420 planes lie back to back: U at 720 * 576 = 414720, V a quarter of that further on at
    // 518400, each with lines of 360 bytes.
    uint8_t* out[3] = {ref.data(), ref.data() + 720 * 576, ref.data() + 720 * 576 * 5 / 4};
    const int outStride[3] = {720, 360, 360};
    sws_scale(sws, in, inStride, 0, 1080, out, outStride);
  }
};

// args: mode, threads
void BM_ResizeYuy2ToI420(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  Scaling sc(mode);
  // Must come before any call to Swscale, which uses the context without a check.
  if (sc.sws == nullptr) {
    state.SkipWithError("libswscale context");
    return;
  }
  CResizer resizer;
  // The first call generates the kernels: reported apart.
  const auto g0 = Clock::now();
  if (resizer.Resize(&sc.s, &sc.t, mode, threads) != 0) {
    state.SkipWithError("resize failed");
    return;
  }
  // Holds the set-up and one full resize; the mean of the later calls is subtracted below to leave
  // the set-up alone. A first call of 5 ms with a mean of 2 ms reports 3 ms.
  const double firstMs = Ms(Clock::now() - g0);
  double ours = 0, theirs = 0;
  int64_t n = 0;
  // Both scalers run in each iteration, so a change in machine load falls on both. The time the
  // benchmark library prints covers the two together; only the counters tell them apart.
  for (auto _ : state) {
    const auto a = Clock::now();
    resizer.Resize(&sc.s, &sc.t, mode, threads);
    const auto b = Clock::now();
    sc.Swscale();
    const auto c = Clock::now();
    ours += Ms(b - a);
    theirs += Ms(c - b);
    ++n;
    benchmark::DoNotOptimize(sc.dst.data());
    benchmark::DoNotOptimize(sc.ref.data());
  }
  state.counters["resizer_ms"] = ours / static_cast<double>(n);
  state.counters["swscale_ms"] = theirs / static_cast<double>(n);
  // The ratio of the totals equals that of the means; below 1 the resizer is the faster one.
  state.counters["ratio"] = ours / theirs;
  state.counters["first_call_ms"] = firstMs;
  state.counters["generation_ms"] = firstMs - ours / static_cast<double>(n);
}
// Each pair is mode, then threads. Real time is used because work done on other threads would not
// show in the CPU time of this one.
BENCHMARK(BM_ResizeYuy2ToI420)
    ->Args({2, 1})
    ->Args({2, 0})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Kernel generation alone: a fresh resizer per call at the same geometry.
void BM_ResizeFirstCall(benchmark::State& state) {
  // The mode given here only sets up the libswscale context, which this benchmark never runs; the
  // mode measured is the argument.
  Scaling sc(2);
  for (auto _ : state) {
    // Built and destroyed within the timed loop, so both costs are part of the result, as is the
    // resize itself.
    CResizer resizer;
    resizer.Resize(&sc.s, &sc.t, static_cast<int>(state.range(0)), 1);
  }
}
BENCHMARK(BM_ResizeFirstCall)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// args: 0 I420 -> UYVY, 1 UYVY -> I420; both 601 -> 709.
void BM_ConvertAgainstSwscale(benchmark::State& state) {
  const bool toPacked = state.range(0) == 0;
  const int W = 1920, H = 1080;
  // The output is sized for the larger, packed format and so fits either direction. Chroma is a
  // constant 128, the neutral value.
  std::vector<uint8_t> i420(size_t{W} * H * 3 / 2, 128), uyvy(size_t{W} * H * 2, 128), out(size_t{W} * H * 2);
  // Luma cycles through 16 to 235 and is written to both inputs; in UYVY it sits in the odd bytes.
  for (size_t i = 0; i < size_t{W} * H; ++i) i420[i] = static_cast<uint8_t>(16 + i % 220), uyvy[2 * i + 1] = i420[i];
  FrameConversionRequest q;
  q.source = toPacked ? i420.data() : uyvy.data();
  q.target = out.data();
  q.sourceWidth = q.targetWidth = W;
  q.sourceHeight = q.targetHeight = H;
  q.sourceFourCC = toPacked ? rsz::I420 : rsz::UYVY;
  q.targetFourCC = toPacked ? rsz::UYVY : rsz::I420;
  // Colour codes 0 and 1 must match the ITU601 and ITU709 coefficients given to libswscale below,
  // or the two sides do different work.
  q.sourceColour = 0;
  q.targetColour = 1;
  const AVPixelFormat sf = toPacked ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_UYVY422;
  const AVPixelFormat tf = toPacked ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUV420P;
  SwsContext* sws = sws_getContext(W, H, sf, W, H, tf, SWS_POINT, nullptr, nullptr, nullptr);
  if (sws == nullptr) {
    state.SkipWithError("libswscale context");
    return;
  }
  // Both ranges are 0, limited range, with brightness 0 and contrast and saturation at 1.0 in
  // 16.16 fixed point.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU601), 0, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                           1 << 16, 1 << 16);
  std::vector<uint8_t> ref(out.size());
  const uint8_t* in[3];
  int inStride[3];
  uint8_t* o[3];
  int oStride[3];
  // Only the planes that a format has are filled in; the other pointers stay unset and must not be
  // read.
  if (toPacked) {
    in[0] = i420.data(), in[1] = i420.data() + W * H, in[2] = i420.data() + W * H * 5 / 4;
    inStride[0] = W, inStride[1] = inStride[2] = W / 2;
    o[0] = ref.data(), oStride[0] = 2 * W;
  } else {
    in[0] = uyvy.data(), inStride[0] = 2 * W;
    o[0] = ref.data(), o[1] = ref.data() + W * H, o[2] = ref.data() + W * H * 5 / 4;
    oStride[0] = W, oStride[1] = oStride[2] = W / 2;
  }
  CFrameConverter conv;
  // An untimed first call keeps one-off set-up out of the loop.
  conv.Convert(&q);
  double ours = 0, theirs = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    conv.Convert(&q);
    const auto b = Clock::now();
    sws_scale(sws, in, inStride, 0, H, o, oStride);
    const auto c = Clock::now();
    ours += Ms(b - a);
    theirs += Ms(c - b);
    ++n;
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(ref.data());
  }
  sws_freeContext(sws);
  state.counters["converter_ms"] = ours / static_cast<double>(n);
  state.counters["swscale_ms"] = theirs / static_cast<double>(n);
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_ConvertAgainstSwscale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
