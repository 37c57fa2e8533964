// The EDL processing drives the real Final Cut target as it drives any
// editing-system processor: the clips and tracks of an EDL become the
// sequence written at the target path.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jobs/edl/tests/EdlRun.h"
#include "nle/CommentFields.h"
#include "nle/FCP/FcpProcessor.h"
#include "nle/FCP/tests/FcpFixtures.h"
#include "nle/models/tests/XmemlCheck.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace fs = std::filesystem;

namespace {

using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::Track;

// Motion JPEG in QuickTime, a target the editor opens.
constexpr const char* kQuickTimeProfile =
    "<VrkEncoder><DllName>enc_mjpeg.dll</DllName><Extension>mov</Extension><FType>MOV</FType><VrkEncoderCfg><FileType>MOV</FileType>"
    "</VrkEncoderCfg></VrkEncoder>";

struct FcpEdlRun {
  static std::unique_ptr<CVrkNLEFCPProcessor> Target() {
    const std::string configuration =
        std::string("<NLE name='FinalCutPro'><EDLTargetPath isActive='true'>C:\\edl\\</EDLTargetPath>"
                    "<SelectiveTranscodeTargets><SelectiveTranscodeTarget SourceCodec='-1'>") +
        kQuickTimeProfile + "</SelectiveTranscodeTarget></SelectiveTranscodeTargets></NLE>";
    MSXMLWrapper2::CXml doc;
    doc.LoadXml(configuration.c_str());
    return std::make_unique<CVrkNLEFCPProcessor>(doc.GetRootNode().get(), fcp_test::FixedIds());
  }
  FcpEdlRun() : processor(Target()), run(processor.get(), "C:\\out\\") {
    run.job.Dests.front().fileSettings.targetFormat = qvn::media::WrapperType::kQuickTime;
  }
  int Parse(const std::string& text) { return run.Parse(text); }

