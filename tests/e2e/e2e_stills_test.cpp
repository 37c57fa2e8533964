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
  // The lavfi colour source never ends by itself, so "-frames:v 1" is what stops ffmpeg. rgb24
  // keeps the PNG free of an alpha channel.
  const ts::CommandResult r = ts::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              "color=c=0x808080:size=640x480", "-frames:v", "1", "-pix_fmt",
                                              "rgb24", "-f", "image2", "-c:v", "png", file.string()});
  // A failed ASSERT returns from this function only, so the test that asked for the file still
  // runs on; the ffmpeg error text is kept in the failure message.
  ASSERT_TRUE(r.Ok()) << r.err;
}

TEST_F(E2eCase, GrabOfAPngIsThePictureAtTheSystemSize) {
  const fs::path source = Fixture("still.png", MakePng, 1, "");
  const std::string folder = "C:\\e2e\\grab-png\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:00", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  // With "csv=p=0" ffprobe prints the bare values on one line. The comparison below cuts the line
  // end: for "mjpeg,720,576" and a newline the last kept index is 12, so 13 characters remain.
  // Output of line ends alone gives npos + 1, which is 0, hence an empty string.
  const ts::CommandResult probe =
      ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,width,height", "-of", "csv=p=0", written[0].string()});
  ASSERT_TRUE(probe.Ok()) << probe.err;
  // 640 x 480 is brought to the PAL frame.
  EXPECT_EQ(probe.out.substr(0, probe.out.find_last_not_of("\r\n") + 1), "mjpeg,720,576");
  // Codec and size would look the same whichever decoder made the still; only the log ties the
  // picture to this plug-in.
  EXPECT_NE(program.LogText().find("vsrc_bitmap"), std::string::npos);
}

}  // namespace

namespace {

// An MPEG-4 visual proxy in the P2 layout (MP4 of brand "mp42").
void MakeMpeg4Proxy(const fs::path& file, int frames, const std::string&) {
  // Without B pictures the stored order is the display order, and "-g 10" caps the distance
  // between intra pictures at ten frames.
  const ts::CommandResult r = ts::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc=size=352x288:rate=25", "-frames:v", std::to_string(frames),
                                              "-c:v", "mpeg4", "-bf", "0", "-g", "10", "-brand", "mp42", "-f", "mp4",
                                              file.string()});
  ASSERT_TRUE(r.Ok()) << r.err;
}

TEST_F(E2eCase, GrabOfAnMpeg4ProxyGoesThroughItsSourcePlugIn) {
  const fs::path source = Fixture("proxy.mp4", MakeMpeg4Proxy, 25, "");
  const std::string folder = "C:\\e2e\\grab-mp4\\";
  // At 25 frames a second this timecode is frame 10, well inside the 25 frames made above.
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

namespace {

// FRAMES numbered PNG pictures "shot_0001.png"... beside FILE (the first).
void MakePngSequence(const fs::path& file, int frames, const std::string&) {
  // FILE gives only the folder. ffmpeg numbers the pictures from 1, so the fixture has to be asked
  // for as "shot_0001.png" to name a picture that exists.
  const ts::CommandResult r = ts::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc=size=320x240:rate=25", "-frames:v", std::to_string(frames),
                                              (file.parent_path() / "shot_%04d.png").string()});
  ASSERT_TRUE(r.Ok()) << r.err;
}

// Text of the first element written exactly as <NAME>, without prefix or attributes. For
// "<Ovx_OUT>10</Ovx_OUT>" the text starts at 0 + 7 + 2 = 9 and ends before the next '<' at 11,
// giving "10". A missing element and an empty one both give "".
std::string Element(const std::string& xml, const std::string& name) {
  const auto at = xml.find("<" + name + ">");
  if (at == std::string::npos) return "";
  const auto from = at + name.size() + 2;
  return xml.substr(from, xml.find('<', from) - from);
}

// No format handler reads a picture: the media tool program describes it,
// one frame per picture of its sequence.
TEST_F(E2eCase, CreateMetadataOfAPngTakesTheMediaToolsTimecodes) {
  const fs::path source = Fixture("shot_0001.png", MakePngSequence, 5);
  fs::create_directories(program.Mapped("C:\\e2e\\side"));
  // The path attribute ends in a backslash right before its closing quote; XML has no backslash
  // escapes, so the quote still closes it.
  const auto outcome = Run(JobEnvelope("CreateMetadata", "qvn:CreateMetadataJob",
                                       "<Media xsi:type=\"entities:SourceMediaFile\" location=\"" + Windows(source) +
                                           "\"/><MetadataOutputFile path=\"C:\\e2e\\side\\\" filename=\"shot.vrk.xml\"/>",
                                       NextId()));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\side");
  ASSERT_EQ(written.size(), 1u) << Report();
  const std::string xml = ts::ReadFile(written[0]);
  // Five pictures give 10 because the value counts fields, two to a frame.
  EXPECT_EQ(Element(xml, "Ovx_Duration"), "10") << xml;
  EXPECT_EQ(Element(xml, "Ovx_OUT"), "10") << xml;
  EXPECT_NE(program.LogText().find("Trying to call Fluxbench"), std::string::npos);
}

TEST_F(E2eCase, CreateMetadataOfAFileTheMediaToolCannotDescribeFails) {
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  // A run of one repeated letter carries no media header for the tool to recognise.
  ts::WriteFile(folder / "notes.bin", std::string(8192, 'q'));
  // The target folder exists before the job runs, so finding it empty at the end means that no
  // metadata file was left there.
  fs::create_directories(program.Mapped("C:\\e2e\\side"));
  const auto outcome = Run(JobEnvelope("CreateMetadata", "qvn:CreateMetadataJob",
                                       "<Media xsi:type=\"entities:SourceMediaFile\" location=\"" +
                                           Windows(folder / "notes.bin") +
                                           "\"/><MetadataOutputFile path=\"C:\\e2e\\side\\\" filename=\"n.vrk.xml\"/>",
                                       NextId()));
  EXPECT_FALSE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 8510) << Report();
  // The status code alone does not tell which step failed; this line shows that the tool was run
  // and returned an error.
  EXPECT_NE(program.LogText().find("FAILED to get Fluxbench return code [0x00000005] !!"), std::string::npos);
  EXPECT_TRUE(FilesIn("C:\\e2e\\side").empty());
}

}  // namespace
