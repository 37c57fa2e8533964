// The Final Cut Pro X processor: the fcpxml file beside each clip's media,
// its times, audio lanes, metadata and markers, the clip index rules and
// the slots this target does not support, on a sandboxed data root.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "nle/FCP/FcpXProcessor.h"
#include "nle/FCP/tests/ClipInfoFixture.h"
#include "nle/NleExport.h"
#include "platform/paths/paths.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace fs = std::filesystem;

namespace {

// The parsed document goes out of scope on return, and the tests keep using the processor after
// that. The check is an EXPECT because a fatal gtest assertion cannot stand in a function that
// returns a value, so text that does not parse is reported with its content and construction still
// runs.
std::unique_ptr<CVrkNLEFCPXProcessor> Make(const std::string& inner = "") {
  MSXMLWrapper2::CXml doc;
  const std::string text = "<NLE name='FinalCutProX'>" + inner + "</NLE>";
  EXPECT_TRUE(doc.LoadXml(text.c_str())) << text;
  return std::make_unique<CVrkNLEFCPXProcessor>(doc.GetRootNode().get());
}

// 10:00:00:00 for 250 frames at 25 fps, interlaced, 1080 lines, one video
// and two mono channels; one log at 10:00:02:00, two keyword types, a user
// field with and without its header.
const char* kOtherInfos =
    "<Other_Clip_Infos><Owner>ed</Owner><TapeID>T1</TapeID>"
    "<Keywords><Keyword Type='Sport'>goal</Keyword><Keyword Type='Team'>blue</Keyword></Keywords>"
    "<UserFields><UserField Header='Cam'>A</UserField><UserField>free</UserField></UserFields>"
    "<Logs><Log GUID='g1'><TC>10:00:02:00</TC><Description>kick</Description><Date>2026-12-29</Date></Log></Logs>"
    "</Other_Clip_Infos>";

// In and out points count fields here: ten hours at 50 fields a second is 1800000, and the 500
// fields up to 1800500 are 250 frames.
VrkMXFInfoEx ClipInfo(const std::string& target = "D:\\Media\\clip01.mov", int system = 3, int32_t in = 1800000,
                      int32_t out = 1800500) {
  return nle_test::ClipWithInfos(kOtherInfos, system, in, out, target);
}

// Asks xmllint instead of the project's own XML code, so the written file is judged independently.
// A failed run gives an empty string, the same as an expression that matches nothing, and the
// trailing newline is cut so results compare exactly.
std::string XPath(const fs::path& file, const std::string& expression) {
  const auto r = qvn::testsupport::RunCommand({"xmllint", "--xpath", expression, file.string()});
  std::string out = r.Ok() ? r.out : std::string();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// An empty result means the file is valid; otherwise the tool's output comes back, so comparing
// with an empty string prints the schema errors in the test log.
std::string SchemaErrors(const fs::path& file) {
  const auto r = qvn::testsupport::RunCommand({"xmllint", "--noout", "--relaxng", FCPXML_SCHEMA, file.string()});
  return r.Ok() ? std::string() : r.out + r.err;
}

class FcpXProcessorTest : public ::testing::Test {
 protected:
  fs::path Local(const std::string& windowsPath) { return qvn::platform::MapWindowsPath(windowsPath); }
  // The clips' QuickTime media: two mono sound tracks, as their metadata says.
  void SetUp() override {
    // The folder has to exist before ffmpeg runs, since ffmpeg does not create the folders of its
    // output path.
    fs::create_directories(Local("D:\\Media"));
    for (const char* name : {"clip01", "one", "two"})
      qvn::testsupport::Ffmpeg("-f lavfi -i sine -f lavfi -i sine -map 0 -map 1 -ac 1 -t 0.1 -c:a pcm_s16le '" +
                               Local(std::string("D:\\Media\\") + name + ".mov").string() + "'");
  }
  // gtest builds a new fixture for each test, so the root is in place before SetUp runs and goes
  // away with the test; files of one test cannot satisfy the checks of another.
  qvn::testsupport::ScopedRoot root;
};

TEST_F(FcpXProcessorTest, ClipFileBesideTheMediaMatchesItsGoldenAndTheSchema) {
  auto p = Make("<PathsToMap><PathToMap unc='D:\\Media\\' unix='/Volumes/Media/'/></PathsToMap>");
  const VrkMXFInfoEx info = ClipInfo();
  // Index -1 appends a record, and the return value is the index it got.
  EXPECT_EQ(p->AddClip(&info, "", -1, "", ""), 0);
  const fs::path file = Local("D:\\Media\\clip01.fcpxml");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(SchemaErrors(file), "");
  const fs::path golden = fs::path(FCPX_GOLDENS) / "clip01.fcpxml";
  const std::string text = qvn::testsupport::ReadFile(file);
  // With the variable set, the golden is rewritten before the comparison below, so that run
  // compares the text with itself. Look at the difference in the golden before keeping it.
  if (std::getenv("QVN_WRITE_GOLDENS") != nullptr) qvn::testsupport::WriteFile(golden, text);
  EXPECT_EQ(text, qvn::testsupport::ReadFile(golden));
  // No temporary file is left beside it.
  int entries = 0;
  // SetUp left three .mov files in this folder, so the one entry with another extension has to be
  // the fcpxml itself.
  for (const auto& e : fs::directory_iterator(file.parent_path())) entries += e.path().extension() != ".mov";
  EXPECT_EQ(entries, 1);
}

TEST_F(FcpXProcessorTest, TimesFollowTheVideoSystem) {
  // The count is multiplied by the system's numerator and set over its denominator without
  // reducing the fraction: system 3 keeps 900000 over 25, and system 1 turns 1 into 1000 over
  // 23976.
  EXPECT_EQ(CVrkNLEFCPXProcessor::MakeFcpXmlTime(3, 900000).ToString(), "900000/25s");
  EXPECT_EQ(CVrkNLEFCPXProcessor::MakeFcpXmlTime(1, 1).ToString(), "1000/23976s");
  // Systems 0 and 9 have no rate, so the count comes out as whole seconds without a denominator.
  EXPECT_EQ(CVrkNLEFCPXProcessor::MakeFcpXmlTime(0, 7).ToString(), "7s");
  EXPECT_EQ(CVrkNLEFCPXProcessor::MakeFcpXmlTime(9, 7).ToString(), "7s");
  // The full 64-bit product.
  EXPECT_EQ(CVrkNLEFCPXProcessor::MakeFcpXmlTime(7, 0xFFFFFFFFull).ToString(), "4299262262295/60000s");
  // The expected durations are left unreduced: 300 frames of system 4 are 300 x 1001 = 300300 over
  // 30000, while system 5 keeps 300 over 30. The two systems with a 1001 numerator are also the
  // ones marked DF.
  const struct {
    int system;
    const char* duration;
    const char* tcFormat;
  } cases[] = {{4, "300300/30000s", "DF"}, {5, "300/30s", "NDF"}, {3, "300/25s", "NDF"}, {7, "300300/60000s", "DF"}};
  for (const auto& c : cases) {
    // A new processor for each case keeps the returned index at 0; the file of the case before is
    // overwritten under the same name.
    auto p = Make();
    // 300 frames: 600 fields, or 300 for progressive 59.94.
    VrkMXFInfoEx info = ClipInfo("D:\\Media\\clip01.mov", c.system, 0, c.system == 7 ? 300 : 600);
    info.m_nProgressive = c.system == 7 ? 1 : 0;
    ASSERT_EQ(p->AddClip(&info, "", -1, "", ""), 0);
    const fs::path file = Local("D:\\Media\\clip01.fcpxml");
    EXPECT_EQ(XPath(file, "string(//clip/@duration)"), c.duration) << c.system;
    EXPECT_EQ(XPath(file, "string(//asset/@duration)"), c.duration) << c.system;
    EXPECT_EQ(XPath(file, "string(//clip/@tcFormat)"), c.tcFormat) << c.system;
  }
}

TEST_F(FcpXProcessorTest, AudioLanesSizeAndFileNames) {
  // The writer's track count decides the sources, not the two channels of the clip information: 3
  // tracks give 3 lanes. IsStereo makes each source two channels, so its lane reads "1, 2". Counts
  // above sixteen are cut to sixteen, and a picture format without a known size leaves the width
  // out.
  const struct {
    const char* writer;
    int pictureFormat;
    const char* sources;
    const char* channels;
    const char* lanes;  // srcCh of the first three lanes
    const char* laneCount;
    const char* hasAudio;
    const char* width;
  } cases[] = {
      {"<AudioTracks>2</AudioTracks><IsStereo>1</IsStereo>", 4, "2", "2", "1, 2|1, 2|", "2", "1", "1920"},
      {"<AudioTracks>3</AudioTracks>", 3, "3", "1", "1|1|1|", "3", "1", "1280"},
      {"<AudioTracks>0</AudioTracks>", 5, "0", "1", "", "0", "0", ""},
      // More tracks than a clip carries (a count read from outside): sixteen.
      {"<AudioTracks>40</AudioTracks>", 4, "16", "1", "1|1|1|", "16", "1", "1920"},
      {"<AudioTracks>20</AudioTracks><IsStereo>1</IsStereo>", 4, "16", "2", "1, 2|1, 2|1, 2|", "16", "1", "1920"},
      {"<AudioFiles>40</AudioFiles>", 4, "16", "1", "1|1|1|", "16", "1", "1920"},
  };
  for (const auto& c : cases) {
    auto p = Make();
    VrkMXFInfoEx info = ClipInfo();
    info.m_nVideoStandard = c.pictureFormat;
    // The writer's file name takes precedence over the target name in the clip information. The
    // folder has a dot and the file has none, so cutting the path at its last dot would wrongly
    // give D:\Media\a.fcpxml.
    const std::string writer = std::string("<FormatWriterInfo><VideoFileName>D:\\Media\\a.b\\take</VideoFileName>") +
                               c.writer + "</FormatWriterInfo>";
    fs::create_directories(Local("D:\\Media\\a.b"));
    ASSERT_EQ(p->AddClip(&info, writer, -1, "", ""), 0);
    // Only the file name's extension is replaced.
    const fs::path file = Local("D:\\Media\\a.b\\take.fcpxml");
    ASSERT_TRUE(fs::exists(file)) << c.writer;
    EXPECT_EQ(XPath(file, "string(//asset/@audioSources)"), c.sources) << c.writer;
    EXPECT_EQ(XPath(file, "string(//asset/@audioChannels)"), c.channels) << c.writer;
    EXPECT_EQ(XPath(file, "string(//asset/@hasAudio)"), c.hasAudio) << c.writer;
    EXPECT_EQ(XPath(file, "string(//format/@width)"), c.width) << c.writer;
    std::string lanes;
    // Lanes are numbered downwards from -1. A lane that is absent adds nothing, so two stereo
    // tracks give "1, 2|1, 2|" and no tracks give an empty string.
    for (int i = 1; i <= 3; ++i) {
      const std::string ch = XPath(file, "string(//audio[@lane='-" + std::to_string(i) + "']/@srcCh)");
      if (!ch.empty()) lanes += ch + "|";
    }
    EXPECT_EQ(lanes, c.lanes) << c.writer;
    EXPECT_EQ(XPath(file, "string(count(//audio[@lane]))"), c.laneCount) << c.writer;
    EXPECT_EQ(SchemaErrors(file), "") << c.writer;
    // Without this, the file of one case would still be there to satisfy the existence check of
    // the next.
    fs::remove_all(Local("D:\\Media\\a.b"));
  }
}

TEST_F(FcpXProcessorTest, IndexesNullClipAndBadMetadata) {
  auto p = Make();
  // A null clip is refused before a record is made, so the count stays at 0.
  EXPECT_EQ(p->AddClip(nullptr, "", -1, "", ""), -3);
  EXPECT_EQ(p->ClipCount(), 0u);
  const VrkMXFInfoEx first = ClipInfo("D:\\Media\\one.mov");
  const VrkMXFInfoEx second = ClipInfo("D:\\Media\\two.mov");
  EXPECT_EQ(p->AddClip(&first, "", -1, "", ""), 0);
  EXPECT_EQ(p->AddClip(&second, "", -1, "", ""), 1);
  // Index 1 again refills the second record and rewrites its file.
  VrkMXFInfoEx renamed = ClipInfo("D:\\Media\\two.mov");
  renamed.SetLongClipName("renamed");
  EXPECT_EQ(p->AddClip(&renamed, "", 1, "", ""), 1);
  EXPECT_EQ(XPath(Local("D:\\Media\\two.fcpxml"), "string(//clip/@name)"), "renamed");
  // The record in memory has to follow the refill as well as the file does.
  EXPECT_EQ(p->Clip(1).clipName, L"renamed");
  // With two records, 2 is the first index past the end and -2 lies just below the -1 that means
  // append, so both edges are covered.
  for (int bad : {2, -2}) {
    // The exception is caught by hand because its text is checked too, which EXPECT_THROW cannot
    // do.
    try {
      p->AddClip(&first, "", bad, "", "");
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
  }
  // The refused indexes must leave the list as it was.
  EXPECT_EQ(p->ClipCount(), 2u);
}

TEST_F(FcpXProcessorTest, MediaUrlsAreEncodedAndMapped) {
  // Without mappings the Windows path stays whole: backslashes become %5c, reserved characters are
  // escaped in lower-case hex, and the colon stays.
  EXPECT_EQ(Make()->MakeMediaUrl("D:\\Media\\a b#?[].mov"), "D:%5cMedia%5ca%20b%23%3f%5b%5d.mov");
  auto mapped = Make("<PathsToMap><PathToMap unc='D:\\Media\\' unix='/Volumes/M/'/></PathsToMap>");
  EXPECT_EQ(mapped->MakeMediaUrl("D:\\Media\\sub\\a b.mov"), "file:/Volumes/M/sub/a%20b.mov");
  // Once mappings exist, a path under none of their prefixes gives an empty URL instead of falling
  // back to the encoded Windows path.
  EXPECT_EQ(mapped->MakeMediaUrl("E:\\other.mov"), "");
}

TEST(FcpXConfiguration, TargetPathFlagsAndUnsupportedSlots) {
  EXPECT_THROW(CVrkNLEFCPXProcessor(nullptr), NLEStatus);
  auto p = Make("<EDLTargetPath isActive='true' doOverwrite='true'>C:\\edl\\</EDLTargetPath>"
                "<PathsToMap><PathToMap unc='C:\\a\\' unix='/A/'/><PathToMap unix='/B/'/></PathsToMap>");
  EXPECT_EQ(p->GetEDLTargetPath(), "C:\\edl\\");
  EXPECT_TRUE(p->GetEDLFileNameOverwrite());
  // An entry without its unc attribute is kept with an empty prefix, and the order of the
  // configuration is preserved.
  const std::vector<std::pair<std::string, std::string>> pairs{{"C:\\a\\", "/A/"}, {"", "/B/"}};
  EXPECT_EQ(p->PathMappings(), pairs);
  EXPECT_EQ(Make("<EDLTargetPath isActive='false'>C:\\edl\\</EDLTargetPath>")->GetEDLTargetPath(), "");
  EXPECT_EQ(p->GetNLEType(), NleKind::kFinalCutX);
  EXPECT_EQ(p->UseExistingMedia(0), 0);
  // Groups are refused with -2, and the reference id gives the same code as text.
  EXPECT_EQ(p->AddGroup({0}), -2);
  EXPECT_EQ(p->GetReferenceId(0), "-2");
  EXPECT_EQ(p->AppendWriterInitializationXML(nullptr, 0), 0);
  // The wrapper alone does not decide: the same QuickTime reference is accepted with codec 4 and
  // refused with codec 2.
  EXPECT_TRUE(p->IsTargetFormatValid(qvn::media::WrapperType::kQuickTimeReference, qvn::media::OvxVideoCodecOf(4)));
  EXPECT_FALSE(p->IsTargetFormatValid(qvn::media::WrapperType::kQuickTimeReference, qvn::media::OvxVideoCodecOf(2)));
  EXPECT_FALSE(p->IsTargetFormatValid(qvn::media::WrapperType::kVrkMxf));

  const VrkMXFInfoEx info;
  std::string text;
  // Each call is wrapped so that one loop can check them all. The lambdas capture by reference, so
  // the processor, info and text must stay alive until the loop ends.
  const std::function<void()> slots[] = {
      [&] { p->AddUnfinishedClip(&info, "x", "", "", qvn::media::WrapperType::kQuickTimeReference); },
      [&] { p->GenerateTimeLine(nullptr); },
      [&] { p->SetClipInOut(0, 0, 1); },
      [&] { p->AddElementToTrack(_sSeqElem{}, 0, false); },
      [&] { p->CompensateOffset(0, _sSeqElem{}); },
      [&] { p->AlignAllTracks(1, 0); },
      [&] { p->AlignTrack(0, 0); },
      [&] { p->AlignTracks(0, 1, 0); },
      [&] { p->GetLastAVElementLength(0, 0); },
      [&] { p->GetTracksCount(); },
      [&] { p->GetMaxTrackLength(); },
      [&] { p->MuteTrack(0, 1); },
      [&] { p->RemoveClip(0); },
      [&] { p->UpdateEDLInternalIDs({}); },
      [&] { p->UpdateClipFileNames(0, "x"); },
      [&] { p->DeleteEDL(); },
      [&] { p->GetNLEFileExtension(text); },
      [&] { p->IsBackupNeeded(0, "x", info, 0); },
      [&] { p->CreateEffect(0); },
  };
  for (std::size_t i = 0; i < std::size(slots); ++i) {
    try {
      slots[i]();
      ADD_FAILURE() << "slot " << i << " did not throw";
    } catch (const std::logic_error& e) {
      // The exact text matters, because std::logic_error is also the base of other errors, such as
      // std::out_of_range, that a slot could raise for its arguments.
      EXPECT_STREQ(e.what(), "The method or operation is not implemented.") << i;
    }
  }
}

TEST(FcpXConfiguration, TheFactoryMakesItByName) {
  // The factory hands over a raw pointer that the caller owns, so it goes straight into a
  // unique_ptr. The cast below gives null both for another processor type and for no processor at
  // all.
  std::unique_ptr<CVrkNLEProcessor> p(nle_export::CreateNLEProcessor("<NLE name='FinalCutProX'/>"));
  EXPECT_NE(dynamic_cast<CVrkNLEFCPXProcessor*>(p.get()), nullptr);
}

}  // namespace
