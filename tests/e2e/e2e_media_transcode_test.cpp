// Transcode jobs rendered through the mixer: a plain DV file (no format
// handler reads it) played by its source plug-in into the raw test encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 25;

std::string RawProfile() {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"dv\"><Format "
         "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_rawtest.dll</DllName>"
         "<FType>Raw</FType><Extension>.raw</Extension><VrkEncoderCfg><RawTest/></VrkEncoderCfg></VrkEncoder>"
         "</Profile></Format><MetadataOutputFile/></Dest>";
}

// PAL DV 25 in a raw DIF stream.
void MakeDv(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -timecode " +
                      timecode + " -c:v dvvideo -pix_fmt yuv420p -f dv '" + file.string() + "'");
}

class MediaTranscodeCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_RAWTEST, program.Root() / "plugins" / "enc_rawtest.so");
  }
};

TEST_F(MediaTranscodeCase, DvFileRendersEveryFrameIntoTheEncoder) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{RawProfile()}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Transcode") << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "dv.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  const fs::path calls = out.string() + ".calls";
  const auto pushes = Lines(calls, "PushFrame ");
  ASSERT_EQ(pushes.size(), static_cast<std::size_t>(kFrames)) << testsupport::ReadFile(calls);
  ASSERT_EQ(Lines(calls, "Init ").size(), 1u);
  EXPECT_EQ(Lines(calls, "Close 0").size(), 1u);
  // The side file of the destination beside it.
  EXPECT_TRUE(fs::exists(program.Mapped("C:\\e2e\\out") / "dv.vrk.xml")) << Report();
  // The render ended at 100 % before the job's end (102).
  EXPECT_NE(program.LogText().find(" Render ended: 25 frames, 100 %, status 0"), std::string::npos) << Report();

  // Every picture's luma against ffmpeg's decode of the same file.
  const std::string bytes = testsupport::ReadFile(out);
  ASSERT_EQ(bytes.size() % kFrames, 0u);
  const std::size_t picture = bytes.size() / kFrames;
  constexpr std::size_t kPixels = 720u * 576u;
  const std::string& first = pushes[0];
  const bool packedYFirst = first.find(":YUY2:") != std::string::npos;
  const bool packedCFirst = first.find(":UYVY:") != std::string::npos;
  // Two planar 4:2:2 fields one after the other (lines 0, 2, ... first).
  const bool fieldPlanar = first.find(":YY2F:2") != std::string::npos;
  constexpr std::size_t kFieldBytes = 720u * 288u * 2u;
  ASSERT_GE(picture, kPixels) << first;
  // ffmpeg's decode as planar 4:2:0, studio range as coded: its luma plane.
  const fs::path ref = program.Scratch().File("ref.yuv");
  testsupport::Ffmpeg("-i '" + source.string() + "' -pix_fmt yuv420p -f rawvideo '" + ref.string() + "'");
  const std::string decoded = testsupport::ReadFile(ref);
  constexpr std::size_t kRefFrame = kPixels * 3 / 2;
  ASSERT_EQ(decoded.size(), kRefFrame * kFrames);
  // DV is coded bottom field first and the source gives that field as the
  // picture's first: its lines sit one above ffmpeg's (line l is ffmpeg's l + 1).
  constexpr std::size_t kCompared = kPixels - 720;
  for (std::size_t f = 0; f < kFrames; ++f) {
    double se = 0;
    for (std::size_t i = 0; i < kCompared; ++i) {
      const std::size_t line = i / 720;
      const std::size_t at = packedYFirst   ? 2 * i
                             : packedCFirst ? 2 * i + 1
                             : fieldPlanar  ? (line % 2) * kFieldBytes + (line / 2) * 720 + i % 720
                                            : i;
      const double d = static_cast<double>(static_cast<unsigned char>(bytes[f * picture + at])) -
                       static_cast<unsigned char>(decoded[f * kRefFrame + 720 + i]);
      se += d * d;
    }
    const double mse = se / static_cast<double>(kCompared);
    EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 40.0) << "frame " << f << " " << pushes[f];
  }
}

}  // namespace
}  // namespace qvn::e2e
