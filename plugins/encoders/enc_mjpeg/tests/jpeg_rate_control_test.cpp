// Rate control of the JPEG field coder on clips of varied content: the mean
// field size meets the budget and no field overflows the field buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_mjpeg/VrkJpegEncoder.h"

using namespace VrkJpeg;

namespace {

constexpr int kRateW = 1920, kRateH = 1080, kRateFrames = 20;

// Frames of an ffmpeg test source as packed 4:2:2 (Y0 U Y1 V), studio range.
// `filters` follow the source in the filter graph.
std::vector<std::uint8_t> Clip(const std::string& source, const std::string& filters, const std::string& path) {
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
       source + "=size=" + std::to_string(kRateW) + "x" + std::to_string(kRateH) + ":rate=25" + filters, "-frames:v",
       std::to_string(kRateFrames), "-pix_fmt", "yuyv422", "-f", "rawvideo", path});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Sizes {
  double mean = 0;
  std::int32_t largest = 0;
  std::vector<std::int32_t> all;
};

// Codes the clip's fields (every other line, as the encoder deals them) in turn.
Sizes CodeFields(const std::vector<std::uint8_t>& clip, std::int32_t format, std::int32_t budget) {
  VrkJpegEncoder coder;
  const std::size_t line = std::size_t{kRateW} * 2, frame = line * kRateH;
  std::vector<std::uint8_t> field(frame / 2), out(1 << 20);
  Sizes s;
  double total = 0;
  for (std::size_t f = 0; f + frame <= clip.size(); f += frame)
    for (int parity = 0; parity < 2; ++parity) {
      for (int y = 0; y < kRateH / 2; ++y)
        std::copy_n(clip.data() + f + (2 * std::size_t(y) + parity) * line, line, field.data() + y * line);
      Picture in{kFormatYuv422, static_cast<std::int32_t>(field.size()), kRateW, kRateH / 2, 2, 0};
      Picture o{format, static_cast<std::int32_t>(out.size()), 0, 0, 0, 0};
      EXPECT_EQ(coder.EncodePicture(field.data(), &in, &o, out.data(), budget), 0u);
      s.all.push_back(o.size);
      s.largest = std::max(s.largest, o.size);
      total += o.size;
    }
  s.mean = total / static_cast<double>(s.all.size());
  return s;
}

TEST(JpegRateControl, MeanFieldSizeMeetsTheBudget) {
  qvn::testsupport::TempDir dir("qvn-jpegrate-");
  // Moving noise grows faster with the quality than the size table says: a
  // step up overshoots, and a large budget must still be reached (one step
  // of quality there changes the size by about 15 %: the mean may sit on the
  // step below).
  struct Source {
    const char* name;
    const char* filters;
    std::vector<std::int32_t> budgets;
    double tolerance;
  };
  const std::vector<Source> sources = {{"testsrc2", "", {75000, 150000}, 0.05},
                                       {"mandelbrot", "", {75000, 150000}, 0.05},
                                       {"testsrc2", ",noise=alls=8:allf=t+u:all_seed=11", {180000}, 0.1}};
  for (const Source& source : sources) {
    const std::string name = std::string(source.name) + source.filters;
    const auto clip = Clip(source.name, source.filters, dir.FileString(std::string(source.name) + ".yuv"));
    ASSERT_EQ(clip.size(), std::size_t{kRateW} * kRateH * 2 * kRateFrames);
    for (std::int32_t format : {kFormatJpeg, kFormatJpegHuffman, kFormatFourBand})
      for (std::int32_t budget : source.budgets) {
        SCOPED_TRACE(name + " format " + std::to_string(format) + " budget " + std::to_string(budget));
        const Sizes s = CodeFields(clip, format, budget);
        std::printf("%s format %d budget %d: mean %.0f largest %d\n", name.c_str(), format, budget, s.mean,
                    s.largest);
        EXPECT_NEAR(s.mean, budget, source.tolerance * budget);
        EXPECT_LE(s.largest, VrkJpegEncoder::PictureCeiling(budget));
      }
  }
}

// A cut from flat fields to noise: the first busy field, coded at the high
// quality the flat ones settled on, is coded again to stay within the ceiling.
TEST(JpegRateControl, CutToBusyContentStaysUnderTheCeiling) {
  constexpr int w = 720, h = 288;
  constexpr std::int32_t budget = 75000;
  std::vector<std::uint8_t> flat(std::size_t{w} * h * 2, 0x80), noise(flat.size());
  std::mt19937 random(7);
  for (auto& b : noise) b = static_cast<std::uint8_t>(16 + random() % 220);
  VrkJpegEncoder coder;
  std::vector<std::uint8_t> out(1 << 20);
  Picture in{kFormatYuv422, static_cast<std::int32_t>(flat.size()), w, h, 2, 0};
  for (std::int32_t format : {kFormatJpeg, kFormatJpegHuffman}) {
    SCOPED_TRACE(format);
    for (int i = 0; i < 8; ++i) {
      Picture o{format, static_cast<std::int32_t>(out.size()), 0, 0, 0, 0};
      ASSERT_EQ(coder.EncodePicture((i < 4 ? flat : noise).data(), &in, &o, out.data(), budget), 0u);
      EXPECT_LE(o.size, VrkJpegEncoder::PictureCeiling(budget)) << "field " << i;
      if (i == 3) {
        EXPECT_EQ(coder.Quality(), 100);
      }
    }
  }
}

