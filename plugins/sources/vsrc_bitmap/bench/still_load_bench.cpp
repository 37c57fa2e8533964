// A 1920 x 1080 PNG, TIFF and JPEG opened through the still-image source
// (decode, RGB to 4:2:2, output conversion) against the baseline: the same
// decode followed by libswscale's conversion to 4:2:2 planar. The "ratio"
// counter is the source's time over the baseline's (target: 1.2 or less).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <stdexcept>
#include <vector>

#include "plugins/sources/vsrc_bitmap/StillLoaders.h"
#include "plugins/sources/vsrc_bitmap/VideoBitmapSource.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// Each member names one encoding of the same generated 1920 x 1080 test picture, so the three
// benchmarks differ in file format and not in content. A command that does not report Ok ends
// construction with an exception.
struct Files {
  ts::TempDir dir;
  std::string png, tiff, jpeg;
  Files() {
    const std::string src = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -update 1 ";
    png = dir.FileString("b.png");
    tiff = dir.FileString("b.tif");
    jpeg = dir.FileString("b.jpg");
    if (!ts::RunShell(src + "-pix_fmt rgb24 -c:v png '" + png + "'").Ok() ||
        !ts::RunShell(src + "-pix_fmt rgb24 -c:v tiff '" + tiff + "'").Ok() ||
        !ts::RunShell(src + "-pix_fmt yuvj420p -f mjpeg '" + jpeg + "'").Ok()) {
      throw std::runtime_error("ffmpeg could not make the pictures");
    }
  }
};

// Built on the first call and kept until exit. The callers ask for it before their timing loop
// starts, so ffmpeg's run is not measured.
const Files& Pictures() {
  static const Files files;
  return files;
}

// The clock covers construction, Open, the load that the lock asks for and the unlock. The
// source's destructor runs after the return value is computed and is not counted.
double ThroughSource(const std::string& path) {
  const auto start = Clock::now();
  CVideoBitmapSource source("bench");
  if (!source.Open(path.c_str(), "--progressive")) throw std::runtime_error("open failed: " + path);
  const CTimeCode tc(0, VrkTbx::VS_PAL);
  CVideoTarget* t = source.LockVideoTarget(&tc, 0);
  if (t == nullptr) throw std::runtime_error("no picture: " + path);
  benchmark::DoNotOptimize(t->GetFrame()->buffer[0]);
  source.UnlockVideoTarget();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts from the file as well, so that reading and decoding weigh on both sides of the ratio.
// Creating and freeing the scaler context is part of the measured time.
double Baseline(const std::string& path, qvn::stills::StillType type) {
  const auto start = Clock::now();
  std::vector<uint8_t> bytes;
  qvn::stills::ReadWholeFile(path, bytes);
  qvn::stills::StillPicture picture;
  if (qvn::stills::DecodeStill(type, bytes, picture) != 0) throw std::runtime_error("decode failed: " + path);
  SwsContext* sws = sws_getContext(picture.width, picture.height, AV_PIX_FMT_BGRA, picture.width, picture.height,
                                   AV_PIX_FMT_YUV422P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // 4:2:2 takes two bytes per pixel. For 1920 x 1080 that is 4,147,200 bytes: Y at 0, U at
  // 2,073,600 and V at 3,110,400. The halved chroma strides rely on an even width.
  std::vector<uint8_t> yuv(static_cast<size_t>(picture.width) * picture.height * 2);
  const uint8_t* src[1] = {picture.bgra.data()};
  const int srcStride[1] = {picture.width * 4};
  uint8_t* dst[3] = {yuv.data(), yuv.data() + picture.width * picture.height,
                     yuv.data() + picture.width * picture.height * 3 / 2};
  const int dstStride[3] = {picture.width, picture.width / 2, picture.width / 2};
  sws_scale(sws, src, srcStride, 0, picture.height, dst, dstStride);
  sws_freeContext(sws);
  benchmark::DoNotOptimize(yuv[0]);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both paths run in the same iteration, yet just the source's seconds are reported as iteration
// time. The ratio divides the sums over the iterations, not the last pair.
void Run(benchmark::State& state, const std::string& path, qvn::stills::StillType type) {
  double source = 0;
  double baseline = 0;
  for (auto _ : state) {
    const double s = ThroughSource(path);
    baseline += Baseline(path, type);
    source += s;
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = baseline > 0 ? source / baseline : 0;
}

void BM_Png(benchmark::State& state) { Run(state, Pictures().png, qvn::stills::kStillPng); }
void BM_Tiff(benchmark::State& state) { Run(state, Pictures().tiff, qvn::stills::kStillTiff); }
void BM_Jpeg(benchmark::State& state) { Run(state, Pictures().jpeg, qvn::stills::kStillJpeg); }

// Manual time makes the library use SetIterationTime; with its own clock the baseline's share
// would be added to the result.
BENCHMARK(BM_Png)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiff)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
