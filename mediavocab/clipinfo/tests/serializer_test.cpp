// Clip metadata documents written from clip information records: golden
// text, element presence rules, reference point and item mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "mediavocab/clipinfo/tests/FixedClock.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "testsupport/testsupport.h"
#include "toolbox/datetime/TcDate.h"

namespace {

using clipinfotest::kFixedClock;

using qvn::testsupport::ScopedEnv;

class SerializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture members are constructed before SetUp runs, so TZ already has the value given to
    // m_tz here. The C library keeps its own copy of the zone, and tzset makes it read the
    // variable again. Without the call, local times in the written text could follow the zone of
    // the machine.
    tzset();
  }
  void TearDown() override {
    tzset();
  }
  ScopedEnv m_tz{"TZ", std::string("UTC")};
};

// QVN_WRITE_GOLDEN=1 rewrites the golden file from the current output.
std::string Golden(const char* name, const std::string& current) {
  const std::string path = std::string(CLIPINFO_GOLDEN_DIR) + "/" + name;
  // The stream is a temporary that is flushed and closed at the end of this statement, before the
  // file is opened for reading below. In a rewriting run the text is therefore read straight back
  // and the caller's comparison passes. Binary mode on both sides keeps line ends byte for byte.
  if (std::getenv("QVN_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << current;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A golden file that can't be opened yields an empty string, so the caller's comparison fails
  // and prints the current text.
  s << in.rdbuf();
  return s.str();
}

// A PAL clip with every optional element present.
VrkMXFInfoEx FullRecord() {
  VrkMXFInfoEx info("Quorvane 1.0");
  info.SetMaterialId("MAT00001");
  info.m_creationTime = 1412512215;  // 2014-10-05 12:30:15 on the producer's clock
  info.m_nVideoSystem = 3;
  info.m_nVideoStandard = 4;
  info.m_nAspectRatio = 3;
  info.m_nProgressive = 0;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(6);
  info.m_nProResKind = 2;
  info.m_nVideoBitrate = 185;
  info.m_nEncodingDepth = 2;
  info.m_nAudioChannels = 4;
  info.m_byNumberOfAudioTracks = 1;
  // All sixteen entries get one value and entry 2 is then set apart, so a type written at the
  // wrong position shows up in the golden text.
  for (int i = 0; i < 16; ++i) info.m_AudioSignalTypes[i] = 1;
  info.m_AudioSignalTypes[2] = 2;
  info.m_nFileGrowing = 0;
  info.m_nSerialNumber = 7;
  info.m_szName = "Record & name";
  info.m_nIn = 1000;
  info.m_nOut = 1500;
  // The block brings its own AssetGUID. One made during serialising would differ from run to run
  // and the golden text could not match.
  info.m_szOtherClipInfosXml =
      "<Other_Clip_Infos><AssetGUID>11111111-2222-3333-4444-555555555555</AssetGUID><TapeID>T1</TapeID>"
      "</Other_Clip_Infos>";
  VrkMXFClipInfo clip;
  clip.SetUmId("UMID0001");
  // The length counts the six characters of VAR-42 without the terminating zero.
  clip.SetVarId(reinterpret_cast<const uint8_t*>("VAR-42"), 6, false);
  clip.SetClipName("Goal");
  clip.SetKeyword(0, "sport");
  clip.SetCameraLabel("  CAM A ");
  clip.SetClipIdSrc("SRC00001");
  clip.SetFillAndKeyId("KEY00001");
  clip.m_byFillAndKeyType = 1;
  clip.m_byUserNumber = 3;
  clip.m_wClipNumber = 42;
  clip.m_cCamera = 'B';
  // Short IN and OUT lie inside the record's 1000 to 1500, and the reference equals short IN.
  // Other tests change these three to reach the edge cases.
  clip.m_nShortIn = 1100;
  clip.m_nShortOut = 1400;
  clip.m_nShortRef = 1100;
  clip.m_nOffsetTc = 90000;
  clip.m_nTcSystem = 3;
  clip.m_byPrimaryTc = 1;
  std::tm day{};
  // std::tm counts years from 1900 and months from 0, so 114 and 9 with day 5 give 2014-10-05, the
  // day of m_creationTime above.
  day.tm_year = 114;
  day.tm_mon = 9;
  day.tm_mday = 5;
  // 91000 is the record's IN of 1000 plus the timecode offset of 90000, which at 25 frames a
  // second is one hour.
  clip.SetShortInLtc(3, &day, 91000);
  clip.SetShortInUserTc(3, &day, 91000, 2);
  clip.SetShortInLtcOriginal(3, &day, 50);
  info.AddClipInfo(clip);
  return info;
}

TEST_F(SerializerTest, FullRecordMatchesGolden) {
  const VrkMXFInfoEx info = FullRecord();
  // The serialised document is a temporary of this statement, so its text is taken out as a string
  // at once. The fixed clock goes into both ways of producing the text, since they can only be
  // compared if the time of the run plays no part.
  const std::string text = CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(info, "", -1, kFixedClock));
  EXPECT_EQ(text, Golden("full_record.vrk.xml", text));
  // The record's own method must give the same text as the serializer called directly with the
  // same arguments.
  EXPECT_EQ(VrkMXFInfoEx::GetMetadataXmlString(info, "", -1, kFixedClock), text);
  // Serialising leaves the record as it was.
  EXPECT_EQ(info.GetClipInfo()->m_nShortRef, 1100);
}

TEST_F(SerializerTest, RecordWithoutClip) {
  // Apart from the growing flag the record holds its defaults. The expected text shows that
  // without a clip no clip section is written, not even an empty one.
  VrkMXFInfoEx info;
  info.m_nFileGrowing = 1;
  EXPECT_EQ(CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(info, "", -1, kFixedClock)),
            "<?xml version=\"1.0\"?>\n<Vrk_Metadatas>\n  <General_Infos>\n    <File_Growing>1</File_Growing>\n"
            "  </General_Infos>\n</Vrk_Metadatas>\n");
}

