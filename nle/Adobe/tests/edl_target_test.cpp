// The EDL processing drives the real Adobe target into QuickTime movies:
// each clip's packet reaches its movie through the writer set-up, no
// packet file outlives the processor, and the sequence holds plain paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jobs/edl/tests/EdlRun.h"
#include "nle/Adobe/AdobeProcessor.h"
#include "nle/Adobe/tests/XmpPacketReader.h"
#include "nle/FCP/tests/FcpFixtures.h"
#include "nle/models/tests/XmemlCheck.h"
#include "platform/paths/paths.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/tests/QTCodecMovie.h"

namespace fs = std::filesystem;

namespace {

using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::Track;
using nle_test::PacketFiles;

// DVCPRO 50 in QuickTime: the sources are transcoded to movies the editor
// opens.
constexpr const char* kQuickTimeProfile =
    "<VrkEncoder><DllName>enc_dv.dll</DllName><Extension>mov</Extension><FType>MOV</FType><VType>DVCPro50</VType>"
    "<VrkEncoderCfg><FileType>MOV</FileType></VrkEncoderCfg></VrkEncoder>";

std::unique_ptr<CVrkNLEAdobeProcessor> Target() {
  const std::string configuration =
      std::string("<NLE name='Adobe' generateXMP='true'><EDLTargetPath isActive='true'>C:\\edl\\seq.xml"
                  "</EDLTargetPath><SelectiveTranscodeTargets><SelectiveTranscodeTarget SourceCodec='-1'>") +
      kQuickTimeProfile + "</SelectiveTranscodeTarget></SelectiveTranscodeTargets></NLE>";
  MSXMLWrapper2::CXml doc;
  EXPECT_TRUE(doc.LoadXml(configuration.c_str()));
  return std::make_unique<CVrkNLEAdobeProcessor>(doc.GetRootNode().get(), fcp_test::FixedIds());
}

// A DV movie of three pictures at PATH, written by the QuickTime writer
// with the writer set-up SETUP.
void WriteMovie(const fs::path& path, const std::string& setup, const std::vector<std::string>& frames) {
  fs::create_directories(path.parent_path());
  CQTDVWriter writer(kQTSelfContained, 0);
  writer.ConfigWriter(setup.c_str(), nullptr);
  ASSERT_EQ(writer.Open(path.string()), 0);
  ASSERT_EQ(writer.Initialize(qttest::CodecInit(3, 720, 576, 25, 0)), 0);
  ASSERT_EQ(qttest::WriteUnits(writer, frames, {}, 0), 0);
  writer.CloseWriter();
}

// The packet exempi's command line finds in a media file.
std::string ExempiPacket(const fs::path& file) {
  return qvn::testsupport::RunCommand({"exempi", "-x", file.string()}).out;
}

std::string ExempiGet(const fs::path& file, const std::string& property) {
  const auto result = qvn::testsupport::RunCommand({"exempi", "-g", property, file.string()});
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(EdlOnAdobeTarget, EachMovieCarriesItsClipsPacketAndNoPacketFileStays) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  const std::string dv = dir.File("src.dv");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p -an "
                           "-f dv '" + dv + "'");
  const std::vector<std::string> frames = qttest::Packets(dv, "v:0");
  ASSERT_EQ(frames.size(), 3u);

  {
    auto target = Target();
    qvn::jobedl::testing::ProcessorEdlRun run(target.get(), "C:\\out\\");
    for (const char* path : {"/media/clip01.mov", "/media/clip02.mov"}) {
      VrkMXFInfoEx& info = run.media.entries[path].info;
      info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
      info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(8);
      info.AddClipInfo(VrkMXFClipInfo{});  // the handler gives it a fresh UMID
    }
    const std::string video = FileElement("a", "/media/clip01.mov", "A", 100, 50) +
                              FileElement("b", "/media/clip02.mov", "B", 200, 80);
    ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", video)))) << run.job.xStatus.GetMessage();
    ASSERT_EQ(target->ClipCount(), 2u);
    EXPECT_EQ(PacketFiles().size(), 2u);

    for (int32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const _sFCPNLEInfos& clip = target->Clip(i);
      ASSERT_TRUE(clip.xmpEmbedded);
      MSXMLWrapper2::CXml setup;
      ASSERT_TRUE(setup.LoadXml("<VrkTranscoderCfg><VrkEncoderCfg/></VrkTranscoderCfg>"));
      ASSERT_EQ(target->AppendWriterInitializationXML(&setup, i), 0);
      // The handler names the clip's file; the writer puts it in the
      // destination's folder.
      const std::string windowsPath = "C:\\out\\" + clip.MediaPath() + ".mov";
      const fs::path movie = qvn::platform::MapWindowsPath(windowsPath);
      WriteMovie(movie, setup.GetRootNode()->GetXml(), frames);
      ASSERT_NE(clip.info.GetClipInfo(), nullptr);
      const std::string umid = clip.info.GetClipInfo()->m_szUmId;
      ASSERT_FALSE(umid.empty());
      EXPECT_NE(ExempiPacket(movie).find("<VRK:UmID>" + umid + "</VRK:UmID>"), std::string::npos) << umid;
      EXPECT_EQ(ExempiGet(movie, "xmpDM:Tracks[1]/xmpDM:trackType"), "Comment");
      // The writer took the packet in and deleted its file; the finished
      // clip writes it again.
      EXPECT_FALSE(fs::exists(clip.xmpPacketFile));
      const VrkMXFInfoEx info = clip.info;
      ASSERT_EQ(target->AddClip(&info, "<FormatWriterInfo><VideoFileName>" + windowsPath +
                                           "</VideoFileName></FormatWriterInfo>",
                                i, "", ""),
                i);
      EXPECT_TRUE(fs::exists(clip.xmpPacketFile));
      EXPECT_FALSE(fs::exists(movie.string() + ".xmp"));
    }

    ASSERT_EQ(target->GenerateTimeLine(&run.parser->timeLineInfo), 0);
    const fs::path sequence = qvn::platform::MapWindowsPath("C:\\edl\\seq.xml");
    ASSERT_TRUE(fs::exists(sequence));
    const std::string url = xmeml_check::XPath(sequence, "string(//file/pathurl)");
    EXPECT_EQ(url.rfind("C:/out/", 0), 0u) << url;
    EXPECT_EQ(url.find('%'), std::string::npos) << url;
  }
  EXPECT_TRUE(PacketFiles().empty());
}

}  // namespace
