// The xmeml model: placement of items on tracks, the child-text rule, the
// text forms of values, the media and format tables and the effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nle/models/Xmeml.h"
#include "nle/models/XmemlEffects.h"
#include "nle/models/tests/XmemlCheck.h"
#include "toolbox/xmlpp/element.h"

namespace {

using Xmeml::XmemlDocument;

// Names of the element children of the first node the XPath selects.
std::vector<std::string> ChildNames(xmlpp::Document& doc, const std::string& xpath) {
  std::vector<std::string> names;
  xmlpp::Node* node = doc.find_first(xpath);
  // The marker tells a missing node from one without element children, which gives an empty list.
  // The tests for the refused codec and the unknown filter depend on that difference.
  if (node == nullptr) return {"<none>"};
  // The cast is unchecked, so the XPath must select an element and not an attribute or a text
  // node.
  for (xmlpp::Node* child : static_cast<xmlpp::Element*>(node)->children)
    if (child->kind() == xmlpp::detail::NodeKind::element) names.push_back(child->name);
  return names;
}

// One entry per match, so comparing the whole list also checks how many there are.
std::vector<std::string> Texts(xmlpp::Document& doc, const std::string& xpath) {
  std::vector<std::string> texts;
  for (xmlpp::Node* node : doc.find(xpath)) texts.push_back(static_cast<xmlpp::Element*>(node)->get_text());
  return texts;
}

std::string Text(xmlpp::Document& doc, const std::string& xpath) {
  const auto texts = Texts(doc, xpath);
  return texts.empty() ? "<none>" : texts.front();
}

// The three parts are searched for one by one, so line breaks between them don't matter. The
// closing bracket right after the name in the doctype is what rules out a public or system id.
TEST(XmemlDocument, AnEmptyDocumentIsTheRootWithItsVersionAndANameOnlyDoctype) {
  XmemlDocument doc;
  const std::string text = doc.Document().write_to_string();
  EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos) << text;
  EXPECT_NE(text.find("<!DOCTYPE xmeml>"), std::string::npos) << text;
  EXPECT_NE(text.find("<xmeml version=\"5\"/>"), std::string::npos) << text;
}

TEST(XmemlDocument, WritingAChildTwiceReplacesItsTextInPlaceAndIdsAreTakenAsGiven) {
  XmemlDocument doc;
  Xmeml::Clip* clip = doc.AddClip("");
  clip->SetName("first");
  clip->SetUuid("u");
  // The second name takes the place of the first: name still stands before uuid and appears once.
  // Appending instead would give name, uuid, name.
  clip->SetName("second");
  EXPECT_EQ(ChildNames(doc.Document(), "/xmeml/clip"), (std::vector<std::string>{"name", "uuid"}));
  EXPECT_EQ(Text(doc.Document(), "/xmeml/clip/name"), "second");
  // An empty id leaves the attribute off a clip, whereas the file further down must carry id=""
  // when given the same empty text.
  EXPECT_EQ(static_cast<xmlpp::Element*>(doc.Document().find_first("/xmeml/clip"))->find_attribute("id"), nullptr);
  // With length 0 the item gets no start or end, so sourcetrack and file are its only children.
  Xmeml::ClipItem* item = clip->AddVideoTrack()->AddClipItem(0);
  item->AddFile("");
  // A zero-length item only says what it carries.
  EXPECT_EQ(ChildNames(doc.Document(), "//clipitem"), (std::vector<std::string>{"sourcetrack", "file"}));
  const auto* file = static_cast<xmlpp::Element*>(doc.Document().find_first("//clipitem/file"));
  // Asserted rather than expected, because the next lines go through the pointer.
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->find_attribute("id"), nullptr);
  EXPECT_EQ(file->get_attribute_value("id"), "");
}

