// Timeline walks, fillers, durations, counts and default transitions.
#include <gtest/gtest.h>

#include "edl/tests/edl_test_support.h"

namespace {

using edltest::Parse;
using edltest::Print;
using namespace vrkedl;

// Gives one token per item so that a whole walk can be compared as a string. A filler is an
// element whose media carries fillerMark, and it shows start and length, so "F50+10" covers 50 up
// to 60. A plain element shows its insertion, or a bare "E" when that is unset, which is why the
// playlist cases read "E E".
std::string Describe(const TrackItem* item) {
  switch (item->GetKind()) {
    case kElementItem: {
      const auto* e = static_cast<const Element*>(item);
      if (e->GetMedia() && e->GetMedia()->fillerMark)
        return "F" + std::to_string(e->insertion) + "+" + std::to_string(e->duration);
      return "E" + (e->insertion == kNotSet ? std::string() : std::to_string(e->insertion));
    }
    case kTransitionEffectItem: {
      // The binding tells the two halves of a default transition at a gap apart: "Tc" closes the
      // item before the gap and "To" opens the one after it. A transition with neither binding is
      // a plain "T".
      const int32_t b = static_cast<const TransitionEffect*>(item)->binding;
      return b == kBindingOpening ? "To" : b == kBindingClosing ? "Tc" : "T";
    }
    case kEditReferenceItem: return "R";
    case kMarkerItem: return "M";
    case kCommentaryItem: return "C";
    default: return "?";
  }
}

// Walks from Begin(mode) to End. The track is taken non-const because a mode 2 walk can leave
// filler elements in track.fillers.
std::string Walk(Track& track, int mode) {
  std::string out;
  for (auto it = track.Begin(mode), end = track.End(); it != end; ++it) out += (out.empty() ? "" : " ") + Describe(*it);
  return out;
}

// Tokens come out in visiting order, last item first, so the expected strings of the backward walk
// read from the end of the track to its start.
std::string WalkBack(Track& track, int mode) {
  std::string out;
  for (auto it = track.RBegin(mode), end = track.REnd(); it != end; ++it)
    out += (out.empty() ? "" : " ") + Describe(*it);
  return out;
}

// Builds an element with a fixed place, for timelines. Dur leaves the insertion out, for
// playlists, where the items simply follow one another.
std::string Elem(int insertion, int duration) {
  return "<element><insertion>" + std::to_string(insertion) + "</insertion><duration>" + std::to_string(duration) +
         "</duration></element>";
}
std::string Dur(int duration) { return "<element><duration>" + std::to_string(duration) + "</duration></element>"; }
const std::string kDefaultMix =
    "<trackinfo><defaulteffect><transitioneffect type='video_mix'/></defaulteffect></trackinfo>";

// The extra text goes in front of the tracks inside the edit. The returned EDL owns the edits and
// tracks, so callers keep it in a local while they hold references into it.
std::unique_ptr<EDL> EditOf(const std::string& type, const std::string& tracks, const std::string& extra = "") {
  return Parse(edltest::Wrap(type, extra + tracks), true);
}

// The table fixes what the modes yield. Mode 0 repeats a playlist loop by its iteration and adds
// no fillers, mode 1 takes the loop once, and mode 2 repeats it and also fills the gaps of a
// timeline. A loop in a timeline, or one without an iteration, is passed once.
TEST(TimelineWalk, SequencesByModeAndDirection) {
  struct Case {
    const char* what;
    std::string type;
    std::string tracks;
    int mode;
    const char* forward;
    // Not always the mirror image of forward. A marker at the very start of a track or of its
    // first group is yielded going forward but not going back, and later markers and commentaries
    // are passed over both ways. With no playing item the filler comes first in both directions.
    const char* backward;
  } cases[] = {
      {"leading filler", "type='timeline'", "<track>" + Elem(100, 50) + "</track>", 2, "F0+100 E100", "E100 F0+100"},
      {"no playing item", "type='timeline'",
       "<track><marker/><transitioneffect/></track><track>" + Elem(0, 80) + "</track>", 2, "F0+80 M T", "F0+80 T"},
      {"no items", "type='timeline'", "<track/><track>" + Elem(0, 80) + "</track>", 2, "", ""},
      {"gap", "type='timeline'", "<track>" + Elem(0, 50) + Elem(60, 40) + "</track>", 2, "E0 F50+10 E60",
       "E60 F50+10 E0"},
      {"gap, mode 1", "type='timeline'", "<track>" + Elem(0, 50) + Elem(60, 40) + "</track>", 1, "E0 E60", "E60 E0"},
      {"gap, mode 0", "type='timeline'", "<track>" + Elem(0, 50) + Elem(60, 40) + "</track>", 0, "E0 E60", "E60 E0"},
      {"trailing filler", "type='timeline'",
       "<track>" + Elem(0, 300) + "</track><track>" + Elem(0, 500) + "</track>", 2, "E0 F300+200", "F300+200 E0"},
      {"default transitions over a gap", "type='timeline'",
       "<track>" + kDefaultMix + Elem(0, 50) + Elem(60, 40) + "</track>", 2, "E0 Tc F50+10 To E60",
       "E60 To F50+10 Tc E0"},
      {"default transitions over a gap, mode 1", "type='timeline'",
       "<track>" + kDefaultMix + Elem(0, 50) + Elem(60, 40) + "</track>", 1, "E0 Tc To E60", "E60 To Tc E0"},
      {"touching items", "type='timeline'", "<track>" + Elem(0, 25) + Elem(25, 25) + "</track>", 2, "E0 E25",
       "E25 E0"},
      {"marker first", "type='playlist'", "<track><marker/>" + Dur(5) + "<commentary/>" + Dur(6) + "</track>", 0,
       "M E E", "E E"},
      {"marker first in a group", "type='playlist'", "<track><group><marker/>" + Dur(5) + "</group></track>", 1,
       "M E", "E"},
      {"playlist loop", "type='playlist'", "<track><loop iteration='3'>" + Dur(5) + "</loop></track>", 0, "E E E",
       "E E E"},
      {"playlist loop, mode 2", "type='playlist'", "<track><loop iteration='3'>" + Dur(5) + "</loop></track>", 2,
       "E E E", "E E E"},
      {"playlist loop, mode 1", "type='playlist'", "<track><loop iteration='3'>" + Dur(5) + "</loop></track>", 1, "E",
       "E"},
      {"timeline loop", "type='timeline'", "<track><loop iteration='3'>" + Elem(0, 5) + "</loop></track>", 0, "E0",
       "E0"},
      {"loop without iteration", "type='playlist'", "<track><loop>" + Dur(5) + "</loop></track>", 0, "E", "E"},
      {"nested groups and loops", "type='playlist'",
       "<track><group/>" + Dur(1) + "<group><loop iteration='2'><transitioneffect/>" + Dur(2) +
           "</loop><group><editreference/></group></group><loop/></track>",
       0, "E T E T E R", "R E T E T E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto edl = EditOf(c.type, c.tracks);
    Track& track = *edl->edits[0]->tracks[0];
    // Fillers run up to the length of the whole edit, not of the track: an element ending at 300
    // beside a track ending at 500 gives F300+200.
    EXPECT_EQ(Walk(track, c.mode), c.forward);
    // Runs on the same track as the forward walk, so in mode 2 it must also give the right result
    // when fillers from that walk already exist.
    EXPECT_EQ(WalkBack(track, c.mode), c.backward);
  }
}

// Compares pointers, not values: callers may hold a filler from one walk and meet the same object
// in the next. The second track ends at 200, which gives the first one its trailing filler from
// 100.
TEST(TimelineWalk, SecondWalkYieldsTheSameFillerObjects) {
  auto edl = EditOf("type='timeline'", "<track>" + Elem(10, 50) + Elem(70, 30) + "</track><track>" + Elem(0, 200) +
                                           "</track>");
  Track& track = *edl->edits[0]->tracks[0];
  std::vector<TrackItem*> first, second;
  for (auto it = track.Begin(2); it != track.End(); ++it) first.push_back(*it);
  auto copy = track.Begin(2);
  for (; copy != track.End(); ++copy) second.push_back(*copy);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.size(), 5u);  // F0+10 E10 F60+10 E70 F100+100
  // Still three after two walks, so the second walk reused the fillers and did not append new
  // ones.
  EXPECT_EQ(track.fillers.size(), 3u);
  // Every filler of the edit shares one black media.
  EXPECT_EQ(track.fillers[0]->GetMedia(), track.fillers[2]->GetMedia());
  EXPECT_EQ(track.fillers[0]->GetMedia()->mediaKind, kMediaBlackClip);
  // Fillers are never written.
  EXPECT_EQ(Print(*edl).find("blackclip"), std::string::npos);
}

// An iterator copy carries its own position. Advancing b from the second element to the third
// leaves a on the second, whose duration is 2.
TEST(TimelineWalk, CopiesWalkOnIndependently) {
  auto edl = EditOf("type='playlist'", "<track>" + Dur(1) + Dur(2) + Dur(3) + "</track>");
  Track& track = *edl->edits[0]->tracks[0];
  auto a = track.Begin(0);
  ++a;
  auto b = a;
  ++b;
  EXPECT_EQ(static_cast<Element*>(*a)->duration, 2u);
  EXPECT_EQ(static_cast<Element*>(*b)->duration, 3u);
  ++b;
  EXPECT_TRUE(b == track.End());
  EXPECT_FALSE(a == track.End());
  ++b;  // past the end: nothing happens
  // An iterator at the end dereferences to null, so code that may have run off the end can test
  // the item before using it.
  EXPECT_EQ(*b, nullptr);
}

TEST(TimelineWalk, IteratorEquality) {
  auto edl = EditOf("", "<track>" + Dur(1) + "</track>");
  Track& track = *edl->edits[0]->tracks[0];
  EXPECT_TRUE(track.End() == track.End());
  EXPECT_TRUE(track.REnd() == track.REnd());
  // A default-constructed iterator has no track, yet equals a Begin that still has an item to
  // give. Equality therefore does not prove that two iterators stand on the same item. The loops
  // in these tests compare only with End or REnd.
  EXPECT_TRUE(Track::TimelineIterator() == track.Begin(0));
  EXPECT_FALSE(track.Begin(0) == track.End());
}

// A playlist adds up its items, with loops multiplied (3 * 5 + 1 = 16) and transitions adding
// nothing. A timeline takes the end of its items, so 100 + 50 gives 150 with the gap included, and
// the edit takes its longest track.
TEST(Durations, PlaylistAndTimeline) {
  struct Case {
    const char* what;
    std::string type;
    std::string tracks;
    uint32_t trackDuration;
    uint32_t editDuration;
  } cases[] = {
      {"playlist sum", "type='playlist'",
       "<track>" + Dur(50) + "<transitioneffect type='video_mix'><parameters><key>duration</key><integer>10</integer>"
                             "</parameters></transitioneffect>" +
           Dur(60) + "</track>",
       110, 110},
      {"playlist with a loop", "type='playlist'", "<track><loop iteration='3'>" + Dur(5) + "</loop>" + Dur(1) + "</track>",
       16, 16},
      {"playlist with an unset duration", "type='playlist'", "<track>" + Dur(5) + "<element/></track>", 5, 5},
      {"timeline end", "type='timeline'", "<track>" + Elem(0, 10) + Elem(100, 50) + "</track>", 150, 150},
      {"timeline, longest track wins", "type='timeline'",
       "<track>" + Elem(0, 10) + "</track><track>" + Elem(400, 100) + "</track>", 10, 500},
      {"scaled by speed", "type='timeline'",
       "<track><element><insertion>0</insertion><duration>100</duration><speed><numerator>3</numerator>"
       "<denominator>2</denominator></speed></element></track>",
       67, 67},
      {"numerator 0 counts as no speed", "type='playlist'",
       "<track><element><duration>100</duration><speed><numerator>0</numerator><denominator>2</denominator></speed>"
       "</element></track>",
       100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto edl = EditOf(c.type, c.tracks);
    // Speed divides the length, and a fraction is not dropped: 100 at 3/2 is 66.67 and counts as
    // 67. A numerator of 0 would mean a division by zero, so it leaves the length at 100.
    EXPECT_EQ(edl->edits[0]->tracks[0]->GetDuration(), c.trackDuration);
    EXPECT_EQ(edl->edits[0]->GetDuration(), c.editDuration);
  }
}

TEST(Durations, UnsetPlaylistDurationWins) {
  auto edl = EditOf("type='playlist'", "<track>" + Dur(5) + "</track>");
  auto& element = static_cast<Element&>(*edl->edits[0]->tracks[0]->items[0]);
  element.duration = 0xFFFFFFFF;
  // A speed of 1/1 sends the unset value through the scaling path, where it must not come out as a
  // huge length.
  element.speed.numerator = 1;
  element.speed.denominator = 1;
  // 0 scaled stays 0: an unset duration counts as 0 in the sum.
  EXPECT_EQ(edl->edits[0]->tracks[0]->GetDuration(), 0u);
  element.speed = Speed{};
  // One below the unset value is already a real length and has to come through the sum unchanged,
  // so the special case covers exactly one number.
  element.duration = 0xFFFFFFFE;
  EXPECT_EQ(edl->edits[0]->tracks[0]->GetDuration(), 0xFFFFFFFEu);
}

// The tail is the part of a transition that reaches past the element before it. For a video_mix of
// 20 it is 10 when centred or without a position, 0 when before and 20 when after. An odd 21
// halves down to 10. A delay adds (20 + 4 = 24), an advance subtracts (20 - 5 = 15), and the
// result stops at 0 when the advance is 25.
TEST(Durations, TransitionTailAfterTheLastElement) {
  struct Case {
    const char* type;
    const char* parameters;
    // An audio_fade takes its tail from part_out, so 6 wins over the duration of 20. A
    // dip_to_color has no tail even with a duration, and neither has a mix without one.
    uint32_t tail;
  } cases[] = {
      {"video_mix", "<key>duration</key><integer>20</integer><key>position</key><string>center</string>", 10},
      {"video_mix", "<key>duration</key><integer>20</integer>", 10},
      {"video_mix", "<key>duration</key><integer>21</integer><key>position</key><string>CENTERED</string>", 10},
      {"video_mix", "<key>duration</key><integer>20</integer><key>position</key><string>before</string>", 0},
      {"video_mix", "<key>duration</key><integer>20</integer><key>position</key><string>after</string>", 20},
      {"video_mix",
       "<key>duration</key><integer>20</integer><key>position</key><string>after</string><key>delay</key>"
       "<integer>4</integer>",
       24},
      {"video_mix",
       "<key>duration</key><integer>20</integer><key>position</key><string>after</string><key>advance</key>"
       "<integer>5</integer>",
       15},
      {"video_mix",
       "<key>duration</key><integer>20</integer><key>position</key><string>after</string><key>advance</key>"
       "<integer>25</integer>",
       0},
      {"video_mix", "<key>position</key><string>after</string>", 0},
      {"audio_fade", "<key>part_out</key><integer>6</integer><key>duration</key><integer>20</integer>", 6},
      {"dip_to_color", "<key>duration</key><integer>20</integer>", 0},
      {"dip_to_color", nullptr, 0},
  };
  for (const auto& c : cases) {
    // A null parameters pointer stands for a transition without a parameters element. It has to be
    // tested first, since adding a null char pointer to a std::string is undefined.
    SCOPED_TRACE(std::string(c.type) + " " + (c.parameters ? c.parameters : "(none)"));
    const std::string transition =
        c.parameters ? std::string("<transitioneffect type='") + c.type + "'><parameters>" + c.parameters +
                           "</parameters></transitioneffect>"
                     : std::string("<transitioneffect type='") + c.type + "'/>";
    auto edl = EditOf("type='timeline'", "<track>" + Elem(100, 50) + transition + "<marker/></track>");
    Track& track = *edl->edits[0]->tracks[0];
    EXPECT_EQ(static_cast<TransitionEffect&>(*track.items[1]).GetTailLength(), c.tail);
    // The element ends at 100 + 50 = 150. Passing true leaves the tail out and false adds it, and
    // the marker behind the transition does not keep the tail from counting.
    EXPECT_EQ(track.GetTimelineEnd(true), 150u);
    EXPECT_EQ(track.GetTimelineEnd(false), 150u + c.tail);
  }
}

// The interval is the insertion plus the length after speed, with fractions rounded up: 50 at 3/2
// is 33.33, so the end is 134. At 2/1 it is 125, at 1/2 it is 200, and a numerator of 0 leaves 50
// unscaled. An unset insertion starts at INT32_MIN.
TEST(Intervals, ElementsAndEditReferences) {
  auto edl = EditOf("type='timeline'",
                    "<track>" + Elem(100, 50) +
                        "<element><insertion>100</insertion><duration>50</duration><speed><numerator>2</numerator>"
                        "<denominator>1</denominator></speed></element>"
                        "<editreference><insertion>100</insertion><duration>50</duration><speed><numerator>1"
                        "</numerator><denominator>2</denominator></speed></editreference>"
                        "<editreference><insertion>100</insertion><duration>50</duration><speed><numerator>3"
                        "</numerator><denominator>2</denominator></speed></editreference>"
                        "<element><duration>5</duration></element>"
                        "<editreference><duration>50</duration><speed><numerator>0</numerator><denominator>3"
                        "</denominator></speed></editreference>"
                        "</track>");
  const auto& items = edl->edits[0]->tracks[0]->items;
  const std::pair<int32_t, int32_t> expected[] = {
      {100, 150}, {100, 125}, {100, 200}, {100, 134}, {INT32_MIN, INT32_MIN + 5}, {INT32_MIN, INT32_MIN + 50}};
  // Must stop the test on a mismatch, because the loop below indexes expected by item position and
  // would read past its six entries.
  ASSERT_EQ(items.size(), 6u);
  for (std::size_t i = 0; i < items.size(); ++i) {
    int32_t s, e;
    items[i]->GetInOut(s, e);
    EXPECT_EQ(s, expected[i].first) << i;
    EXPECT_EQ(e, expected[i].second) << i;
  }
}

// The end of an item is exclusive: one that covers 0 to 25 touches one inserted at 25, and a gap
// begins at 26. The order of the arguments does not matter, and overlapping items have no gap.
TEST(Gaps, BetweenTwoItemsInEitherOrder) {
  Element a, b;
  a.insertion = 0;
  a.duration = 25;
  b.insertion = 25;
  b.duration = 10;
  EXPECT_FALSE(HasGapBetween(&a, &b));
  b.insertion = 26;
  EXPECT_TRUE(HasGapBetween(&a, &b));
  EXPECT_TRUE(HasGapBetween(&b, &a));
  b.insertion = 0;
  EXPECT_FALSE(HasGapBetween(&a, &b));
  Marker m;
  b.insertion = 100;
  // Without two items that have a place in time there is no gap to speak of, so a marker or a null
  // pointer gives false.
  EXPECT_FALSE(HasGapBetween(&a, &m));
  EXPECT_FALSE(HasGapBetween(&a, nullptr));
  b.duration = kDurationNotSet;
  // Here b starts at 100, far behind the end of a at 25, but with an unset duration it has no
  // usable interval and the answer is false.
  EXPECT_FALSE(HasGapBetween(&a, &b));
}

// Touching items and playlist neighbours get one unbound transition. A timeline gap gets a closing
// and an opening one, and with two defaults both closings come before both openings. An explicit
// transition between the items suppresses the insertion, while a marker does not: the transition
// goes in front of it, unbound even though 50 to 60 is empty.
TEST(DefaultTransitions, InsertedBetweenPlayingItems) {
  const std::string closingPair =
      "<trackinfo><defaulteffect><transitioneffect type='video_mix'/><transitioneffect type='audio_mix'/>"
      "</defaulteffect></trackinfo>";
  struct Case {
    const char* what;
    std::string type;
    std::string track;
    // Square brackets enclose a group and round ones a loop. The nesting matters: in front of a
    // group the transition stays outside, but in front of a loop it becomes the loop's first item,
    // unless an explicit transition already stands before the loop.
    const char* items;
  } cases[] = {
      {"between two elements", "type='playlist'", kDefaultMix + Dur(1) + Dur(2), "E T E"},
      {"over a gap", "type='timeline'", kDefaultMix + Elem(0, 50) + Elem(60, 10), "E0 Tc To E60"},
      {"touching", "type='timeline'", kDefaultMix + Elem(0, 50) + Elem(50, 10), "E0 T E50"},
      {"two defaults over a gap", "type='timeline'", closingPair + Elem(0, 50) + Elem(60, 10),
       "E0 Tc Tc To To E60"},
      {"explicit transition", "type='playlist'", kDefaultMix + Dur(1) + "<transitioneffect/>" + Dur(2), "E T E"},
      {"marker between", "type='timeline'", kDefaultMix + Elem(0, 50) + "<marker/>" + Elem(60, 10), "E0 T M E60"},
      {"into a group", "type='playlist'", kDefaultMix + Dur(1) + "<group>" + Dur(2) + Dur(3) + "</group>",
       "E T [E T E]"},
      {"after a group", "type='playlist'", kDefaultMix + "<group>" + Dur(2) + "</group>" + Dur(3), "[E] T E"},
      {"before a loop", "type='playlist'", kDefaultMix + Dur(1) + "<loop iteration='2'>" + Dur(2) + "</loop>",
       "E (T E)"},
      {"after a loop", "type='playlist'", kDefaultMix + "<loop iteration='2'>" + Dur(2) + "</loop>" + Dur(3),
       "(E) T E"},
      {"loop between elements", "type='playlist'", kDefaultMix + Dur(1) + "<loop iteration='2'>" + Dur(2) + "</loop>" + Dur(3),
       "E (T E) T E"},
      {"transition before a loop", "type='playlist'",
       kDefaultMix + Dur(1) + "<transitioneffect/><loop>" + Dur(2) + Dur(3) + "</loop>", "E T (E T E)"},
      {"no defaults", "type='playlist'", Dur(1) + Dur(2), "E E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto edl = EditOf(c.type, "<track>" + c.track + "</track>");
    const Track& track = *edl->edits[0]->tracks[0];
    // Takes itself as a parameter because a lambda cannot name itself, and it has to recurse into
    // groups and loops. It reads the stored items directly, so a loop shows once whatever its
    // iteration.
    auto describe = [](auto&& self, const TrackItemList& list) -> std::string {
      std::string out;
      for (const auto& item : list) {
        std::string one;
        if (item->GetKind() == kGroupItem)
          one = "[" + self(self, static_cast<const Group&>(*item).items) + "]";
        else if (item->GetKind() == kLoopItem)
          one = "(" + self(self, static_cast<const Loop&>(*item).items) + ")";
        else
          one = Describe(item.get());
        out += (out.empty() ? "" : " ") + one;
      }
      return out;
    };
    EXPECT_EQ(describe(describe, track.items), c.items);
    // Parsing leaves no transitions in the track information. If they stayed there as well as
    // among the items, code that counts joins from the defaults would count them twice.
    EXPECT_TRUE(!track.trackInfo || track.trackInfo->defaultTransitions.empty());
    // Only the items are written, never the defaults.
    EXPECT_EQ(Print(*edl).find("defaulteffect"), std::string::npos);
  }
}

// The two tracks make this a timeline, and that must be settled before transitions go in. Treated
// as a playlist, the pair would get a single unbound transition instead of the closing and opening
// ones around the filler.
TEST(DefaultTransitions, EditWithoutTypeDecidesByTracksBeforeInserting) {
  auto edl = EditOf("", "<track>" + kDefaultMix + Elem(0, 50) + Elem(60, 10) + "</track><track/>");
  EXPECT_EQ(edl->edits[0]->type, kTimeline);
  EXPECT_EQ(Walk(*edl->edits[0]->tracks[0], 2), "E0 Tc F50+10 To E60");
}

// The default effect ends up in the same list as the track's own effects, ahead of them, so the
// order is logo and then grey.
TEST(DefaultTransitions, DefaultTrackEffectsGoFirst) {
  auto edl = EditOf("", "<track><trackinfo><defaulteffect><trackeffect type='logo'/></defaulteffect></trackinfo>"
                        "<trackeffect type='grey'/></track>");
  const auto& effects = edl->edits[0]->tracks[0]->trackEffects;
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0]->type, qvn::media::EdlTrackEffect::kLogo);
  EXPECT_EQ(effects[1]->type, qvn::media::EdlTrackEffect::kGrey);
}

// Counts with default transitions still held by the track information, as a
// track built in code has them.
class Counts : public ::testing::Test {
 protected:
  // Nothing is parsed here, so the edit type is set by hand; loops are repeated in a playlist. The
  // edit owns the track, and the raw pointer is valid as long as the fixture's edit lives.
  void SetUp() override {
    edit.type = kPlaylist;
    edit.tracks.push_back(std::make_unique<Track>(&edit));
    track = edit.tracks[0].get();
    track->trackInfo = std::make_unique<TrackInfo>();
    track->trackInfo->defaultTransitions.push_back(std::make_unique<TransitionEffect>());
  }
  static std::unique_ptr<Element> Clip(Track* t, uint32_t duration) {
    auto e = std::make_unique<Element>(t);
    e->duration = duration;
    return e;
  }
  Edit edit;
  Track* track = nullptr;
};

// The containers are counted before they are in the track, so the defaults are found through the
// track pointer given at construction. Two neighbouring clips and one default between them make 3.
TEST_F(Counts, GroupsJoinWithTheDefaults) {
  auto group = std::make_unique<Group>(track);
  group->items.push_back(Clip(track, 5));
  group->items.push_back(Clip(track, 6));
  EXPECT_EQ(group->CountTimelineAlone(0), 3u);
  auto loop = std::make_unique<Loop>(track);
  loop->iteration = 3;
  loop->items.push_back(Clip(track, 5));
  loop->items.push_back(Clip(track, 6));
  // Three passes of two clips are 6, the join inside each pass adds 3, and the joins from one pass
  // to the next add 2, which makes 11. Mode 1 counts a single pass: 2 + 1 = 3.
  EXPECT_EQ(loop->CountTimelineAlone(0), 11u);
  EXPECT_EQ(loop->CountTimelineAlone(1), 3u);
  auto broken = std::make_unique<Group>(track);
  broken->items.push_back(Clip(track, 5));
  broken->items.push_back(std::make_unique<Marker>());
  broken->items.push_back(Clip(track, 6));
  // The marker separates the clips, so no default is counted between them and just the two clips
  // remain.
  EXPECT_EQ(broken->CountTimelineAlone(0), 2u);
  auto notes = std::make_unique<Group>(track);
  notes->items.push_back(std::make_unique<Marker>());
  notes->items.push_back(std::make_unique<Commentary>());
  EXPECT_EQ(notes->CountTimelineAlone(0), 0u);
  // Markers and commentaries are not timeline items, so a group made up of them has no first or
  // last one, and callers must expect null.
  EXPECT_EQ(notes->FirstTimelineItem(), nullptr);
  EXPECT_EQ(notes->LastTimelineItem(), nullptr);
  track->items.push_back(std::move(group));
  track->items.push_back(std::move(loop));
  // The sum of 3 for the group and 11 for the loop; the place where the two meet adds nothing.
  // Both local pointers are empty after the moves, so their own counts had to be checked earlier.
  EXPECT_EQ(track->CountTimelineItems(0), 14u);
}

// Mode 2 counts fillers, between items as well as at the end of a shorter track, and transitions
// count while a marker behind an element does not. A loop of 2 counts twice in mode 0 but once in
// mode 2, although a mode 2 walk repeats it, so that count is not the number of steps in such a
// walk.
TEST(TrackCounts, ModesAndFillers) {
  struct Case {
    std::string type;
    std::string tracks;
    int mode;
    uint32_t count;
  } cases[] = {
      {"type='timeline'", "<track>" + Elem(0, 50) + Elem(60, 40) + "</track>", 2, 3},
      {"type='timeline'", "<track>" + Elem(0, 50) + Elem(60, 40) + "</track>", 0, 2},
      {"type='timeline'", "<track>" + Elem(0, 50) + "</track><track>" + Elem(0, 80) + "</track>", 2, 2},
      {"type='timeline'", "<track>" + Elem(0, 50) + "<transitioneffect/><marker/></track>", 1, 2},
      {"type='playlist'", "<track><loop iteration='2'>" + Dur(1) + "</loop></track>", 0, 2},
      {"type='playlist'", "<track><loop iteration='2'>" + Dur(1) + "</loop></track>", 2, 1},
      {"type='playlist'", "<track/>", 0, 0},
  };
  for (const auto& c : cases) {
    auto edl = EditOf(c.type, c.tracks);
    EXPECT_EQ(edl->edits[0]->tracks[0]->CountTimelineItems(c.mode), c.count) << c.tracks << " mode " << c.mode;
  }
}

TEST(EditTypes, DecidedByTrackCountOnce) {
  EXPECT_EQ(EditOf("", "<track/>")->edits[0]->type, kPlaylist);
  EXPECT_EQ(EditOf("", "<track/><track/>")->edits[0]->type, kTimeline);
  auto empty = Parse("<edl><edit/></edl>", true);
  EXPECT_EQ(empty->edits[0]->type, kEditTypeUnset);
  // The call both answers and settles the type. With no tracks it decides for playlist, and the
  // two tracks added afterwards no longer turn the edit into a timeline, so tracks have to be in
  // place before the first call.
  EXPECT_EQ(empty->edits[0]->GetType(), kPlaylist);
  empty->edits[0]->tracks.push_back(std::make_unique<Track>(empty->edits[0].get()));
  empty->edits[0]->tracks.push_back(std::make_unique<Track>(empty->edits[0].get()));
  EXPECT_EQ(empty->edits[0]->GetType(), kPlaylist);
}

TEST(Media, SharedMediaIsWrittenOnceInFullPerEditWrite) {
  auto edl = EditOf("", "<track><element><media id='x'><mediaitem><name>n</name></mediaitem></media></element>"
                        "<element><media id='x'><mediaitem><name>other</name></mediaitem></media></element>"
                        "<element><media><mediaitem><name>anon</name></mediaitem></media></element></track>");
  const auto& items = edl->edits[0]->tracks[0]->items;
  // Elements that name the same id share one media object, and the first definition wins, so the
  // name "other" is dropped.
  EXPECT_EQ(static_cast<Element&>(*items[0]).GetMedia(), static_cast<Element&>(*items[1]).GetMedia());
  // Media without an id gets a generated one that starts with '-'.
  EXPECT_EQ(static_cast<Element&>(*items[2]).GetMedia()->id[0], '-');
  const std::string once = Print(*edl);
  // Which media have already been written in full must be forgotten between writes. Otherwise the
  // second output would hold a bare reference where the first had the whole media.
  EXPECT_EQ(once, Print(*edl));
  EXPECT_NE(once.find("<media ref='x'/>"), std::string::npos);
  EXPECT_EQ(once.find("other"), std::string::npos);
  EXPECT_NE(once.find("anon"), std::string::npos);
}

}  // namespace
