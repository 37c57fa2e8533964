// The aspect of standard-definition DV pictures on the way through the
// program: a movie's pixel aspect (as ffmpeg writes it, 64:45 or 16:15, or
// as the standard gives it, 118:81 or 59:54) tells a 16:9 picture from a
// 4:3 one by the display ratio it gives, and where the DV frames say their
// own display mode that stands over the movie's. A rewrap keeps the display
// ratio (ffprobe's), and an HD edit draws a 16:9 picture over the whole
// frame and a 4:3 one pillar-boxed (against ffmpeg's scale of the source).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10;

struct AspectCase {
  const char* name;
  const char* pixFmt;     // yuv420p: DV 25; yuv422p: DVCPRO 50
  const char* sar;        // the frames' pixel aspect, as setsar takes it
  const char* container;  // the movie's own display ratio ("4:3"), else nullptr: the frames'
  bool wide;
  int codec;  // the clip metadata's video codec
};

void PrintTo(const AspectCase& c, std::ostream* os) { *os << c.name; }

const AspectCase* g_making = nullptr;

// A QuickTime movie of the case's DV kind and pixel aspect (ffmpeg writes
// the frames' display mode from it), with sound; with a display ratio of
// its own, the frames are copied into a movie that says that ratio.
void MakeMovie(const fs::path& file, int frames, const std::string&) {
  const std::string seconds = std::to_string(frames / 25.0);
  const std::string make = "-f lavfi -i testsrc=size=720x576:rate=25:d=" + seconds + " -f lavfi -i sine=r=48000:d=" +
                           seconds + " -t " + seconds + " -vf setsar=sar=" + g_making->sar +
                           ":max=1000 -c:v dvvideo -pix_fmt " + g_making->pixFmt + " -ac 2 -c:a pcm_s16le ";
  if (g_making->container == nullptr) {
    testsupport::Ffmpeg(make + "-f mov '" + file.string() + "'");
    return;
  }
  const fs::path dif = file.string() + ".dv";
  testsupport::Ffmpeg(make + "-f dv '" + dif.string() + "'");
  testsupport::Ffmpeg("-i '" + dif.string() + "' -c copy -aspect " + g_making->container + " -f mov '" +
                      file.string() + "'");
  fs::remove(dif);
}

class PixelAspect : public E2eCase, public ::testing::WithParamInterface<AspectCase> {
 protected:
  fs::path Movie() {
    g_making = &GetParam();
    return Fixture("src.mov", &MakeMovie, kFrames);
  }
};
class RewrapAspect : public PixelAspect {};
class HdEditAspect : public PixelAspect {};

// ffprobe's display ratio of the first video stream as a number.
double DisplayRatio(const fs::path& file) {
  const std::string csv = ProbeCsv(file, "v:0", "stream=display_aspect_ratio");
  const size_t colon = csv.find(':');
  if (colon == std::string::npos) return 0;
  return std::stod(csv.substr(0, colon)) / std::stod(csv.substr(colon + 1));
}

// The ratio is the nearer of the two (118:81 gives 1.82, 59:54 1.37).
void ExpectRatio(const fs::path& file, bool wide) {
  const double ratio = DisplayRatio(file);
  const bool nearerWide = std::abs(ratio - 16.0 / 9.0) < std::abs(ratio - 4.0 / 3.0);
  EXPECT_GT(ratio, 1.2);
  EXPECT_EQ(nearerWide, wide) << ProbeCsv(file, "v:0", "stream=sample_aspect_ratio,display_aspect_ratio");
}

// DVCPRO 50 (plain DV 25 is no rewrap source) to QuickTime, OP1a and a P2 card.
TEST_P(RewrapAspect, KeepsTheDisplayRatio) {
  const fs::path source = Movie();
  for (const char* wrapper : {"QuickTime_Movie", "MXF_OP1A_SMPTE"}) {
    SCOPED_TRACE(wrapper);
    const fs::path file = RewrapToOneFile(source, wrapper);
    ASSERT_FALSE(file.empty());
    ExpectRatio(file, GetParam().wide);
    fs::remove(file);
  }
  // A P2 card: its video file and its clip XML.
  const auto card = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\p2\\\" "
                                               "filename=\"0001AB\"><Format xsi:type=\"entities:FormatFileWrapperProfile\">"
                                               "<VrkWrapper xsi:type=\"MXF_P2\"><Extension>MXF</Extension></VrkWrapper>"
                                               "</Format></Dest>"}}));
  ASSERT_TRUE(card.Done()) << Report();
  const auto video = FilesIn("C:\\e2e\\p2\\CONTENTS\\VIDEO"), clips = FilesIn("C:\\e2e\\p2\\CONTENTS\\CLIP");
  ASSERT_EQ(video.size(), 1u) << Report();
  ASSERT_EQ(clips.size(), 1u) << Report();
  ExpectRatio(video[0], GetParam().wide);
  EXPECT_NE(testsupport::ReadFile(clips[0]).find(GetParam().wide ? "<AspectRatio>16:9<" : "<AspectRatio>4:3<"),
            std::string::npos);
}

