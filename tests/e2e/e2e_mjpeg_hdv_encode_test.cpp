// Transfers of a server clip (written there by a copy of a file) through the
// M-JPEG and the HDV encoders (installed in the data root's plug-ins): into
// another clip of the server, read back by the program's FTP clip reader,
// and into an XDCAM HD 50 OP1a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10;

class EncodeToServerAndFileCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_MJPEG, program.Root() / "plugins" / "enc_mjpeg.so");
    fs::copy_file(QVN_ENC_HDV, program.Root() / "plugins" / "enc_hdv.so");
  }
  void CopyToServer() {
    const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kFrames);
    ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
        << Report();
  }
  OvxServer server{program.Scratch().Path()};
};

// A clip of the server at LOCATION written by enc_mjpeg with CFG.
Dest MjpegClip(const ServerRef& server, const std::string& location, const std::string& cfg) {
  Dest clip = Dest::Clip(server, location);
  const std::string sameAsSource = "<Format xsi:type=\"entities:FormatClipSameAsSource\"/>";
  clip.xml.replace(clip.xml.find(sameAsSource), sameAsSource.size(),
                   "<Format xsi:type=\"entities:FormatClipEncoderProfile\"><Profile><VrkEncoder><DllName>enc_mjpeg.dll"
                   "</DllName><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
                   "</VrkEncoderCfg></VrkEncoder></Profile></Format>");
  return clip;
}

TEST_F(EncodeToServerAndFileCase, ServerClipToAnMjpegServerClipReadsBack) {
  ASSERT_NO_FATAL_FAILURE(CopyToServer());
  const auto written = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"),
                                            {MjpegClip(server.Ref(), "112A", "<TargetRes>SD</TargetRes>")}));
  ASSERT_TRUE(written.Done()) << Report();
  EXPECT_EQ(written.statusCode, 0) << written.line;
  const ServerClip onServer = ReadServerClip(server, "/Seq/000112A");
  EXPECT_EQ(onServer.fields, 2 * kFrames);
  EXPECT_EQ(onServer.in, 1800000) << "10:00:00:00 in fields";
  EXPECT_GE(onServer.essence.size(), std::size_t{2 * kFrames} * 10000u) << "twenty JPEG fields";

  // Every field is a JPEG picture of its own: its start of image and the one
  // quantisation segment the coder leaves.
  int pictures = 0;
  const std::string soi("\xFF\xD8\xFF\xDB", 4);
  for (std::size_t at = onServer.essence.find(soi); at != std::string::npos; at = onServer.essence.find(soi, at + 4))
    ++pictures;
  EXPECT_EQ(pictures, 2 * kFrames);
}

TEST_F(EncodeToServerAndFileCase, ServerClipToAnXdcamHd50Op1aFile) {
  ASSERT_NO_FATAL_FAILURE(CopyToServer());
  const std::string dest =
      "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"hd50\"><Format "
      "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_hdv.dll</DllName>"
      "<Extension>.mxf</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>XDCamHD</FType>"
      "<VRate>50000000</VRate></VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {Dest{dest}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path mxf = program.Mapped("C:\\e2e\\out") / "hd50.mxf";
  ASSERT_TRUE(fs::exists(mxf)) << Report();
  EXPECT_EQ(ProbeCsv(mxf, "v:0", "stream=codec_name,profile,width,height,nb_read_frames"),
            "mpeg2video,4:2:2,1920,1080," + std::to_string(kFrames));
  // The plug-in opened the toolbox log in the program's log folder.
  EXPECT_TRUE(fs::exists(program.Mapped("C:\\VrkLogs\\Quorvane") / "dummy.log")) << Report();
  EXPECT_EQ(ProbeCsv(mxf, "a", "stream=codec_name"),
            "pcm_s24le\npcm_s24le\npcm_s24le\npcm_s24le\npcm_s24le\npcm_s24le\npcm_s24le\npcm_s24le");
}

}  // namespace
}  // namespace qvn::e2e