// ffmpeg's decoding of a JPEG stream as packed 4:2:2, and its PSNR against the source.
double FfmpegPsnr(const std::uint8_t* jpeg, std::size_t size, const std::vector<std::uint8_t>& source,
                  const std::string& dir) {
  const std::string in = dir + "/f.jpg", out = dir + "/f.yuv";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-f", "rawvideo", "-pix_fmt", "yuyv422", out});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::ifstream f(out, std::ios::binary);
  const std::vector<std::uint8_t> decoded{std::istreambuf_iterator<char>(f), {}};
  EXPECT_EQ(decoded.size(), source.size());
  if (decoded.size() != source.size()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) sum += (double(decoded[i]) - source[i]) * (double(decoded[i]) - source[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(decoded.size()) / sum);
}

// QuickTime fields coded with tables made for an earlier field of the clip
// decode with ffmpeg to the same quality as with tables of their own, at about
// their size; after a cut to other content a field gets tables of its own.
TEST(JpegRateControl, ReusedHuffmanTablesKeepThePictureAndItsSize) {
  qvn::testsupport::TempDir dir("qvn-jpeghuff-");
  const auto first = Clip("testsrc2", "", dir.FileString("a.yuv"));
  const auto second = Clip("mandelbrot", "", dir.FileString("b.yuv"));
  const std::size_t frameBytes = std::size_t{kRateW} * kRateH * 2, fieldBytes = frameBytes / 2;
  // Top lines of frame n as a field picture (the content is what matters here).
  const auto field = [&](const std::vector<std::uint8_t>& clip, int n) {
    return std::vector<std::uint8_t>(clip.begin() + long(n * frameBytes), clip.begin() + long(n * frameBytes + fieldBytes));
  };
  Picture in{kFormatYuv422, static_cast<std::int32_t>(fieldBytes), kRateW, kRateH / 2, 2, 0};
  std::vector<std::uint8_t> out(1 << 20);
  const auto code = [&](VrkJpegEncoder& coder, const std::vector<std::uint8_t>& f, std::int32_t budget) {
    Picture o{kFormatJpegHuffman, static_cast<std::int32_t>(out.size()), 0, 0, 0, 0};
    EXPECT_EQ(coder.EncodePicture(f.data(), &in, &o, out.data(), budget), 0u);
    return static_cast<std::size_t>(o.size);
  };
  for (const auto* clip : {&first, &second}) {
    const auto later = field(*clip, kRateFrames - 1);
    VrkJpegEncoder own, reused;
    const std::size_t ownSize = code(own, later, 0);
    const double ownDb = FfmpegPsnr(out.data(), ownSize, later, dir.FileString(""));
    code(reused, field(*clip, 0), 0);
    const std::size_t reusedSize = code(reused, later, 0);
    const double reusedDb = FfmpegPsnr(out.data(), reusedSize, later, dir.FileString(""));
    std::printf("own tables %zu bytes %.2f dB, reused %zu bytes %.2f dB\n", ownSize, ownDb, reusedSize, reusedDb);
    EXPECT_GT(ownDb, 25.0);  // the picture, not noise
    EXPECT_NEAR(reusedDb, ownDb, 0.3);
    EXPECT_NE(reusedSize, ownSize);  // other tables indeed
    EXPECT_LT(double(reusedSize), 1.03 * double(ownSize));
  }
  // The cut, at a budget loose enough for the quality to stay at 100: the
  // coder's field is the stream a new coder makes at that quality.
  VrkJpegEncoder coder;
  for (int i = 0; i < 4; ++i) code(coder, field(first, i), 300000);
  ASSERT_EQ(coder.Quality(), 100);
  const std::size_t cutSize = code(coder, field(second, 0), 300000);
  ASSERT_EQ(coder.Quality(), 100);
  VrkJpegEncoder fresh;
  fresh.SetQuality(100);
  EXPECT_EQ(code(fresh, field(second, 0), 0), cutSize);
}

// A library stand-in that writes a given number of bytes per call and answers
// too-small when they do not fit.
struct SizedLibrary {
  static inline std::vector<std::size_t> sizes;
  static inline std::size_t call = 0;
  static qvn::platform::jpeg::JpegWriteVersion Version() { return {1, 51, 13}; }
  static int Init(qvn::platform::jpeg::JpegWriteProperties*) { return 0; }
  static int Write(qvn::platform::jpeg::JpegWriteProperties* p, int) {
    const std::size_t n = sizes[std::min(call++, sizes.size() - 1)];
    if (n > p->outputSize) return -28;
    std::fill_n(p->output, n, std::uint8_t{0x11});
    p->outputSize = n;
    return 0;
  }
  static int Free(qvn::platform::jpeg::JpegWriteProperties*) { return 0; }
};

// Each new coding above the ceiling has the whole output buffer again, even
// when it comes out larger than the one before.
TEST(JpegRateControl, RecodingHasTheWholeBuffer) {
  static const JpegLibrary library{SizedLibrary::Version, SizedLibrary::Init, SizedLibrary::Write, SizedLibrary::Free};
  SizedLibrary::sizes = {1000, 120000, 130000, 60000};  // the sample, then three codings
  SizedLibrary::call = 0;
  VrkJpegEncoder coder(library);
  std::vector<std::uint8_t> field(std::size_t{kRateW} * 540 * 2, 0x80), out(1 << 20);
  Picture in{kFormatYuv422, static_cast<std::int32_t>(field.size()), kRateW, 540, 2, 0};
  Picture o{kFormatJpeg, static_cast<std::int32_t>(out.size()), 0, 0, 0, 0};
  ASSERT_EQ(coder.EncodePicture(field.data(), &in, &o, out.data(), 75000), 0u);
  EXPECT_EQ(o.size, 60000);
  EXPECT_EQ(SizedLibrary::call, 4u);
}

}  // namespace
