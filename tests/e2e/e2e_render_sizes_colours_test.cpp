// Pictures that change size or place on the way, against ffmpeg: an HD edit
// rendered to long-GOP H.264 whose profile names no size, HD transcoded down
// to SD, and edit elements whose IN counts within their clip (or asks for a
// field the file does not hold).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/VideoQuality.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 30;
constexpr long long kTenHours = 1800000;  // 10:00:00:00 in PAL fields

// ffmpeg's PSNR of OURS (through the filters OURS_CHAIN) against SOURCE
// (through SOURCE_CHAIN), frame by frame: the mean of each plane and the
// worst frame's.
struct Quality {
  testsupport::Psnr mean;
  double min = 0;
  double minY = 0;  // the worst frame's luma
  std::string line;
};
Quality Compare(const fs::path& ours, const std::string& oursChain, const fs::path& source,
                const std::string& sourceChain) {
  const fs::path stats = fs::path(ours).replace_extension(".psnr");
  const auto r = testsupport::RunCommand({"ffmpeg", "-nostdin", "-v", "info", "-i", ours.string(), "-i",
                                          source.string(), "-filter_complex",
                                          "[0:v]" + oursChain + "[a];[1:v]" + sourceChain + "[b];[a][b]psnr=stats_file=" +
                                              stats.string(),
                                          "-f", "null", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  Quality q;
  q.minY = 100.0;
  static const std::regex frameY(R"(psnr_y:([0-9.]+|inf))");
  const std::string perFrame = testsupport::ReadFile(stats);
  for (std::sregex_iterator it(perFrame.begin(), perFrame.end(), frameY), end; it != end; ++it)
    if ((*it)[1] != "inf") q.minY = std::min(q.minY, std::stod((*it)[1]));
  fs::remove(stats);
  static const std::regex line(R"(PSNR y:[0-9.]+ .* min:([0-9.]+|inf).*)");
  std::smatch m;
  if (std::regex_search(r.err, m, line)) {
    q.line = m[0];
    q.min = m[1] == "inf" ? 100.0 : std::stod(m[1]);
  }
  if (auto mean = testsupport::ReadPsnr(r.err)) q.mean = *mean;
  return q;
}

// One element of a PAL timeline over FILE (XDCAM HD whose clip metadata
// says it starts at field META_IN and holds 2 * kFrames fields): DURATION
// fields from its IN, placed at INSERTION.
struct Cut {
  int in, duration, insertion;
};
std::string Element(const std::string& file, long long metaIn, const Cut& c, const std::string& codec = "31",
                    const std::string& system = "3", const std::string& standard = "") {
  const std::string in = std::to_string(metaIn), out = std::to_string(metaIn + 2 * kFrames);
  return "<vrkedl:element><vrkedl:media><vrkedl:mediaitem><vrkedl:file>" + file + "</vrkedl:file>"
         "<vrkmeta:Vrk_Metadatas Revision=\"1\"><vrkmeta:General_Infos><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>" +
         in + "</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>" + out + "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_Codec>" + codec +
         "</vrkmeta:Ovx_Video_Codec><vrkmeta:Ovx_Video_System>" + system + "</vrkmeta:Ovx_Video_System>" +
         (standard.empty() ? "" : "<vrkmeta:Ovx_Video_Std>" + standard + "</vrkmeta:Ovx_Video_Std>") +
         "</vrkmeta:Tarro_File_Infos>"
         "</vrkmeta:General_Infos><vrkmeta:Clips_Infos><vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos><vrkmeta:Ovx_Short_IN>" +
         in + "</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>" + out + "</vrkmeta:Ovx_Short_OUT>"
         "</vrkmeta:Tarro_Clip_Infos></vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas></vrkedl:mediaitem>"
         "</vrkedl:media><vrkedl:insertion>" + std::to_string(c.insertion) + "</vrkedl:insertion><vrkedl:in>" +
         std::to_string(c.in) + "</vrkedl:in><vrkedl:duration>" + std::to_string(c.duration) +
         "</vrkedl:duration></vrkedl:element>";
}

// A PAL timeline of CUTS of FILE on one video track, rendered flat.
std::string EdlOf(const std::string& file, long long metaIn, const std::vector<Cut>& cuts,
                  const std::string& codec = "31", const std::string& system = "3", const std::string& standard = "") {
  std::string elements;
  for (const Cut& c : cuts) elements += Element(file, metaIn, c, codec, system, standard);
  return "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" "
         "xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\" version=\"1\"><vrkedl:edit "
         "type=\"timeline\"><vrkedl:editinfo><vrkedl:name>cuts</vrkedl:name><vrkedl:videosystem>pal"
         "</vrkedl:videosystem></vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00</vrkedl:reftimecode>"
         "<vrkedl:track type=\"video\">" + elements + "</vrkedl:track></vrkedl:edit></vrkedl:edl>"
         "<BackupMode>Flatten</BackupMode></Source>";
}

// Frames 10 to 19 of the source, then 0 to 9: a cut off by a field or a
// frame, or both cuts from the same place, falls far under the codecs' loss.
const std::vector<Cut> kCuts = {{20, 20, 0}, {0, 20, 20}};

// ffmpeg's pictures of those cuts, chroma taken up field by field.
const std::string kCutsChain =
    "split[s1][s2];[s1]trim=start_frame=10:end_frame=20,setpts=PTS-STARTPTS[c1];[s2]trim=end_frame=10,"
    "setpts=PTS-STARTPTS[c2];[c1][c2]concat=n=2:v=1,scale=interl=1,format=yuv422p";

class RenderCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_H264, program.Root() / "plugins" / "enc_h264.so");
    source = Fixture("hd.mxf", MakeTimedXdcamHd, kFrames);
  }
  // Renders EDL to DEST; the job's outcome.
  JobOutcome Render(const std::string& edl, const Dest& dest) {
    return Run(JobEnvelope("Transfer", "qvn:TransferJob", edl + "<Dests>" + dest.xml + "</Dests>", NextId()));
  }
  fs::path source;
};

