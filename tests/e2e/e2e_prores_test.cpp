// A grab of a ProRes movie through the running program: the frame is decoded
// by the ProRes library and written as a JPEG whose picture is ffmpeg's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

// 422 HQ, 1080i top field first, from ffmpeg's coder: a moving pattern
// whose frames differ in brightness.
void MakeProResHq(const fs::path& file, int frames, const std::string& timecode) {
  ts::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames) +
             " -vf \"setfield=tff,eq=brightness='0.02*n-0.2':eval=frame\" -flags +ildct -c:v prores_ks -profile:v 3 "
             "-pix_fmt yuv422p10le -timecode " + timecode + " " + file.string());
}

// The mean luma sample of a picture, or of frame FRAME of a movie as ffmpeg
// decodes it (8-bit samples).
double MeanLuma(const fs::path& picture, int frame = -1) {
  // A movie's frame is taken to full range, as a JPEG holds it.
  const std::string select = frame < 0 ? "" : ",select=eq(n\\," + std::to_string(frame) + "),format=yuvj422p";
  const ts::CommandResult luma =
      ts::RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                      "movie='" + picture.string() + "'" + select + ",signalstats",
                      "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  EXPECT_TRUE(luma.Ok()) << luma.err;
  return luma.out.empty() ? -1 : std::atof(luma.out.c_str());
}

TEST_F(E2eCase, GrabOfAProResMovieIsFfmpegsPictureOfTheFrame) {
  const fs::path source = Fixture("hq.mov", MakeProResHq, 20);
  const std::string folder = "C:\\e2e\\grab-prores\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "10:00:00:15", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "GrabField");
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  // The grab keeps the decoded samples: its luma is that of ffmpeg's decode
  // of frame 15, and not that of a neighbour.
  const double ours = MeanLuma(written[0]);
  EXPECT_NEAR(ours, MeanLuma(source, 15), 2.0) << Report();
  EXPECT_GT(std::abs(ours - MeanLuma(source, 14)), 2.0) << "the fixture's frames must tell apart";
}

}  // namespace
