// A clip of busy, moving pictures through the M-JPEG encoder into a
// QuickTime file: the fields take the size the bit rate gives them (30 Mbit/s,
// 1080i25: 75000 bytes a field), neither well below it nor far above.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
constexpr double kFieldBudget = 75000;

// DVCPRO HD 1080i in MXF of ffmpeg's moving test pattern, four channels of sound.
void MakeBusyDvcproHd(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1440x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d +
                      " -t " + d + " -timecode " + timecode +
                      " -filter_complex '[1:a][1:a][1:a][1:a]amerge=inputs=4[a]' -map 0:v -map '[a]' -c:v dvvideo "
                      "-pix_fmt yuv422p -flags +ildct -top 1 -c:a pcm_s16le -f mxf '" + file.string() + "'");
}

// XDCAM HD 1080i of ffmpeg's moving test pattern under mild grain that
// changes with every field, as a camera at high gain gives it.
void MakeGrainyHd(const fs::path& file, int frames, const std::string&) {
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames) +
                      " -vf setfield=tff,noise=alls=8:allf=t+u -flags +ilme+ildct -top 1 -c:v mpeg2video "
                      "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -f mxf '" +
                      file.string() + "'");
}

class MjpegRateCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_MJPEG, program.Root() / "plugins" / "enc_mjpeg.so");
  }
};

TEST_F(MjpegRateCase, FieldsTakeTheSizeOfTheBitRate) {
  const fs::path source = Fixture("busy.mxf", MakeBusyDvcproHd, kFrames);
  const std::string dest =
      "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"rate\"><Format "
      "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_mjpeg.dll</DllName>"
      "<Extension>.mov</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>QT</FType>"
      "<VRate>30000000</VRate></VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{dest}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path mov = program.Mapped("C:\\e2e\\out") / "rate.mov";
  ASSERT_TRUE(fs::exists(mov)) << Report();
  // One sample per frame: its two fields.
  std::istringstream sizes(ProbeCsv(mov, "v:0", "packet=size"));
  std::vector<double> frames;
  for (std::string line; std::getline(sizes, line);)
    if (!line.empty()) frames.push_back(std::stod(line));
  ASSERT_EQ(frames.size(), std::size_t{kFrames});
  double total = 0;
  for (double f : frames) total += f;
  EXPECT_NEAR(total / kFrames / 2, kFieldBudget, 0.05 * kFieldBudget);
  EXPECT_LE(*std::max_element(frames.begin(), frames.end()), 2 * 1.5 * kFieldBudget);
}

// Grain costs many bytes at the quality a clean picture allows: a field too
// large for the encoder's buffer is coded again at a lower quality.
TEST_F(MjpegRateCase, AGrainySourceIsCodedWhole) {
  constexpr int frames = 10;
  const fs::path source = Fixture("grainy.mxf", MakeGrainyHd, frames);
  const std::string dest =
      "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"grain\"><Format "
      "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_mjpeg.dll</DllName>"
      "<Extension>.mov</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>QT</FType>"
      "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{dest}}));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path mov = program.Mapped("C:\\e2e\\out") / "grain.mov";
  ASSERT_TRUE(fs::exists(mov)) << Report();
  EXPECT_EQ(Probe(mov).frames, frames);
  // Every field decodes without a complaint.
  const auto decoded = testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", mov.string(), "-f", "null", "-"});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.err, "");
}

}  // namespace
}  // namespace qvn::e2e
