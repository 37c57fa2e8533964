// Jobs whose outcome must say what was really written: a render of a file
// that grew while it ran, and the rewrap child of an EDL job whose D-10
// source file ends before the length its header gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

// PAL DV 25 in a raw DIF stream.
void MakeDv(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -timecode " +
                      timecode + " -c:v dvvideo -pix_fmt yuv420p -f dv '" + file.string() + "'");
}

class ReportedFailures : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
  }
};

// The render's end line counts the pictures of the whole recording, not the
// length the file had when the job started.
TEST_F(ReportedFailures, AGrowingFilesRenderEndsWithTheFramesItWrote) {
  constexpr int kRecorded = 20;
  constexpr int kFinal = 300;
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
  ASSERT_TRUE(WaitForText(program.MainLog(), "New tc out : 1800040 -> duration : 40, fieldsLimit : 0")) << Report();
  std::ofstream(source, std::ios::binary | std::ios::app)
      .write(bytes.data() + kDvFrame * kRecorded, static_cast<std::streamsize>(kDvFrame * (kFinal - kRecorded)));
  ASSERT_TRUE(WaitForText(program.MainLog(), "New tc out : 1800600 -> duration : 600, fieldsLimit : 100")) << Report();
  growing(0);

  const auto outcome = WaitForJob(program, id);
  ASSERT_TRUE(outcome) << Report();
  ASSERT_TRUE(outcome->Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "grown.avi";
  ASSERT_EQ(Probe(out).frames, kFinal) << Report();
  EXPECT_NE(program.LogText().find(" Render ended: " + std::to_string(kFinal) + " frames, 100 %, status 0"),
            std::string::npos)
      << Report();
}

// A D-10 file cut in the middle of its essence holds fewer pictures than its
// header gives, and does not grow: its rewrap (as the rewrap child of an EDL
// job) fails as too short instead of ending Done with the pictures the file
// still had.
TEST_F(ReportedFailures, ARewrapOfATruncatedD10SourceFails) {
  constexpr int kFrames = 25;
  const fs::path whole = Fixture("src.mxf", MakeD10, kFrames, "00:00:00:00");
  const fs::path cut = program.Mapped("C:\\e2e\\in") / "cut.mxf";
  fs::create_directories(cut.parent_path());
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) / 2);
  const auto outcome =
      Run(TransferEnvelope(NextId(), Source::File(Windows(cut)), {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "cut")}));
  EXPECT_FALSE(outcome.Done()) << outcome.line << Report();
  EXPECT_EQ(outcome.statusCode, 4505) << outcome.line << Report();
}

}  // namespace
}  // namespace qvn::e2e