// A missing node and a node that is not an element both end in a null cast and give the marker. An
// element that is present but empty gives an empty string, so the tests can tell the two apart.
// With several matches the first one counts.
std::string Text(xmlpp::Document& doc, const char* path) {
  const auto* e = dynamic_cast<const xmlpp::Element*>(doc.find_first(path));
  return e != nullptr ? e->get_text() : std::string("<absent>");
}

// The starting record has the optional elements filled in, so whatever is missing from the
// document afterwards is missing because of the changes made here.
TEST_F(SerializerTest, OptionalElementsAndMidnight) {
  VrkMXFInfoEx info = FullRecord();
  info.SetMaterialId("");
  info.m_szName.clear();
  info.m_nSerialNumber = -1;
  info.m_nAudioChannels = 0;
  info.m_byNumberOfAudioTracks = 2;
  info.m_szOtherClipInfosXml = "<Other_Clip_Infos>";  // does not parse: left out
  // The pointer leads into the record itself, so later changes through it, such as the timecode
  // system below, show in the next Serialize call.
  VrkMXFClipInfo* clip = info.GetClipInfo();
  clip->m_byUserNumber = 255;
  clip->m_byFillAndKeyType = 2;
  clip->SetKeyword(0, "");
  // Short IN 0 with offset 0 is the first frame of the day. Zero must count as a real position
  // here, written as 00:00:00:00 with a blank after it, and not as a value that was not set.
  clip->m_nShortIn = 0;
  clip->m_nOffsetTc = 0;
  auto doc = CVrkXmlSerializer::Serialize(info, "", -1, kFixedClock);
  // TapeID stood in the full record's block. Its absence shows that nothing of the block that does
  // not parse is carried over.
  for (const char* absent : {"//Ovx_Creation_Time", "//Ovx_Name", "//Ovx_UserNb", "//Ovx_SerialNumber",
                             "//Ovx_FillAndKey", "//Ovx_Audio_Channels", "//TapeID"}) {
    EXPECT_EQ(Text(*doc, absent), "<absent>") << absent;
  }
  // The channel count is 0 at this point, so the eight monos go with the track count of 2.
  EXPECT_EQ(Text(*doc, "//Ovx_Nb_Audio_Monos"), "8");
  EXPECT_EQ(Text(*doc, "//Ovx_Keyword_1"), "");
  // Keyword 5 was not set and keyword 1 was emptied, yet both elements exist with no text. Had
  // they been left out, Text would have returned its marker.
  EXPECT_EQ(Text(*doc, "//Ovx_Keyword_5"), "");
  EXPECT_EQ(Text(*doc, "//Ovx_Short_IN_TC_str"), "00:00:00:00 ");
  // Although the record's block was dropped, the document still has an Other_Clip_Infos with an
  // item mode and a new identifier. The 36 characters are the 32 hex digits and 4 hyphens of a
  // UUID.
  EXPECT_EQ(Text(*doc, "//Other_Clip_Infos/AssetItemMode"), "0");
  EXPECT_EQ(Text(*doc, "//Other_Clip_Infos/AssetGUID").size(), 36u);
  // The caller's identifier maker replaces the new UUID.
  doc = CVrkXmlSerializer::Serialize(info, "", -1, kFixedClock, [] { return std::string("id-1"); });
  EXPECT_EQ(Text(*doc, "//Other_Clip_Infos/AssetGUID"), "id-1");
  // With timecode system 4 the same frame 0 is written with a semicolon before the frames instead
  // of a colon.
  clip->m_nTcSystem = 4;
  // A second argument that is not empty ends up as the processing device.
  doc = CVrkXmlSerializer::Serialize(info, "Other Device", -1, kFixedClock);
  EXPECT_EQ(Text(*doc, "//Ovx_Short_IN_TC_str"), "00:00:00;00 ");
  EXPECT_EQ(Text(*doc, "//Ovx_Processing_Device"), "Other Device");
}

