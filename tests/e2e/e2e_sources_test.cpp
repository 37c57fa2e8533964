// Grabs of files that no format handler opens, decoded by the source plug-in
// the program finds for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/e2e/E2eCase.h"
#include "testsupport/SdiFile.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 20;

// Every field is flat, its (studio-range) luma telling which field it is.
uint8_t FieldLuma(uint32_t frame, int field) { return static_cast<uint8_t>(40 + 8 * frame + 4 * field); }
// The same luma as a JPEG holds it: full range.
double FullRange(uint8_t studio) { return (studio - 16) * 255.0 / 219.0; }

void MakeSdi(const fs::path& file, int frames, const std::string&) {
  ts::WriteSdiFile(file, static_cast<uint32_t>(frames),
                   [](uint32_t frame, int field) { return ts::SdiFlatField(FieldLuma(frame, field), 128, 128); });
}

// ffprobe's width, height and mean luma of a still.
struct StillFacts {
  int width = 0;
  int height = 0;
  double meanLuma = -1;
};

StillFacts ProbeStill(const fs::path& picture) {
  StillFacts facts;
  const ts::CommandResult size = ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=width,height", "-of", "csv=p=0", picture.string()});
  EXPECT_TRUE(size.Ok()) << size.err;
  char comma = 0;
  std::istringstream(size.out) >> facts.width >> comma >> facts.height;
  const ts::CommandResult luma =
      ts::RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie='" + picture.string() + "',signalstats",
                      "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  EXPECT_TRUE(luma.Ok()) << luma.err;
  if (!luma.out.empty()) facts.meanLuma = std::atof(luma.out.c_str());
  return facts;
}

TEST_F(E2eCase, GrabOfAnSdiFileIsTheFieldAsked) {
  const fs::path source = Fixture("take.sdi", MakeSdi, kFrames, "");
  const std::string folder = "C:\\e2e\\grab-sdi\\";
  // Frame 10 of a file that starts at 00:00:00:00.
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:10", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "GrabField");
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  const StillFacts facts = ProbeStill(written[0]);
  EXPECT_EQ(facts.width, 720);
  EXPECT_EQ(facts.height, 576);
  EXPECT_NEAR(facts.meanLuma, FullRange(FieldLuma(10, 0)), 2.0) << Report();
}

// DV in AVI, which no format handler opens: flat frames whose luma tells
// the frame.
void MakeAviDv(const fs::path& file, int frames, const std::string&) {
  ts::Ffmpeg("-f lavfi -i color=c=black:size=720x576:rate=25 -frames:v " + std::to_string(frames) +
             " -vf format=yuv420p,geq=lum='40+8*N':cb=128:cr=128 -c:v dvvideo -f avi '" + file.string() + "'");
}

TEST_F(E2eCase, GrabOfAnAviDvFileIsTheFrameAsked) {
  const fs::path source = Fixture("take.avi", MakeAviDv, kFrames, "");
  const std::string folder = "C:\\e2e\\grab-dv\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:10", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  const StillFacts facts = ProbeStill(written[0]);
  EXPECT_EQ(facts.width, 720);
  EXPECT_EQ(facts.height, 576);
  EXPECT_NEAR(facts.meanLuma, FullRange(40 + 8 * 10), 2.0) << Report();
}

// An MPEG-2 transport stream with GOP timecodes from TIMECODE.
void MakeTs(const fs::path& file, int frames, const std::string& timecode) {
  const ts::CommandResult r = ts::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-frames:v",
       std::to_string(frames), "-c:v", "mpeg2video", "-b:v", "8M", "-g", "12", "-bf", "2", "-flags", "+ildct+ilme",
       "-top", "1", "-timecode", timecode, "-f", "mpegts", file.string()});
  ASSERT_TRUE(r.Ok()) << r.err;
}

