// The xmeml generator: master clips, multiclips and sequences with their
// effects, on fixed identifiers, compared with goldens that satisfy the
// vocabulary schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nle/FCP/FcpGenerator.h"
#include "nle/FCP/FcpProcessor.h"
#include "nle/FCP/tests/FcpFixtures.h"
#include "nle/models/tests/XmemlCheck.h"
#include "toolbox/xmlpp/element.h"

namespace {

using fcp_test::Media;
using fcp_test::Record;
using fcp_test::Slug;
using fcp_test::Transition;

// Collects the text of each match in the order the search returns it. The cast is unchecked, so
// the expression must select elements, not attributes or text nodes.
std::vector<std::string> Texts(CVrkNLEFCPGenerator& g, const std::string& xpath) {
  std::vector<std::string> texts;
  for (xmlpp::Node* node : g.Document().Document().find(xpath))
    texts.push_back(static_cast<xmlpp::Element*>(node)->get_text());
  return texts;
}

std::string Text(CVrkNLEFCPGenerator& g, const std::string& xpath) {
  const auto texts = Texts(g, xpath);
  return texts.empty() ? "<none>" : texts.front();
}

// Same rule as for Texts: the expression has to end in an element, here one whose id attribute is
// wanted.
std::vector<std::string> Ids(CVrkNLEFCPGenerator& g, const std::string& xpath) {
  std::vector<std::string> ids;
  for (xmlpp::Node* node : g.Document().Document().find(xpath))
    ids.push_back(static_cast<xmlpp::Element*>(node)->get_attribute_value("id"));
  return ids;
}

template <class T>
std::shared_ptr<T> Effect(int kind) {
  // Gives null when the factory makes another type for this kind. The tests use the result at
  // once, so T has to fit the kind.
  return std::dynamic_pointer_cast<T>(nle_fcp::CreateFcpEffect(kind));
}

// Holds the four inputs of a sequence together with the generator that reads them. Fill the clips,
// groups, timeline and info first, then call Build; the result stays in the generator's document.
struct Sequence {
  // An empty clock means identifiers from the system's clock, which suits tests that compare no
  // golden.
  explicit Sequence(nle_fcp::IdClock clock = {}) : generator(std::move(clock)) {}
  FcpClipList clips;
  FcpGroupList groups;
  CVrkNLEFCPTimeLineManager timeline;
  sTimeLineInfo info;
  CVrkNLEFCPGenerator generator;

