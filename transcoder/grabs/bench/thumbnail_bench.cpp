// A 1080 'YUY2' picture into a 720 x 480 JPEG in memory: the thumbnail
// generator beside libswscale plus TurboJPEG doing the same work. The ratio
// of the two times is what to watch.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "transcoder/grabs/ThumbnailGenerator.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kTw = 720;
constexpr int kTh = 480;

// A deterministic picture with detail in every region.
void FillPicture(CYUVFrame& f) {
  f.MemAlloc(kW, kH, 2, fourcc::YUY2);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = f.buffer + static_cast<size_t>(y) * kW * 2;
    for (int x = 0; x < kW; ++x) {
      row[2 * x] = static_cast<uint8_t>(16 + ((x * 7 + y * 3) % 220));
      row[2 * x + 1] = static_cast<uint8_t>(128 + ((x / 8 + y / 8) % 64) - 32);
    }
  }
}

void BM_ThumbnailGenerator(benchmark::State& state) {
  CYUVFrame source;
  FillPicture(source);
  CThumbnailGenerator g;
  std::vector<uint8_t> out(1 << 20);
  for (auto _ : state) {
    CYUVFrame* scaled = g.ResizeSrcFrame(&source, kTw, kTh, 1);
    uint32_t size = static_cast<uint32_t>(out.size());
    if (scaled == nullptr || !g.SaveThumbnailImageToBuffer(scaled, out.data(), size)) {
      state.SkipWithError("thumbnail failed");
      break;
    }
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_ThumbnailGenerator)->Unit(benchmark::kMillisecond);

void BM_SwscaleTurboJpeg(benchmark::State& state) {
  CYUVFrame source;
  FillPicture(source);
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUYV422, kTw, kTh, AV_PIX_FMT_YUV422P, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
  tjhandle tj = tjInitCompress();
  std::vector<uint8_t> planes(static_cast<size_t>(kTw) * kTh * 2);
  uint8_t* dst[3] = {planes.data(), planes.data() + kTw * kTh, planes.data() + kTw * kTh + kTw * kTh / 2};
  int dstStride[3] = {kTw, kTw / 2, kTw / 2};
  const uint8_t* src[1] = {source.buffer};
  int srcStride[1] = {kW * 2};
  std::vector<uint8_t> out(1 << 20);
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
    unsigned char* jpeg = out.data();
    unsigned long size = out.size();
    const unsigned char* planesIn[3] = {dst[0], dst[1], dst[2]};
    if (tjCompressFromYUVPlanes(tj, planesIn, kTw, dstStride, kTh, TJSAMP_422, &jpeg, &size, 75, TJFLAG_NOREALLOC) !=
        0) {
      state.SkipWithError("TurboJPEG failed");
      break;
    }
    benchmark::DoNotOptimize(size);
  }
  tjDestroy(tj);
  sws_freeContext(sws);
}
BENCHMARK(BM_SwscaleTurboJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
