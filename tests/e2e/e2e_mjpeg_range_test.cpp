// A file through the M-JPEG encoder (installed in the data root's plug-ins)
// into a QuickTime file: its pictures read as the studio range they are in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

// Transfers a five-frame DVCPRO HD file through the M-JPEG plug-in into a QuickTime movie, then
// probes that movie for codec, pixel format, range flag and frame count.
constexpr int kFrames = 5;

class MjpegRangeCase : public E2eCase {
 protected:
  void SetUp() override {
    // The plug-in must be in place before the test body starts its job; the request names it
    // enc_mjpeg.dll although the module copied here is a .so.
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_MJPEG, program.Root() / "plugins" / "enc_mjpeg.so");
  }
};

TEST_F(MjpegRangeCase, QuickTimeFileReadsAsStudioRange) {
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kFrames);
  const std::string dest =
      "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"range\"><Format "
      "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_mjpeg.dll</DllName>"
      "<Extension>.mov</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>QT</FType>"
      "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{dest}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path mov = program.Mapped("C:\\e2e\\out") / "range.mov";
  ASSERT_TRUE(fs::exists(mov)) << Report();
  // "tv" is ffprobe's word for studio range, luma 16 to 235; full range would read "pc". The frame
  // count also catches a movie that is tagged correctly but cut short.
  EXPECT_EQ(ProbeCsv(mov, "v:0", "stream=codec_name,pix_fmt,color_range,nb_read_frames"),
            "mjpeg,yuv422p,tv," + std::to_string(kFrames));
}

}  // namespace
}  // namespace qvn::e2e
