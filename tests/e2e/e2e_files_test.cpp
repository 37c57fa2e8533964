// Jobs on files through the running program: rewraps to each wrapper the
// file destinations allow, and grabs of a file.
#include <gtest/gtest.h>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

// A rewrap to one wrapper: what ffprobe must read in the file written.
struct RewrapCase {
  const char* wrapper;
  const char* container;  // ffprobe's format_name
  const char* mediainfoFormat;
  const char* profile;  // mediainfo's Format_Profile (the MXF operational pattern)
  int audioChannels;
};

void PrintTo(const RewrapCase& c, std::ostream* os) { *os << c.wrapper; }

class Rewrap : public E2eCase, public ::testing::WithParamInterface<RewrapCase> {};

TEST_P(Rewrap, KeepsEveryPictureAndChannel) {
  const RewrapCase& c = GetParam();
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const fs::path file = RewrapToOneFile(source, c.wrapper);
  ASSERT_FALSE(file.empty());
  const MediaFacts facts = Probe(file);
  EXPECT_EQ(facts.container, c.container);
  EXPECT_EQ(facts.videoCodec, "mpeg2video");
  EXPECT_EQ(facts.frames, kFrames);
  EXPECT_NEAR(facts.duration, kFrames / 25.0, 0.05);
  EXPECT_EQ(facts.audioChannels, c.audioChannels);
  EXPECT_EQ(facts.timecode, "10:00:00:00");
  EXPECT_EQ(MediaInfo(file, "General;%Format%"), c.mediainfoFormat);
  EXPECT_EQ(MediaInfo(file, "General;%Format_Profile%"), c.profile);
  EXPECT_EQ(FrameMd5s(file), FrameMd5s(source));
}

INSTANTIATE_TEST_SUITE_P(Wrappers, Rewrap,
                         ::testing::Values(RewrapCase{"MXF_OP1a_XDCAM", "mxf", "MXF", "OP-1a", 4},
                                           RewrapCase{"MXF_OP1A_SMPTE", "mxf", "MXF", "OP-1a", 4},
                                           RewrapCase{"QuickTime_Movie", "mov,mp4,m4a,3gp,3g2,mj2", "QuickTime", "", 4}),
                         [](const auto& info) { return std::string(info.param.wrapper); });

// A grab of a file: the picture of the field asked, as a JPEG.
TEST_F(E2eCase, GrabOfAFileWritesThePictureAsked) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames, "");
  for (const char* kind : {"field"}) {
    SCOPED_TRACE(kind);
    const std::string folder = std::string("C:\\e2e\\grab-") + kind + "\\";
    const auto outcome =
        Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "ShortIn", folder, "still.png", kind));
    ASSERT_TRUE(outcome.Done()) << Report();
    EXPECT_EQ(outcome.jobType, "GrabField");
    const auto written = FilesIn(folder);
    ASSERT_EQ(written.size(), 1u) << Report();
    EXPECT_EQ(written[0].filename(), "still.png");
    EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
    EXPECT_EQ(MediaInfo(written[0], "Image;%Format%"), "JPEG");
    // The first frame's picture (one field of it, line-doubled, through
    // JPEG), not a later one: the pattern moves from frame to frame.
    const double first = PictureFrameDb(written[0], source, 0, kD10Picture);
    EXPECT_GT(first, 24.0);
    EXPECT_LT(PictureFrameDb(written[0], source, 12, kD10Picture), first - 2);
  }
}

// A grab takes one field: an image of kind "frame" is refused at the door.
TEST_F(E2eCase, GrabOfAFrameIsRefused) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames, "");
  const SoapReply reply =
      program.PostJob(GrabEnvelope(NextId(), Source::File(Windows(source)), "ShortIn", "C:\\e2e\\grab\\", "still.png", "frame"));
  EXPECT_TRUE(reply.IsFault()) << reply.body;
  EXPECT_NE(reply.body.find("only 'field' kind supported for Grab jobs"), std::string::npos) << reply.body;
  EXPECT_TRUE(FilesIn("C:\\e2e\\grab").empty());
}

}  // namespace
