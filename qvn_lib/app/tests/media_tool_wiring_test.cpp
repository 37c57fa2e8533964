/*
 * Runs the media tool on small clips made with ffmpeg and checks the descriptions that reach
 * grabs, metadata jobs and EDLs. The tool's folder is a static setting of the client, so the
 * fixture points it at the program's folder before each test and clears it afterwards. Ranges and
 * durations are expected in fields, two per frame.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/model/StatusHolders.h"
#include "qvn_lib/app/MediaToolWiring.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "transcoder/mediatool/VrkFluxbench.h"

namespace {

// The media tool program beside the program, as the program runs it.
class MediaToolWiringTest : public ::testing::Test {
 protected:
  void SetUp() override { VrkFluxbenchIPCClient::SetToolFolder(std::filesystem::path(QVN_PROGRAM).parent_path()); }
  void TearDown() override { VrkFluxbenchIPCClient::SetToolFolder({}); }
  std::string Make(const std::string& name, const std::string& args) {
    const std::string path = dir.FileString(name);
    // The output path goes last, in quotes, so args must hold only the inputs and options.
    qvn::testsupport::Ffmpeg(args + " \"" + path + "\"");
    return path;
  }
  qvn::testsupport::TempDir dir{"qvn-mtw-"};
};

TEST_F(MediaToolWiringTest, GrabsGetThePlugInAndRangeOfTheFile) {
  BitmapMediaInfo info;
  ASSERT_TRUE(quorvane_app::DescribeByMediaTool(
      Make("a.png", "-f lavfi -i testsrc=size=64x48 -frames:v 1"), info));
  EXPECT_EQ(info.videoCodec, "vsrc_bitmap");
  EXPECT_EQ(info.tcIn, 0u);
  // A still picture is one frame, so its range is 0 to 2.
  EXPECT_EQ(info.tcOut, 2u);
  EXPECT_EQ(info.system, VrkTbx::VS_PAL);
  // Described, but no plug-in decodes it: no codec, which the grab refuses.
  ASSERT_TRUE(quorvane_app::DescribeByMediaTool(
      Make("a.mov", "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 5 -c:v qtrle"), info));
  EXPECT_EQ(info.videoCodec, "");
  // Five frames make ten fields.
  EXPECT_EQ(info.tcOut, 10u);
  EXPECT_FALSE(quorvane_app::DescribeByMediaTool(dir.FileString("missing.png"), info));
}

TEST_F(MediaToolWiringTest, MetadataJobsAndEdlsGetTheToolsDescription) {
  const std::string wav = Make("a.wav", "-f lavfi -i sine=r=48000 -t 1 -ac 2 -c:a pcm_s16le");
  CJobStatus status;
  const QvnGeneric::MediaToolInfo info = quorvane_app::ProgramMediaTool().GetInfos(wav, status);
  EXPECT_TRUE(status.IsOk());
  // One second of sound counts as 50 fields, as at 25 frames a second.
  EXPECT_EQ(info.duration, 50u);
  EXPECT_EQ(info.audioChannels, 2);
  EXPECT_EQ(info.fileFormat, qvn::media::MediaFile::kWave);
  EXPECT_EQ(info.audioTypes[1], 1000);
  qvn::jobedl::MediaToolInfo edl;
  ASSERT_TRUE(quorvane_app::ProgramEdlMediaTool().GetInfos(wav, edl));
  EXPECT_EQ(edl.duration, 50u);
  EXPECT_EQ(edl.audioChannels, 2);
  EXPECT_FALSE(quorvane_app::ProgramEdlMediaTool().GetInfos(dir.FileString("missing.wav"), edl));
  // A fresh status, so the code can come only from this call. The EDL variant above reports the
  // same failure by returning false.
  CJobStatus missing;
  quorvane_app::ProgramMediaTool().GetInfos(dir.FileString("missing.wav"), missing);
  EXPECT_EQ(missing.GetCode(), 4522);
}

}  // namespace