TEST_F(SerializerTest, ReferencePoint) {
  // A reference equal to short IN gives the length of the short clip: 300 - 100 = 200, and 0 when
  // OUT equals IN as well. A reference inside the clip gives the distance to OUT: 300 - 150 = 150.
  // Two rows have OUT before IN, as when a clip runs over midnight. One of them expects 2160200,
  // which is 200 more than the 25 x 86400 = 2160000 frames of a day at 25 frames a second.
  struct Case {
    int32_t in, out, ref;
    const char* want;
  } cases[] = {{100, 300, 100, "200"}, {100, 300, 150, "150"}, {300, 100, 50, "50"}, {300, 100, 200, "2160200"},
               {100, 100, 100, "0"}};
  for (const Case& c : cases) {
    // A new record for each case keeps the points of one case out of the next.
    VrkMXFInfoEx info = FullRecord();
    info.GetClipInfo()->m_nShortIn = c.in;
    info.GetClipInfo()->m_nShortOut = c.out;
    info.GetClipInfo()->m_nShortRef = c.ref;
    auto doc = CVrkXmlSerializer::Serialize(info, "", -1, kFixedClock);
    EXPECT_EQ(Text(*doc, "//Ovx_Short_REF"), c.want) << c.in << " " << c.out << " " << c.ref;
  }
}

TEST_F(SerializerTest, ItemModeAndCreationFromId) {
  // A mode passed by the caller wins: 2 is written although the block says 0. With -1 from the
  // caller a 0 in the block comes out as 0, while a block without a mode, or with -1 in it, leaves
  // the choice to the codec, for instance 103 giving 1 and 106 giving 2.
  struct Case {
    const char* block;
    int mode, codec;
    const char* want;
  } cases[] = {{"<Other_Clip_Infos><AssetItemMode>0</AssetItemMode></Other_Clip_Infos>", -1, 6, "0"},
               {"<Other_Clip_Infos><AssetItemMode>0</AssetItemMode></Other_Clip_Infos>", 2, 6, "2"},
               {"", -1, 103, "1"},
               {"<Halvorin_Clip_Infos><AssetItemMode>-1</AssetItemMode></Halvorin_Clip_Infos>", -1, 106, "2"},
               // Derived from the code the record is written with.
               {"", -1, 52, "1"}, {"", -1, 104, "1"}, {"", -1, 113, "2"}, {"", -1, 200, "2"},
               {"", -1, 115, "0"}, {"", -1, 201, "0"}, {"", -1, 4, "0"}};
  for (const Case& c : cases) {
    VrkMXFInfoEx info = FullRecord();
    info.m_szOtherClipInfosXml = c.block;
    info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(c.codec);
    auto doc = CVrkXmlSerializer::Serialize(info, "", c.mode, kFixedClock);
    // The wildcard is needed because the mode sits under Other_Clip_Infos in some cases and under
    // Halvorin_Clip_Infos in another.
    EXPECT_EQ(Text(*doc, "//Clip/*/AssetItemMode"), c.want) << c.block;
  }
  // Short IN before the record's IN: the short-IN point is not advanced.
  VrkMXFInfoEx before = FullRecord();
  // 900 lies 100 frames before the record's IN of 1000, while the second record starts its short
  // clip exactly at IN and so has no distance to add. Equal texts show that the negative distance
  // is not subtracted from the timecode.
  before.GetClipInfo()->m_nShortIn = 900;
  VrkMXFInfoEx at = FullRecord();
  at.GetClipInfo()->m_nShortIn = 1000;
  EXPECT_EQ(Text(*CVrkXmlSerializer::Serialize(before, "", -1, kFixedClock), "//Ovx_Short_IN_LTC"),
            Text(*CVrkXmlSerializer::Serialize(at, "", -1, kFixedClock), "//Ovx_Short_IN_LTC"));
}

}  // namespace

