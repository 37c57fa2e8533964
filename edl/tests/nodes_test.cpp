// Node by node: what an input fragment reads as and how it is written back.
#include <gtest/gtest.h>

#include "edl/tests/edl_test_support.h"

namespace {

using edltest::Parse;
using edltest::Print;
using namespace vrkedl;

// The lines of the written document between its track's trackinfo and end.
std::string TrackBody(const std::string& items, const std::string& editAttributes = "") {
  // The fragment is parsed inside one track of one edit and the whole document is printed again,
  // so the rows see the reader and the writer together. A mistake in one that the other undoes
  // does not show here.
  const std::string out = Print(*Parse(edltest::Wrap(editAttributes, "<track>" + items + "</track>"), true));
  // The writer puts out an empty trackinfo even though the fragment has none, and that line is the
  // start marker. Its six spaces are part of the match, so a change to the writer's indentation
  // breaks this search as well as the expected texts.
  const std::string open = "      <trackinfo/>\n";
  const auto from = out.find(open);
  // The first closing track tag is the right one only because the document holds a single track.
  const auto to = out.find("    </track>");
  // With a marker missing, the whole document is returned, so the failed comparison shows what was
  // really written. Going on would do arithmetic with npos: adding the marker's length to it wraps
  // round to a small offset and cuts out unrelated text.
  if (from == std::string::npos || to == std::string::npos) return out;
  // The slice starts after the trackinfo line and stops before the indentation of the end tag. It
  // therefore keeps the items' own indentation and last newline, which the expected texts must
  // spell out exactly.
  return out.substr(from + open.size(), to - from - open.size());
}

// Several rows pin down how odd input is narrowed. A gpi of 70000 keeps its low 16 bits, 70000 -
// 65536 = 4464. Interests 259 and -1 both come out as 3, which an unsigned clamp to 3 and a mask
// of the low two bits would both give, so these rows do not tell the two apart. An unreadable
// creation date becomes the start of 1970, and two audioselection elements come back as one that
// holds both canal lists.
TEST(Nodes, WrittenBackAsTabled) {
  struct Case {
    // Printed when the row fails; it plays no part in the comparison.
    const char* what;
    std::string input;
    // A std::string, not a plain pointer, because the mute row joins its expected text at run time
    // from literals and a generated middle part.
    std::string written;
  } cases[] = {
      {"empty transition", "<transitioneffect/>", "      <transitioneffect/>\n"},
      {"hard cut reads as cut", "<transitioneffect type='audio_hard_cut' binding='x'/>",
       "      <transitioneffect type='audio_cut'/>\n"},
      {"zero guid is not written",
       "<transitioneffect type='Video_mix'><guid>00000000-0000-0000-0000-000000000000</guid></transitioneffect>",
       "      <transitioneffect/>\n"},
      {"edit reference defaults", "<editreference/>", "      <editreference ref=''>\n        <in>0</in>\n      </editreference>\n"},
      {"empty marker", "<marker/>", "      <marker>\n      </marker>\n"},
      {"marker interest and date",
       "<marker><interest>259</interest><creationdate>bad</creationdate><guid>ab</guid></marker>",
       "      <marker>\n        <guid>ab----</guid>\n        <interest>3</interest>\n"
       "        <creationdate>1970-01-01T00:00:00</creationdate>\n      </marker>\n"},
      {"empty interest", "<marker><interest/></marker>", "      <marker>\n        <interest>0</interest>\n      </marker>\n"},
      {"negative interest", "<marker><interest>-1</interest></marker>",
       "      <marker>\n        <interest>3</interest>\n      </marker>\n"},
      {"loop iteration not a number", "<loop iteration='many'/>", "      <loop>\n      </loop>\n"},
      {"loop iteration", "<loop iteration='5'/>", "      <loop iteration='5'>\n      </loop>\n"},
      {"empty group", "<group></group>", "      <group>\n      </group>\n"},
      {"commentary", "<commentary><content>a&amp;b</content></commentary>",
       "      <commentary>\n        <content><![CDATA[a&b]]></content>\n      </commentary>\n"},
      {"media item without attributes", "<element><media id='m'><mediaitem/></media></element>",
       "      <element>\n        <media id='m'>\n          <mediaitem proxy='none' version='main'>\n"
       "          </mediaitem>\n        </media>\n      </element>\n"},
      {"media item attributes", "<element><media id='m'><mediaitem proxy='low3' version='backup2'/></media></element>",
       "      <element>\n        <media id='m'>\n          <mediaitem proxy='low3' version='backup2'>\n"
       "          </mediaitem>\n        </media>\n      </element>\n"},
      {"virtual media without attributes", "<element><media><virtualmediaitem/></media></element>",
       "      <element>\n        <media>\n          <virtualmediaitem type='blackclip'/>\n        </media>\n"
       "      </element>\n"},
      {"white clip colour", "<element><media><virtualmediaitem type='whiteclip' color='#FFFFFF'/></media></element>",
       "      <element>\n        <media>\n          <virtualmediaitem type='whiteclip' color='#FFFFFF'/>\n"
       "        </media>\n      </element>\n"},
      {"virtual clip", "<element><media><virtualmediaitem type='virtualclip'/></media></element>",
       "      <element>\n        <media>\n          <virtualmediaitem type='virtualclip'>\n"
       "            <varid></varid>\n            <boundary>undefined</boundary>\n          </virtualmediaitem>\n"
       "        </media>\n      </element>\n"},
      {"mute on fills the matrix", "<element><effect type='audio_mute_on'><start>1</start></effect></element>",
       "      <element>\n        <effect type='audio_mute_on'>\n          <start>1</start>\n          <parameters>\n"
       "            <key>matrix</key>\n            <array>\n" +
           [] {
             std::string s;
             // Sixteen zeros, one line each at the depth of the array's children. The input effect
             // had only a start, so the parameters come from the library. The empty mute off
             // effects in the next rows get no such filling.
             for (int i = 0; i < 16; ++i) s += "              <integer>0</integer>\n";
             return s;
           }() +
           "            </array>\n          </parameters>\n        </effect>\n      </element>\n"},
      {"empty mute off stays empty", "<element><effect type='audio_mute_off'></effect></element>",
       "      <element>\n        <effect type='audio_mute_off'/>\n      </element>\n"},
      {"empty-element mute off stays empty", "<element><effect type='audio_mute_off'/></element>",
       "      <element>\n        <effect type='audio_mute_off'/>\n      </element>\n"},
      {"out level reads as level", "<element><effect type='audio_out_level'/></element>",
       "      <element>\n        <effect type='audio_level'/>\n      </element>\n"},
      {"unknown effect", "<element><effect type='AUDIO_LEVEL'/></element>",
       "      <element>\n        <effect type='audio_mute_on'/>\n      </element>\n"},
      {"event", "<element><event/></element>", "      <element>\n        <event type='gpi'/>\n      </element>\n"},
      {"gpi low 16 bits", "<element><startmode type='gpi'><gpi>70000</gpi></startmode></element>",
       "      <element>\n        <startmode type='gpi'>\n          <gpi>4464</gpi>\n        </startmode>\n"
       "      </element>\n"},
      {"on time", "<element><startmode type='ontime'><startmodetime>10:00:00:00</startmodetime></startmode></element>",
       "      <element>\n        <startmode type='ontime'>\n          <startmodetime>10:00:00:00</startmodetime>\n"
       "        </startmode>\n      </element>\n"},
      {"undefined start and stop", "<element><startmode type='soon'/><stopmode/></element>",
       "      <element>\n      </element>\n"},
      {"transition timer", "<element><stopmode type='transitiontimer'><transitiontimer>9</transitiontimer></stopmode></element>",
       "      <element>\n        <stopmode type='transitiontimer'>\n          <transitiontimer>9</transitiontimer>\n"
       "        </stopmode>\n      </element>\n"},
      {"transmitted tc without type", "<element><elementinfo><transmittedtc/></elementinfo></element>",
       "      <element>\n        <elementinfo>\n        </elementinfo>\n      </element>\n"},
      {"user data", "<element><elementinfo><userdata><base64>QQ==</base64></userdata></elementinfo></element>",
       "      <element>\n        <elementinfo>\n          <userdata>\n            <base64>QQ==</base64>\n"
       "          </userdata>\n        </elementinfo>\n      </element>\n"},
      {"canal lists at the selection's level",
       "<element><audioselection><canal>1,2</canal></audioselection><audioselection><canal/></audioselection></element>",
       "      <element>\n        <audioselection>\n        <canal>1,2</canal>\n        <canal></canal>\n"
       "        </audioselection>\n      </element>\n"},
      {"unset insertion is not written", "<element><insertion/><in>3</in></element>",
       "      <element>\n        <in>3</in>\n      </element>\n"},
  };
  // EXPECT lets the remaining rows run after a failure, so one changed rule shows every row it
  // touches.
  for (const auto& c : cases) EXPECT_EQ(TrackBody(c.input), c.written) << c.what;
}

// The channels of the audiotype children limit the declared output count. Stereo and mono give 2 +
// 1 = 3, so a declared 8 is cut to 3 while a declared 2 stays. With no audiotype the limit is 0,
// and a declared 4 becomes 0.
TEST(Nodes, AudioLayoutChannelCounts) {
  struct Case {
    const char* xml;
    // -1 stands for an outputcanals attribute that is absent or not a number. It is kept apart
    // from 0, which is a real result for a layout without types.
    int32_t output;
    // Equal to the output count when there is one; when that is -1, the total of the children
    // instead, such as 2 for a single stereo type.
    int32_t count;
  } cases[] = {
      {"<audiolayout outputcanals='8'><audiotype type='stereo'/><audiotype type='mono'/></audiolayout>", 3, 3},
      {"<audiolayout outputcanals='2'><audiotype type='stereo'/><audiotype type='mono'/></audiolayout>", 2, 2},
      {"<audiolayout outputcanals='4'/>", 0, 0},
      {"<audiolayout><audiotype type='5.1'/><audiotype/><audiotype type='x'/></audiolayout>", -1, 7},
      {"<audiolayout outputcanals='x'><audiotype type='stereo'/></audiolayout>", -1, 2},
  };
  for (const auto& c : cases) {
    // Declared before the reader so that it is destroyed after it; the text stays alive for as
    // long as the reader may use it.
    const std::string xml = c.xml;
    xmlpp::TextReader reader(xml, xml.size());
    // A new reader stands before the first node. This step puts it on the audiolayout element,
    // where Read takes over.
    reader.read();
    AudioLayout layout;
    layout.Read(reader, true);
    EXPECT_EQ(layout.outputChannels, c.output) << c.xml;
    EXPECT_EQ(layout.GetChannelCount(), c.count) << c.xml;
  }
}

// Type falls back to playlist, and names are matched with their case, so 'Timeline' is not
// timeline. An iteration that is empty or not a number is left out, as is readonly='no'.
// Attributes are written in the writer's own order: the last row gives readonly before type and
// gets them back the other way round. The quote in the id must be escaped again, since attributes
// are written in single quotes but the entity is expected back.
TEST(Nodes, EditAttributesAndWrittenForm) {
  struct Case {
    const char* attributes;
    const char* startTag;
  } cases[] = {
      {"", "<edit type='playlist'>"},
      {"iteration=''", "<edit type='playlist'>"},
      {"iteration='x'", "<edit type='playlist'>"},
      {"iteration='5' readonly='no' type='Timeline'", "<edit type='playlist' iteration='5'>"},
      {"id='a&quot;b' readonly='yes' type='timeline'", "<edit id='a&quot;b' type='timeline' readonly='yes'>"},
  };
  for (const auto& c : cases) {
    const std::string out = Print(*Parse(edltest::Wrap(c.attributes, ""), true));
    // The search text runs from the start tag through the timecode to the end tag. An extra
    // attribute, or anything written before or after the timecode, therefore makes it fail.
    EXPECT_NE(out.find(std::string("  ") + c.startTag + "\n    <reftimecode>00:00:00:00</reftimecode>\n  </edit>"),
              std::string::npos)
        << c.attributes << "\n"
        << out;
  }
  // A missing reference timecode is written anyway.
  EXPECT_NE(Print(*Parse("<edl><edit><track/></edit></edl>", false)).find("<reftimecode>00:00:00:00</reftimecode>"),
            std::string::npos);
}

// Both spellings of an edit without content skip the demand for a reference timecode and leave the
// type unset, not playlist. A single space between the tags is enough to count as content, and the
// timecode is then required.
TEST(Nodes, EditWithTwoTagsAndNothingBetweenIsEmpty) {
  for (const char* text : {"<edl><edit></edit></edl>", "<edl><edit/></edl>"}) {
    const auto edl = Parse(text, true);
    EXPECT_EQ(edl->edits[0]->type, kEditTypeUnset) << text;
  }
  // The parse is handed over as a callable so that its exception is raised inside the helper,
  // which gives back the message for comparison.
  EXPECT_EQ(edltest::MessageOf([] { Parse("<edl><edit> </edit></edl>", true); }),
            "EDL::parse Exception: node edit must contain reftimecode node");
}

// An unknown name and an empty one are kept apart in memory, as kTrackUnset and kTrackEmptyName,
// but both are written without a type. Reading the output again therefore cannot bring the empty
// name back.
TEST(Nodes, TrackTypes) {
  struct Case {
    const char* tag;
    int32_t type;
    const char* written;
  } cases[] = {{"<track type='video'/>", kTrackVideo, "<track type='video'>"},
               {"<track type='audio'/>", kTrackAudio, "<track type='audio'>"},
               {"<track type='Video'/>", kTrackUnset, "<track>"},
               {"<track type=''/>", kTrackEmptyName, "<track>"},
               {"<track/>", kTrackUnset, "<track>"}};
  for (const auto& c : cases) {
    auto edl = Parse(edltest::Wrap("", c.tag), true);
    EXPECT_EQ(edl->edits[0]->tracks[0]->type, c.type) << c.tag;
    // The closing bracket in the expected tag matters: "<track>" would not match a start tag that
    // carries a type.
    EXPECT_NE(Print(*edl).find(c.written), std::string::npos) << c.tag;
  }
}

// The two documents hold the same nodes in opposite order. The reader applies the video system
// only to timecodes it meets afterwards, so the first gives standard 1 and the second stays at 0.
// Reordering children before parsing can thus change the result.
TEST(Nodes, EditInfoVideoSystemDecidesTheTimecodeStandardOfLaterMetadata) {
  auto ntscFirst = Parse(edltest::Wrap("", "<editinfo><videosystem>ntsc</videosystem><metadata><key>t</key>"
                                           "<timecode>10:00:00:10</timecode></metadata></editinfo>"),
                         true);
  auto ntscAfter = Parse(edltest::Wrap("", "<editinfo><metadata><key>t</key><timecode>10:00:00:10</timecode>"
                                           "</metadata><videosystem>ntsc</videosystem></editinfo>"),
                         true);
  // The cast is unchecked and its result is used at once, so it holds only while each document
  // stores a timecode under the key t.
  auto standard = [](EDL& e) {
    return static_cast<const TimeCode*>(e.edits[0]->editInfo->metadata->Find("t"))->m_nStandard;
  };
  EXPECT_EQ(standard(*ntscFirst), 1);
  EXPECT_EQ(standard(*ntscAfter), 0);
  // An NTSC edit reads its reference timecode as NTSC.
  auto ntscEdit = Parse("<edl><edit><editinfo><videosystem>ntsc</videosystem></editinfo>"
                        "<reftimecode>01:00:00:10</reftimecode></edit></edl>",
                        true);
  // Here editinfo comes before reftimecode, so the NTSC setting is already known when the
  // reference is read.
  EXPECT_EQ(ntscEdit->edits[0]->refTimeCode.m_nStandard, 1);
}

// An element has no place of its own for a guid. Without an ElementInfo the set has no visible
// effect and raises no error, so callers must attach the information first and set the guid after
// that.
TEST(Nodes, ElementGuidLivesInItsInformation) {
  Element e;
  e.SetGuid(vrkmd::Guid("1234"));
  EXPECT_TRUE(e.GetGuid().IsNull());
  e.elementInfo = std::make_unique<ElementInfo>();
  e.SetGuid(vrkmd::Guid("1234"));
  EXPECT_EQ(e.GetGuid().Text(), "1234");
}

// The element is never placed in an edit, so it must hold the media itself. SetMedia takes
// ownership through the unique_ptr, which leaves m empty, and passing null drops the media again.
TEST(Nodes, MediaWithoutAnEditBelongsToItsElement) {
  Element e;
  auto m = std::make_unique<Media>();
  m->id = "solo";
  e.SetMedia(std::move(m));
  // ASSERT, because the writes below are pointless if the media was not taken.
  ASSERT_NE(e.GetMedia(), nullptr);
  std::ostringstream a, b;
  e.Write(a, 0, nullptr);
  e.Write(b, 0, nullptr);
  // Writing twice must give the same text, which shows that Write neither uses up nor alters the
  // media.
  EXPECT_EQ(a.str(), b.str());
  EXPECT_NE(a.str().find("<media id='solo'>"), std::string::npos);
  e.SetMedia(nullptr);
  EXPECT_EQ(e.GetMedia(), nullptr);
}

}  // namespace