// ffmpeg's mean (studio-range) luma of frame FRAME of a stream.
double FfmpegFrameLuma(const fs::path& file, int frame) {
  const ts::CommandResult r = ts::RunCommand(
      {"ffprobe", "-v", "error", "-f", "lavfi", "-i",
       "movie='" + file.string() + "',select=eq(n\\," + std::to_string(frame) + "),signalstats", "-show_entries",
       "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  EXPECT_TRUE(r.Ok()) << r.err;
  return std::atof(r.out.c_str());
}

TEST_F(E2eCase, GrabOfAnMpegTransportStreamIsTheFrameAsked) {
  const fs::path source = Fixture("take.ts", MakeTs, 40, "10:00:00:00");
  const std::string folder = "C:\\e2e\\grab-ts\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "10:00:00:20", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  const StillFacts facts = ProbeStill(written[0]);
  EXPECT_EQ(facts.width, 720);
  EXPECT_EQ(facts.height, 576);
  const double studio = FfmpegFrameLuma(source, 20);
  ASSERT_GT(studio, 16.0);
  EXPECT_NEAR(facts.meanLuma, (studio - 16) * 255.0 / 219.0, 2.0) << Report();
}

// An interlaced H.264 elementary stream as ffmpeg writes it (B pictures, an
// IDR every 12) of flat frames whose luma tells the frame.
void MakeH264(const fs::path& file, int frames, const std::string&) {
  ts::Ffmpeg("-f lavfi -i color=c=black:size=720x576:rate=25 -frames:v " + std::to_string(frames) +
             " -vf format=yuv420p,geq=lum='30+5*N':cb=128:cr=128"
             " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 2 -flags +ildct+ilme"
             " -x264-params interlaced=1:tff=1:keyint=12:min-keyint=12:scenecut=0 -f h264 '" + file.string() + "'");
}

TEST_F(E2eCase, GrabOfAnH264ElementaryStreamIsTheFrameAsked) {
  const fs::path source = Fixture("take.h264", MakeH264, 40, "");
  const std::string folder = "C:\\e2e\\grab-h264\\";
  // Frame 17: decoded from the IDR at frame 12, after B pictures.
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:17", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  const StillFacts facts = ProbeStill(written[0]);
  EXPECT_EQ(facts.width, 720);
  EXPECT_EQ(facts.height, 576);
  const double studio = FfmpegFrameLuma(source, 17);
  ASSERT_NEAR(studio, 30 + 5 * 17, 2.0);  // the neighbours lie 5 away
  EXPECT_NEAR(facts.meanLuma, (studio - 16) * 255.0 / 219.0, 2.0) << Report();
  EXPECT_NE(program.LogText().find("vsrc_h264"), std::string::npos);
}

// H.264 in MP4 as ffmpeg writes it (B pictures, an IDR every 12), flat
// progressive frames whose luma tells the frame.
void MakeH264Mp4(const fs::path& file, int frames, const std::string&) {
  ts::Ffmpeg("-f lavfi -i color=c=black:size=720x576:rate=25 -frames:v " + std::to_string(frames) +
             " -vf format=yuv420p,geq=lum='30+5*N':cb=128:cr=128 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 2"
             " -x264-params keyint=12:min-keyint=12:scenecut=0 -f mp4 '" + file.string() + "'");
}

TEST_F(E2eCase, GrabOfAnH264Mp4IsTheFrameAsked) {
  const fs::path source = Fixture("take.mp4", MakeH264Mp4, 40, "");
  const std::string folder = "C:\\e2e\\grab-h264-mp4\\";
  // Frame 19: decoded from the IDR at frame 12, a B picture.
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:19", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  const StillFacts facts = ProbeStill(written[0]);
  // A progressive SD picture keeps the SD size (the small one is a proxy's).
  EXPECT_EQ(facts.width, 720) << Report();
  EXPECT_EQ(facts.height, 576);
  const double studio = FfmpegFrameLuma(source, 19);
  ASSERT_NEAR(studio, 30 + 5 * 19, 2.0);  // the neighbours lie 5 away
  EXPECT_NEAR(facts.meanLuma, (studio - 16) * 255.0 / 219.0, 2.0) << Report();
  EXPECT_NE(program.LogText().find("vsrc_h264"), std::string::npos);
}

TEST_F(E2eCase, GrabOfAFileNoPlugInKnowsFailsWith6000) {
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  const fs::path source = folder / "noise.bin";
  ts::WriteFile(source, std::string(3 * 1024 * 1024, '\x5a'));
  const std::string out = "C:\\e2e\\grab-unknown\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(source)), "00:00:00:10", out, "still.jpg"));
  EXPECT_EQ(outcome.status, "Failed") << Report();
  EXPECT_EQ(outcome.statusCode, 6000) << Report();
  EXPECT_TRUE(FilesIn(out).empty()) << Report();
}

}  // namespace