#include "mediavocab/clipinfo/XmlMerge.h"

namespace {

// The name of the fragment's root plays no part, only its child elements are merged. Owner is
// replaced where it stands, so it stays ahead of TapeID, which the fragment does not mention. Logs
// is new and goes to the end, and the loose text is dropped.
TEST(XmlMerge, ReplacesOrAppendsChildren) {
  xmlpp::DomParserPtr p(new xmlpp::DomParser());
  p.parse_memory("<Other_Clip_Infos><Owner>Old</Owner><TapeID>T1</TapeID></Other_Clip_Infos>");
  // The node belongs to the parser's document, so the parser has to live as long as the node is
  // used.
  xmlpp::Element* node = p->document->get_root_node();
  qvn::clipinfo::MergeXmlFragmentIntoNode("<x><Owner>New<b/></Owner><Logs><Log>1</Log></Logs>text</x>", node);
  EXPECT_EQ(node->write_to_string(),
            "<Other_Clip_Infos><Owner>New<b/></Owner><TapeID>T1</TapeID><Logs><Log>1</Log></Logs></Other_Clip_Infos>");
  // A fragment that does not parse and an empty one are ignored without an exception. The node
  // keeps the three children Owner, TapeID and Logs.
  qvn::clipinfo::MergeXmlFragmentIntoNode("<x>", node);
  qvn::clipinfo::MergeXmlFragmentIntoNode("", node);
  EXPECT_EQ(node->get_children().size(), 3u);
}

}  // namespace

