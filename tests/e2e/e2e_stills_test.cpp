// Grabs of still pictures, decoded by the still-image source plug-in.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

// A 640 x 480 PNG of one flat grey.
void MakePng(const fs::path& file, int, const std::string&) {
  const ts::CommandResult r = ts::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              "color=c=0x808080:size=640x480", "-frames:v", "1", "-pix_fmt",
                                              "rgb24", "-f", "image2", "-c:v", "png", file.string()});
  ASSERT_TRUE(r.Ok()) << r.err;
}

TEST_F(E2eCase, GrabOfAPngIsThePictureAtTheSystemSize) {
  const fs::path source = Fixture("still.png", MakePng, 1, "");
  const std::string folder = "C:\\e2e\\grab-png\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:00", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  const ts::CommandResult probe =
      ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,width,height", "-of", "csv=p=0", written[0].string()});
  ASSERT_TRUE(probe.Ok()) << probe.err;
  // 640 x 480 is brought to the PAL frame.
  EXPECT_EQ(probe.out.substr(0, probe.out.find_last_not_of("\r\n") + 1), "mjpeg,720,576");
  EXPECT_NE(program.LogText().find("vsrc_bitmap"), std::string::npos);
}

}  // namespace
