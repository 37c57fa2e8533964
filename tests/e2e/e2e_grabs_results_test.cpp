// Grabs of every kind of source the program reads, each compared with
// ffmpeg's decode of the same frame: the picture's size, its full-range
// samples (a JPEG is full range) and that it is the frame asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 20;

// A dark moving pattern whose brightness climbs frame by frame: the mean
// tells the frame, and its distance from mid-grey tells studio from full
// range.
std::string Pattern(const std::string& size, bool interlaced) {
  return "-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " + std::to_string(kFrames) +
         " -vf \"" + (interlaced ? "setfield=tff," : "") + "eq=brightness='0.025*n-0.5':eval=frame\" ";
}

struct GrabCase {
  const char* name;      // the case, and its fixture file
  std::string make;      // ffmpeg's arguments between the pattern and the file
  const char* size;      // the pattern's size
  bool interlaced;
  const char* timecode;  // the file's start ("": none, 00:00:00:00)
  const char* grabAt;    // the grab's timecode: frame 10
  int width, height;     // the grab's picture
  const char* crop;      // what of the decoded frame is the picture, in a JPEG's
                         // BT.601 colours ("null": all of an SD frame)
  bool serverClip;       // grabbed from a clip of the server after a copy there
};

void PrintTo(const GrabCase& c, std::ostream* os) { *os << c.name; }

void Make(const fs::path& file, const GrabCase& c) {
  ts::Ffmpeg(Pattern(c.size, c.interlaced) + c.make + (std::string(c.timecode).empty() ? "" : std::string(" -timecode ") + c.timecode) +
             " '" + file.string() + "'");
}

// ffprobe's width and height of a still.
std::pair<int, int> SizeOf(const fs::path& picture) {
  const ts::CommandResult size = ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=width,height", "-of", "csv=p=0", picture.string()});
  EXPECT_TRUE(size.Ok()) << size.err;
  int w = 0, h = 0;
  char comma = 0;
  std::istringstream(size.out) >> w >> comma >> h;
  return {w, h};
}

struct Means {
  double y = -1, u = -1, v = -1;
};

// The mean full-range samples of a still, or of frame FRAME of a movie
// through FILTER, converted to full range by ffmpeg.
Means MeansOf(const fs::path& media, int frame = -1, const std::string& filter = "null") {
  const std::string chain = frame < 0 ? ",format=yuvj444p"
                                      : ",select=eq(n\\," + std::to_string(frame) + ")," + filter + ",format=yuvj444p";
  const ts::CommandResult r = ts::RunCommand(
      {"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie='" + media.string() + "'" + chain + ",signalstats",
       "-show_entries", "frame_tags=lavfi.signalstats.YAVG,lavfi.signalstats.UAVG,lavfi.signalstats.VAVG", "-of",
       "csv=p=0"});
  EXPECT_TRUE(r.Ok()) << r.err;
  Means m;
  char comma = 0;
  std::istringstream(r.out) >> m.y >> comma >> m.u >> comma >> m.v;
  return m;
}

class Grab : public ServerCase, public ::testing::WithParamInterface<GrabCase> {};