  qvn::testsupport::ScopedRoot root;
  std::unique_ptr<CVrkNLEFCPProcessor> processor;
  qvn::jobedl::testing::ProcessorEdlRun run;
  FakeMediaInfo& media = run.media;
  sTimeLineInfo& TimeLine() { return run.parser->timeLineInfo; }
};

TEST(EdlOnFinalCutTarget, TwoClipsBecomeTheSequenceAtTheTargetAndAFailedEditRemovesOnlyIt) {
  FcpEdlRun run;
  for (const char* path : {"/media/clip01.mov", "/media/clip02.mov"}) {
    run.media.entries[path].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    run.media.entries[path].info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(8);
  }
  const std::string video = FileElement("a", "/media/clip01.mov", "A", 100, 50) +
                            FileElement("b", "/media/clip02.mov", "B", 200, 80);
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", video)))) << run.run.job.xStatus.GetMessage();
  CVrkNLEFCPProcessor& target = *run.processor;
  ASSERT_EQ(target.ClipCount(), 2u);
  ASSERT_GE(target.GetTracksCount(), 1);
  ASSERT_EQ(target.GenerateTimeLine(&run.TimeLine()), 0);
  const std::string name = nle_export::GetMediaFileBaseName(target.Clip(0));
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(target.GetEDLTargetPath(), "C:\\edl\\" + name + ".xml");
  const fs::path written = qvn::platform::MapWindowsPath(target.GetEDLTargetPath());
  ASSERT_TRUE(fs::exists(written));
  EXPECT_EQ(xmeml_check::SchemaErrors(written), "");
  EXPECT_EQ(xmeml_check::XPath(written, "count(/xmeml/clip)"), "2");
  EXPECT_EQ(xmeml_check::XPath(written, "count(/xmeml/sequence/media/video/track/clipitem)"), "2");
  // The sequence is 130 frames of a 25-frame system.
  EXPECT_EQ(xmeml_check::XPath(written, "string(/xmeml/sequence/duration)"), "65");
  // A child failed: the edit's file goes, a file of the same stem stays.
  const fs::path foreign = written.parent_path() / (name + "_x.xml");
  qvn::testsupport::WriteFile(foreign, "<kept/>");
  EXPECT_TRUE(target.DeleteEDL());
  EXPECT_FALSE(fs::exists(written));
  EXPECT_TRUE(fs::exists(foreign));
}

// A backup that copies nothing: the sequence names the media where it is,
// not the name a copy would have had.
TEST(EdlOnFinalCutTarget, WithoutBackupTheSequenceNamesTheSourceMedia) {
  FcpEdlRun run;
  run.run.job.edlBackupMode = 3;
  run.media.entries["/media/clip01.mov"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  run.media.entries["/media/clip01.mov"].info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(8);
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/clip01.mov", "A", 100, 50)))))
      << run.run.job.xStatus.GetMessage();
  ASSERT_EQ(run.run.handler->InsureUniqueChildrenFileNames(), 0);
  ASSERT_EQ(run.processor->GenerateTimeLine(&run.TimeLine()), 0);
  const fs::path written = qvn::platform::MapWindowsPath(run.processor->GetEDLTargetPath());
  EXPECT_EQ(xmeml_check::XPath(written, "string(/xmeml/clip//file/pathurl)"), "/media/clip01.mov");
}

// The texts an XPath selects in a written file.
std::vector<std::string> Texts(const fs::path& file, const std::string& xpath) {
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  parser.parse_file(file.string());
  std::vector<std::string> texts;
  for (xmlpp::Node* node : parser->document->find(xpath))
    texts.push_back(static_cast<xmlpp::Element*>(node)->get_text());
  return texts;
}

// The speed of an EDL element and its freezes reach the sequence as time
// remaps: the speed in percent, or 0 with a time graph over the frozen item.
TEST(EdlOnFinalCutTarget, SpeedsAndFreezesOfTheEdlBecomeTimeRemapsOfTheItems) {
  const std::string freeze =
      "<effect type=\"freeze\"><start>20</start><parameters><key>duration</key><integer>40</integer>"
      "<key>on_frame</key><true/></parameters></effect>";
  const struct {
    const char* what;
    std::string speed;
    std::string effects;
    std::vector<std::string> speeds;  // of the items with a time remap, in order
    const char* golden;
  } cases[] = {
      {"normal speed", "", "", {}, nullptr},
      {"200%", "200/100", "", {"200"}, nullptr},
      {"50%", "50/100", "", {"50"}, nullptr},
      {"a freeze", "", freeze, {"0"}, nullptr},
      {"200% with a freeze", "200/100", freeze, {"200", "0", "200"}, "edl_speed.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FcpEdlRun run;
    run.media.entries["/media/clip01.mov"].info = FakeMediaInfo::Info(3, 1, 0, 0, 5000);
    run.media.entries["/media/clip01.mov"].info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(8);
    std::string element = FileElement("a", "/media/clip01.mov", "A", 100, 100, 1, 0);
    std::string inner = c.effects;
    if (!c.speed.empty()) {
      const std::size_t slash = c.speed.find('/');
      inner += "<speed><numerator>" + c.speed.substr(0, slash) + "</numerator><denominator>" +
               c.speed.substr(slash + 1) + "</denominator></speed>";
    }
    element.insert(element.rfind("</element>"), inner);
    ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", element)))) << run.run.job.xStatus.GetMessage();
    ASSERT_EQ(run.processor->GenerateTimeLine(&run.TimeLine()), 0);
    const fs::path written = qvn::platform::MapWindowsPath(run.processor->GetEDLTargetPath());
    ASSERT_TRUE(fs::exists(written));
    EXPECT_EQ(xmeml_check::SchemaErrors(written), "");
    const std::string remap = "/xmeml/sequence//clipitem/filter/effect[effectid='timeremap']";
    EXPECT_EQ(Texts(written, remap + "/parameter[parameterid='speed']/value"), c.speeds);
    // Only a frozen item has a time graph, from its in to its out (whole
    // frames: a scaled in may hold half a frame).
    const std::string frozen = "/xmeml/sequence//clipitem[filter/effect/parameter[parameterid='speed']/value='0']";
    const auto ins = Texts(written, frozen + "/in");
    const auto outs = Texts(written, frozen + "/out");
    const auto whole = [](const std::string& text) { return std::to_string(static_cast<long>(std::stod(text))); };
    std::vector<std::string> bounds;
    for (std::size_t i = 0; i < ins.size() && i < outs.size(); ++i)
      bounds.insert(bounds.end(), {whole(ins[i]), whole(outs[i])});
    EXPECT_EQ(Texts(written, remap + "/parameter[parameterid='graphdict']/keyframe/when"), bounds);
    EXPECT_EQ(ins.size(), c.effects.empty() ? 0u : 1u);
    if (c.golden != nullptr) {
      xmlpp::DomParserPtr parser(new xmlpp::DomParser());
      parser.parse_file(written.string());
      xmeml_check::ExpectGolden(*parser->document, XMEML_GOLDENS, c.golden);
    }
  }
}

}  // namespace