namespace {

// The name is split at its first colon: a:Note gives a, and Note gives an empty prefix, which for
// an element stands for the default namespace.
std::string PrefixOf(const std::string& name) {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}
std::string LocalOf(const std::string& name) {
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Every element and attribute below `top` by its namespace and local name
// ("{urn}name", "@{urn}name"), whatever prefix names it.
std::set<std::string> ExpandedNames(const xmlpp::Element& top) {
  std::set<std::string> names;
  // A list of pending elements takes the place of recursion. The order of the visits does not
  // matter because the names end in a set. The top element itself is left out, so two blocks can
  // be compared whatever namespace their roots are in.
  std::vector<const xmlpp::Element*> pending;
  for (const xmlpp::Node* n : top.get_children())
    if (const auto* e = dynamic_cast<const xmlpp::Element*>(n)) pending.push_back(e);
  while (!pending.empty()) {
    const xmlpp::Element* e = pending.back();
    pending.pop_back();
    // For a:Note under xmlns:a='urn:a' this gives {urn:a}Note. The prefix is resolved at the
    // element, so a declaration on it or on an ancestor counts.
    names.insert("{" + e->lookup_namespace_uri(PrefixOf(e->name)) + "}" + LocalOf(e->name));
    for (const auto& [name, value] : e->attributes) {
      const std::string prefix = PrefixOf(name);
      // An attribute without a prefix is in no namespace, even where a default namespace is
      // declared. It must not be looked up like an element name, or it would wrongly take over the
      // default.
      names.insert("@{" + (prefix.empty() ? std::string() : e->lookup_namespace_uri(prefix)) + "}" + LocalOf(name));
    }
    for (const xmlpp::Node* n : e->get_children())
      if (const auto* c = dynamic_cast<const xmlpp::Element*>(n)) pending.push_back(c);
  }
  return names;
}

struct MergeCase {
  const char* name;
  const char* current;  // the destination's block, with its AssetGUID
  const char* block;    // merged into it
};

// Blocks that each parse are merged as a destination's clip information
// merges them: the result parses, keeps the namespace of every element and
// attribute of the merged block, and its AssetGUID.
TEST(XmlMerge, MergedBlocksKeepTheirNamespaces) {
  constexpr const char* kGuid = "<Other_Clip_Infos><AssetGUID>4397F366-06DA-11F2-BE4C-02FC00000001</AssetGUID></Other_Clip_Infos>";
  const MergeCase cases[] = {
      {"PrefixedElements", kGuid, "<Other_Clip_Infos xmlns:a='urn:a'><a:Note>x<a:Inner/></a:Note></Other_Clip_Infos>"},
      {"PrefixedAttributes", kGuid, "<Other_Clip_Infos xmlns:a='urn:a'><Note a:lang='en'>x</Note></Other_Clip_Infos>"},
      {"XsiNil", kGuid,
       "<Other_Clip_Infos xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'><Rating xsi:nil='true'/></Other_Clip_Infos>"},
      {"DefaultNamespace", kGuid, "<Other_Clip_Infos xmlns='urn:d'><Note>x<Inner xmlns=''/></Note></Other_Clip_Infos>"},
      {"DeclaredOnTheElement", kGuid, "<Other_Clip_Infos><b:Note xmlns:b='urn:b' b:k='1'/></Other_Clip_Infos>"},
      {"NameAlreadyPresent",
       "<Other_Clip_Infos><AssetGUID>4397F366-06DA-11F2-BE4C-02FC00000001</AssetGUID><Note>old</Note></Other_Clip_Infos>",
       "<Other_Clip_Infos xmlns:a='urn:a'><Note a:by='me'><a:Text>new</a:Text></Note></Other_Clip_Infos>"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    xmlpp::DomParserPtr source(new xmlpp::DomParser());
    // A case whose own block did not parse would say nothing about merging, so the test stops
    // there.
    ASSERT_NO_THROW(source.parse_memory(c.block));
    xmlpp::Document doc;
    xmlpp::Element* root = doc.create_root_node("Other_Clip_Infos");
    // The destination's block goes through the same function into an empty root, then the new
    // block is merged on top of it. In NameAlreadyPresent the old Note is already there when its
    // replacement arrives.
    qvn::clipinfo::MergeXmlFragmentIntoNode(c.current, root);
    qvn::clipinfo::MergeXmlFragmentIntoNode(c.block, root);
    const std::string merged = root->write_to_string();
    xmlpp::DomParserPtr again(new xmlpp::DomParser());
    // The text is parsed anew because a record holds its block as a string. A prefix whose
    // declaration was lost in the merge shows up only when the text is read again without the
    // source document.
    ASSERT_NO_THROW(again.parse_memory(merged)) << merged;
    const std::set<std::string> want = ExpandedNames(*source->document->get_root_node());
    const std::set<std::string> got = ExpandedNames(*again->document->get_root_node());
    // The check goes one way: names of the merged block must be in the result, which may hold
    // more, such as the destination's AssetGUID.
    for (const std::string& name : want) EXPECT_TRUE(got.count(name)) << name << " in " << merged;
    VrkMXFInfoEx info;
    info.m_szOtherClipInfosXml = merged;
    EXPECT_EQ(info.GetAssetGUID(), "4397F366-06DA-11F2-BE4C-02FC00000001") << merged;
  }
}

// A type named by prefix in xsi:type keeps the declaration of that prefix.
TEST(XmlMerge, AnXsiTypeKeepsThePrefixItNames) {
  xmlpp::Document doc;
  xmlpp::Element* root = doc.create_root_node("Other_Clip_Infos");
  // The prefix t occurs only inside an attribute value and in no element or attribute name. A
  // merge that looked at names alone would drop its declaration and leave t:Special pointing at
  // nothing.
  qvn::clipinfo::MergeXmlFragmentIntoNode(
      "<Other_Clip_Infos xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:t='urn:t'>"
      "<Kind xsi:type='t:Special'>x</Kind></Other_Clip_Infos>",
      root);
  xmlpp::DomParserPtr again(new xmlpp::DomParser());
  ASSERT_NO_THROW(again.parse_memory(root->write_to_string()));
  const auto kinds = again->document->get_root_node()->get_children("Kind");
  ASSERT_EQ(kinds.size(), 1u);
  // The lookup starts at Kind, so it does not matter whether the declaration now sits on that
  // element or on the root.
  EXPECT_EQ(static_cast<const xmlpp::Element*>(kinds[0])->lookup_namespace_uri("t"), "urn:t");
}

}  // namespace
