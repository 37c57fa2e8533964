// Picture quality of the JPEG field coder against the ffmpeg program's
// "-c:v mjpeg" at the same size. Each round makes 1080i fields of a moving,
// noisy test picture with the program (testsrc2 with temporal uniform noise,
// a new noise seed and start per round), codes them with the coder at a
// budget under rate control, and codes the same fields with the program at
// the quantiser scales whose total sizes hold ours between them. Both are
// decoded by the program and measured with its psnr filter against the
// source fields; the program's PSNR at our size is interpolated in the
// logarithm of the size.
// Counters: the PSNR of both (luma, chroma), the difference (ours minus the
// program's) per round and its median over the rounds.
//
// Arguments: the stream format, 1 (standard Huffman tables, not written) or
// 131 (tables made for the fields); 0 for rate control at the budget, or a
// fixed quality, which shows what the standard tables alone cost: the same
// coefficients, coded with other tables.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "plugins/encoders/enc_mjpeg/VrkJpegEncoder.h"

namespace {

constexpr int kWidth = 1920, kFieldHeight = 540, kFrames = 10, kRounds = 5;
constexpr std::int32_t kBudget = 180000;

struct Psnr {
  double y = 0, u = 0, v = 0;
  double Chroma() const { return (u + v) / 2; }
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Run(const std::string& line) { return std::system(line.c_str()) == 0; }

// The average PSNR the program's psnr filter prints for a coded stream
// against the raw fields (both read as full-range 4:2:2, no conversion).
Psnr Measure(const std::string& dir, const std::string& input, const std::string& raw) {
  const std::string log = dir + "/psnr.log";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kFieldHeight);
  Run("ffmpeg -nostdin -v info " + input + " -f rawvideo -pix_fmt yuvj422p -s " + size + " -i " + raw +
      " -lavfi '[0:v]format=yuvj422p[a];[a][1:v]psnr' -f null - 2>" + log);
  const std::string text = Slurp(log);
  Psnr p;
  const auto at = text.rfind("PSNR y:");
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at, "PSNR y:%lf u:%lf v:%lf", &p.y, &p.u, &p.v) != 3)
    std::fprintf(stderr, "no PSNR in %s\n", log.c_str());
  return p;
}

struct Round {
  Psnr ours, program;
  long ourBytes = 0;
  int quality = 0;
};

Round OneRound(const std::string& dir, int round, std::int32_t format, int quality) {
  const std::string raw = dir + "/fields.yuv";
  // Fields of 1080i25 pictures: planar 4:2:2, one field after the other.
  Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25,noise=alls=8:allf=t+u:all_seed=" +
      std::to_string(11 + round) + " -ss " + std::to_string(round * 2) + " -frames:v " + std::to_string(2 * kFrames) +
      " -vf setfield=tff,separatefields -pix_fmt yuv422p -f rawvideo " + raw);
  const std::string planes = Slurp(raw);
  const std::size_t luma = std::size_t(kWidth) * kFieldHeight, field = luma * 2;
  const std::size_t fields = planes.size() / field;

  Round r;
  VrkJpeg::VrkJpegEncoder coder;
  const std::int32_t budget = quality == 0 ? kBudget : 0;
  if (quality != 0) coder.SetQuality(quality);
  std::vector<std::uint8_t> yuy2(field), out(1 << 20);
  std::string stream;
  for (std::size_t f = 0; f < fields; ++f) {
    const auto* y = reinterpret_cast<const std::uint8_t*>(planes.data()) + f * field;
    const std::uint8_t* u = y + luma;
    const std::uint8_t* v = u + luma / 2;
    for (std::size_t i = 0; i < luma / 2; ++i) {
      yuy2[4 * i] = y[2 * i];
      yuy2[4 * i + 1] = u[i];
      yuy2[4 * i + 2] = y[2 * i + 1];
      yuy2[4 * i + 3] = v[i];
    }
    VrkJpeg::Picture in{VrkJpeg::kFormatYuv422, static_cast<std::int32_t>(field), kWidth, kFieldHeight, 2, 0};
    VrkJpeg::Picture o{format, static_cast<std::int32_t>(out.size()), 0, 0, 0, 0};
    if (coder.EncodePicture(yuy2.data(), &in, &o, out.data(), budget) != 0) {
      std::fprintf(stderr, "field %zu not coded\n", f);
      return r;
    }
    stream.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(o.size));
  }
  r.ourBytes = static_cast<long>(stream.size());
  r.quality = coder.Quality();
  const std::string ours = dir + "/ours.mjpeg";
  std::ofstream(ours, std::ios::binary) << stream;
  r.ours = Measure(dir, "-f mjpeg -i " + ours, raw);

  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kFieldHeight);
  const auto program = [&](int q, long* bytes) {
    const std::string coded = dir + "/cli.mjpeg";
    Run("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuvj422p -s " + size + " -i " + raw +
        " -c:v mjpeg -threads 1 -q:v " + std::to_string(q) + " -f mjpeg " + coded);
    *bytes = static_cast<long>(Slurp(coded).size());
    return Measure(dir, "-f mjpeg -i " + coded, raw);
  };
  // Sizes fall as the scale grows: the finest scale at or below our size.
  int lo = 1, hi = 31;
  long hiBytes = 0, loBytes = 0;
  Psnr hiP = program(hi, &hiBytes);
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    long bytes = 0;
    const Psnr p = program(mid, &bytes);
    if (bytes <= r.ourBytes) {
      hi = mid, hiBytes = bytes, hiP = p;
    } else {
      lo = mid;
    }
  }
  const Psnr loP = program(lo, &loBytes);
  // PSNR is near linear in the logarithm of the size.
  const double k = loBytes == hiBytes ? 0
                                      : std::log(double(loBytes) / double(r.ourBytes)) /
                                            std::log(double(loBytes) / double(hiBytes));
  r.program = Psnr{loP.y + k * (hiP.y - loP.y), loP.u + k * (hiP.u - loP.u), loP.v + k * (hiP.v - loP.v)};
  std::fprintf(stderr, "round %d: ours %ld bytes q %d y %.2f c %.2f; program q %d..%d (%ld..%ld) y %.2f c %.2f\n",
               round, r.ourBytes, r.quality, r.ours.y, r.ours.Chroma(), lo, hi, loBytes, hiBytes, r.program.y,
               r.program.Chroma());
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

static void BM_PsnrAtProgramsSize(benchmark::State& state) {
  char pattern[] = "/tmp/qvn-mjpeg-psnr-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  for (auto _ : state) {
    std::vector<double> dy, dc;
    Round last;
    for (int round = 0; round < kRounds; ++round) {
      last = OneRound(dir, round, static_cast<std::int32_t>(state.range(0)), static_cast<int>(state.range(1)));
      dy.push_back(last.ours.y - last.program.y);
      dc.push_back(last.ours.Chroma() - last.program.Chroma());
    }
    state.counters["ours_y"] = last.ours.y;
    state.counters["ours_c"] = last.ours.Chroma();
    state.counters["cli_y"] = last.program.y;
    state.counters["cli_c"] = last.program.Chroma();
    state.counters["median_dy"] = Median(dy);
    state.counters["median_dc"] = Median(dc);
  }
  Run(std::string("rm -rf ") + dir);
}
BENCHMARK(BM_PsnrAtProgramsSize)
    ->Args({VrkJpeg::kFormatJpeg, 0})
    ->Args({VrkJpeg::kFormatJpegHuffman, 0})
    ->Args({VrkJpeg::kFormatJpeg, 68})
    ->Args({VrkJpeg::kFormatJpegHuffman, 68})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
