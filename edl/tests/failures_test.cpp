// One table of inputs that strict reading refuses: the message, and what a
// lenient read of the same input gives instead.
#include <functional>

#include <gtest/gtest.h>

#include "edl/tests/edl_test_support.h"

namespace {

using edltest::MessageOf;
using edltest::Parse;
using edltest::Wrap;
using namespace vrkedl;

Track& FirstTrack(EDL& e) { return *e.edits.at(0)->tracks.at(0); }
Element& FirstElement(EDL& e) { return static_cast<Element&>(*FirstTrack(e).items.at(0)); }
std::string InTrack(const std::string& items) { return Wrap("", "<track>" + items + "</track>"); }
std::string InElement(const std::string& children) { return InTrack("<element>" + children + "</element>"); }
std::string InMedia(const std::string& children) { return InElement("<media id='m'>" + children + "</media>"); }

struct Case {
  const char* what;
  std::string input;
  std::string message;  // without the "EDL::parse Exception: " prefix
  std::function<void(EDL&)> lenient;
};

std::vector<Case> Cases() {
  return {
      {"root child", "<edl><x><edit/></x></edl>", "node edl can't contain x",
       [](EDL& e) { EXPECT_EQ(e.edits.size(), 1u); }},
      {"second editinfo",
       Wrap("", "<editinfo><name>a</name></editinfo><editinfo><name>b</name></editinfo>"),
       "node edit can't contain more than one editinfo",
       [](EDL& e) { EXPECT_EQ(e.edits[0]->editInfo->name, "b"); }},
      {"edit child", Wrap("", "<bogus/>"), "node edit can't contain bogus",
       [](EDL& e) { EXPECT_TRUE(e.edits[0]->tracks.empty()); }},
      {"no reftimecode", "<edl><edit><track/></edit></edl>", "node edit must contain reftimecode node",
       [](EDL& e) { EXPECT_EQ(e.edits[0]->refTimeCode.m_nStandard, 0); }},
      {"no reftimecode, ntsc", "<edl><edit><editinfo><videosystem>ntsc</videosystem></editinfo></edit></edl>",
       "node edit must contain reftimecode node",
       [](EDL& e) { EXPECT_EQ(e.edits[0]->refTimeCode.m_nStandard, 2); }},
      {"second auxiliary element",
       Wrap("", "<auxiliarytrack><element><duration>1</duration></element><element/></auxiliarytrack>"),
       "node edit can't contain more than one element",
       [](EDL& e) { EXPECT_EQ(e.edits[0]->auxiliaryElement->duration, 1u); }},
      {"auxiliarytrack child", Wrap("", "<auxiliarytrack><track/></auxiliarytrack>"),
       "node auxiliarytrack can't contain track", [](EDL& e) { EXPECT_FALSE(e.edits[0]->auxiliaryElement); }},
      {"second trackinfo", InTrack("<trackinfo><name>a</name></trackinfo><trackinfo><name>b</name></trackinfo>"),
       "node track can't contain more than one trackinfo",
       [](EDL& e) { EXPECT_EQ(FirstTrack(e).trackInfo->name, "a"); }},
      {"track child", InTrack("<bogus><element/></bogus>"), "node track can't contain bogus",
       [](EDL& e) { EXPECT_EQ(FirstTrack(e).items.size(), 1u); }},
      {"second graphicinfo", InTrack("<trackinfo><graphicinfo/><graphicinfo/></trackinfo>"),
       "node trackinfo can't contain more than one graphicinfo",
       [](EDL& e) { EXPECT_TRUE(FirstTrack(e).trackInfo->graphicInfo); }},
      {"trackinfo child", InTrack("<trackinfo><bogus/></trackinfo>"), "node trackinfo can't contain bogus",
       [](EDL& e) { EXPECT_TRUE(FirstTrack(e).trackInfo); }},
      {"selected not a boolean", InTrack("<trackinfo><selected><yes/></selected></trackinfo>"),
       "nodes true or false were expected and not yes",
       [](EDL& e) { EXPECT_EQ(FirstTrack(e).trackInfo->selected, 0); }},
      {"third default transition",
       InTrack("<trackinfo><defaulteffect><transitioneffect/><transitioneffect/><transitioneffect/></defaulteffect>"
               "</trackinfo><element/><element/>"),
       "node defaulteffect can't contain more than two transitioneffect",
       [](EDL& e) { EXPECT_EQ(FirstTrack(e).items.size(), 4u); }},
      {"defaulteffect child", InTrack("<trackinfo><defaulteffect><bogus/></defaulteffect></trackinfo>"),
       "node defaulteffect can't contain bogus", [](EDL& e) { EXPECT_TRUE(FirstTrack(e).items.empty()); }},
      {"second trackeffect parameters", InTrack("<trackeffect type='grey'><parameters/><parameters/></trackeffect>"),
       "node trackeffect can't contain more than one parameters",
       [](EDL& e) { EXPECT_EQ(FirstTrack(e).trackEffects[0]->type, qvn::media::EdlTrackEffect::kGrey); }},
      {"trackeffect child", InTrack("<trackeffect type='nope'><bogus/></trackeffect>"),
       "node trackeffect can't contain bogus",
       [](EDL& e) { EXPECT_EQ(FirstTrack(e).trackEffects[0]->type, qvn::media::EdlTrackEffect::kAudioMute); }},
      {"second elementinfo", InElement("<elementinfo><name>a</name></elementinfo><elementinfo/>"),
       "node element can't contain more than one elementinfo",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).elementInfo->name, "a"); }},
      {"second media", InElement("<media id='a'/><media id='b'/>"), "node element can't contain more than one media",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).GetMedia()->id, "a"); }},
      {"element child", InElement("<bogus><insertion>5</insertion></bogus>"), "node element can't contain bogus",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).insertion, 5); }},
      {"virtual after media item", InMedia("<mediaitem/><virtualmediaitem type='whiteclip'/>"),
       "node media can only contain one of virtualmediaitem and mediaitem",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).GetMedia()->mediaKind, kMediaItems); }},
      {"media item after virtual", InMedia("<virtualmediaitem type='whiteclip'/><mediaitem/>"),
       "node media can only contain one of virtualmediaitem and mediaitem",
       [](EDL& e) {
         EXPECT_EQ(FirstElement(e).GetMedia()->mediaKind, kMediaWhiteClip);
         EXPECT_TRUE(FirstElement(e).GetMedia()->mediaItems.empty());
       }},
      {"second audiolayout",
       InMedia("<audiolayout><audiotype type='mono'/></audiolayout><audiolayout><audiotype/></audiolayout>"),
       "node media can only contain one audiolayout",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).GetMedia()->audioLayout.audioTypes.size(), 1u); }},
      {"second media metadata", InMedia("<metadata/><metadata/>"), "node media can only contain one metadata",
       [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata); }},
      {"media child", InMedia("<bogus/>"), "node media can't contain bogus",
       [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()); }},
      {"second location", InMedia("<mediaitem><file>a</file><clip>b</clip></mediaitem>"),
       "node mediaitem can only contain one location (file or clip)",
       [](EDL& e) {
         EXPECT_EQ(static_cast<FileLocation&>(*FirstElement(e).GetMedia()->mediaItems[0]->location).path, "a");
       }},
      {"embedded clip metadata child", InMedia("<mediaitem><Vrk_Metadatas><name>x</name></Vrk_Metadatas></mediaitem>"),
       "node Vrk_Metadatas can't contain name",
       [](EDL& e) {
         const auto& item = *FirstElement(e).GetMedia()->mediaItems[0];
         EXPECT_TRUE(item.clipMetadata);
         EXPECT_EQ(item.name, "");
       }},
      {"second embedded clip metadata",
       InMedia("<mediaitem><Vrk_Metadatas Version='1'/><Vrk_Metadatas Version='2'/></mediaitem>"),
       "node mediaitem can only contain one Vrk_Metadatas",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).GetMedia()->mediaItems[0]->clipMetadata->version, "1"); }},
      {"second media item metadata", InMedia("<mediaitem><metadata/><metadata/></mediaitem>"),
       "node mediaitem can only contain one metadata",
       [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->mediaItems[0]->metadata); }},
      {"second transition parameters", InTrack("<transitioneffect><parameters/><parameters/></transitioneffect>"),
       "node transitioneffect can't contain more than one parameters",
       [](EDL& e) { EXPECT_TRUE(static_cast<TransitionEffect&>(*FirstTrack(e).items[0]).parameters); }},
      {"transition child", InTrack("<transitioneffect><bogus/></transitioneffect>"),
       "node transitioneffect can't contain bogus", [](EDL& e) { EXPECT_EQ(FirstTrack(e).items.size(), 1u); }},
      {"second editreference metadata", InTrack("<editreference><metadata/><metadata/></editreference>"),
       "node editreference can only contain one metadata",
       [](EDL& e) { EXPECT_TRUE(static_cast<EditReference&>(*FirstTrack(e).items[0]).metadata); }},
      {"editreference child", InTrack("<editreference><bogus/></editreference>"),
       "node editreference can't contain bogus", [](EDL& e) { EXPECT_EQ(FirstTrack(e).items.size(), 1u); }},
      {"second marker metadata", InTrack("<marker><metadata/><metadata/></marker>"),
       "node marker can only contain one metadata", [](EDL& e) { EXPECT_EQ(FirstTrack(e).items.size(), 1u); }},
      {"group child", InTrack("<group><bogus/></group>"), "node group can't contain bogus",
       [](EDL& e) { EXPECT_TRUE(static_cast<Group&>(*FirstTrack(e).items[0]).items.empty()); }},
      {"loop child", InTrack("<loop><description/></loop>"), "node loop can't contain description",
       [](EDL& e) { EXPECT_TRUE(static_cast<Loop&>(*FirstTrack(e).items[0]).items.empty()); }},
      {"commentary child", InTrack("<commentary><name/></commentary>"), "node commentary can't contain name",
       [](EDL& e) { EXPECT_EQ(FirstTrack(e).items.size(), 1u); }},
      {"log child", InMedia("<log><name/></log>"), "node log can't contain name",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).GetMedia()->logs.size(), 1u); }},
      {"second userdata",
       InElement("<elementinfo><userdata><string>a</string></userdata><userdata><string>b</string></userdata>"
                 "</elementinfo>"),
       "node elementinfo can't contain more than one userdata",
       [](EDL& e) { EXPECT_EQ(static_cast<String&>(*FirstElement(e).elementInfo->userData).text, "a"); }},
      {"userdata child", InElement("<elementinfo><userdata><integer>1</integer></userdata></elementinfo>"),
       "node userdata can't contain integer", [](EDL& e) { EXPECT_FALSE(FirstElement(e).elementInfo->userData); }},
      {"audiolayout child", InMedia("<audiolayout><canal/></audiolayout>"), "node audiolayout can't contain canal",
       [](EDL& e) { EXPECT_FALSE(FirstElement(e).GetMedia()->audioLayout.HasEntries()); }},
      {"audioselection child", InElement("<audioselection><bogus/></audioselection>"),
       "node audioselection can't contain bogus",
       [](EDL& e) { EXPECT_FALSE(FirstElement(e).audioSelection.HasEntries()); }},
      {"virtual clip child", InMedia("<virtualmediaitem type='virtualclip'><bogus/></virtualmediaitem>"),
       "node virtualmediaitem can't contain bogus",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).GetMedia()->mediaKind, kMediaVirtualClip); }},
      {"bad colour", InMedia("<virtualmediaitem type='whiteclip' color='FFFFFF'/>"),
       "node virtualmediaitem has a bad formatted color attribute FFFFFF",
       [](EDL& e) { EXPECT_FALSE(FirstElement(e).GetMedia()->virtualItem.HasColor()); }},
      {"second effect parameters", InElement("<effect type='blur'><parameters/><parameters/></effect>"),
       "node effect can't contain more than one parameters",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).effects[0]->type, qvn::media::EdlClipEffect::kBlur); }},
      {"event child", InElement("<event type='udp'><bogus/></event>"), "node event can't contain bogus",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).events[0]->type, 2); }},
      {"speed child", InElement("<speed><bogus/></speed>"), "node speed can't contain bogus",
       [](EDL& e) { EXPECT_FALSE(FirstElement(e).speed.IsWritten()); }},
      {"startmode child", InElement("<startmode type='auto'><bogus/></startmode>"),
       "node startmode can't contain bogus", [](EDL& e) { EXPECT_EQ(FirstElement(e).startMode.type, 0); }},
      {"stopmode child", InElement("<stopmode type='nostill'><bogus/></stopmode>"),
       "node stopmode can't contain bogus", [](EDL& e) { EXPECT_EQ(FirstElement(e).stopMode.type, 0); }},
      {"second editinfo metadata", Wrap("", "<editinfo><metadata/><metadata/></editinfo>"),
       "node editinfo can't contain more than one metadata", [](EDL& e) { EXPECT_TRUE(e.edits[0]->editInfo->metadata); }},
      {"cameras child", Wrap("", "<editinfo><cameras><name/></cameras></editinfo>"),
       "node cameras can't contain name", [](EDL& e) { EXPECT_TRUE(e.edits[0]->editInfo->cameras.empty()); }},
      {"two successive keys", InMedia("<metadata><key>a</key><key>b</key><integer>1</integer></metadata>"),
       "node dictionary can't contain two successive key",
       [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("b")); }},
      {"empty key", InMedia("<metadata><key/><integer>1</integer></metadata>"),
       "node dictionary can't contain empty key",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).GetMedia()->metadata->entries.count(""), 1u); }},
      {"value without key", InMedia("<metadata><integer>1</integer></metadata>"),
       "node dictionary can't contain a integer without a key",
       [](EDL& e) { EXPECT_EQ(FirstElement(e).GetMedia()->metadata->entries.count(""), 1u); }},
      {"dictionary child", InMedia("<metadata><bogus><key>k</key><true/></bogus></metadata>"),
       "node metadata can't contain bogus",
       [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("k")); }},
      {"array child", InMedia("<metadata><key>a</key><array><bogus/></array></metadata>"),
       "node array can't contain bogus", [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("a")); }},
      {"bad colour value", InMedia("<metadata><key>c</key><color>red</color></metadata>"),
       "node color doesn't contain a valid color #000000",
       [](EDL& e) {
         const auto* c = static_cast<const Color*>(FirstElement(e).GetMedia()->metadata->Find("c"));
         EXPECT_EQ(c->alpha, 255);
       }},
      {"region child", InMedia("<metadata><key>r</key><region><circle/></region></metadata>"),
       "node region can't contain circle", [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("r")); }},
      {"fillandkey child", InMedia("<metadata><key>f</key><fillandkey><x/></fillandkey></metadata>"),
       "node fillandkey can't contain x", [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("f")); }},
      {"ganged child", InMedia("<metadata><key>g</key><ganged><x/></ganged></metadata>"),
       "node ganged can't contain x", [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("g")); }},
      {"bins child", InMedia("<metadata><key>b</key><bins><x/></bins></metadata>"), "node bins can't contain x",
       [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("b")); }},
      {"automatickeywords child", InMedia("<metadata><key>a</key><automatickeywords><x/></automatickeywords></metadata>"),
       "node userfields can't contain x",
       [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("a")); }},
      {"keywords child", InMedia("<metadata><key>k</key><keywords><x/></keywords></metadata>"),
       "node keywords can't contain x", [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("k")); }},
      {"profile child", InMedia("<metadata><key>p</key><profile><x/></profile></metadata>"),
       "node Profile can't contain x", [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("p")); }},
      {"user field child",
       InMedia("<metadata><key>u</key><userfields><UserField><Bogus/></UserField></userfields></metadata>"),
       "node UserField can't contain Bogus",
       [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("u")); }},
      {"values child",
       InMedia("<metadata><key>u</key><userfields><UserField><Values><x/></Values></UserField></userfields></metadata>"),
       "node Values can't contain x", [](EDL& e) { EXPECT_TRUE(FirstElement(e).GetMedia()->metadata->Find("u")); }},
  };
}

TEST(StrictFailures, MessagesAndLenientFallbacks) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MessageOf([&] { Parse(c.input, true); }), "EDL::parse Exception: " + c.message);
    std::unique_ptr<EDL> lenient;
    ASSERT_NO_THROW(lenient = Parse(c.input, false));
    c.lenient(*lenient);
  }
}

TEST(StrictFailures, UnknownEditInfoChildIsRefusedEvenWhenLenient) {
  const std::string input = Wrap("", "<editinfo><bogus/></editinfo>");
  EXPECT_EQ(MessageOf([&] { Parse(input, false); }), "EDL::parse Exception: node editinfo can't contain bogus");
}

}  // namespace
