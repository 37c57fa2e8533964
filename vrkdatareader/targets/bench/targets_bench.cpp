// The source output conversion against libswscale on the same frame: each
// run times both and reports their ratio (ours / libswscale).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "vrkdatareader/targets/AVSourceHelper.h"

namespace {

using Clock = std::chrono::steady_clock;
using Opt = CAVSourceHelper::OutputOptions;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Planar 4:2:2 1920x1080 with gradients and fine detail.
void FillPicture(CYUVFrame& f) {
  // The ramp runs from 0 to 218, and every second band of 8 lines has its low five bits flipped.
  // The largest result is 192 ^ 31 = 223, so the sum peaks at 239 and fits a byte.
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      f.buffer[y * f.width + x] = static_cast<uint8_t>(16 + ((x * 219 / f.width) ^ ((y / 8) & 1 ? 0x1F : 0)));
  // Both chroma planes lie back to back, so one loop fills them; each 960-byte line climbs from 64
  // to 183.
  for (int i = 0; i < 2 * f.chromaSize; ++i) f.buffer[f.lumaSize + i] = static_cast<uint8_t>(64 + (i % 960) / 8);
}

// Letterbox of 1920x1080 into 720x576: ours writes the 720x432 picture and
// the bars; libswscale scales the same frame into 720x432 (BT.709 to BT.601).
void BM_LetterboxConvertFrame(benchmark::State& state) {
  CVideoTarget src(new CVideoFrameInfos()), dst(new CVideoFrameInfos());
  if (src.GetFrame()->MemAlloc(1920, 1080, 2, MakeFourCC("YYUV")) != 0) {
    state.SkipWithError("allocation");
    return;
  }
  src.GetFrame()->progressive = 1;
  FillPicture(*src.GetFrame());
  Opt o;
  o[Opt::kWidth] = 720;
  o[Opt::kHeight] = 576;
  o[Opt::kFraming] = 1;
  o[Opt::kResizeMethod] = static_cast<int32_t>(state.range(0));
  CAVSourceHelper helper;
  // This untimed run proves that the options are accepted and leaves preparation and first
  // allocation out of the measured loop.
  if (helper.ConvertFrame(&src, false, &dst, nullptr, o, false, 0, 0, 0) != 0) {
    state.SkipWithError("conversion failed");
    return;
  }
  // For SWS_BICUBIC these are the B and C of the cubic: 0 and 0.6, or 1/3 and 1/3
  // (Mitchell-Netravali) for method 4.
  double params[2] = {0.0, 0.6};
  if (state.range(0) == 4) params[0] = params[1] = 1.0 / 3;
  SwsContext* sws = sws_getContext(1920, 1080, AV_PIX_FMT_YUV422P, 720, 432, AV_PIX_FMT_YUV422P, SWS_BICUBIC,
                                   nullptr, nullptr, params);
  if (sws == nullptr) {
    state.SkipWithError("libswscale context");
    return;
  }
  // Limited range on both sides, with neutral brightness, and contrast and saturation at 1.0 in
  // 16.16 fixed point.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU601), 0, 0,
                           1 << 16, 1 << 16);
  std::vector<uint8_t> ref(720 * 432 * 2);
  const CYUVFrame& sf = *src.GetFrame();
  // Taken once, so the source's buffer must stay where it is while the loop runs.
  const uint8_t* in[3] = {sf.buffer, sf.buffer + sf.lumaSize, sf.buffer + sf.lumaSize + sf.chromaSize};
  const int inStride[3] = {1920, 960, 960};
  // V starts after the full luma plane and a half-size U plane, at 1.5 times the luma size.
  uint8_t* out[3] = {ref.data(), ref.data() + 720 * 432, ref.data() + 720 * 432 * 3 / 2};
  const int outStride[3] = {720, 360, 360};
  double ours = 0, theirs = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    helper.ConvertFrame(&src, false, &dst, nullptr, o, false, 0, 0, 0);
    // One reading ends the first interval and starts the second, so nothing falls between them.
    const auto b = Clock::now();
    sws_scale(sws, in, inStride, 0, 1080, out, outStride);
    const auto c = Clock::now();
    ours += Ms(b - a);
    theirs += Ms(c - b);
    ++n;
    benchmark::DoNotOptimize(dst.GetFrame()->buffer);
    benchmark::DoNotOptimize(ref.data());
  }
  sws_freeContext(sws);
  state.counters["convert_ms"] = ours / static_cast<double>(n);
  state.counters["swscale_ms"] = theirs / static_cast<double>(n);
  // A ratio of total times; below 1 the helper is faster.
  state.counters["ratio"] = ours / theirs;
}
// The library's own time covers both conversions together, so the counters are the figures to
// compare.
BENCHMARK(BM_LetterboxConvertFrame)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
