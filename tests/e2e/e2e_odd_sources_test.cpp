// Sources of a form the encoders and writers meet seldom: an H.264 movie of
// a size that is no standard frame (1918x1078) encoded to H.264 as the other
// encoders take it, and a 1080p 23.976 XDCAM HD rewrap, which no sound
// cadence of the converter carries, refused by its cadence before anything
// is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 25;

void MakeOddH264(const fs::path& file, int frames, const std::string&) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=1918x1078:rate=25:d=" + d + " -f lavfi -i sine=r=48000:d=" + d +
                      " -t " + d + " -c:v libx264 -pix_fmt yuv420p -g 12 -c:a aac -ac 2 -f mp4 '" + file.string() + "'");
}

class OddSizeCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_H264, program.Root() / "plugins" / "enc_h264.so");
  }
};

// ffmpeg's mean luma PSNR of OURS against SOURCE scaled to its size.
double LumaAgainstScaled(const fs::path& ours, const fs::path& source, const std::string& size) {
  const auto r = testsupport::RunCommand({"ffmpeg", "-nostdin", "-v", "info", "-i", ours.string(), "-i",
                                          source.string(), "-filter_complex",
                                          "[0:v]format=yuv420p[a];[1:v]scale=" + size + ",format=yuv420p[b];[a][b]psnr",
                                          "-f", "null", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  const size_t at = r.err.find("PSNR y:");
  return at == std::string::npos ? 0 : std::atof(r.err.c_str() + at + 7);
}

// Encoded at the frame the ProRes encoder gives it (1920x1080), every
// picture the source's scaled, with its sound. A size asked for that the
// codec cannot code fails by its size before anything is written.
TEST_F(OddSizeCase, An1918By1078H264SourceEncodesToH264) {
  const fs::path source = Fixture("odd.mp4", &MakeOddH264, kFrames);
  const std::string h264 = "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><FType>MP4</FType>";
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)), {Dest::Encoded("C:\\e2e\\out\\", "h264", "enc_h264.dll", ".mp4", h264)}));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "h264.mp4";
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=codec_name,width,height"), "h264,1920,1080");
  const MediaFacts facts = Probe(out);
  EXPECT_EQ(facts.frames, kFrames);
  EXPECT_EQ(facts.audioChannels, 2);
  EXPECT_GT(LumaAgainstScaled(out, source, "1920:1080"), 30.0);

  const auto refused =
      Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                           {Dest::Encoded("C:\\e2e\\odd\\", "h264", "enc_h264.dll", ".mp4",
                                          h264 + "<TargetRes>LOW@1918x1077</TargetRes>")}));
  EXPECT_EQ(refused.status, "Failed") << Report();
  EXPECT_EQ(refused.statusCode, 6307) << Report();
  EXPECT_NE(Report().find("a picture of 1918x1077 progressive cannot be coded in H.264"), std::string::npos) << Report();
  EXPECT_TRUE(FilesIn("C:\\e2e\\odd").empty()) << Report();
}

// XDCAM HD 50 1080p at 23.976 frames a second with two channels of sound.
void MakeXdcamHd2398(const fs::path& file, int frames, const std::string&) {
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=24000/1001 -f lavfi -i sine=r=48000:f=440 -frames:v " +
                      std::to_string(frames) + " -t " + std::to_string(frames * 1001 / 24000.0) +
                      " -filter_complex '[1:a][1:a]amerge=inputs=2[a]' -map 0:v -map '[a]' -c:v mpeg2video "
                      "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 "
                      "-c:a pcm_s24le -f mxf '" + file.string() + "'");
}

// The sound of a 23.976 edit unit has no cadence of the converter's (960
// samples a PAL field, 801 and 800 an NTSC one): the rewrap is refused
// naming the cadence, before a file is made, at each target wrapper.
TEST_F(E2eCase, A2398XdcamHdRewrapIsRefusedForItsSoundCadence) {
  const fs::path source = Fixture("p2398.mxf", &MakeXdcamHd2398, 48);
  for (const char* wrapper : {"MXF_OP1a_XDCAM", "QuickTime_Movie"}) {
    SCOPED_TRACE(wrapper);
    const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                              {Dest::File("C:\\e2e\\out\\", wrapper, "rewrapped")}));
    EXPECT_EQ(outcome.status, "Failed") << Report();
    EXPECT_EQ(outcome.statusCode, 4060) << Report();
    EXPECT_NE(Report().find("no sound cadence for 23.976"), std::string::npos) << Report();
    EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();
  }
}

}  // namespace
}  // namespace qvn::e2e
