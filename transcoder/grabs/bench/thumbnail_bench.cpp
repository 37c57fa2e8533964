// A 1080 'YUY2' picture into a 720 x 480 JPEG in memory: the thumbnail
// generator against what a user would pick for the same work, libswscale
// (bicubic, one thread) plus TurboJPEG at quality 75. Each round codes every
// picture of a moving, noisy sequence with ours, then with the reference, so
// the drifting load of a shared machine falls on both. Ours writes a
// full-range JPEG of the studio source; the reference does too (argument 1)
// or keeps the studio range (argument 0). time_ratio is the
// median of our wall-clock time over theirs, cpu_ratio the same for processor
// time (every thread of the process: the resizer's workers count).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "transcoder/grabs/ThumbnailGenerator.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kTw = 720;
constexpr int kTh = 480;
constexpr int kPictures = 8;
constexpr int kRounds = 15;

// Picture n of a sequence: a diagonal pattern and chroma bars moving by n,
// with noise over both.
void FillPicture(CYUVFrame& f, int n, std::mt19937& noise) {
  f.MemAlloc(kW, kH, 2, fourcc::YUY2);
  std::uniform_int_distribution<int> d(-12, 12);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = f.buffer + static_cast<size_t>(y) * kW * 2;
    for (int x = 0; x < kW; ++x) {
      const int luma = 16 + ((x * 7 + y * 3 + n * 23) % 220) + d(noise);
      const int chroma = 128 + (((x + 9 * n) / 8 + y / 8) % 64) - 32 + d(noise);
      row[2 * x] = static_cast<uint8_t>(std::clamp(luma, 16, 235));
      row[2 * x + 1] = static_cast<uint8_t>(std::clamp(chroma, 16, 240));
    }
  }
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Times {
  double seconds = 0;
  double cpuSeconds = 0;
};

template <class Pass>
Times Timed(Pass&& pass) {
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  if (!pass()) return {};
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          ProcessCpuSeconds() - cpu};
}

void BM_ThumbnailAgainstSwscaleTurboJpeg(benchmark::State& state) {
  std::mt19937 noise(148);
  std::vector<CYUVFrame> pictures(kPictures);
  for (int i = 0; i < kPictures; ++i) FillPicture(pictures[static_cast<size_t>(i)], i, noise);

  CThumbnailGenerator g;
  std::vector<uint8_t> ours(1 << 20);
  size_t ourBytes = 0;
  const auto oursPass = [&] {
    for (const CYUVFrame& p : pictures) {
      CYUVFrame* scaled = g.ResizeSrcFrame(&p, kTw, kTh, 1);
      uint32_t size = static_cast<uint32_t>(ours.size());
      if (scaled == nullptr || !g.SaveThumbnailImageToBuffer(scaled, ours.data(), size)) return false;
      ourBytes += size;
    }
    return true;
  };

  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUYV422, kTw, kTh, AV_PIX_FMT_YUV422P, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
  // Row 1: the same output as ours, studio samples into a full-range JPEG
  // (libswscale stretches the range; between two YUV formats it keeps the
  // matrix). Row 0: the studio samples as they are, less work than ours.
  if (state.range(0) == 1)
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU601), 1, 0,
                             1 << 16, 1 << 16);
  tjhandle tj = tjInitCompress();
  std::vector<uint8_t> planes(static_cast<size_t>(kTw) * kTh * 2);
  uint8_t* dst[3] = {planes.data(), planes.data() + kTw * kTh, planes.data() + kTw * kTh + kTw * kTh / 2};
  int dstStride[3] = {kTw, kTw / 2, kTw / 2};
  std::vector<uint8_t> theirs(1 << 20);
  size_t theirBytes = 0;
  const auto theirsPass = [&] {
    for (const CYUVFrame& p : pictures) {
      const uint8_t* src[1] = {p.buffer};
      const int srcStride[1] = {kW * 2};
      sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
      unsigned char* jpeg = theirs.data();
      unsigned long size = theirs.size();
      const unsigned char* planesIn[3] = {dst[0], dst[1], dst[2]};
      if (tjCompressFromYUVPlanes(tj, planesIn, kTw, dstStride, kTh, TJSAMP_422, &jpeg, &size, 75,
                                  TJFLAG_NOREALLOC) != 0)
        return false;
      theirBytes += size;
    }
    return true;
  };

  std::vector<double> ratios, cpuRatios, ourMs, theirMs;
  for (auto _ : state) {
    const Times a = Timed(oursPass);
    const Times b = Timed(theirsPass);
    if (a.seconds <= 0 || b.seconds <= 0) {
      state.SkipWithError(a.seconds <= 0 ? "thumbnail failed" : "swscale + TurboJPEG failed");
      break;
    }
    ratios.push_back(a.seconds / b.seconds);
    if (b.cpuSeconds > 0) cpuRatios.push_back(a.cpuSeconds / b.cpuSeconds);
    ourMs.push_back(a.seconds * 1e3 / kPictures);
    theirMs.push_back(b.seconds * 1e3 / kPictures);
  }
  tjDestroy(tj);
  sws_freeContext(sws);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPictures);
  state.counters["ms_ours"] = Median(ourMs);
  state.counters["ms_theirs"] = Median(theirMs);
  state.counters["time_ratio"] = Median(ratios);
  state.counters["cpu_ratio"] = Median(cpuRatios);
  // Same quality, about the same size: a ratio bought with a smaller file shows here.
  state.counters["size_ratio"] = theirBytes > 0 ? static_cast<double>(ourBytes) / static_cast<double>(theirBytes) : 0;
}
BENCHMARK(BM_ThumbnailAgainstSwscaleTurboJpeg)->Arg(1)->Arg(0)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
