// Transcode jobs rendered through the mixer: a plain DV file (no format
// handler reads it) played by its source plug-in into the raw test encoder,
// and one still being recorded into the DV encoder.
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
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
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

// A DV file that a recorder appends to while its side file says it grows: the
// render holds near the end it knows, asks the file's end again, goes on
// when it has grown and ends with the recording once the side file says so.
TEST_F(MediaTranscodeCase, GrowingDvFileIsRenderedToItsFinalEnd) {
  constexpr int kRecorded = 20;  // frames when the job starts: 40 fields, under the 500-field margin
  constexpr int kFinal = 300;    // 600 fields: the render may go on up to field 100
  constexpr std::size_t kDvFrame = 144000;
  const fs::path whole = program.Scratch().File("whole.dv");
  MakeDv(whole, kFinal, "10:00:00:00");
  const std::string bytes = testsupport::ReadFile(whole);
  ASSERT_EQ(bytes.size(), kDvFrame * kFinal);
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / "grow.dv";
  const fs::path side = in / "grow.vrk.xml";
  auto growing = [&](int state) {
    std::ofstream(side) << "<Vrk_Metadatas><General_Infos><File_Growing>" << state
                        << "</File_Growing></General_Infos><Clips_Infos><Clip/></Clips_Infos></Vrk_Metadatas>";
  };
  std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(kDvFrame * kRecorded));
  growing(1);

  const std::string dest = "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"grown\"><Format "
                           "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_dv.dll</DllName>"
                           "<Extension>.avi</Extension><VrkEncoderCfg><FType>AVI</FType></VrkEncoderCfg></VrkEncoder>"
                           "</Profile></Format></Dest>";
  const int64_t id = NextId();
  const SoapReply posted = program.PostJob(TransferEnvelope(id, Source::File(Windows(source)), {Dest{dest}}));
  ASSERT_EQ(posted.httpStatus, 200) << posted.body;
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  // Held at the end recorded so far.
  ASSERT_TRUE(WaitForText(program.MainLog(), "New tc out : 1800040 -> duration : 40, fieldsLimit : 0")) << Report();

  std::ofstream(source, std::ios::binary | std::ios::app)
      .write(bytes.data() + kDvFrame * kRecorded, static_cast<std::streamsize>(kDvFrame * (kFinal - kRecorded)));
  // Asked again: the file grew, the render goes on.
  ASSERT_TRUE(WaitForText(program.MainLog(), "New tc out : 1800600 -> duration : 600, fieldsLimit : 100")) << Report();
  growing(0);

  const auto outcome = WaitForJob(program, id);
  ASSERT_TRUE(outcome) << Report();
  ASSERT_TRUE(outcome->Done()) << Report();
  EXPECT_EQ(outcome->jobType, "Transcode") << outcome->line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "grown.avi";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "dvvideo,720,576," + std::to_string(kFinal))
      << Report();
  // The end line counts the whole recording, not the length the file had
  // when the job started.
  EXPECT_NE(program.LogText().find(" Render ended: " + std::to_string(kFinal) + " frames, 100 %, status 0"),
            std::string::npos)
      << Report();
  // The last picture is the recording's last, not one from before the growth.
  auto lastLuma = [&](const fs::path& file, const std::string& name) {
    const fs::path y = program.Scratch().File(name);
    testsupport::Ffmpeg("-i '" + file.string() + "' -vf select='eq(n\\," + std::to_string(kFinal - 1) +
                        ")' -frames:v 1 -f rawvideo -pix_fmt gray '" + y.string() + "'");
    return testsupport::ReadFile(y);
  };
  const std::string got = lastLuma(out, "out.y");
  const std::string want = lastLuma(whole, "src.y");
  ASSERT_EQ(got.size(), 720u * 576u);
  ASSERT_EQ(want.size(), got.size());
  double se = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double d = static_cast<double>(static_cast<unsigned char>(got[i])) - static_cast<unsigned char>(want[i]);
    se += d * d;
  }
  const double mse = se / static_cast<double>(got.size());
  EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 30.0);
}

}  // namespace
}  // namespace qvn::e2e