  int Build() { return generator.CreateSequenceXML(clips, groups, timeline, info); }
};

TEST(FcpMasterClip, OneVideoAndFourAudioTracksAreLinkedItemsOfOneFile) {
  // Identifiers take successive ticks from this clock, so the golden depends on the order in which
  // records and other holders of an identifier are made. Adding or moving one shifts the later
  // identifiers.
  const nle_fcp::IdClock ids = fcp_test::FixedIds();
  CVrkNLEFCPGenerator g(ids);
  auto r = Record(ids, "clip01", 1, 4);
  // The first entry bears the name of a comment element and is written under it; Vrk_Owner is not
  // such a name for a master clip.
  r->comments.comments = {{L"mastercomment2", L"second"}, {L"Vrk_Owner", L"skipped"}};
  r->locators.AddLocator(L"goal", L"", "#00FF00", 5, L"left wing", L"", L"");
  ASSERT_EQ(g.AddClip(*r), 0);
  EXPECT_EQ(Ids(g, "//clipitem"), (std::vector<std::string>{"clip01_VideoTrack1", "clip01_AudioTrack1",
                                                            "clip01_AudioTrack2", "clip01_AudioTrack3",
                                                            "clip01_AudioTrack4"}));
  // Five links match the one video and four audio items.
  EXPECT_EQ(Texts(g, "//clipitem[1]/link/linkclipref").size(), 5u);
  EXPECT_EQ(Text(g, "/xmeml/clip/in"), "10");
  EXPECT_EQ(Text(g, "/xmeml/clip/out"), "60");
  EXPECT_EQ(Text(g, "//file/pathurl"), "file:/Volumes/Media/clip01.mov");
  EXPECT_EQ(Texts(g, "//file/media/audio/channelcount").size(), 4u);
  // The file's timecode: frame 10 of an interlaced 25-frame clip.
  EXPECT_EQ(Text(g, "//file/timecode/frame"), "10");
  EXPECT_EQ(Text(g, "//comments/mastercomment2"), "second");
  // The marker's colour has full green, 255, and is written as 191, about three quarters of it.
  EXPECT_EQ(Text(g, "/xmeml/clip/marker/color/green"), "191");
  // Four indexes for five items: the video item carries no source track.
  EXPECT_EQ(Texts(g, "//clipitem/sourcetrack/trackindex"), (std::vector<std::string>{"1", "2", "3", "4"}));
  // The goldens cover the whole document, while the checks above name the parts that matter, so a
  // failure there tells more than a difference in text.
  xmeml_check::ExpectGolden(g.Document().Document(), XMEML_GOLDENS, "master_clip01.xml");
}

TEST(FcpMasterClip, AnAudioOnlyClipDescribesItsFileOnTheFirstAudioItem) {
  const nle_fcp::IdClock ids = fcp_test::FixedIds();
  CVrkNLEFCPGenerator g(ids);
  ASSERT_EQ(g.AddClip(*Record(ids, "voice", 0, 2)), 0);
  // Without a video item, the first audio item has to carry the full file description.
  EXPECT_EQ(Texts(g, "//media/audio/track[1]/clipitem/file/pathurl"),
            std::vector<std::string>{"file:/Volumes/Media/voice.mov"});
  // The second item must not repeat the path; the description belongs to one item of the clip.
  EXPECT_TRUE(Texts(g, "//media/audio/track[2]/clipitem/file/pathurl").empty());
  EXPECT_TRUE(Texts(g, "//media/video").empty());
}

TEST(FcpMasterClip, NamesWithMarkupAndNonAsciiSurviveEscapingAndPercentEncoding) {
  const nle_fcp::IdClock ids = fcp_test::FixedIds();
  CVrkNLEFCPGenerator g(ids);
  // The markup goes into the record's name as well, so it also has to survive where the clip's
  // identifiers are attributes.
  auto r = Record(ids, "A<&\"'>B", 1, 1);
  r->clipName = Utf8ToWide("Caf\xC3\xA9 <&\"'> #1");
  // The path is set directly on the record, which leaves path mapping out of this test and checks
  // the encoding alone.
  r->mappedPath = "file:/Volumes/Media/Caf\xC3\xA9 #1[a].mov";
  ASSERT_EQ(g.AddClip(*r), 0);
  // The text is read from the document tree, so the name is expected unescaped; its escaped form
  // is what the golden shows.
  EXPECT_EQ(Text(g, "/xmeml/clip/name"), "Caf\xC3\xA9 <&\"'> #1");
  // Percent-encoding works on UTF-8 bytes, so the one accented letter becomes %c3%a9.
  EXPECT_EQ(Text(g, "//file/pathurl"), "file:/Volumes/Media/Caf%c3%a9%20%231%5ba%5d.mov");
  xmeml_check::ExpectGolden(g.Document().Document(), XMEML_GOLDENS, "names.xml");
}

TEST(FcpMultiClip, AGroupIsOneClipWhoseItemsHoldAnAnglePerMember) {
  const nle_fcp::IdClock ids = fcp_test::FixedIds();
  FcpClipList clips;
  clips.push_back(Record(ids, "cam1", 1, 1));
  clips.push_back(Record(ids, "cam2", 1, 1));
  _sFCPGroup group(ids);
  // The members are an ordered set, so {1, 0} is walked as 0, 1. That is why the first clip
  // supplies the master clip id and the first angle below.
  group.members = {1, 0};
  CVrkNLEFCPGenerator g(ids);
  ASSERT_EQ(g.AddMultiClip(group, clips), 0);
  EXPECT_EQ(Text(g, "/xmeml/clip/masterclipid"), clips[0]->clipId);
  EXPECT_EQ(Text(g, "/xmeml/clip/ismasterclip"), "FALSE");
  EXPECT_EQ(Ids(g, "//multiclip/angle/clip"), (std::vector<std::string>{clips[0]->clipId, clips[1]->clipId}));
  EXPECT_TRUE(Texts(g, "//angle/activevideoangle").empty());
  xmeml_check::ExpectGolden(g.Document().Document(), XMEML_GOLDENS, "multiclip.xml");
  _sFCPGroup stranger(ids);
  // Member 0 exists but 7 does not, so one bad index is enough to refuse the whole group.
  stranger.members = {0, 7};
  EXPECT_EQ(g.AddMultiClip(stranger, clips), -1);
}

// The timeline's keywords, tape, variant and owner become the sequence's six
// comments; other named values are not written.
TEST(FcpSequence, TheTimelinesNamedValuesBecomeItsComments) {
  const nle_fcp::IdClock ids = fcp_test::FixedIds();
  Sequence s(ids);
  // The last entry is named like the element that the first keyword fills. It must neither replace
  // "k1" nor add a comment of its own.
  s.info.comments = {{L"Vrk_Keyword_1", L"k1"}, {L"Vrk_Keyword_2", L"k2"}, {L"Vrk_Keyword_3", L"k3"},
                     {L"Vrk_TapeID", L"TAPE7"},  {L"Vrk_VarID", L"var"},    {L"Vrk_Owner", L"Caf\u00e9"},
                     {L"mastercomment1", L"not a timeline name"}};
  ASSERT_EQ(s.Build(), 0);
  const std::string at = "/xmeml/sequence/comments/";
  EXPECT_EQ(Text(s.generator, at + "mastercomment1"), "k1");
  EXPECT_EQ(Text(s.generator, at + "mastercomment2"), "k2");
  EXPECT_EQ(Text(s.generator, at + "mastercomment3"), "k3");
  EXPECT_EQ(Text(s.generator, at + "mastercomment4"), "TAPE7");
  EXPECT_EQ(Text(s.generator, at + "clipcommenta"), "var");
  EXPECT_EQ(Text(s.generator, at + "clipcommentb"), "Caf\xC3\xA9");
  // Counting all children shows that the seventh value left no element behind under another name.
  EXPECT_EQ(Texts(s.generator, at + "*").size(), 6u);
  qvn::testsupport::TempDir dir;
  const auto file = dir.Path() / "sequence.xml";
  // The schema check reads a file, so the document is written to a temporary folder first.
  s.generator.Document().Document().write_to_file_formatted(file.string());
  EXPECT_EQ(xmeml_check::SchemaErrors(file), "");
  s.info.comments.clear();
  // A second generator is needed because the first already holds its sequence. With no named
  // values the comments element is left out, not written empty.
  CVrkNLEFCPGenerator bare;
  ASSERT_EQ(bare.CreateSequenceXML(s.clips, s.groups, s.timeline, s.info), 0);
  EXPECT_TRUE(Texts(bare, "/xmeml/sequence/comments").empty());
}

TEST(FcpSequence, SlugsAreNumberedAndAColouredSlugIsColorized) {
  const nle_fcp::IdClock ids = fcp_test::FixedIds();
  Sequence s(ids);
  s.clips.push_back(Record(ids, "clip01", 1, 0));
  // The colour keeps red in its lowest byte: 0x0000FF is pure red, and 0xFF8000 is red 0, green
  // 128, blue 255.
  s.timeline.AddElementToTrack(Slug(40, 0x0000FF), 0, false);
  s.timeline.AddElementToTrack(Media(0, 40, 40), 0, false);
  s.timeline.AddElementToTrack(Slug(20, 0xFF8000), 0, false);
  ASSERT_EQ(s.Build(), 0);
  auto& g = s.generator;
  // The numbering counts slugs alone; the media element between the two takes no number.
  EXPECT_EQ(Ids(g, "//clipitem/file[mediaSource='Slug']"), (std::vector<std::string>{"Slug1", "Slug2"}));
  // The out point is half the length in fields plus one: 40 fields give 20 + 1 = 21, and 20 fields
  // give 10 + 1 = 11.
  EXPECT_EQ(Texts(g, "//clipitem[name='Slug']/out"), (std::vector<std::string>{"21", "11"}));
  EXPECT_EQ(Texts(g, "//filter/effect[name='Colorize']/parameter[parameterid='input_1']/value/red"),
            (std::vector<std::string>{"255", "0"}));
  EXPECT_EQ(Texts(g, "//filter/effect[name='Colorize']/parameter[parameterid='input_2']/value/green"),
            (std::vector<std::string>{"0", "128"}));
  xmeml_check::ExpectGolden(g.Document().Document(), XMEML_GOLDENS, "slugs.xml");
}

TEST(FcpSequence, EffectsOfATimelineAndTheTimelineKeepsItsLengths) {
  const nle_fcp::IdClock ids = fcp_test::FixedIds();
  Sequence s(ids);
  s.clips.push_back(Record(ids, "clip01", 1, 1));
  s.clips.push_back(Record(ids, "clip02", 1, 1));
  // Lengths on this timeline are in fields. The two parts, 10 and 20, add up to the 30 that the
  // transition is given below.
  auto dip = Effect<CVrkNLEFCPEffect_VideoTintDip>(kFxDipToColour);
  dip->firstPart = 10;
  dip->secondPart = 20;
  dip->colour = 0x00FF00;
  auto wipe = Effect<CVrkNLEFCPEffect_VideoWipe>(kFxVideoWipe);
  wipe->direction = 3;
  wipe->duration = 8;
  wipe->alignment = CVrkNLETransitionEffect::kCentred;
  auto fade = Effect<CVrkNLEFCPEffect_VideoTintFade>(kFxColourFade);
  // Unlike the element's own length, the fade lengths are taken as frames and are not halved, as
  // the keyframes checked further down show.
  fade->fadeInLength = 5;
  fade->fadeOutLength = 4;
  fade->colourIn = 0x0000FF;
  fade->colourOut = 0xFFFFFF;
  _sSeqElem first = Media(0, 100, 40);
  first.clipEffects.push_back(fade);
  _sSeqElem fast = Media(1, 80, 40);
  fast.speedNumerator = 200;
  _sSeqElem frozen = Media(0, 20, 60);
  frozen.freezeMode = 1;
  // The order of these calls is the order on the track: a transition joins the element added
  // before it to the one added after it.
  s.timeline.AddElementToTrack(first, 0, false);
  s.timeline.AddElementToTrack(Transition(dip, 30), 0, false);
  s.timeline.AddElementToTrack(fast, 0, false);
  s.timeline.AddElementToTrack(Transition(wipe, 8), 0, false);
  s.timeline.AddElementToTrack(frozen, 0, false);
  _sSeqElem sound = Media(0, 100, 40, _sSeqElem::kAudio);
  // Maps positions in the source, in fields, to levels in decibels; the positions count from the
  // element's source start at 40.
  sound.levelPoints = {{40, 0}, {60, -6}, {80, -100}};
  s.timeline.AddElementToTrack(sound, 1, false);
  // Taken before the build so that the check after it can show that writing the sequence did not
  // change the timeline.
  const uint32_t before = s.timeline.GetMaxTrackLength(-1, -1);
  ASSERT_EQ(s.Build(), 0);
  auto& g = s.generator;
  // The dip becomes two transition items, one ending in the colour and one starting from it; the
  // wipe stays a single centred item.
  EXPECT_EQ(Texts(g, "//transitionitem/alignment"),
            (std::vector<std::string>{"end-black", "start-black", "center"}));
  EXPECT_EQ(Texts(g, "//transitionitem/effect[name='Dip to Color Dissolve']/parameter[parameterid='threshold']/value"),
            (std::vector<std::string>{"100", "0"}));
  EXPECT_EQ(Text(g, "//parameter[parameterid='directionofwipe']/value"), "180");
  // The frozen element is written as a time remap of speed 0.
  EXPECT_EQ(Texts(g, "//effect[effectid='timeremap']/parameter[parameterid='speed']/value"),
            (std::vector<std::string>{"200", "0"}));
  EXPECT_EQ(Texts(g, "//parameter[parameterid='graphdict']/keyframe/when"), (std::vector<std::string>{"20", "30"}));
  // Levels are written as linear gain: 0 dB is 1, -6 dB is 10 to the power of -0.3, about 0.501,
  // and -100 dB is written as plain 0.
  EXPECT_EQ(Texts(g, "//parameter[parameterid='level']/keyframe/value"),
            (std::vector<std::string>{"1", "0.5011872336272722", "0"}));
  // Positions are halved to frames and counted from the clip's file in at frame 10: field 40 gives
  // 20 - 10 = 10, field 60 gives 20 and field 80 gives 30.
  EXPECT_EQ(Texts(g, "//parameter[parameterid='level']/keyframe/when"), (std::vector<std::string>{"10", "20", "30"}));
  // The element starts at frame 40 / 2 - 10 = 10 and lasts 50 frames, up to 60. The fade in ends
  // at 10 + 5 = 15 and the fade out starts at 60 - 4 = 56.
  EXPECT_EQ(Texts(g, "//effect[name='Colorize']/parameter[parameterid='input_3']/keyframe/when"),
            (std::vector<std::string>{"10", "15", "56", "60"}));
  // The frames went to copies: the timeline's effects keep their fields.
  EXPECT_EQ(dip->firstPart, 10);
  EXPECT_EQ(dip->secondPart, 20);
  EXPECT_EQ(wipe->duration, 8);
  EXPECT_EQ(s.timeline.GetMaxTrackLength(-1, -1), before);
  xmeml_check::ExpectGolden(g.Document().Document(), XMEML_GOLDENS, "effects.xml");
}

TEST(FcpSequence, FieldSystemsAreHalvedAndFrameSystemsAreNot) {
  for (const int system : {3, 6}) {
    SCOPED_TRACE(system);
    const nle_fcp::IdClock ids = fcp_test::FixedIds();
    Sequence s(ids);
    s.info.videoSystem = system;
    // The record needs the same system as the sequence, since both the clip's own points and the
    // timeline's lengths are read by it.
    s.clips.push_back(Record(ids, "clip01", 1, 0, system));
    s.timeline.AddElementToTrack(Media(0, 100, 60), 0, false);
    ASSERT_EQ(s.Build(), 0);
    // The divisor from timeline units to frames. With system 3 the item lasts 100 / 2 = 50 and
    // starts at (60 - 20) / 2 = 20; with system 6 it lasts 100 and starts at 60 - 10 = 50.
    const int k = system == 3 ? 2 : 1;
    EXPECT_EQ(Text(s.generator, "/xmeml/sequence/duration"), std::to_string(100 / k));
    EXPECT_EQ(Text(s.generator, "//clipitem/duration"), std::to_string(100 / k));
    // The source in is counted from the clip's file in (frame 10).
    EXPECT_EQ(Text(s.generator, "//clipitem/in"), std::to_string((60 - 10 * k) / k));
    if (system == 3) xmeml_check::ExpectGolden(s.generator.Document().Document(), XMEML_GOLDENS, "system3.xml");
  }
}

TEST(FcpSequence, BadClipAndGroupReferencesAreRefused) {
  // Each case gets its own sequence, so an error comes from the one bad element it holds.
  Sequence s;
  s.clips.push_back(Record("clip01", 1, 0));
  // The list has one clip, so index 99 refers to nothing.
  _sSeqElem stray = Media(99, 10, 0);
  s.timeline.AddElementToTrack(stray, 0, false);
  EXPECT_EQ(s.Build(), -1);
  Sequence t;
  t.clips.push_back(Record("clip01", 1, 0));
  _sSeqElem grouped = Media(0, 10, 20);
  // The clip index is good here; the group list is empty, so the group id alone causes the
  // refusal.
  grouped.groupId = 3;
  t.timeline.AddElementToTrack(grouped, 0, false);
  EXPECT_EQ(t.Build(), -11);
  Sequence u;
  u.clips.push_back(Record("clip01", 1, 0));
  // The kind says video mix but the object is of the plain base class, so the kind alone is not
  // enough and the code differs from the case below.
  u.timeline.AddElementToTrack(Transition(std::make_shared<CVrkNLEEffect>(kFxVideoMix), 10), 0, false);
  EXPECT_EQ(u.Build(), -10);
  Sequence v;
  v.clips.push_back(Record("clip01", 1, 0));
  v.timeline.AddElementToTrack(Transition(std::make_shared<CVrkNLEEffect_VideoMix>(), 10), 0, false);
  EXPECT_EQ(v.Build(), -11);  // a transition no Final Cut effect writes
}

TEST(FcpSequence, CodecEntriesOfTheSequenceFormat) {
  struct Case {
    int codec;
    int64_t bitrate;
    int height, system, entry;
  };
  // Codecs 4, 5 and 6 accept the bit rate in megabits or in bits per second: for codec 4, 30 gives
  // entry 1 and 40000000 gives entry 2. For codec 6 the system counts as well: rate 147 is entry 7
  // with system 3 and entry 6 with system 4. Several others go by height, and 0 means no entry.
  const Case cases[] = {
      {1, 0, 576, 3, 9},          {4, 30, 576, 3, 1},           {4, 40000000, 576, 3, 2},
      {4, 50000000, 576, 3, 3},   {4, 50000001, 576, 3, 3},     {4, 45, 576, 3, 3},
      {5, 220, 1080, 3, 7},       {5, 145, 1080, 3, 6},         {5, 185000000, 1080, 3, 7},
      {6, 147, 1080, 3, 7},       {6, 147, 1080, 4, 6},         {6, 100000000, 1080, 3, 6},
      {6, 100000000, 1080, 4, 8}, {7, 0, 720, 3, 5},            {8, 0, 1080, 3, 4},
      {9, 0, 576, 3, 0},          {10, 0, 1080, 3, 12},         {10, 0, 720, 3, 11},
      {11, 0, 1080, 3, 10},       {12, 0, 1080, 3, 15},         {12, 0, 720, 3, 14},
      {13, 0, 1080, 3, 13},       {31, 0, 1080, 3, 16},         {31, 0, 720, 3, 17},
      {2, 0, 576, 3, 0},          {2, 0, 720, 3, 5},            {2, 0, 1080, 3, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nle_fcp::SequenceCodecEntry(qvn::media::OvxVideoCodecOf(c.codec), c.bitrate, c.height, c.system), c.entry)
        << c.codec << " " << c.bitrate << " " << c.height << " " << c.system;
}

TEST(FcpSequence, AnImxClipAt50MbitsInBitsPerSecondIsEntry3) {
  const nle_fcp::IdClock ids = fcp_test::FixedIds();
  Sequence s(ids);
  auto r = Record(ids, "imx", 1, 0);
  r->codec = qvn::media::OvxVideoCodec::kImx;
  // The rate is in bits per second, the form the table above also accepts.
  r->bitrate = 50000000;
  r->pictureWidth = 720;
  // The picture has 608 lines, not 576, and still has to be recognised as PAL.
  r->pictureHeight = 608;
  // This aspect ratio is what turns the anamorphic flag on for a picture 720 wide.
  r->aspectRatio = 3;
  s.clips.push_back(std::move(r));
  s.timeline.AddElementToTrack(Media(0, 50, 20), 0, false);
  ASSERT_EQ(s.Build(), 0);
  EXPECT_EQ(Text(s.generator, "//qtcodec/codectypecode"), "mx5p");
  EXPECT_EQ(Text(s.generator, "//format/samplecharacteristics/anamorphic"), "TRUE");
  EXPECT_EQ(Text(s.generator, "//format/samplecharacteristics/pixelaspectratio"), "PAL-601");
}

}  // namespace