// Long-GOP H.264 takes the size of the pictures it gets: an HD edit renders
// in HD, every frame the sources' own.
TEST_F(RenderCase, AnHdEdlToH264WithoutATargetSizeStaysHd) {
  const auto outcome = Render(EdlOf(Windows(source), kTenHours, kCuts),
                              Dest::Encoded("C:\\e2e\\out\\", "h264", "enc_h264.dll", ".mp4",
                                            "<VPreset>H264_MAIN</VPreset><VRate>30000000</VRate><FType>MP4</FType>"));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "h264.mp4";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out).frames, 20);
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=width,height"), "1920,1080");
  const Quality q = Compare(out, "scale=interl=1,format=yuv422p", source, kCutsChain);
  EXPECT_GT(q.min, 35.0) << q.line << Report();
}

// XDCAM HD 720p50 of FRAMES frames (a field count of 1080i's) from
// TIMECODE, without sound.
void MakeTimedXdcamHd720(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v " + std::to_string(frames) +
                      " -timecode " + timecode + " -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M "
                      "-maxrate 50M -bufsize 17825792 -g 12 -bf 2 -f mxf '" + file.string() + "'");
}

// ffmpeg's pictures of kCuts of a 720p50 file (its positions count frames).
const std::string kCuts720Chain =
    "split[s1][s2];[s1]trim=start_frame=20:end_frame=40,setpts=PTS-STARTPTS[c1];[s2]trim=end_frame=20,"
    "setpts=PTS-STARTPTS[c2];[c1][c2]concat=n=2:v=1,format=yuv422p";

