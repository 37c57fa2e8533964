// Grabs of DNxHD OP1a MXF through the running program: the frame is decoded by
// our DNxHD engine and written as a JPEG whose picture is ffmpeg's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

struct DnxCase {
  const char* name;     // fixture file
  const char* size;     // picture size
  const char* rate;     // frame rate
  const char* bitrate;  // selects the compression id
  const char* pixfmt;
  bool interlaced;
  const char* timecode;  // the file's start
  const char* grabAt;    // the grab's timecode
  int frame;           // the frame it names
};

// A moving pattern whose frames differ in brightness, from the case's start
// timecode.
void MakeDnx(const fs::path& file, int frames, const DnxCase& c) {
  ts::Ffmpeg(std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=" + c.rate + " -frames:v " +
             std::to_string(frames) + " -vf \"" + (c.interlaced ? "setfield=tff," : "") +
             "eq=brightness='0.03*n-0.2':eval=frame\" " + (c.interlaced ? "-flags +ildct " : "") +
             "-c:v dnxhd -b:v " + c.bitrate + " -pix_fmt " + c.pixfmt + " -timecode " + c.timecode + " -f mxf " + file.string());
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

class DnxGrab : public E2eCase, public ::testing::WithParamInterface<DnxCase> {};

TEST_P(DnxGrab, GrabIsFfmpegsPictureOfTheFrame) {
  const DnxCase& c = GetParam();
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / c.name;
  MakeDnx(source, 24, c);
  const std::string folder = std::string("C:\\e2e\\grab-") + c.name + "\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), c.grabAt, folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "GrabField");
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  const double ours = MeanLuma(written[0]);
  EXPECT_NEAR(ours, MeanLuma(source, c.frame), 2.0) << Report();
  EXPECT_GT(std::abs(ours - MeanLuma(source, c.frame - 1)), 2.0) << "the fixture's frames must tell apart";
}

// 1242: 1080i 8-bit; 1252: 720p 8-bit, at 50p two frames to a 25 fps
// timecode frame; 1235: 1080p 10-bit.
INSTANTIATE_TEST_SUITE_P(Ids, DnxGrab,
                         ::testing::Values(DnxCase{"id1242.mxf", "1920x1080", "25", "120M", "yuv422p", true,
                                                   "10:00:00:00", "10:00:00:07", 7},
                                           DnxCase{"id1252.mxf", "1280x720", "50", "60M", "yuv422p", false,
                                                   "00:00:00:00", "00:00:00:07", 14},
                                           DnxCase{"id1235.mxf", "1920x1080", "25", "185M", "yuv422p10le", false,
                                                   "01:00:00:00", "01:00:00:07", 7}),
                         [](const auto& info) { return std::string(info.param.name).substr(2, 4); });

}  // namespace

namespace {

// A DNxHD 1080i file with four PCM channels rewrapped to Avid OP-Atom: one
// file per track, the video packets the source's, the sound four mono files
// of one material package.
TEST_F(E2eCase, DnxhdRewrapToAvidOpAtomWritesOneFilePerTrack) {
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / "dnx4.mxf";
  ts::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=r=48000:f=440 -frames:v 10 -t 0.4 "
             "-filter_complex '[1:a][1:a][1:a][1:a]amerge=inputs=4[a]' -map 0:v -map '[a]' -vf setfield=tff "
             "-flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p -c:a pcm_s24le -f mxf '" + source.string() + "'");
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest::File("C:\\e2e\\avid\\", "MXF_OPAtom_Avid", "dnx")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\avid");
  const ts::ProbeResult video = ts::Ffprobe((out / "dnx_V01.mxf").string());
  EXPECT_EQ(video.Streams(), 1) << video.out;
  EXPECT_EQ(video.Value("codec_name"), "dnxhd");
  EXPECT_EQ(video.Value("nb_read_packets"), ts::Ffprobe(source.string()).Value("nb_read_packets"));
  EXPECT_NE(video.Value("nb_read_packets"), "0");
  EXPECT_EQ(ts::VideoPacketMd5s((out / "dnx_V01.mxf").string()), ts::VideoPacketMd5s(source.string()));
  for (int a = 1; a <= 4; ++a) {
    const ts::ProbeResult audio = ts::Ffprobe((out / ("dnx_A0" + std::to_string(a) + ".mxf")).string());
    EXPECT_EQ(audio.Streams(), 1) << a;
    EXPECT_EQ(audio.Value("TAG:material_package_umid"), video.Value("TAG:material_package_umid")) << a;
  }
}

}  // namespace