// ffmpeg's mean luma PSNR of OURS against SOURCE through CHAIN.
double MeanLuma(const fs::path& ours, const fs::path& source, const std::string& chain) {
  const auto r = testsupport::RunCommand({"ffmpeg", "-nostdin", "-v", "info", "-i", ours.string(), "-i",
                                          source.string(), "-filter_complex",
                                          "[0:v]format=yuv422p[a];[1:v]" + chain + "[b];[a][b]psnr", "-f", "null",
                                          "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  static const std::regex line(R"(PSNR y:([0-9.]+|inf))");
  std::smatch m;
  if (!std::regex_search(r.err, m, line)) return 0;
  return m[1] == "inf" ? 100.0 : std::stod(m[1]);
}

// An HD 1080i edit of the movie: a 16:9 picture over the whole frame, a 4:3
// one pillar-boxed, against ffmpeg's scale of the source.
TEST_P(HdEditAspect, DrawsThePictureAtItsAspect) {
  const fs::path source = Movie();
  const std::string fields = std::to_string(2 * kFrames);
  const std::string metadata =
      "<vrkmeta:Vrk_Metadatas xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\" Revision=\"1\">"
      "<vrkmeta:General_Infos><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>0</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>" + fields +
      "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_Codec>" + std::to_string(GetParam().codec) +
      "</vrkmeta:Ovx_Video_Codec><vrkmeta:Ovx_Video_System>3</vrkmeta:Ovx_Video_System></vrkmeta:Tarro_File_Infos>"
      "</vrkmeta:General_Infos><vrkmeta:Clips_Infos><vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos><vrkmeta:Ovx_Short_IN>0"
      "</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>" + fields + "</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos>"
      "</vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>";
  const std::string element = "<vrkedl:element><vrkedl:media><vrkedl:mediaitem><vrkedl:file>" + Windows(source) +
                              "</vrkedl:file>" + metadata + "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>0</vrkedl:insertion>"
                              "<vrkedl:in>0</vrkedl:in><vrkedl:duration>" + std::to_string(2 * kFrames) +
                              "</vrkedl:duration></vrkedl:element>";
  const std::string edl =
      "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" "
      "version=\"1\"><vrkedl:edit type=\"timeline\"><vrkedl:editinfo><vrkedl:name>aspect</vrkedl:name>"
      "<vrkedl:videoratio>16/9</vrkedl:videoratio><vrkedl:videosystem>pal</vrkedl:videosystem></vrkedl:editinfo>"
      "<vrkedl:reftimecode>00:00:00:00</vrkedl:reftimecode><vrkedl:track type=\"video\">" + element +
      "</vrkedl:track></vrkedl:edit></vrkedl:edl><BackupMode>Flatten</BackupMode></Source>";
  const Dest prores = Dest::Encoded("C:\\e2e\\out\\", "hd", "enc_prores.dll", ".mov",
                                    "<FType>QT</FType><VType>PRORES_422HQ</VType><TargetRes>HD1080i</TargetRes>");
  const auto outcome = Run(JobEnvelope("Transfer", "qvn:TransferJob", edl + "<Dests>" + prores.xml + "</Dests>", NextId()));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "hd.mov";
  ASSERT_EQ(ProbeCsv(out, "v:0", "stream=width,height"), "1920,1080");
  const std::string full = "scale=1920:1080:interl=1,format=yuv422p";
  const std::string pillar = "scale=1440:1080:interl=1,pad=1920:1080:240:0,format=yuv422p";
  const double asWide = MeanLuma(out, source, full), asNarrow = MeanLuma(out, source, pillar);
  if (GetParam().wide) {
    EXPECT_GT(asWide, asNarrow + 10) << asWide << " / " << asNarrow << Report();
  } else {
    EXPECT_GT(asNarrow, asWide + 10) << asWide << " / " << asNarrow << Report();
  }
}

const AspectCase kDvcpro50[] = {
    {"Dvcpro50At64by45", "yuv422p", "64/45", nullptr, true, 22},
    {"Dvcpro50At118by81", "yuv422p", "118/81", nullptr, true, 22},
    {"Dvcpro50At16by15", "yuv422p", "16/15", nullptr, false, 22},
    {"Dvcpro50At59by54", "yuv422p", "59/54", nullptr, false, 22},
    // Frames that say 16:9 in a movie that says 4:3: the frames stand.
    {"Dvcpro50WideFramesIn4by3Movie", "yuv422p", "64/45", "4:3", true, 22},
};
const AspectCase kDv25[] = {
    {"Dv25At64by45", "yuv420p", "64/45", nullptr, true, 20},
    {"Dv25At16by15", "yuv420p", "16/15", nullptr, false, 20},
    {"Dv25WideFramesIn4by3Movie", "yuv420p", "64/45", "4:3", true, 20},
};
const auto kName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Dvcpro50, RewrapAspect, ::testing::ValuesIn(kDvcpro50), kName);
INSTANTIATE_TEST_SUITE_P(Dvcpro50, HdEditAspect, ::testing::ValuesIn(kDvcpro50), kName);
INSTANTIATE_TEST_SUITE_P(Dv25, HdEditAspect, ::testing::ValuesIn(kDv25), kName);

}  // namespace
}  // namespace qvn::e2e
