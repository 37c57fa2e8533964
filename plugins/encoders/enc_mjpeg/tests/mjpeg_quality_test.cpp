// Picture quality of the M-JPEG plug-in against the ffmpeg program's M-JPEG
// coder at the same size: the range the file declares, and PSNR of the
// fields against the source, luma and chroma.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "platform/registry/registry.h"
#include "testsupport/VideoQuality.h"
#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_mjpeg/tests/MjpegTestSupport.h"
#include "transcoder/module/MMETranscoderModule.h"

using qvn::testsupport::TempDir;

namespace {

using mjpeg_test::kYUY2;
constexpr int kW = 1920, kH = 1080, kFrames = 8;
const std::string kSize = std::to_string(kW) + "x" + std::to_string(kH);

// Studio-range pictures: soft colour bands along the diagonals and a luma
// ramp with fine texture, each field a later instant.
std::vector<std::uint8_t> Picture(int frame) {
  std::vector<std::uint8_t> p(std::size_t(kW) * kH * 2);
  for (int y = 0; y < kH; ++y) {
    const double t = 2.0 * frame + (y & 1);
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* q = &p[(std::size_t(y) * kW + x) * 2];
      q[0] = static_cast<std::uint8_t>(std::lround(120 + 70 * std::sin(2 * M_PI * (x + 2 * y + 3 * t) / 900) +
                                                   20 * std::sin(2 * M_PI * (x + 3 * t) / 11) *
                                                       std::sin(2 * M_PI * (y + t) / 9)));
      const double a = std::tanh(3 * std::sin(2 * M_PI * (x + y + 4 * t) / 240));
      const double b = std::tanh(3 * std::sin(2 * M_PI * (x - y + 3 * t) / 300));
      q[1] = static_cast<std::uint8_t>(std::lround(x % 2 ? 128 + 90 * b : 128 + 90 * a));
    }
  }
  return p;
}

using qvn::testsupport::Psnr;

// PSNR of the fields of a coded file (its top kH lines) against the raw source.
Psnr Measure(const std::string& coded, const std::string& raw) {
  const std::string fields = "setpts=PTS-STARTPTS,setfield=tff,separatefields,format=yuv422p";
  const std::string top = "crop=" + std::to_string(kW) + ":" + std::to_string(kH) + ":0:0,";
  const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-nostdin", "-v", "info", "-i", coded, "-f", "rawvideo",
                                               "-pix_fmt", "yuyv422", "-s", kSize, "-r", "25", "-i", raw, "-lavfi",
                                               "[0:v]" + top + fields + "[a];[1:v]" + fields + "[b];[a][b]psnr",
                                               "-an", "-f", "null", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  const std::optional<Psnr> p = qvn::testsupport::ReadPsnr(r.err);
  if (!p) ADD_FAILURE() << "no PSNR in\n" << r.err;
  return p.value_or(Psnr{});
}


// Bytes of the first video stream's packets.
long VideoBytes(const std::string& path) {
  std::istringstream in(mjpeg_test::ProbeVideo(path, "packet=size"));
  long total = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) total += std::stol(line);
  return total;
}

class MjpegQualityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR);
    const qvn::platform::Registry registry;
    auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key && key->SetDword("Global Serial Number", 120020));
  }
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }
  qvn::testsupport::ScopedRoot root{"qvn-mjpegq-root-"};
  TempDir dir{"qvn-mjpegq-"};
};

// 1080i25 QuickTime: read as studio range, and as good as the program's
// coder at the same size.
TEST_F(MjpegQualityTest, StudioRangeAndTheProgramsQualityAtTheSameSize) {
  const std::string raw = dir.FileString("src.yuv"), ours = dir.FileString("ours.mov");
  {
    CMMETranscoderModule m;
    ASSERT_EQ(m.LoadEncoder("enc_mjpeg.dll", "", nullptr, 0), 0);
    ASSERT_EQ(m.Config(ours.c_str(), "<VrkEncoderCfg><FType>QT</FType></VrkEncoderCfg>"), 0);
    ASSERT_EQ(m.Initialize(3, 0, kFrames * 2, 3, 2), 0);
    std::vector<float> silence(1920, 0.0f);
    float* audio[] = {silence.data(), silence.data()};
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < kFrames; ++i) {
      const auto pic = Picture(i);
      out.write(reinterpret_cast<const char*>(pic.data()), static_cast<std::streamsize>(pic.size()));
      ASSERT_EQ(m.PushRawFrame(const_cast<std::uint8_t*>(pic.data()), kW, kH, 2, kYUY2, audio, 1920, 2), 0) << i;
    }
    ASSERT_EQ(m.Close(), 0);
  }
  EXPECT_EQ(mjpeg_test::ProbeVideo(ours, "stream=codec_name,pix_fmt,color_range"), "mjpeg,yuv422p,tv");
  const long size = VideoBytes(ours);
  const Psnr a = Measure(ours, raw);
  std::printf("ours %ld bytes: y %.2f u %.2f v %.2f\n", size, a.y, a.u, a.v);

  // The program at the two quantiser scales whose sizes hold ours between
  // them; its PSNR at our size by linear interpolation in the size.
  const auto program = [&](int q, long& bytes) {
    const std::string out = dir.FileString("cli" + std::to_string(q) + ".mov");
    const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo",
                                                 "-pix_fmt", "yuyv422", "-s", kSize, "-r", "25", "-i", raw,
                                                 "-pix_fmt", "yuv422p", "-strict", "-1", "-c:v", "mjpeg", "-q:v",
                                                 std::to_string(q), out});
    EXPECT_TRUE(r.Ok()) << r.err;
    bytes = VideoBytes(out);
    return Measure(out, raw);
  };
  // Sizes fall as the scale grows: the finest scale at or below our size.
  int lo = 2, hi = 31;
  long hiBytes = 0;
  Psnr coarseP = program(hi, hiBytes);
  ASSERT_LE(hiBytes, size) << "the program's coarsest scale is larger than ours";
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    long bytes = 0;
    const Psnr p = program(mid, bytes);
    if (bytes <= size) {
      hi = mid;
      hiBytes = bytes;
      coarseP = p;
    } else {
      lo = mid;
    }
  }
  const int coarse = hi, fine = hi - 1;
  const long coarseBytes = hiBytes;
  long fineBytes = 0;
  const Psnr fineP = program(fine, fineBytes);
  ASSERT_GT(fineBytes, size) << "the program's finest scale is smaller than ours";
  const double k = fineBytes == coarseBytes ? 0 : double(fineBytes - size) / double(fineBytes - coarseBytes);
  const Psnr b{fineP.y + k * (coarseP.y - fineP.y), fineP.u + k * (coarseP.u - fineP.u),
               fineP.v + k * (coarseP.v - fineP.v)};
  std::printf("program q %d..%d (%ld..%ld bytes): y %.2f u %.2f v %.2f\n", fine, coarse, fineBytes, coarseBytes,
              b.y, b.u, b.v);
  EXPECT_GE(a.y, b.y - 0.5);
  EXPECT_GE(a.u, b.u - 0.5);
  EXPECT_GE(a.v, b.v - 0.5);
}

}  // namespace
