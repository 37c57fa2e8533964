// Picture quality of the H.264 plug-in against the ffmpeg program with the
// same settings, at the same bit rate: PSNR of each against the source,
// chroma as well as luma, interlaced pictures by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/VideoQuality.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_h264/tests/H264TestReports.h"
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

using qvn::testsupport::Psnr;

// PSNR of a coded file against the raw source in 4:2:2; an interlaced
// picture's chroma is taken up field by field, each field's at its siting
// (a quarter of a field line down in the first field, three quarters in the
// second), as interlaced 4:2:0 is defined.
Psnr Measure(const std::string& coded, const std::string& raw, bool progressive) {
  const std::string up = std::string("setpts=PTS-STARTPTS,") + (progressive ? "" : "scale=interl=1,");
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "info", "-i", coded, "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
       std::to_string(kW) + "x" + std::to_string(kH), "-r", progressive ? "50" : "25", "-i", raw, "-lavfi",
       "[0:v]" + up + "format=yuv422p[a];[1:v]setpts=PTS-STARTPTS,format=yuv422p[b];[a][b]psnr", "-f", "null",
       "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  const std::optional<Psnr> p = qvn::testsupport::ReadPsnr(r.err);
  if (!p) ADD_FAILURE() << "no PSNR in\n" << r.err;
  return p.value_or(Psnr{});
}

using qvn::testsupport::OneProcessor;

class H264QualityTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }

  OneProcessor pin_;
  InstallationRoot install_{"qvn-h264q-root-"};
  TempDir dir{"qvn-h264q-"};
  H264TestReports reports;
};

// 20 Mbit/s, a 12-picture GOP, no audio; 1080i25 or 1080p50.
TEST_P(H264QualityTest, ChromaMatchesTheProgramAtTheSameRate) {
  ASSERT_TRUE(pin_.Ok());
  const bool progressive = GetParam();
  const std::string raw = dir.FileString("src.yuv"), ours = dir.FileString("ours.mp4");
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
  // The program with the same coder settings; an interlaced picture becomes
  // 4:2:0 by field, as the program's scale filter is told to: from packed
  // 4:2:2 its unscaled shortcut averages each field's two lines (the chroma
  // halfway between them), from planar 4:2:2 its scaler puts each field's
  // chroma at the field's siting. Ours must reach either.
  const auto program = [&](const std::string& out, const char* filter) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422",
                                  "-s", std::to_string(kW) + "x" + std::to_string(kH), "-r",
                                  progressive ? "50" : "25", "-i", raw};
    if (filter) argv.insert(argv.end(), {"-vf", filter});
    argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main",
                             "-b:v", "20M", "-maxrate", "20M", "-bufsize", "20M", "-g", "12", "-bf", "2",
                             "-x264-params", "scenecut=0:open-gop=0"});
    if (!progressive) argv.insert(argv.end(), {"-flags", "+ildct+ilme", "-top", "1"});
    argv.push_back(out);
    const auto r = qvn::testsupport::RunCommand(argv);
    EXPECT_TRUE(r.Ok()) << r.err;
    return Measure(out, raw, progressive);
  };
  const Psnr a = Measure(ours, raw, progressive);
  std::printf("ours y %.2f u %.2f v %.2f\n", a.y, a.u, a.v);
  std::vector<std::pair<const char*, const char*>> references;
  if (progressive) references = {{"program", nullptr}};
  else references = {{"program scaling by field", "scale=interl=1"},
                     {"program scaling planar 4:2:2 by field", "format=yuv422p,scale=interl=1"}};
  for (const auto& [name, filter] : references) {
    SCOPED_TRACE(name);
    const Psnr b = program(dir.FileString("cli.mp4"), filter);
    std::printf("%s y %.2f u %.2f v %.2f\n", name, b.y, b.u, b.v);
    EXPECT_GE(a.y, b.y - 0.5);
    EXPECT_GE(a.u, b.u - 0.5);
    EXPECT_GE(a.v, b.v - 0.5);
    // At the same rate: within 10 % of the program's size.
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(ours)) /
                    static_cast<double>(std::filesystem::file_size(dir.FileString("cli.mp4"))),
                1.0, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(Scan, H264QualityTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Progressive" : "Interlaced"; });

}  // namespace
