// The hand-written corpus: strict and lenient reads, golden outputs, the
// write-parse-write fixed point and an independent XML check with xmllint.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "edl/tests/edl_test_support.h"
#include "testsupport/testsupport.h"

namespace {

using edltest::Parse;
using edltest::Print;
namespace ts = qvn::testsupport;

const char* const kCorpus[] = {"playlist", "timeline", "nested", "values"};

std::string Input(const std::string& name) { return ts::ReadFile(edltest::TestDir() + "/corpus/" + name + ".xml"); }
std::string GoldenPath(const std::string& name) { return edltest::TestDir() + "/golden/" + name + ".xml"; }

class Corpus : public ::testing::TestWithParam<const char*> {};

TEST_P(Corpus, StrictOutputEqualsGoldenAndIsAFixedPoint) {
  const std::string name = GetParam();
  const std::string written = Print(*Parse(Input(name), true));
  if (std::getenv("QVN_REGENERATE_GOLDEN")) {
    std::ofstream(GoldenPath(name), std::ios::binary) << written;
  }
  EXPECT_EQ(written, ts::ReadFile(GoldenPath(name))) << "regenerate with edl/tests/regenerate-golden.sh";
  const std::string again = Print(*Parse(written, true));
  EXPECT_EQ(again, written);
}

TEST_P(Corpus, LenientReadGivesTheSameDocument) {
  const std::string name = GetParam();
  EXPECT_EQ(Print(*Parse(Input(name), false)), Print(*Parse(Input(name), true)));
}

TEST_P(Corpus, XmllintAcceptsTheOutput) {
  ASSERT_TRUE(ts::HaveProgram("xmllint")) << "xmllint (libxml2-utils) is needed";
  ts::TempDir dir;
  const auto file = dir.WriteFile(std::string(GetParam()) + ".xml", Print(*Parse(Input(GetParam()), true)));
  const auto result = ts::RunCommand({"xmllint", "--noout", file.string()});
  EXPECT_TRUE(result.Ok()) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_P(Corpus, ParsesFromAFileAsFromMemory) {
  const std::string name = GetParam();
  EXPECT_EQ(Print(*EDL::parse(edltest::TestDir() + "/corpus/" + name + ".xml", true)), Print(*Parse(Input(name), true)));
}

INSTANTIATE_TEST_SUITE_P(Edl, Corpus, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(CorpusContent, ServerPasswordIsKeptInMemoryButNeverWritten) {
  const auto edl = Parse(Input("playlist"), true);
  const vrkedl::Track& track = *edl->edits[0]->tracks[0];
  const auto* second = static_cast<const vrkedl::Element*>(track.items[2].get());
  const auto& location = static_cast<const vrkedl::ClipLocation&>(*second->GetMedia()->mediaItems[1]->location);
  EXPECT_EQ(location.password, "s3cret");
  EXPECT_EQ(location.user, "ingest");
  EXPECT_EQ(location.FormatForLog(), "vrkftp://ingest:*****@10.1.2.3,10.1.2.4;sn=1234;numid=77;essences=Intra,Low/clips/A001");
  const std::string written = Print(*edl);
  EXPECT_EQ(written.find("s3cret"), std::string::npos);
  EXPECT_NE(written.find("vrkftp://ingest:@10.1.2.3"), std::string::npos);
}

TEST(CorpusContent, ReferenceBeforeDefinitionSharesTheDefinedMedia) {
  const auto edl = Parse(Input("playlist"), true);
  vrkedl::Edit& edit = *edl->edits[0];
  const auto& items = edit.tracks[0]->items;
  // element, transition, element, transition, element, transition, element
  ASSERT_EQ(items.size(), 7u);
  const auto* first = static_cast<const vrkedl::Element*>(items[0].get());
  const auto* second = static_cast<const vrkedl::Element*>(items[2].get());
  const auto* last = static_cast<const vrkedl::Element*>(items[6].get());
  EXPECT_EQ(first->GetMedia(), second->GetMedia());
  EXPECT_EQ(first->GetMedia(), last->GetMedia());
  ASSERT_EQ(first->GetMedia()->mediaItems.size(), 2u);
  EXPECT_EQ(first->GetMedia()->mediaItems[0]->name, "Harbour at dawn");
  EXPECT_EQ(edit.mediaSet.size(), 2u);
}

TEST(CorpusContent, TextWithCdataEndAndMarkupReadsBackUnchanged) {
  const auto edl = Parse(Input("playlist"), true);
  EXPECT_EQ(edl->edits[0]->editInfo->description, "Rundown <draft> with a ]]> inside");
  const auto again = Parse(Print(*edl), true);
  EXPECT_EQ(again->edits[0]->editInfo->description, "Rundown <draft> with a ]]> inside");
}

TEST(CorpusContent, NoTextCanCloseItsSectionAndAddElements) {
  EDL edl;
  edl.edits.push_back(std::make_unique<vrkedl::Edit>());
  edl.edits[0]->editInfo = std::make_unique<vrkedl::EditInfo>();
  const std::string hostile = "x]]><edit id='injected'/><![CDATA[y";
  edl.edits[0]->editInfo->description = hostile;
  const auto back = Parse(Print(edl), true);
  ASSERT_EQ(back->edits.size(), 1u);
  EXPECT_EQ(back->edits[0]->editInfo->description, hostile);
}

}  // namespace
