// Hand-written golden documents: each is already in the written form, so
// reading it strictly or leniently and writing it back gives it byte for byte.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "edl/edl_document.h"
#include "edl/metadata/tests/clipmetadata_support.h"
#include "testsupport/testsupport.h"

namespace {

using mdtest::Parse;
using mdtest::Print;
namespace ts = qvn::testsupport;

// Each name is both a file name under golden and the suffix of the test names generated below, so
// it may hold just letters, digits and underscores.
const char* const kGolden[] = {"full", "empty", "only_clips"};

std::string GoldenPath(const std::string& name) { return mdtest::TestDir() + "/golden/" + name + ".xml"; }

class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, StrictReadWritesItBackByteForByte) {
  const std::string input = ts::ReadFile(GoldenPath(GetParam()));
  const std::string written = Print(*Parse(input, true));
  // With the variable set, the golden file is overwritten, but input was read before that, so a
  // changed form still fails in this run and passes in the next. Binary mode keeps line ends as
  // written.
  if (std::getenv("QVN_REGENERATE_GOLDEN")) std::ofstream(GoldenPath(GetParam()), std::ios::binary) << written;
  EXPECT_EQ(written, input) << "regenerate with edl/metadata/tests/regenerate-golden.sh and review the diff";
}

// Checks that leniency changes nothing for a valid document; this test never rewrites the file.
TEST_P(Golden, LenientReadWritesItBackByteForByte) {
  const std::string input = ts::ReadFile(GoldenPath(GetParam()));
  EXPECT_EQ(Print(*Parse(input, false)), input);
}

TEST_P(Golden, XmllintAcceptsTheOutput) {
  // A missing tool fails the test instead of skipping it.
  ASSERT_TRUE(ts::HaveProgram("xmllint")) << "xmllint (libxml2-utils) is needed";
  ts::TempDir dir;
  const auto file = dir.WriteFile(std::string(GetParam()) + ".xml", Print(*Parse(ts::ReadFile(GoldenPath(GetParam())), true)));
  const auto result = ts::RunCommand({"xmllint", "--noout", file.string()});
  EXPECT_TRUE(result.Ok()) << result.err;
  // Checked apart from the exit status, since xmllint can print warnings and still succeed.
  EXPECT_EQ(result.err, "");
}

TEST_P(Golden, EmbeddedInAnEdlMediaItemRoundTrips) {
  const std::string document = ts::ReadFile(GoldenPath(GetParam()));
  const std::string edlText =
      "<edl xmlns='http://www.vrksystems.example/Vrk_EDL'><edit type='playlist'><reftimecode>00:00:00:00</reftimecode>"
      "<track><element><media id='m1'><mediaitem proxy='high' version='main'><id>x</id>" +
      document + "</mediaitem></media></element></track></edit></edl>";
  const auto edl = EDL::parse(edlText.c_str(), static_cast<unsigned>(edlText.size()), true);
  std::ostringstream first;
  first << *edl;
  // The embedded document is written one level deeper than the media item,
  // without its namespace declaration.
  const auto again = EDL::parse(first.str().c_str(), static_cast<unsigned>(first.str().size()), true);
  std::ostringstream second;
  second << *again;
  // The first output is compared with the second and not with edlText, which is not in the written
  // form: it uses single quotes and has no line breaks between its tags.
  EXPECT_EQ(second.str(), first.str());
  const std::string out = first.str();
  EXPECT_EQ(out.find("<Vrk_Metadatas xmlns"), std::string::npos) << out;
  // Twelve spaces: the block sits six levels deep, below edl, edit, track, element, media and
  // mediaitem, at two spaces a level.
  EXPECT_NE(out.find("\n            <Vrk_Metadatas"), std::string::npos) << out;

  // The document found in the item is the one given.
  const auto* element = static_cast<const vrkedl::Element*>(again->edits[0]->tracks[0]->items[0].get());
  const auto& item = *element->GetMedia()->mediaItems[0];
  ASSERT_TRUE(item.clipMetadata);
  // Printed on its own, the block has to match the golden file again, including the namespace
  // declaration it lost while embedded.
  EXPECT_EQ(Print(*item.clipMetadata), document);
}

INSTANTIATE_TEST_SUITE_P(ClipMetadata, Golden, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Looks at the fields themselves, because a round trip would still match if Read and Write both
// mixed up the same two fields.
TEST(GoldenContent, FullDocumentReadsIntoTheFields) {
  const auto doc = Parse(ts::ReadFile(GoldenPath("full")), true);
  EXPECT_EQ(doc->version, "2.1");
  EXPECT_EQ(doc->revision, -3);
  ASSERT_TRUE(doc->generalInfos && doc->generalInfos->fileInfos);
  const auto& file = *doc->generalInfos->fileInfos;
  EXPECT_EQ(file.audioChannels, (std::vector<int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(file.timeZone, 120);
  EXPECT_EQ(file.creationTime.hour, 8);
  ASSERT_EQ(doc->clips.size(), 2u);
  const auto& clip = *doc->clips[0];
  EXPECT_EQ(clip.umid, "0A1B2C3D");
  ASSERT_TRUE(clip.clipInfos && clip.clipInfos->inTimecodes && clip.clipInfos->originalInTimecodes);
  TcDateParts ltc;
  clip.clipInfos->inTimecodes->ltc.GetDateTime(ltc);
  EXPECT_EQ(ltc.year, 2012);
  EXPECT_EQ(ltc.hours, 10);
  EXPECT_EQ(clip.clipInfos->inTimecodes->userType, vrkmd::kAnalLtc);
  ASSERT_TRUE(clip.otherClipInfos);
  const auto& other = *clip.otherClipInfos;
  ASSERT_EQ(other.logs.size(), 2u);
  EXPECT_EQ(other.logs[0]->associatedClips, (std::vector<std::string>{"0A1B2C3E", "0A1B2C3F"}));
  EXPECT_EQ(other.logs[0]->keywords[1].type, vrkmd::kParticipant);
  EXPECT_EQ(other.logs[0]->automaticKeywords.size(), 2u);
  // Zero is a real id here and has to stay distinct from -1, which stands for a missing attribute.
  EXPECT_EQ(other.logs[0]->logsheetId, 0);
  EXPECT_EQ(other.bins.size(), 2u);
  EXPECT_EQ(other.userFields.size(), 2u);
  ASSERT_EQ(other.keptChildren.size(), 1u);
  // An element unknown to OtherClipInfos comes back as text with its attribute, its nesting and
  // the self-closed form of Inner2.
  EXPECT_EQ(other.keptChildren[0], "<Extra_Infos Kind=\"x\"><Inner>value</Inner><Inner2/></Extra_Infos>");
}

}  // namespace
