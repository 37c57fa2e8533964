// cgtool as a process: XML to buffer and back, and a title rendered to PNG
// read back by ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::RunShell;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CgTool, XmlToBufferAndBack) {
  qvn::testsupport::TempDir dir;
  const std::string bin = dir.FileString("title.bin"), xml = dir.FileString("title.xml");
  ASSERT_TRUE(RunShell(std::string(QVN_CGTOOL) + " fromxml '" + QVN_CG_SAMPLE + "' '" + bin + "'").Ok());
  const std::string buffer = Slurp(bin);
  // Stops the test here if the file is missing or short, before its bytes are indexed.
  ASSERT_GT(buffer.size(), 842u);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x4A);  // 842 little-endian
  EXPECT_EQ(static_cast<unsigned char>(buffer[1]), 0x03);
  ASSERT_TRUE(RunShell(std::string(QVN_CGTOOL) + " toxml '" + bin + "' '" + xml + "'").Ok());
  // Compared byte for byte, so the sample must be kept in the very form toxml writes, spacing
  // included.
  EXPECT_EQ(Slurp(xml), Slurp(QVN_CG_SAMPLE));
}

TEST(CgTool, RendersEveryAreaToPng) {
  qvn::testsupport::TempDir dir;
  const std::string png = dir.FileString("title.png");
  ASSERT_TRUE(RunShell(std::string(QVN_CGTOOL) + " render '" + QVN_CG_SAMPLE + "' --size 720x576 '" + png + "'").Ok());
  // csv=p=0 leaves out the section name, so the output is the two numbers alone.
  const auto probe = RunShell("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + png + "'");
  ASSERT_TRUE(probe.Ok()) << probe.err;
  EXPECT_EQ(probe.out, "720,576\n");
  const auto raw = RunShell("ffmpeg -v error -i '" + png + "' -f rawvideo -pix_fmt rgba -");
  ASSERT_TRUE(raw.Ok()) << raw.err;
  ASSERT_EQ(raw.out.size(), 720u * 576 * 4);
  // The four RGBA bytes of a pixel, rows packed: (60, 500) starts at byte (500 * 720 + 60) * 4 =
  // 1440240. The size check above keeps such offsets in range.
  auto at = [&](int x, int y) { return raw.out.substr((static_cast<size_t>(y) * 720 + x) * 4, 4); };
  // The first area's box: 0x800000 (blue 128) at 70 %, inside its white border.
  EXPECT_EQ(at(70, 295), std::string("\x00\x00\x80\xB3", 4));
  // This point stays fully transparent. The string is built by count because a plain literal would
  // end at its first zero byte.
  EXPECT_EQ(at(60, 500), std::string(4, '\0'));
  // Text in both areas: opaque white pixels in each band.
  auto whiteIn = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 720; ++x) n += at(x, y) == "\xFF\xFF\xFF\xFF";
    return n;
  };
  EXPECT_GT(whiteIn(290, 400), 500);
  EXPECT_GT(whiteIn(430, 500), 500);
}

TEST(CgTool, RefusesBadInput) {
  qvn::testsupport::TempDir dir;
  const std::string bad = dir.FileString("bad.xml");
  // The temporary stream closes at the end of the statement, so the file is complete when the tool
  // opens it.
  std::ofstream(bad) << "<CGOBJECT/>";
  EXPECT_EQ(RunShell(std::string(QVN_CGTOOL) + " fromxml '" + bad + "' '" + dir.FileString("o.bin") + "'").status, 1);
  // A zero width parses as a number but fails the range test, hence the usage status 2; x.png is
  // not created.
  EXPECT_EQ(RunShell(std::string(QVN_CGTOOL) + " render '" + QVN_CG_SAMPLE + "' --size 0x576 x.png").status, 2);
}

}  // namespace
