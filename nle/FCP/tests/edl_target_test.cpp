// The EDL processing drives the real Final Cut target as it drives any
// editing-system processor: the clips and tracks of an EDL become the
// sequence written at the target path.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "jobs/edl/tests/EdlRun.h"
#include "nle/CommentFields.h"
#include "nle/FCP/FcpProcessor.h"
#include "nle/FCP/tests/FcpFixtures.h"
#include "nle/models/tests/XmemlCheck.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"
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
    return std::make_unique<CVrkNLEFCPProcessor>(doc.GetRootNode().get());
  }
  FcpEdlRun() : processor(Target()), run(processor.get(), "C:\\out\\") {
    run.job.Dests.front().fileSettings.targetFormat = 2;  // QuickTime
  }
  int Parse(const std::string& text) { return run.Parse(text); }

  qvn::testsupport::ScopedRoot root;
  fcp_test::FixedIds fixedIds;
  std::unique_ptr<CVrkNLEFCPProcessor> processor;
  qvn::jobedl::testing::ProcessorEdlRun run;
  FakeMediaInfo& media = run.media;
  sTimeLineInfo& TimeLine() { return run.parser->timeLineInfo; }
};

TEST(EdlOnFinalCutTarget, TwoClipsBecomeTheSequenceAtTheTargetAndAFailedEditRemovesOnlyIt) {
  FcpEdlRun run;
  for (const char* path : {"/media/clip01.mov", "/media/clip02.mov"}) {
    run.media.entries[path].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
    run.media.entries[path].info.m_nVideoCodec = 8;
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

}  // namespace