// Clips of 100 and 50 frames with a centred transition of 20 between them.
TEST(XmemlTrack, TheWorkedExampleOverlapsTheTransitionWithTheCut) {
  XmemlDocument doc;
  Xmeml::Sequence* sequence = doc.AddSequence("seq");
  Xmeml::VideoTrack* track = sequence->AddVideoTrack();
  track->AddClipItem("A", 100);
  EXPECT_EQ(track->Position(), 100);
  // The 20 frames are taken off the track position: 100 - 20 = 80, and the transition covers 80 to
  // 100. B is then counted from 80, so the track ends at 80 + 50 = 130 and not at 150.
  track->AddTransitionItem(Xmeml::Effects::kCenter, 20)->SetAlignment(Xmeml::Effects::kCenter);
  EXPECT_EQ(track->Position(), 80);
  track->AddClipItem("B", 50);
  EXPECT_EQ(track->Position(), 130);
  auto& d = doc.Document();
  // An edge that meets the transition is written as -1: the end of A and the start of B. The outer
  // edges keep their frames, 0 and 130.
  EXPECT_EQ(Texts(d, "//clipitem/start"), (std::vector<std::string>{"0", "-1"}));
  EXPECT_EQ(Texts(d, "//clipitem/end"), (std::vector<std::string>{"-1", "130"}));
  EXPECT_EQ(Text(d, "//transitionitem/start"), "80");
  EXPECT_EQ(Text(d, "//transitionitem/end"), "100");
  // Pins the whole document, where the checks above look at single values, and has the golden
  // itself validated against the schema.
  xmeml_check::ExpectGolden(d, XMEML_GOLDENS, "worked_example.xml");
}

// The two black alignments leave the position at 100, so the track ends at 140; the other two take
// the 10 frames off and end at 130. Only kEndBlack gives the next clip a real start. After
// kStartBlack the start is -1 even though the position didn't move back.
TEST(XmemlTrack, BlackAlignedTransitionsAddLengthAndEndBlackGivesTheNextClipItsStart) {
  struct Case {
    int alignment;
    double positionAfterTransition;
    std::string nextStart;
  };
  for (const Case& c : {Case{Xmeml::Effects::kEndBlack, 100, "100"}, Case{Xmeml::Effects::kStartBlack, 100, "-1"},
                        Case{Xmeml::Effects::kStart, 90, "-1"}, Case{Xmeml::Effects::kEnd, 90, "-1"}}) {
    // Names the alignment in failure messages, since all the cases share the same checks.
    SCOPED_TRACE(c.alignment);
    XmemlDocument doc;
    Xmeml::VideoTrack* track = doc.AddSequence("s")->AddVideoTrack();
    track->AddClipItem("A", 100);
    track->AddTransitionItem(c.alignment, 10)->SetAlignment(c.alignment);
    EXPECT_EQ(track->Position(), c.positionAfterTransition);
    track->AddClipItem("B", 40);
    // The last start is that of B; the first belongs to A.
    EXPECT_EQ(Texts(doc.Document(), "//clipitem/start").back(), c.nextStart);
    EXPECT_EQ(track->Position(), c.positionAfterTransition + 40);
  }
}

// A track keeps its own position: V2 starts at 0 although V1 already filled 10 frames of the first
// track. Video and audio tracks go under separate parents and are counted apart.
TEST(XmemlTrack, EachVideoTrackCallMakesATrackOfItsOwn) {
  XmemlDocument doc;
  Xmeml::Sequence* sequence = doc.AddSequence("s");
  sequence->AddVideoTrack()->AddClipItem("V1", 10);
  sequence->AddVideoTrack()->AddClipItem("V2", 10);
  sequence->AddAudioTrack();
  sequence->AddAudioTrack();
  auto& d = doc.Document();
  EXPECT_EQ(d.find("//media/video/track").size(), 2u);
  EXPECT_EQ(d.find("//media/audio/track").size(), 2u);
  // Checks that V2 landed on the second track and not next to V1 on the first.
  EXPECT_EQ(d.find("//media/video/track[2]/clipitem[@id='V2']").size(), 1u);
  EXPECT_EQ(Text(d, "//media/video/track[2]/clipitem/start"), "0");
}

