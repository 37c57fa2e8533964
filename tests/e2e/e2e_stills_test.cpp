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

namespace {

// An MPEG-4 visual proxy in the P2 layout (MP4 of brand "mp42").
void MakeMpeg4Proxy(const fs::path& file, int frames, const std::string&) {
  const ts::CommandResult r = ts::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc=size=352x288:rate=25", "-frames:v", std::to_string(frames),
                                              "-c:v", "mpeg4", "-bf", "0", "-g", "10", "-brand", "mp42", "-f", "mp4",
                                              file.string()});
  ASSERT_TRUE(r.Ok()) << r.err;
}

TEST_F(E2eCase, GrabOfAnMpeg4ProxyGoesThroughItsSourcePlugIn) {
  const fs::path source = Fixture("proxy.mp4", MakeMpeg4Proxy, 25, "");
  const std::string folder = "C:\\e2e\\grab-mp4\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:10", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  const ts::CommandResult probe =
      ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name",
                      "-of", "csv=p=0", written[0].string()});
  ASSERT_TRUE(probe.Ok()) << probe.err;
  EXPECT_EQ(probe.out.substr(0, 5), "mjpeg");
  EXPECT_NE(program.LogText().find("vsrc_mp4"), std::string::npos) << Report();
}

}  // namespace