TEST_P(Grab, IsFfmpegsPictureOfTheFrameAtItsSize) {
  const GrabCase& c = GetParam();
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / c.name;
  Make(source, c);
  Source from = Source::File(Windows(source));
  if (c.serverClip) {
    ASSERT_TRUE(Run(TransferEnvelope(NextId(), from, {Dest::Clip(server.Ref(), "111A")})).Done()) << Report();
    from = Source::Clip(server.Ref(), "111A");
  }
  const std::string folder = std::string("C:\\e2e\\grab-") + c.name + "\\";
  const auto outcome = Run(GrabEnvelope(NextId(), from, c.grabAt, folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "GrabField");
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  EXPECT_EQ(SizeOf(written[0]), std::make_pair(c.width, c.height));

  const Means ours = MeansOf(written[0]);
  const Means asked = MeansOf(source, 10, c.crop);
  const Means before = MeansOf(source, 9, c.crop);
  EXPECT_NEAR(ours.y, asked.y, 2.5) << Report();
  EXPECT_NEAR(ours.u, asked.u, 2.5);
  EXPECT_NEAR(ours.v, asked.v, 2.5);
  EXPECT_GT(std::abs(asked.y - before.y), 5.0) << "the fixture's frames must tell apart";
  // The picture itself, not only its mean: ffmpeg's frame scaled to the still.
  EXPECT_GT(PictureFrameDb(written[0], source, 10, std::string(c.crop) + ",format=yuvj422p"), 26.0);
}

const std::string kD10 = D10Video() + "-f mxf_d10";

// HD pictures are BT.709, a JPEG's BT.601.
constexpr const char* kHd = "colormatrix=bt709:bt601";

// XDCAM HD: long GOPs of 12 with two B pictures between the anchors, 1080i.
const std::string kXdcamHd =
    "-c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 "
    "-flags +ilme+ildct -top 1 -f mxf";
const std::string kXdcamHd420 =
    "-c:v mpeg2video -pix_fmt yuv420p -b:v 35M -minrate 35M -maxrate 35M -bufsize 17825792 -g 12 -bf 2 "
    "-flags +ilme+ildct -top 1 -f mxf";

const GrabCase kCases[] = {
    {"d10.mxf", kD10, "720x608", true, "10:00:00:00", "10:00:00:10", 720, 576, "crop=720:576:0:32", false},
    {"dv.dv", "-c:v dvvideo -pix_fmt yuv420p -f dv", "720x576", true, "10:00:00:00", "10:00:00:10", 720, 576, "null",
     false},
    {"dvcprohd.mxf", "-c:v dvvideo -pix_fmt yuv422p -flags +ildct -top 1 -f mxf", "1440x1080", true, "10:00:00:00",
     "10:00:00:10", 1920, 1080, kHd, false},
    {"mjpeg.mov", "-c:v mjpeg -pix_fmt yuvj422p -q:v 2 -f mov", "720x576", false, "10:00:00:00", "10:00:00:10", 720,
     576, "null", false},
    {"prores.mov", "-c:v prores_ks -profile:v 2 -f mov", "1920x1080", false, "10:00:00:00", "10:00:00:10", 1920, 1080,
     kHd, false},
    {"prores-sd.mov", "-c:v prores_ks -profile:v 2 -f mov", "720x576", false, "10:00:00:00", "10:00:00:10", 720, 576,
     "null", false},
    {"h264-sd.mp4", "-c:v libx264 -pix_fmt yuv420p -g 5 -bf 2 -f mp4", "720x576", false, "", "00:00:00:10", 720, 576,
     "null", false},
    {"dnxhd.mov", "-c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mov", "1920x1080", false, "10:00:00:00", "10:00:00:10",
     1920, 1080, kHd, false},
    {"xdcamhd.mxf", kXdcamHd, "1920x1080", true, "10:00:00:00", "10:00:00:10", 1920, 1080, kHd, false},
    {"xdcamhd420.mxf", kXdcamHd420, "1920x1080", true, "10:00:00:00", "10:00:00:10", 1920, 1080, kHd, false},
    {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p -g 5 -bf 2 -f mp4", "1920x1080", false, "", "00:00:00:10", 1920, 1080,
     kHd, false},
    {"xdcamhd-clip.mxf", kXdcamHd, "1920x1080", true, "10:00:00:00", "10:00:00:10", 1920, 1080, kHd, true},
};

std::string CaseName(const ::testing::TestParamInfo<GrabCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sources, Grab, ::testing::ValuesIn(kCases), CaseName);

}  // namespace

namespace {

// A reference movie holds no pictures of its own: its tracks point at the
// media files beside it. ffprobe opens those only when told to
// (-enable_drefs); then every frame of the source is there.
TEST_F(E2eCase, AReferenceMovieReadsEveryFrameFromItsMediaFiles) {
  constexpr int kRefFrames = 10;
  const fs::path source = Fixture("src.mxf", MakeD10, kRefFrames);
  const auto outcome = Run(
      TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::File("C:\\e2e\\ref\\", "QuickTime_Reference", "ref")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path movie = program.Mapped("C:\\e2e\\ref") / "ref.mov";
  ASSERT_TRUE(fs::exists(movie)) << Report();
  EXPECT_GT(FilesIn("C:\\e2e\\ref").size(), 1u) << "the media files beside the movie";
  const ts::CommandResult frames =
      ts::RunCommand({"ffprobe", "-v", "error", "-enable_drefs", "1", "-select_streams", "v:0", "-count_frames",
                      "-show_entries", "stream=codec_name,nb_frames,nb_read_frames", "-of", "csv=p=0", movie.string()});
  ASSERT_TRUE(frames.Ok()) << frames.err;
  EXPECT_EQ(frames.out.substr(0, frames.out.find_last_not_of("\r\n,") + 1),
            "mpeg2video," + std::to_string(kRefFrames) + "," + std::to_string(kRefFrames));
  const ts::CommandResult md5 = ts::RunCommand({"ffmpeg", "-v", "error", "-enable_drefs", "1", "-i", movie.string(), "-map",
                                                "0:v:0", "-pix_fmt", "yuv422p", "-f", "framemd5", "-"});
  ASSERT_TRUE(md5.Ok()) << md5.err;
  std::vector<std::string> ours;
  std::istringstream lines(md5.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') ours.push_back(line.substr(line.rfind(',') + 1));
  EXPECT_EQ(ours, FrameMd5s(source));
}

}  // namespace

namespace {

// An Avid EDL target of a folder and a file name: the clip's AAF goes into
// that folder, named after the clip's video file, whether the name carries
// the extension or not.
TEST_F(E2eCase, AnAvidEdlTargetFileNameIsAFileOfItsFolder) {
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const struct {
    const char* folder;
    const char* filename;
  } cases[] = {{"C:\\e2e\\nle\\", "nle_avid"}, {"C:\\e2e\\nle2\\", "job.aaf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    const std::string media = std::string(c.folder) + "media\\";
    const Dest dest = WithReferencing(Dest::File(media, "MXF_OPAtom_Avid", "nle_avid"), "AvidWebServicesReferencing",
                                      std::string("<EDLTargetPath path=\"") + c.folder + "\" filename=\"" + c.filename + "\"/>");
    ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest})).Done()) << Report();
    const auto aafs = FilesIn(c.folder);
    ASSERT_EQ(aafs.size(), 1u) << Report();
    EXPECT_EQ(aafs[0].filename(), "nle_avid_V01.aaf");
    EXPECT_FALSE(fs::exists(program.Mapped(std::string(c.folder) + c.filename))) << "no folder of the file's name";
  }
}

}  // namespace

