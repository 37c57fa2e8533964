// Picture quality of the H.264 plug-in against the ffmpeg program with the
// same settings, at the same bit rate: PSNR of each against the source,
// chroma as well as luma, interlaced pictures by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "vrktranscoder/enc_h264/tests/H264TestReports.h"
#include "vrktranscoder/encoder/tests/EncoderTestSupport.h"

using qvn::testsupport::TempDir;

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 24;

// Soft-edged colour bands along both diagonals, moving across the picture
// field by field (an interlaced frame holds two instants), over a luma ramp.
std::vector<std::uint8_t> MovingDiagonals(int frame, bool progressive) {
  std::vector<std::uint8_t> p(std::size_t(kW) * kH * 2);
  for (int y = 0; y < kH; ++y) {
    const double t = progressive ? 2.0 * frame : 2.0 * frame + (y & 1);
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* q = &p[(std::size_t(y) * kW + x) * 2];
      q[0] = static_cast<std::uint8_t>(std::lround(110 + 60 * std::sin(2 * M_PI * (x + 2 * y + 3 * t) / 900) +
                                                   25 * std::sin(2 * M_PI * (x + 3 * t) / 7) *
                                                       std::sin(2 * M_PI * (y + t) / 5)));
      const double a = std::tanh(12 * std::sin(2 * M_PI * (x + y + 4 * t) / 240));
      const double b = std::tanh(12 * std::sin(2 * M_PI * (x - y + 3 * t) / 300));
      q[1] = static_cast<std::uint8_t>(std::lround(x % 2 ? 128 + 90 * b : 128 + 90 * a));
    }
  }
  return p;
}

struct Psnr {
  double y = 0, u = 0, v = 0;
};

// PSNR of a coded file against the raw source; interlaced: of the fields.
Psnr Measure(const std::string& coded, const std::string& raw, bool progressive) {
  const std::string split =
      std::string("setpts=PTS-STARTPTS,") + (progressive ? "" : "setfield=tff,separatefields,");
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "info", "-i", coded, "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
       std::to_string(kW) + "x" + std::to_string(kH), "-r", progressive ? "50" : "25", "-i", raw, "-lavfi",
       "[0:v]" + split + "format=yuv422p[a];[1:v]" + split + "format=yuv422p[b];[a][b]psnr", "-f", "null", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  static const std::regex line(R"(PSNR y:([0-9.]+) u:([0-9.]+) v:([0-9.]+))");
  std::smatch m;
  Psnr p;
  if (!std::regex_search(r.err, m, line)) {
    ADD_FAILURE() << "no PSNR in\n" << r.err;
    return p;
  }
  p.y = std::stod(m[1]);
  p.u = std::stod(m[2]);
  p.v = std::stod(m[3]);
  return p;
}

class H264QualityTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }

  InstallationRoot install_{"qvn-h264q-root-"};
  TempDir dir{"qvn-h264q-"};
  H264TestReports reports;
};

// 20 Mbit/s, a 12-picture GOP, no audio; 1080i25 or 1080p50.
TEST_P(H264QualityTest, ChromaMatchesTheProgramAtTheSameRate) {
  const bool progressive = GetParam();
  const std::string raw = dir.FileString("src.yuv"), ours = dir.FileString("ours.mp4"), cli = dir.FileString("cli.mp4");
  {
    CMMETranscoderModule m;
    ASSERT_EQ(m.LoadEncoder("enc_h264.dll", "", nullptr, 0), 0);
    m.SetReportHandler(&reports);
    ASSERT_EQ(m.Config(ours.c_str(),
                       "<VrkEncoderCfg><VPreset>H264_MAIN</VPreset><VRate>20000000</VRate>"
                       "<VKeyFrameInterval>12</VKeyFrameInterval><FType>MP4</FType></VrkEncoderCfg>"),
              0);
    const int system = progressive ? 6 : 3;
    ASSERT_EQ(m.Initialize(system, 0, kFrames * 2, 3, 0), 0);
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < kFrames; ++i) {
      auto pic = MovingDiagonals(i, progressive);
      out.write(reinterpret_cast<const char*>(pic.data()), static_cast<std::streamsize>(pic.size()));
      ASSERT_EQ(m.PushRawFrame(pic.data(), kW, kH, 2, fourcc::YUY2, nullptr, 0, 0), 0);
    }
    ASSERT_EQ(m.Close(), 0);
  }
  // The program, and for interlaced pictures also the program told to scale
  // by field (its default turns 4:2:2 into 4:2:0 across the fields).
  const auto program = [&](const std::string& out, bool byField) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422",
                                  "-s", std::to_string(kW) + "x" + std::to_string(kH), "-r",
                                  progressive ? "50" : "25", "-i", raw};
    if (byField) argv.insert(argv.end(), {"-vf", "scale=interl=1"});
    argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main",
                             "-b:v", "20M", "-maxrate", "20M", "-bufsize", "20M", "-g", "12", "-bf", "2",
                             "-x264-params", "scenecut=0:open-gop=0"});
    if (!progressive) argv.insert(argv.end(), {"-flags", "+ildct+ilme", "-top", "1"});
    argv.push_back(out);
    const auto r = qvn::testsupport::RunCommand(argv);
    EXPECT_TRUE(r.Ok()) << r.err;
    return Measure(out, raw, progressive);
  };
  const Psnr a = Measure(ours, raw, progressive), b = program(cli, false);
  std::printf("ours y %.2f u %.2f v %.2f; program y %.2f u %.2f v %.2f\n", a.y, a.u, a.v, b.y, b.u, b.v);
  EXPECT_GE(a.u, b.u - 0.5);
  EXPECT_GE(a.v, b.v - 0.5);
  if (progressive) {
    EXPECT_GE(a.y, b.y - 0.5);
  } else {
    // Chroma kept apart by field costs the coder luma bits (moving fields
    // comb the chroma): our luma goes with the program's when it scales by
    // field too.
    const Psnr f = program(dir.FileString("fields.mp4"), true);
    std::printf("program by field y %.2f u %.2f v %.2f\n", f.y, f.u, f.v);
    EXPECT_GE(a.y, f.y - 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scan, H264QualityTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Progressive" : "Interlaced"; });

}  // namespace
