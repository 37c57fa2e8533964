// Chroma of a 1080i ProRes 10-bit file transcoded by the program to H.264
// (enc_h264) against the ffmpeg program encoding the same file with the same
// settings, at the same bit rate: 4:2:2 becomes 4:2:0 field by field, each
// field's chroma at its own siting. A 1080p50 file beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/VideoQuality.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 1920, kH = 1080, kFrames = 24;

// Soft-edged colour bands along both diagonals, moving field by field (or
// picture by picture), over a textured luma ramp; ProRes 422 HQ 10-bit, top
// field first, with sound.
void MakeMovingDiagonals(const fs::path& file, int frames, const std::string& timecode, bool progressive) {
  const fs::path raw = file.parent_path() / "diagonals.yuv";
  {
    std::ofstream out(raw, std::ios::binary);
    std::vector<std::uint8_t> p(std::size_t{kW} * kH * 2);
    for (int f = 0; f < frames; ++f) {
      for (int y = 0; y < kH; ++y) {
        const double t = progressive ? 2.0 * f : 2.0 * f + (y & 1);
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
      out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    }
  }
  const std::string d = std::to_string(frames / (progressive ? 50.0 : 25.0));
  testsupport::Ffmpeg("-f rawvideo -pix_fmt yuyv422 -s 1920x1080 -r " + std::string(progressive ? "50" : "25") +
                      " -i '" + raw.string() + "' -f lavfi -i sine=r=48000:f=1000:d=" + d + " -t " + d +
                      " -timecode " + timecode +
                      (progressive ? " -vf setfield=prog -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le"
                                   : " -vf setfield=tff -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le"
                                     " -flags +ildct -top 1") +
                      " -c:a pcm_s24le -ac 2 -f mov '" + file.string() + "'");
  fs::remove(raw);
}
void MakeInterlaced(const fs::path& file, int frames, const std::string& timecode) {
  MakeMovingDiagonals(file, frames, timecode, false);
}
void MakeProgressive(const fs::path& file, int frames, const std::string& timecode) {
  MakeMovingDiagonals(file, frames, timecode, true);
}

using qvn::testsupport::Psnr;

// PSNR of a coded file against the source in 4:2:2; interlaced, the coded
// chroma taken up field by field at each field's siting.
Psnr Measure(const fs::path& coded, const fs::path& source, bool progressive) {
  const std::string up = progressive ? "" : "scale=interl=1,";
  const auto r = testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "info", "-i", coded.string(), "-i", source.string(), "-lavfi",
       "[0:v]setpts=PTS-STARTPTS," + up +
           "format=yuv422p[a];[1:v]setpts=PTS-STARTPTS,format=yuv422p[b];[a][b]psnr",
       "-f", "null", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  const std::optional<Psnr> p = qvn::testsupport::ReadPsnr(r.err);
  if (!p) ADD_FAILURE() << "no PSNR in\n" << r.err;
  return p.value_or(Psnr{});
}

using qvn::testsupport::OneProcessor;

// The processor is held before the program (a member of E2eCase) starts.
class H264ChromaCase : protected OneProcessor, public E2eCase, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_H264, program.Root() / "plugins" / "enc_h264.so");
  }
};

// 20 Mbit/s Main, a 12-picture GOP, to MP4; 1080i25 or 1080p50.
TEST_P(H264ChromaCase, ChromaMatchesTheProgramAtTheSameRate) {
  ASSERT_TRUE(Ok());
  const bool progressive = GetParam();
  const fs::path source =
      Fixture("diagonals.mov", progressive ? MakeProgressive : MakeInterlaced, progressive ? 2 * kFrames : kFrames);
  const std::string dest =
      "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"ours\"><Format "
      "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_h264.dll</DllName>"
      "<Extension>.mp4</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><VPreset>H264_MAIN</VPreset>"
      "<VRate>20000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval><FType>MP4</FType></VrkEncoderCfg>"
      "</VrkEncoder></Profile></Format></Dest>";
  const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{dest}}));
  ASSERT_TRUE(job.Done()) << Report();
  const fs::path ours = program.Mapped("C:\\e2e\\out") / "ours.mp4";
  ASSERT_TRUE(fs::exists(ours)) << Report();

  // The program with the same coder settings, an interlaced picture
  // converted by field (from planar 4:2:2 its scaler places each field's
  // chroma at the field's siting).
  const fs::path cli = program.Mapped("C:\\e2e\\out") / "cli.mp4";
  testsupport::Ffmpeg("-i '" + source.string() + "' -an" + (progressive ? "" : " -vf scale=interl=1") +
                      " -pix_fmt yuv420p -c:v libx264 -preset veryfast -profile:v main"
                      " -b:v 20M -maxrate 20M -bufsize 20M -g 12 -bf 2 -x264-params scenecut=0:open-gop=0" +
                      (progressive ? "" : " -flags +ildct+ilme -top 1") + " '" + cli.string() + "'");
  const Psnr a = Measure(ours, source, progressive), b = Measure(cli, source, progressive);
  std::printf("ours y %.2f u %.2f v %.2f; program y %.2f u %.2f v %.2f\n", a.y, a.u, a.v, b.y, b.u, b.v);
  EXPECT_GE(a.u, b.u - 0.5);
  EXPECT_GE(a.v, b.v - 0.5);
  EXPECT_GE(a.y, b.y - 0.5);
  // The same rate: within 10 % of the program's size.
  const double ratio = static_cast<double>(fs::file_size(ours)) / static_cast<double>(fs::file_size(cli));
  EXPECT_NEAR(ratio, 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Scan, H264ChromaCase, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Progressive" : "Interlaced"; });

}  // namespace
}  // namespace qvn::e2e