namespace {

// An encoder destination: ProRes HQ in QuickTime into C:\e2e\out as NAME.
Dest ProResDest(const std::string& name, const std::string& extra = "") {
  return Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name +
              "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_prores.dll"
              "</DllName><Extension>.mov</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>QT</FType>"
              "<VType>PRORES_422HQ</VType>" + extra + "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>"};
}

std::string TwoEncodersEnvelope(int64_t id, const Source& source, int maxTranscoding) {
  return JobEnvelope("Transfer", "qvn:TransferJob",
                     "<Source xsi:type=\"entities:MediaSources\">" + source.xml + "</Source><Dests>" +
                         ProResDest("one").xml + ProResDest("two").xml + "</Dests>",
                     id,
                     "<qs:maxRunningDestinations>0</qs:maxRunningDestinations><qs:maxTranscodingDestinations>" +
                         std::to_string(maxTranscoding) + "</qs:maxTranscodingDestinations>");
}

// A request's transcoding limit of 0 (what a client sends without one) tests
// nothing; a limit below the encoder destinations refuses the job.
TEST_F(E2eCase, TwoEncoderDestinationsRunUnderNoLimitOrOneLargeEnough) {
  const fs::path source = Fixture("src.mxf", MakeD10, 5);
  for (int limit : {0, 2}) {
    SCOPED_TRACE(limit);
    const auto outcome = Run(TwoEncodersEnvelope(NextId(), Source::File(Windows(source)), limit));
    ASSERT_TRUE(outcome.Done()) << Report();
    for (const char* name : {"one.mov", "two.mov"}) {
      const fs::path out = program.Mapped("C:\\e2e\\out") / name;
      ASSERT_TRUE(fs::exists(out)) << Report();
      EXPECT_EQ(Probe(out).frames, 5);
      fs::remove(out);
    }
  }
  const int64_t id = NextId();
  const SoapReply refused = program.PostJob(TwoEncodersEnvelope(id, Source::File(Windows(source)), 1));
  const bool fault = refused.IsFault() && refused.body.find("30006") != std::string::npos;
  if (!fault) {
    const auto outcome = WaitForJob(program, id);
    ASSERT_TRUE(outcome) << refused.body;
    EXPECT_EQ(outcome->statusCode, 30006) << Report();
  }
}

// ProRes 422 1080i25, top field first, in QuickTime.
void MakeProRes1080i(const fs::path& file, int frames, const std::string& timecode) {
  ts::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames) +
             " -vf setfield=tff -flags +ildct+ilme -c:v prores_ks -profile:v 2 -timecode " + timecode + " -f mov '" +
             file.string() + "'");
}

// A 1080i25 source keeps its 25 interlaced frames a second in a ProRes
// destination that names no resolution.
TEST_F(E2eCase, An1080iSourceStaysInterlacedInProResWithoutATargetResolution) {
  const fs::path source = Fixture("interlaced.mov", MakeProRes1080i, 10);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {ProResDest("interlaced")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "interlaced.mov";
  ASSERT_TRUE(fs::exists(out)) << Report();
  // Size, field order and frame rate of the source.
  const std::string entries = "stream=codec_name,width,height,field_order,r_frame_rate";
  EXPECT_EQ(ProbeCsv(out, "v:0", entries), ProbeCsv(source, "v:0", entries));
  EXPECT_EQ(ProbeCsv(source, "v:0", "stream=r_frame_rate"), "25/1");
  EXPECT_EQ(Probe(out).frames, 10);
  const ts::CommandResult frames = ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", out.string()});
  ASSERT_TRUE(frames.Ok()) << frames.err;
  EXPECT_EQ(frames.out.substr(0, 4), "1,1\n");
}

}  // namespace