// Long-GOP H.264 renders an edit in the size its profile asks for
// ("TargetRes"), else in its cuts' own: over 1080i and 720p cuts, the size
// written and the luma of every frame against ffmpeg's pictures of the cuts
// in that size. A target size rendered at SD and scaled up gave 34.8 dB
// (1080) where the cuts' own size gives 60; a scaled render differs from
// ffmpeg's scaler by its filter (720p of 1080i about 38 dB against ffmpeg's
// field-rate deinterlacing, SD about 35), a wrong cut or field falls far
// under.
TEST_F(RenderCase, H264RendersAnEditInTheSizeItsProfileAsks) {
  const fs::path hd720 = Fixture("hd720.mxf", MakeTimedXdcamHd720, 2 * kFrames);
  const struct {
    const char* name;
    const fs::path* cuts;
    const char* codec;   // the cuts' clip metadata: codec, video system, standard ("": none)
    const char* system;
    const char* standard;
    const char* targetRes;  // "": none
    int width, height, frames;
    const char* oursChain;  // chroma taken up field by field where the picture is interlaced
    std::string reference;  // ffmpeg's pictures of the cuts in that size
    double minLuma;
  } cases[] = {
      {"1080i, no size", &source, "31", "3", "", "", 1920, 1080, 20, "scale=interl=1,format=yuv422p", kCutsChain, 50.0},
      {"1080i to HD1080i", &source, "31", "3", "", "HD1080i", 1920, 1080, 20, "scale=interl=1,format=yuv422p", kCutsChain, 50.0},
      {"1080i to HD720p", &source, "31", "3", "", "HD720p", 1280, 720, 40, "format=yuv422p",
       kCutsChain + ",bwdif=mode=send_field:parity=tff,scale=1280:720,format=yuv422p", 36.5},
      {"1080i to SD", &source, "31", "3", "", "SD", 720, 576, 20, "scale=interl=1,format=yuv422p",
       kCutsChain + ",scale=720:576:interl=1:in_color_matrix=bt709:out_color_matrix=bt601,format=yuv422p", 34.0},
      {"720p, no size", &hd720, "31", "6", "2", "", 1280, 720, 40, "format=yuv422p", kCuts720Chain, 50.0},
      {"720p to HD720p", &hd720, "31", "6", "2", "HD720p", 1280, 720, 40, "format=yuv422p", kCuts720Chain, 50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string size = *c.targetRes ? std::string("<TargetRes>") + c.targetRes + "</TargetRes>" : "";
    Dest dest = Dest::Encoded("C:\\e2e\\out\\", "sized", "enc_h264.dll", ".mp4",
                              size + "<VPreset>H264_MAIN</VPreset><VRate>30000000</VRate><FType>MP4</FType>");
    // The profile names its size to the program as to the encoder.
    dest.xml.insert(dest.xml.find("<VrkEncoderCfg>"), size);
    const auto outcome = Render(EdlOf(Windows(*c.cuts), kTenHours, kCuts, c.codec, c.system, c.standard), dest);
    ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
    const fs::path out = program.Mapped("C:\\e2e\\out") / "sized.mp4";
    ASSERT_TRUE(fs::exists(out)) << Report();
    EXPECT_EQ(Probe(out).frames, c.frames);
    EXPECT_EQ(ProbeCsv(out, "v:0", "stream=width,height"), std::to_string(c.width) + "," + std::to_string(c.height));
    const Quality q = Compare(out, c.oursChain, *c.cuts, c.reference);
    EXPECT_GT(q.minY, c.minLuma) << q.line << Report();
    fs::remove(out);
  }
}

// An element's IN counts from its clip's IN: with the clip at 10:00:00:00,
// IN 0 is the file's first field. An IN the file does not hold fails the
// render as a source read, naming the element.
TEST_F(RenderCase, ElementsReadFromTheirClipsInAndAMissingFieldFailsNamingTheElement) {
  const Dest prores = Dest::Encoded("C:\\e2e\\out\\", "cuts", "enc_prores.dll", ".mov",
                                    "<FType>QT</FType><VType>PRORES_422HQ</VType>");
  const auto outcome = Render(EdlOf(Windows(source), kTenHours, kCuts), prores);
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "cuts.mov";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out).frames, 20);
  const Quality q = Compare(out, "format=yuv422p", source, kCutsChain);
  EXPECT_GT(q.min, 40.0) << q.line << Report();

  const auto missing = Render(EdlOf(Windows(source), 0, {{0, 20, 0}}), prores);
  EXPECT_EQ(missing.status, "Failed") << missing.line;
  EXPECT_EQ(missing.statusCode, 4510) << missing.line << Report();
  // The job's failure names the element, its file and the field asked for.
  const std::string report = Report();
  const size_t failed = report.find("Job FAILED [ 4510 - Source read failed ]");
  ASSERT_NE(failed, std::string::npos) << report;
  EXPECT_NE(report.find("Video element 1 [" + source.string() + "]: its file does not hold its first field 00:00:00:00",
                        failed),
            std::string::npos)
      << report;
}

// HD pictures are BT.709, SD ones BT.601: HD scaled down to an SD essence
// has its colours converted, as ffmpeg's scale converts them.
TEST_F(E2eCase, HdTranscodedToSdTakesTheSdColours) {
  const fs::path source = Fixture("hd.mxf", MakeTimedXdcamHd, kFrames);
  const struct {
    const char* name;
    const char* type;
    const char* chroma;  // the essence's sampling
  } cases[] = {{"dv25", "DV", "yuv420p"}, {"dvcpro50", "DVCPro50", "yuv422p"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = Run(TransferEnvelope(
        NextId(), Source::File(Windows(source)),
        {Dest::Encoded("C:\\e2e\\out\\", c.name, "enc_dv.dll", ".mov", std::string("<FType>QT</FType><VType>") +
                                                                          c.type + "</VType>")}));
    ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
    const fs::path out = program.Mapped("C:\\e2e\\out") / (std::string(c.name) + ".mov");
    ASSERT_TRUE(fs::exists(out)) << Report();
    EXPECT_EQ(ProbeCsv(out, "v:0", "stream=width,height"), "720,576");
    const std::string format = std::string("format=") + c.chroma;
    const Quality q = Compare(out, format, source,
                              "scale=720:576:interl=1:in_color_matrix=bt709:out_color_matrix=bt601," + format);
    // The HD matrix kept: about 24.7, 29.5 and 27 dB.
    EXPECT_GT(q.mean.y, 30.0) << q.line;
    EXPECT_GT(q.mean.u, 31.5) << q.line;
    EXPECT_GT(q.mean.v, 28.2) << q.line;
  }
}

}  // namespace
}  // namespace qvn::e2e
