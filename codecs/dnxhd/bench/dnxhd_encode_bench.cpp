// VC-3 frames encoded by the engine's encoder against ffmpeg encoding the same
// raw pictures to nothing ("ffmpeg -threads N -f rawvideo ... -c:v dnxhd -b:v
// RATE -f null -"), with as many workers as ffmpeg has threads. Counter
// "ratio": encoder time over ffmpeg's "-benchmark" real time (target: at most
// 1.1); "ratio_process" takes ffmpeg's whole run instead.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/dnxhd/DNxHDEncoder.h"
#include "codecs/dnxhd/bench/FfmpegRatio.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = qvn::testsupport;

constexpr int kFrames = 60, kWidth = 1920, kLines = 1080;
// Two bytes a pixel: the luma plane of 2,073,600 bytes and two chroma planes of half that give
// 4,147,200 bytes a picture.
constexpr size_t kFrameBytes = size_t{kWidth} * kLines * 2;

// `fields` picks both the input layout and the fourCC in BM_Encode, so it has to agree with
// `type`; `id` goes into the label alone.
struct Case {
  uint32_t type, id;
  bool fields;
  const char* ffmpegArgs;
};
const Case kCases[] = {{2, 1237, false, "-c:v dnxhd -b:v 120M"}, {5, 1242, true, "-flags +ildct -c:v dnxhd -b:v 120M"}};

struct Fixture {
  ts::TempDir dir{"qvn-vc3enc-bench-"};
  // Built from `dir`, so it has to stay declared after it; the constructor body then has ffmpeg
  // write the file.
  std::string path = dir.FileString("src.yuv");
  Fixture() {
    ts::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
               " -pix_fmt yuv422p -f rawvideo " + path);
  }
};

Fixture& TheFixture() {
  // Made on first use and kept, so ffmpeg renders the source once for however many cases run.
  static Fixture* f = new Fixture();
  return *f;
}

using Bytes = std::unique_ptr<uint8_t, decltype(&std::free)>;
// Memory from aligned_alloc is given back with free, hence the deleter. The encoder refuses
// buffers that are not 16-byte aligned.
Bytes Aligned(size_t n) { return Bytes(static_cast<uint8_t*>(std::aligned_alloc(16, n)), &std::free); }

// One planar frame rewritten as its two field pictures, one after the other.
void ToFields(const uint8_t* frame, uint8_t* out) {
  const size_t w = kWidth, plane = w * kLines, half = kLines / 2;
  for (int f = 0; f < 2; ++f) {
    // A field takes half the frame's bytes, so field 1 starts at 2,073,600. Inside a field, Cb
    // follows 540 luma lines at 1,036,800 and Cr follows at 1,555,200.
    uint8_t* base = out + size_t(f) * kFrameBytes / 2;
    for (size_t l = 0; l < half; ++l) {
      const size_t line = 2 * l + size_t(f);
      std::memcpy(base + l * w, frame + line * w, w);
      std::memcpy(base + w * half + l * w / 2, frame + plane + line * w / 2, w / 2);
      std::memcpy(base + w * half * 3 / 2 + l * w / 2, frame + plane * 3 / 2 + line * w / 2, w / 2);
    }
  }
}

void BM_Encode(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const int workers = static_cast<int>(state.range(1));
  const std::string& path = TheFixture().path;
  const std::string raw = ts::ReadFile(path);
  // The copies below read 60 full pictures, so a short or absent file has to stop here.
  if (raw.size() != kFrameBytes * kFrames) {
    state.SkipWithError("source pictures missing");
    return;
  }
  Bytes input = Aligned(raw.size());
  // The pictures are copied and split into fields before the clock starts, so the measured time is
  // encoding alone.
  for (int i = 0; i < kFrames; ++i) {
    const auto* src = reinterpret_cast<const uint8_t*>(raw.data()) + size_t(i) * kFrameBytes;
    if (c.fields)
      ToFields(src, input.get() + size_t(i) * kFrameBytes);
    else
      std::memcpy(input.get() + size_t(i) * kFrameBytes, src, kFrameBytes);
  }
  auto encoder = DNxHDEncoder::Create(DNxHDEncoder::Options{workers, 0, 0});
  // One coded frame takes 606208 bytes for both cases, the field pair included.
  Bytes out = Aligned(606208);
  const uint32_t fourCC = DNxHDMakeFourCC(c.fields ? "YY2F" : "YYUV");
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      uint32_t bytes = 0;
      const int r = encoder->EncodeFrame(out.get(), input.get() + size_t(i) * kFrameBytes, fourCC, c.type, &bytes);
      if (r != 0) state.SkipWithError(("encode failed: " + std::to_string(r)).c_str());
    }
    // Summed over the iterations, as the ratio is taken from the total.
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  if (!dnxhd_bench::SetRatioAgainstFfmpeg(state, workers,
                                          "-f rawvideo -pix_fmt yuv422p -s 1920x1080 -r 25 -i " + path + " " +
                                              c.ffmpegArgs + " -f null -",
                                          seconds))
    return;
  state.SetLabel(std::to_string(c.id) + " x" + std::to_string(workers));
}

BENCHMARK(BM_Encode)->ArgsProduct({{0, 1}, {1, 4}})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
