// XDCAM HD (long-GOP MPEG-2 1080i, 4:2:2 at 50 Mbit/s and 4:2:0 at 35) read
// through its source plug-in: file transcodes and EDL renders, each picture
// compared with ffmpeg's decode of the same file.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 30;

struct XdcamCase {
  const char* name;
  const char* pixfmt;
  const char* rate;
  int codec;  // the media's video codec in a client's EDL metadata
};

void PrintTo(const XdcamCase& c, std::ostream* os) { *os << c.name; }

const XdcamCase kKinds[] = {{"xdcamhd422", "yuv422p", "50M", 31}, {"xdcamhd420", "yuv420p", "35M", 32}};

// A moving pattern whose brightness climbs frame by frame, in 12-frame long
// GOPs with two B pictures between the anchors, as XDCAM HD cameras write it.
void MakeXdcam(const fs::path& file, const XdcamCase& c, const std::string& timecode = "10:00:00:00") {
  ts::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
             " -vf \"setfield=tff,eq=brightness='0.02*n-0.3':eval=frame\" -c:v mpeg2video -pix_fmt " + c.pixfmt +
             " -b:v " + c.rate + " -minrate " + c.rate + " -maxrate " + c.rate +
             " -bufsize 17825792 -g 12 -bf 2 -flags +ilme+ildct -top 1 -timecode " + timecode + " -f mxf '" +
             file.string() + "'");
}

struct Psnr {
  double y = 0, average = 0, min = 0;
  std::string line;
};

// ffmpeg's PSNR of OURS against SOURCE, frame by frame in 4:2:2 (an interlaced
// 4:2:0 source's chroma taken up field by field).
Psnr Compare(const fs::path& ours, const fs::path& source) {
  const auto r = ts::RunCommand({"ffmpeg", "-nostdin", "-v", "info", "-i", ours.string(), "-i", source.string(),
                                 "-filter_complex", "[0:v]format=yuv422p[a];[1:v]scale=interl=1,format=yuv422p[b];[a][b]psnr", "-f",
                                 "null", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  Psnr p;
  static const std::regex line(R"(PSNR y:([0-9.]+|inf) .* average:([0-9.]+|inf) min:([0-9.]+|inf).*)");
  std::smatch m;
  auto db = [](const std::string& v) { return v == "inf" ? 100.0 : std::atof(v.c_str()); };
  if (std::regex_search(r.err, m, line)) {
    p.line = m[0];
    p.y = db(m[1]);
    p.average = db(m[2]);
    p.min = db(m[3]);
  }
  return p;
}

Dest ProResDest(const std::string& folder, const std::string& name) {
  return Dest::Encoded(folder, name, "enc_prores.dll", ".mov", "<FType>QT</FType><VType>PRORES_422HQ</VType>");
}

class XdcamHdTranscode : public E2eCase, public ::testing::WithParamInterface<XdcamCase> {};

// Every frame, in its order: a frame off or a field swapped falls far under
// the codec's own loss.
TEST_P(XdcamHdTranscode, ToProResIsFfmpegsDecodeOfEveryFrame) {
  const XdcamCase& c = GetParam();
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / (std::string(c.name) + ".mxf");
  MakeXdcam(source, c);
  const auto outcome =
      Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {ProResDest("C:\\e2e\\out\\", c.name)}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / (std::string(c.name) + ".mov");
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out).frames, kFrames);
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=width,height"), "1920,1080");
  const Psnr p = Compare(out, source);
  EXPECT_GT(p.min, 40.0) << p.line;
}

INSTANTIATE_TEST_SUITE_P(Kinds, XdcamHdTranscode, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<XdcamCase>& info) { return std::string(info.param.name); });

