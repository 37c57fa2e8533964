#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "nle/NleExport.h"
#include "nle/VrkEdlProcessor.h"
#include "testsupport/testsupport.h"

namespace {

using Processor = std::unique_ptr<CVrkNLEProcessor>;

// The status code a configuration gives, 0 when it makes a processor.
int ConfigStatusOf(const std::string& text) {
  try {
    Processor p(nle_export::CreateNLEProcessor(text.c_str()));
    return p ? 0 : -1;
  } catch (const NLEStatus& s) {
    return s.GetStatusCode();
  }
}

std::string InvalidArgumentOf(const char* text) {
  try {
    Processor p(nle_export::CreateNLEProcessor(text));
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "no exception";
}

TEST(NleFactory, NamesGiveTheirProcessorOrNotImplemented) {
  const qvn::testsupport::ScopedRoot root;  // the Tolvo target reads its settings
  struct Case {
    const char* name;
    int status;
  } cases[] = {
      {"Vrk EDL", 0},           {"Tolvo", 0},     {"Avid", 0},  {"avid", 21010},  {"FinalCutPro", 0},
      {"FinalCutProX", 0},      {"Adobe", 0}, {"vrk edl", 21010}, {"", 21010},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConfigStatusOf(std::string("<NLE name='") + c.name + "'/>"), c.status) << c.name;
  Processor p(nle_export::CreateNLEProcessor("<NLE name='Vrk EDL'/>"));
  EXPECT_EQ(p->GetNLEType(), NleKind::kVrkEdl);
  // The program finds the timeline face of the processor by cast.
  EXPECT_NE(dynamic_cast<IVrkNLETimeline*>(p.get()), nullptr);
  Processor fcp(nle_export::CreateNLEProcessor("<NLE name='FinalCutPro'/>"));
  EXPECT_EQ(fcp->GetNLEType(), NleKind::kFinalCut);
  EXPECT_NE(dynamic_cast<IVrkNLETimeline*>(fcp.get()), nullptr);
  Processor adobe(nle_export::CreateNLEProcessor("<NLE name='Adobe'/>"));
  EXPECT_EQ(adobe->GetNLEType(), NleKind::kAdobe);
  EXPECT_NE(dynamic_cast<IVrkNLETimeline*>(adobe.get()), nullptr);
  Processor avid(nle_export::CreateNLEProcessor("<NLE name='Avid'/>"));
  EXPECT_EQ(avid->GetNLEType(), NleKind::kAvid);
  EXPECT_NE(dynamic_cast<IVrkNLETimeline*>(avid.get()), nullptr);
}

TEST(NleFactory, BadTextsAreInvalidArguments) {
  EXPECT_EQ(InvalidArgumentOf(nullptr), "CreateNLEProcessor: missing or invalid XML config string");
  EXPECT_EQ(InvalidArgumentOf(""), "CreateNLEProcessor: missing or invalid XML config string");
  EXPECT_EQ(InvalidArgumentOf("not xml at all"), "CreateNLEProcessor: cannot read back VrkNLEConfig XML string");
  EXPECT_EQ(InvalidArgumentOf("<NLE name='Vrk EDL'"), "CreateNLEProcessor: cannot read back VrkNLEConfig XML string");
}

// The flat entry points answer with codes: no exception crosses into a
// caller in C.
TEST(NleFactory, FlatEntryPointsAnswerFailuresWithCodes) {
  for (auto* create : {&::CreateNLEProcessor, &CreateNLEProcessorC}) {
    for (const char* bad : {static_cast<const char*>(nullptr), "", "not xml at all", "<NLE name='Other'/>"}) {
      SCOPED_TRACE(bad ? bad : "null");
      CVrkNLEProcessor* p = nullptr;
      EXPECT_NO_THROW(p = create(bad));
      EXPECT_EQ(p, nullptr);
    }
  }
  int rc = 0;
  EXPECT_NO_THROW(rc = DeleteNLEProcessorC(nullptr));
  EXPECT_EQ(rc, -1);
  EXPECT_NO_THROW(rc = AddLocatorsToExistingClip(nullptr, "a", "b"));
  EXPECT_EQ(rc, -1);
  EXPECT_NO_THROW(rc = DeleteLocatorsFromExistingClip(nullptr, "a", "b"));
  EXPECT_EQ(rc, -1);
  for (auto* create : {&::CreateNLEProcessor, &CreateNLEProcessorC}) {
    CVrkNLEProcessor* p = create("<NLE name='Vrk EDL'/>");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetNLEType(), NleKind::kVrkEdl);
    EXPECT_EQ(AddLocatorsToExistingClip(p, "clip", "<Logs/>"), -2);
    EXPECT_EQ(DeleteLocatorsFromExistingClip(p, "clip", "<Logs/>"), -2);
    EXPECT_EQ(DeleteNLEProcessorC(p), 0);
  }
}

TEST(NleFactory, ConfigurationOfTheEdlTarget) {
  Processor p(nle_export::CreateNLEProcessor(
      "<NLE name='Vrk EDL'><EDLTargetPath isActive='true' doOverwrite='true' extension='.xml'>/edl/a.xml"
      "</EDLTargetPath></NLE>"));
  EXPECT_EQ(p->GetEDLTargetPath(), "/edl/a.xml");
  EXPECT_TRUE(p->GetEDLFileNameOverwrite());
  std::string ext;
  p->GetNLEFileExtension(ext);
  EXPECT_EQ(ext, ".xml");

  Processor off(nle_export::CreateNLEProcessor(
      "<NLE name='Vrk EDL'><EDLTargetPath isActive='false'>/edl/a.xml</EDLTargetPath></NLE>"));
  EXPECT_EQ(off->GetEDLTargetPath(), "");
  EXPECT_FALSE(off->GetEDLFileNameOverwrite());
  ext.clear();
  off->GetNLEFileExtension(ext);
  EXPECT_EQ(ext, ".edl");
  ext = ".keep";
  off->GetNLEFileExtension(ext);
  EXPECT_EQ(ext, ".keep");
}

TEST(NleFactory, SelectiveTargets) {
  qvn::testsupport::TempDir dir;
  const auto file = dir.WriteFile(
      "p.xml", "  <VrkEncoders xmlns=\"http://example.test/XMLSchema/Encoders/\"><VrkEncoder version='2'>"
               "<Video codec='dv'/></VrkEncoder></VrkEncoders>");
  const std::string config =
      "<NLE name='Vrk EDL'><SelectiveTranscodeTargets>"
      "<SelectiveTranscodeTarget SourceCodec='4'><Video codec='imx'/></SelectiveTranscodeTarget>"
      "<SelectiveTranscodeTarget SourceCodec='4'><Video codec='second'/></SelectiveTranscodeTarget>"
      "<SelectiveTranscodeTarget SourceCodec='8'>" + file.string() + "</SelectiveTranscodeTarget>"
      "<SelectiveTranscodeTarget SourceCodec='11'>" + dir.FileString("missing.xml") + "</SelectiveTranscodeTarget>"
      "<SelectiveTranscodeTarget><Video codec='no codec'/></SelectiveTranscodeTarget>"
      "<SelectiveTranscodeTarget SourceCodec='-1'><VrkEncoder version='3'/></SelectiveTranscodeTarget>"
      "</SelectiveTranscodeTargets></NLE>";
  Processor p(nle_export::CreateNLEProcessor(config.c_str()));
  const std::string imx = "<VrkEncoders><VrkEncoder version=\"1.0\"><Video codec=\"imx\"/></VrkEncoder></VrkEncoders>";
  const std::string fallback = "<VrkEncoders><VrkEncoder version=\"3\"/></VrkEncoders>";
  struct Case {
    int codec;
    std::string profile;
  } cases[] = {
      {4, imx},       // first of a codec wins
      {3, imx},       // 3 folds onto 4
      {7, "<VrkEncoders><VrkEncoder version=\"2\"><Video codec=\"dv\"/></VrkEncoder></VrkEncoders>"},
      {10, fallback},  // unreadable file: no profile for 11, the default answers
      {-1, fallback},
      {99, fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(p->GetSelectiveTargetProfile(qvn::media::OvxVideoCodecOf(c.codec)), c.profile) << c.codec;

  Processor none(nle_export::CreateNLEProcessor("<NLE name='Vrk EDL'/>"));
  EXPECT_EQ(none->GetSelectiveTargetProfile(qvn::media::OvxVideoCodecOf(-1)), "");
  EXPECT_EQ(none->GetSelectiveTargetProfile(qvn::media::OvxVideoCodec::kImx), "");
}

class PathHelpers : public CVrkNLEProcessor {
 public:
  using CVrkNLEProcessor::ComparePaths;
  using CVrkNLEProcessor::ConvertToLowerPath;
};

TEST(NleFactory, PathHelpers) {
  struct Case {
    std::string path, folder;
  } cases[] = {
      {"D:\\Media\\Clip.MXF", "d:\\media\\"},
      {"\\\\Host\\Media-NL\\A\\b.mxf", "\\\\host\\media\\a\\"},
      {"\\\\host\\x-nl\\b.mxf", "\\\\host\\x\\"},
      {"\\\\host\\-nl\\b.mxf", "\\\\host\\-nl\\"},  // the share's first character is not part of it
      {"/Media/Clip.mxf", "/Media/"},            // POSIX paths keep their case
      {"clip.mxf", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathHelpers::ConvertToLowerPath(c.path), c.folder) << c.path;
  EXPECT_EQ(PathHelpers::ComparePaths("D:\\MEDIA\\a.mxf", "d:\\media\\other.mxf"), 0);
  EXPECT_NE(PathHelpers::ComparePaths("/MEDIA/a.mxf", "/media/a.mxf"), 0);
  EXPECT_EQ(PathHelpers::ComparePaths("\\\\h\\share-nl\\a.mxf", "\\\\H\\SHARE\\b.mxf"), 0);
}

}  // namespace

namespace {

TEST(NleFactory, ASelectiveTargetNamingADeviceOrFolderGivesNoProfile) {
  qvn::testsupport::TempDir dir;
  const std::string config = "<NLE name='Vrk EDL'><SelectiveTranscodeTargets>"
                             "<SelectiveTranscodeTarget SourceCodec='4'>/dev/zero</SelectiveTranscodeTarget>"
                             "<SelectiveTranscodeTarget SourceCodec='8'>" + dir.Path().string() +
                             "</SelectiveTranscodeTarget></SelectiveTranscodeTargets></NLE>";
  std::unique_ptr<CVrkNLEProcessor> p(nle_export::CreateNLEProcessor(config.c_str()));
  EXPECT_EQ(p->GetSelectiveTargetProfile(qvn::media::OvxVideoCodec::kImx), "");
  EXPECT_EQ(p->GetSelectiveTargetProfile(qvn::media::OvxVideoCodec::kDvcProHdI), "");
}

}  // namespace