// A default stream would round to six digits and write 1234567 as 1.23457e+06. The cases 1234567
// and 1e15 rule out the exponent, and 0.891250938 shows that nine digits survive.
TEST(XmemlValues, RealsAreWholeWithoutPointOrExponentAndOthersReadBack) {
  const std::pair<double, std::string> cases[] = {
      {125, "125"},           {12.5, "12.5"}, {-1, "-1"}, {1234567, "1234567"}, {0.1, "0.1"},
      {3.98109, "3.98109"}, {1e15, "1000000000000000"}, {0.891250938, "0.891250938"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(Xmeml::FormatReal(value), text) << value;
  XmemlDocument doc;
  // The same value through the model, to show that frame numbers in the document get this form
  // too.
  doc.AddSequence("s")->AddVideoTrack()->AddClipItem("A", 1234567);
  EXPECT_EQ(Text(doc.Document(), "//clipitem/end"), "1234567");
}

// Where two neighbours are tested, they mark the end of a table: timebase 7 is the last entry and
// 8 is already "unknown". The -1 shows that a negative index is caught as well and doesn't read in
// front of the table.
TEST(XmemlValues, TablesWriteUnknownOutsideTheirRange) {
  EXPECT_STREQ(Xmeml::TimebaseText(7), "23.98");
  EXPECT_STREQ(Xmeml::TimebaseText(8), "unknown");
  EXPECT_STREQ(Xmeml::CommentElementName(5), "clipcommentb");
  EXPECT_STREQ(Xmeml::CommentElementName(-1), "unknown");
  EXPECT_STREQ(Xmeml::PixelAspectText(6), "unknown");
  EXPECT_STREQ(Xmeml::FieldDominanceText(2), "lower");
  EXPECT_STREQ(Xmeml::SampleDepthText(3), "unknown");
  EXPECT_STREQ(Xmeml::Effects::AlignmentText(5), "unknown");
}

// In xmeml the ntsc flag slows the timebase by 1000/1001, so TRUE with 30 stands for 29.97.
// Systems 1 and 2 share timebase 24 and differ only in the flag, so both texts have to be checked.
TEST(XmemlValues, RatesOfVideoSystemsNeverGive25For24FrameMedia) {
  const struct {
    int system;
    const char* ntsc;
    const char* timebase;
  } cases[] = {{0, "FALSE", "25"}, {1, "TRUE", "24"}, {2, "FALSE", "24"}, {3, "FALSE", "25"}, {4, "TRUE", "30"},
               {5, "TRUE", "30"},  {6, "FALSE", "50"}, {7, "TRUE", "60"}, {8, "TRUE", "60"},  {9, "FALSE", "25"}};
  for (const auto& c : cases) {
    // A new document for each case, so that the XPath finds the rate of this case and not that of
    // an earlier one.
    XmemlDocument doc;
    doc.AddClip("c")->SetRateFromVideoSystem(c.system);
    EXPECT_EQ(Text(doc.Document(), "//rate/ntsc"), c.ntsc) << c.system;
    EXPECT_EQ(Text(doc.Document(), "//rate/timebase"), c.timebase) << c.system;
  }
}

TEST(XmemlLinks, TheVideoLinkComesFirstAndEachAudioItemGetsItsOwn) {
  XmemlDocument doc;
  Xmeml::ClipItem* item = doc.AddClip("c")->AddVideoTrack()->AddClipItem("v", 10);
  // The links keep the order of the list, the first being the video one. Three links but two
  // groupindex elements are expected, so one link goes without.
  item->AddLinks({"v", "a1", "a2"}, 2);
  auto& d = doc.Document();
  EXPECT_EQ(Texts(d, "//link/linkclipref"), (std::vector<std::string>{"v", "a1", "a2"}));
  EXPECT_EQ(Texts(d, "//link/mediatype"), (std::vector<std::string>{"video", "audio", "audio"}));
  EXPECT_EQ(Texts(d, "//link/groupindex"), (std::vector<std::string>{"1", "1"}));
}

// Rows of the codec table: name, type name and type code with and without ntsc.
TEST(XmemlMedia, CodecTableRows) {
  // The codec is a plain number on purpose of the checks: casting it pins the numeric value of
  // each enum entry along with its texts.
  struct Row {
    int codec;
    bool ntsc;
    std::string name, typeName, code;
  };
  // Codecs 7 and 10 to 15 have no case of their own in CodecRow and must all give the ProRes 422
  // (HQ) row, with ntsc making no difference for 11. The other rows that depend on ntsc show at
  // least one of their two forms.
  const Row rows[] = {
      {0, false, "Apple DVCPRO50 - PAL", "DVCPRO50 - PAL", "dv5p"},
      {0, true, "Apple DVCPRO50 - NTSC", "DVCPRO50 - NTSC", "dv5n"},
      {1, false, "Apple MPEG IMX 625/50 (30 Mb/s)", "MPEG IMX 625/50 (30 Mb/s)", "mx3p"},
      {2, true, "Apple MPEG IMX 525/60 (40 Mb/s)", "MPEG IMX 525/60 (40 Mb/s)", "mx4n"},
      {3, false, "Apple MPEG IMX 625/50 (50 Mb/s)", "MPEG IMX 625/50 (50 Mb/s)", "mx5p"},
      {4, true, "Apple DVCPRO HD 1080i60", "DVCPRO HD 1080i60", "dvh6"},
      {4, false, "Apple DVCPRO HD 1080i50", "DVCPRO HD 1080i50", "dvh5"},
      {5, true, "Apple DVCPRO HD 720p60", "DVCPRO HD 720p60", "dvhp"},
      {5, false, "Apple DVCPRO HD 720p50", "DVCPRO HD 720p50", "dvhq"},
      {6, false, "Apple ProRes 422", "Apple ProRes 422", "apcn"},
      {7, false, "Apple ProRes 422", "Apple ProRes 422 (HQ)", "apch"},
      {8, false, "Apple ProRes 422 (LT)", "Apple ProRes 422", "apcs"},
      {9, false, "Apple Motion JPEG A", "Motion JPEG A", "mjpa"},
      {10, false, "Apple ProRes 422", "Apple ProRes 422 (HQ)", "apch"},
      {11, true, "Apple ProRes 422", "Apple ProRes 422 (HQ)", "apch"},
      {12, false, "Apple ProRes 422", "Apple ProRes 422 (HQ)", "apch"},
      {13, false, "Apple ProRes 422", "Apple ProRes 422 (HQ)", "apch"},
      {14, false, "Apple ProRes 422", "Apple ProRes 422 (HQ)", "apch"},
      {15, false, "Apple ProRes 422", "Apple ProRes 422 (HQ)", "apch"},
      {16, true, "Apple XDCAM 422 1080i60 (50Mb/s CBR)", "XDCAM 422 1080i60 (50Mb/s CBR)", "xd5b"},
      {16, false, "Apple XDCAM 422 1080i50 (50Mb/s CBR)", "XDCAM 422 1080i50 (50Mb/s CBR)", "xd5c"},
      {17, true, "Apple XDCAM 422 720p60 (50Mb/s CBR)", "XDCAM 422 720p60 (50Mb/s CBR)", "xd59"},
      {17, false, "Apple XDCAM 422 720p50 (50Mb/s CBR)", "XDCAM 422 720p50 (50Mb/s CBR)", "xd5a"},
  };
  // Each row gets its own document, so the look-ups can't find the codec of the row before. The
  // name is checked in two places because SetVideoCodec writes it both on the codec and inside
  // qtcodec.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.codec) + (row.ntsc ? " ntsc" : ""));
    XmemlDocument doc;
    doc.AddSequence("s")->SetVideoCodec(static_cast<Xmeml::SequenceCodec>(row.codec), row.ntsc);
    auto& d = doc.Document();
    EXPECT_EQ(Text(d, "//codec/name"), row.name);
    EXPECT_EQ(Text(d, "//qtcodec/codecname"), row.name);
    EXPECT_EQ(Text(d, "//qtcodec/codectypename"), row.typeName);
    EXPECT_EQ(Text(d, "//qtcodec/codectypecode"), row.code);
  }
  XmemlDocument doc;
  Xmeml::Sequence* sequence = doc.AddSequence("s");
  // 18 is one past the last codec, 17, and so tests the upper bound of the range check.
  EXPECT_THROW(sequence->SetVideoCodec(static_cast<Xmeml::SequenceCodec>(18), false), std::runtime_error);
  // The codec element made before the refusal stays, empty.
  EXPECT_EQ(ChildNames(doc.Document(), "//samplecharacteristics/codec"), std::vector<std::string>{});
}

// Format and codec are written by separate calls but must meet in one element. The expected list
// is the order of the calls, with codec after the rate that SetVideoFormat wrote last.
TEST(XmemlMedia, FormatRateThenCodecShareOneSampleCharacteristics) {
  XmemlDocument doc;
  Xmeml::Sequence* sequence = doc.AddSequence("s");
  sequence->SetVideoFormat(1920, 1080, false, Xmeml::kHd1440x1080, Xmeml::kUpper, false, Xmeml::k25);
  sequence->SetVideoCodec(Xmeml::kCodecDvcProHd1080, false);
  sequence->SetAudioFormat(48000, Xmeml::kDepth24);
  // The group goes into an outputs element directly under the root, so it doesn't mix with the two
  // groups of the sequence, and the XPaths below can tell them apart.
  Xmeml::Sequence::AddOutputGroup(2, doc.Document().get_root_node()->add_child("outputs"), 2);
  auto& d = doc.Document();
  EXPECT_EQ(ChildNames(d, "//video/format/samplecharacteristics"),
            (std::vector<std::string>{"width", "height", "anamorphic", "pixelaspectratio", "fielddominance", "rate",
                                      "codec"}));
  EXPECT_EQ(Texts(d, "//audio/outputs/group/index"), (std::vector<std::string>{"1", "2"}));
  // With one channel per group the numbers are 1 * 0 + 1 = 1 and 1 * 1 + 1 = 2. The separate group
  // has index 2 and two channels, so it starts at 2 * 1 + 1 = 3.
  EXPECT_EQ(Texts(d, "//audio/outputs/group/channel/index"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Texts(d, "/xmeml/outputs/group/channel/index"), (std::vector<std::string>{"3", "4"}));
}

TEST(XmemlMedia, AFileCarriesItsTimecodeWithTheFixedReelAndOneAudioPerChannel) {
  XmemlDocument doc;
  Xmeml::File* file = doc.AddClip("c")->AddVideoTrack()->AddClipItem("v", 10)->AddFile("F");
  // Frame and text agree: one hour at 25 frames per second is 3600 * 25 = 90000.
  file->SetTimecode(90000, false, Xmeml::k25, "01:00:00:00", false);
  file->AddAudioChannels(Xmeml::kDepth16, 2);
  // A count of 0 must add nothing and leave the two audio elements of the call before alone.
  file->AddAudioChannels(Xmeml::kDepth16, 0);
  auto& d = doc.Document();
  // The reel is added by File after the children it shares with the sequence's timecode, so it
  // must come last.
  EXPECT_EQ(ChildNames(d, "//file/timecode"),
            (std::vector<std::string>{"rate", "string", "frame", "source", "displayformat", "reel"}));
  EXPECT_EQ(Text(d, "//file/timecode/reel/name"), "test");
  EXPECT_EQ(Texts(d, "//file/media/audio/samplecharacteristics/samplerate"),
            (std::vector<std::string>{"48000", "48000"}));
  // Two channels become two audio elements with one channel each, not one element with a count of
  // 2.
  EXPECT_EQ(Texts(d, "//file/media/audio/channelcount"), (std::vector<std::string>{"1", "1"}));
}

// A transition item serves as host for all the kinds, filters included, since SetEffect takes any
// of them. The lists hold what creating the effect alone writes: kSpeed has no mediatype, and
// kTintDip is the one kind that already brings a parameter.
TEST(XmemlEffects, EachKindWritesItsHeaderInOrder) {
  using V = std::vector<std::string>;
  const struct {
    int kind;
    const char* type;
    V children;
  } cases[] = {
      {Xmeml::Effects::kDissolution, "transition",
       V{"effecttype", "mediatype", "name", "effectid", "effectcategory", "wipecode", "startratio", "endratio",
         "reverse"}},
      {Xmeml::Effects::kWipe, "transition",
       V{"effecttype", "mediatype", "name", "effectid", "effectcategory", "wipecode", "wipeaccuracy", "startratio",
         "endratio"}},
      {Xmeml::Effects::kSpeed, "motion", V{"effecttype", "name", "effectid", "effectcategory"}},
      {Xmeml::Effects::kXBlend, "transition", V{"effecttype", "mediatype", "name", "effectid"}},
      {Xmeml::Effects::kChanLevel, "audiolevels",
       V{"effecttype", "mediatype", "name", "effectid", "effectcategory", "interpolation"}},
      {Xmeml::Effects::kVideoLevel, "filter", V{"effecttype", "mediatype", "name", "effectid", "effectcategory"}},
      {Xmeml::Effects::kTintDip, "transition",
       V{"effecttype", "mediatype", "name", "effectid", "effectcategory", "wipecode", "wipeaccuracy", "parameter"}},
      {Xmeml::Effects::kColorize, "filter", V{"effecttype", "mediatype", "name", "effectid", "effectclass"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    XmemlDocument doc;
    doc.AddSequence("s")->AddVideoTrack()->AddTransitionItem(1, 10)->SetEffect(c.kind);
    // Compares the full list in order, so an extra, missing or moved child fails the case.
    EXPECT_EQ(ChildNames(doc.Document(), "//effect"), c.children);
    EXPECT_EQ(Text(doc.Document(), "//effect/effecttype"), c.type);
  }
}

// Colorize and ChanLevel are both filters, yet the second has the type "audiolevels". The type is
// overwritten in place, so effecttype remains the first child.
TEST(XmemlEffects, HeadersKeepTheirFirstChildWhenATypeIsReplaced) {
  XmemlDocument doc;
  Xmeml::ClipItem* item = doc.AddClip("c")->AddVideoTrack()->AddClipItem("v", 10);
  item->AddFilter(Xmeml::Effects::kColorize);
  item->AddFilter(Xmeml::Effects::kChanLevel);
  EXPECT_EQ(item->AddFilter(8), nullptr);
  auto& d = doc.Document();
  EXPECT_EQ(ChildNames(d, "//filter[1]/effect"),
            (std::vector<std::string>{"effecttype", "mediatype", "name", "effectid", "effectclass"}));
  EXPECT_EQ(Text(d, "//filter[1]/effect/effecttype"), "filter");
  EXPECT_EQ(Text(d, "//filter[2]/effect/effecttype"), "audiolevels");
  EXPECT_EQ(ChildNames(d, "//filter[3]/effect"), std::vector<std::string>{});
}

TEST(XmemlEffects, LevelsTimeGraphAndSoftBorderWriteTheirParameters) {
  XmemlDocument doc;
  Xmeml::ClipItem* item = doc.AddClip("c")->AddAudioTrack()->AddClipItem("a", 10);
  // The cast is unchecked, so the class must match the kind passed to AddFilter.
  auto* level = static_cast<Xmeml::Effects::ChanLevel*>(item->AddFilter(Xmeml::Effects::kChanLevel));
  level->AddLevelKeyframe(0, 1.0);
  // The second keyframe joins the first in the same parameter. The parameter's own value stays at
  // the first level, 1, and doesn't follow to 0.5.
  level->AddLevelKeyframe(5, 0.5);
  auto* speed = static_cast<Xmeml::Effects::Speed*>(item->AddFilter(Xmeml::Effects::kSpeed));
  speed->SetTimeGraph(100, 200);
  Xmeml::TransitionItem* transition = doc.AddSequence("s")->AddVideoTrack()->AddTransitionItem(1, 10);
  transition->SetEffect(Xmeml::Effects::kDissolution);
  // A second SetEffect replaces the first, so pointers to the dissolve's effect must not be used
  // after this call.
  auto* wipe = static_cast<Xmeml::Effects::Wipe*>(transition->SetEffect(Xmeml::Effects::kWipe));
  wipe->SetSoftBorder(false);
  auto& d = doc.Document();
  EXPECT_EQ(d.find("//parameter[parameterid='level']").size(), 1u);
  EXPECT_EQ(Text(d, "//parameter[parameterid='level']/value"), "1");
  EXPECT_EQ(Texts(d, "//parameter[parameterid='level']/keyframe/value"), (std::vector<std::string>{"1", "0.5"}));
  // The constructor of the graph parameter writes name and interpolation, so these two stand ahead
  // of parameterid. The value comes last, after both keyframes.
  EXPECT_EQ(ChildNames(d, "//parameter[parameterid='graphdict']"),
            (std::vector<std::string>{"name", "interpolation", "parameterid", "valuemin", "valuemax", "keyframe",
                                      "keyframe", "value"}));
  EXPECT_EQ(Texts(d, "//parameter[parameterid='graphdict']/keyframe/when"),
            (std::vector<std::string>{"100", "200"}));
  // The value goes from 100 to 101 while the time goes from 100 to 200.
  EXPECT_EQ(Texts(d, "//parameter[parameterid='graphdict']/keyframe/value"),
            (std::vector<std::string>{"100", "101"}));
  // Checks which flags the last keyframe carries and where they stand: after when and value, with
  // out before end.
  EXPECT_EQ(ChildNames(d, "//parameter[parameterid='graphdict']/keyframe[2]"),
            (std::vector<std::string>{"when", "value", "speedkfout", "speedkfend", "speedvirtualkf"}));
  // The replaced dissolve left no effect behind.
  EXPECT_EQ(d.find("//transitionitem/effect").size(), 1u);
  EXPECT_EQ(Text(d, "//transitionitem/effect/name"), "Edge Wipe");
  // Switching the border off writes FALSE; it doesn't leave the parameter out.
  EXPECT_EQ(Text(d, "//parameter[parameterid='softborder']/value"), "FALSE");
}

}  // namespace