// A PAL timeline of the whole file of video codec CODEC, its times in fields,
// rendered flat.
std::string EdlOf(const std::string& file, int codec) {
  const std::string fields = std::to_string(2 * kFrames);
  const std::string metadata =
      "<vrkmeta:Vrk_Metadatas Revision=\"1\"><vrkmeta:General_Infos><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>0"
      "</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>" + fields + "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_Codec>" +
      std::to_string(codec) + "</vrkmeta:Ovx_Video_Codec><vrkmeta:Ovx_Video_System>3"
      "</vrkmeta:Ovx_Video_System></vrkmeta:Tarro_File_Infos></vrkmeta:General_Infos><vrkmeta:Clips_Infos>"
      "<vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos><vrkmeta:Ovx_Short_IN>0</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>" +
      fields + "</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos></vrkmeta:Clip></vrkmeta:Clips_Infos>"
      "</vrkmeta:Vrk_Metadatas>";
  return "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" "
         "version=\"1\"><vrkedl:edit type=\"timeline\"><vrkedl:editinfo><vrkedl:name>render</vrkedl:name>"
         "<vrkedl:videosystem>pal</vrkedl:videosystem></vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00"
         "</vrkedl:reftimecode><vrkedl:track type=\"video\"><vrkedl:element><vrkedl:media><vrkedl:mediaitem>"
         "<vrkedl:file>" + file + "</vrkedl:file>" + metadata + "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>0"
         "</vrkedl:insertion><vrkedl:duration>" + fields + "</vrkedl:duration></vrkedl:element></vrkedl:track>"
         "</vrkedl:edit></vrkedl:edl><BackupMode>Flatten</BackupMode></Source>";
}

// ProRes HQ 1080i into C:\e2e\out as NAME, the size named in the profile.
Dest HdProResDest(const std::string& name) {
  return Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name +
              "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_prores.dll"
              "</DllName><Extension>.mov</Extension><TargetRes>HD1080i</TargetRes><ChannelsOut>0 1</ChannelsOut>"
              "<VrkEncoderCfg><FType>QT</FType><VType>PRORES_422HQ</VType><TargetRes>HD1080i</TargetRes>"
              "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>"};
}

class XdcamHdEdlRender : public E2eCase, public ::testing::WithParamInterface<XdcamCase> {};

TEST_P(XdcamHdEdlRender, ToProResIsFfmpegsDecodeOfEveryFrame) {
  const XdcamCase& c = GetParam();
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / (std::string(c.name) + ".mxf");
  // The timeline's times are the media's own from 0.
  MakeXdcam(source, c, "00:00:00:00");
  const auto outcome = Run(JobEnvelope("Transfer", "qvn:TransferJob",
                                       EdlOf(Windows(source), c.codec) + "<Dests>" + HdProResDest("render").xml + "</Dests>",
                                       NextId()));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "render.mov";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out).frames, kFrames);
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=width,height"), "1920,1080");
  const Psnr p = Compare(out, source);
  EXPECT_GT(p.min, 40.0) << p.line << Report();
}

// A profile that names no size writes the sources' own: the edit is rendered
// in it, not in SD scaled up with SD colours.
TEST_F(E2eCase, AnHdEdlWithoutATargetSizeRendersInTheSourcesSize) {
  const XdcamCase& c = kKinds[0];
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / "sized.mxf";
  MakeXdcam(source, c, "00:00:00:00");
  const auto outcome =
      Run(JobEnvelope("Transfer", "qvn:TransferJob",
                      EdlOf(Windows(source), c.codec) + "<Dests>" + ProResDest("C:\\e2e\\out\\", "sized").xml +
                          "</Dests>",
                      NextId()));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "sized.mov";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out).frames, kFrames);
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=width,height,color_space"), "1920,1080,bt709");
  const Psnr p = Compare(out, source);
  EXPECT_GT(p.min, 40.0) << p.line << Report();
}

INSTANTIATE_TEST_SUITE_P(Kinds, XdcamHdEdlRender, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<XdcamCase>& info) { return std::string(info.param.name); });

}  // namespace
