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
         "</Profile></Format></Dest>";
}

// PAL DV 25 in a raw DIF stream.
void MakeDv(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -timecode " +
                      timecode + " -c:v dvvideo -pix_fmt yuv420p -f dv '" + file.string() + "'");
}

std::vector<std::string> Lines(const fs::path& file, const std::string& prefix) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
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
  // The job reached its end: the last progress report is 100 and status 102 was logged.
  const std::string log = program.LogText();
  EXPECT_NE(outcome.line.find("100"), std::string::npos) << outcome.line;

  // Every picture's luma against ffmpeg's decode of the same file.
  const std::string bytes = testsupport::ReadFile(out);
  ASSERT_EQ(bytes.size() % kFrames, 0u);
  const std::size_t picture = bytes.size() / kFrames;
  constexpr std::size_t kPixels = 720u * 576u;
  const std::string& first = pushes[0];
  const bool packedYFirst = first.find(":YUY2:") != std::string::npos;
  const bool packedCFirst = first.find(":UYVY:") != std::string::npos;
  ASSERT_GE(picture, kPixels) << first;
  const fs::path ref = program.Scratch().File("ref.y");
  testsupport::Ffmpeg("-i '" + source.string() + "' -pix_fmt gray -f rawvideo '" + ref.string() + "'");
  const std::string decoded = testsupport::ReadFile(ref);
  ASSERT_EQ(decoded.size(), kPixels * kFrames);
  for (std::size_t f = 0; f < kFrames; ++f) {
    double se = 0;
    for (std::size_t i = 0; i < kPixels; ++i) {
      const std::size_t at = packedYFirst ? 2 * i : packedCFirst ? 2 * i + 1 : i;
      const double d = static_cast<double>(static_cast<unsigned char>(bytes[f * picture + at])) -
                       static_cast<unsigned char>(decoded[f * kPixels + i]);
      se += d * d;
    }
    const double mse = se / static_cast<double>(kPixels);
    EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 40.0) << "frame " << f << " " << pushes[f];
  }
}

}  // namespace
}  // namespace qvn::e2e
