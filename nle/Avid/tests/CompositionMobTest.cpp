// A timeline's composition mob, read back from the saved image: slots and
// rates, the conversion to edit units, clips, group selectors, gaps,
// transitions, clip effects, comments, markers and the failures.
#include <gtest/gtest.h>

#include "ReadBack.h"
#include "goldens/GoldenFiles.h"
#include "jobs/edl/nle/NleTimeLineManager.h"
#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ClipInfo.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

using G = CVrkNLEAvidGeneratorImpl;

// The slot must have a segment; a missing property would be a null dereference here, not a failed
// expectation.
const aaf::Object& Segment(const aaf::Object& slot) { return *slot.Find(aaf::pid::kSegment)->object; }
std::vector<const aaf::Object*> SlotComponents(const aaf::Object& slot) { return Elements(Segment(slot), 0x1001); }
// An edit rate is eight bytes, numerator then denominator. Each half is wrapped in a property of
// its own so that Int can read it, and the result has the form "25/1".
std::string Rate(const aaf::Object& slot) {
  const auto& v = slot.Find(aaf::pid::kEditRate)->data;
  aaf::Property n, d;
  n.data.assign(v.begin(), v.begin() + 4);
  d.data.assign(v.begin() + 4, v.end());
  return std::to_string(static_cast<int32_t>(Int(&n))) + "/" + std::to_string(static_cast<int32_t>(Int(&d)));
}

std::vector<uint8_t> Bytes(const aafMobID_t& id) { return {id.begin(), id.end()}; }

// The text of a tagged value of the String type ("<none>" without one).
std::string StringOf(const aaf::Object* tagged) {
  // The text starts after 17 bytes: one of byte order and sixteen of type id.
  if (!tagged) return "<none>";
  const std::vector<uint8_t>& v = tagged->Find(aaf::pid::kTaggedValue)->data;
  aaf::Property p;
  p.data.assign(v.begin() + 17, v.end());
  return Text(&p);
}

// The clip index goes into mediaId and counts from 0 in the clip list; -1 means no clip, which
// gaps and transitions use. Length and start are in timeline units, which the generator may halve.
_sSeqElem Clip(int32_t kind, int32_t length, int32_t clipIndex, int32_t trackIndex = 0, int32_t start = 0) {
  _sSeqElem e;
  e.kind = kind;
  e.length = length;
  e.mediaId = clipIndex;
  e.trackIndex = trackIndex;
  e.start = start;
  return e;
}
_sSeqElem Gap(int32_t kind, int32_t length) {
  _sSeqElem e = Clip(kind, length, -1);
  e.isGenerated = 1;
  return e;
}
_sSeqElem TransitionOf(std::shared_ptr<CVrkNLEEffect> effect, int32_t length, int32_t kind = _sSeqElem::kVideoTransition) {
  _sSeqElem e = Clip(kind, length, -1);
  e.effect = std::move(effect);
  return e;
}

// Each test fills the timeline and the info, calls Run, and inspects the result through Saved. The
// records own the clips, while clips and groups hold bare pointers, so whatever a test adds to
// them must live until its last generator call.
class CompositionMob : public ::testing::Test {
 protected:
  // The fixed sources are set before Initialize, so the generator already has them when it starts.
  void SetUp() override {
    SetGeneratorSources(goldens::FixedSources());
    aaf::ClearFailures();
    g.Initialize();
    for (int i = 0; i < 2; ++i) {
      records.push_back(std::make_unique<AvidNLEInfos>());
      // This in point is in edit units and is taken off a clip's start after conversion, which is
      // why the expected starts below are 10 lower.
      records.back()->inPoint = 10;
      clips.push_back(records.back().get());
    }
    // Only the first clip has track names; they serve as the comment of a clip that has no name of
    // its own.
    clips[0]->trackNames = {"Picture", "Left"};
  }
  // Sources and injected failures are set outside the generator, so they would carry over into the
  // next test if they were left in place.
  void TearDown() override {
    aaf::ClearFailures();
    SetGeneratorSources({});
  }
  void Add(int32_t track, const _sSeqElem& e) { timeline.AddElementToTrack(e, track, false); }
  int Run() { return g.CreateCompositionMob(&clips, &groups, &timeline, &info); }
  // The composition of the saved file (one expected).
  const aaf::Object& Saved() {
    // The returned reference points into the saved member, so another call to Saved replaces the
    // objects that it refers to.
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    g.SaveToBuffer(bytes, size);
    saved = Read({bytes.get(), bytes.get() + size});
    EXPECT_EQ(saved.OfClass(0x35).size(), 1u);
    return *saved.OfClass(0x35).at(0);
  }
  size_t CompositionsInFile() {
    std::vector<aaf::Ptr<aaf::Object>> mobs;
    g.File().GetMobs(aaf::MobKind::Composition, mobs);
    return mobs.size();
  }

  G g;
  std::vector<std::unique_ptr<AvidNLEInfos>> records;
  std::vector<AvidNLEInfos*> clips;
  std::vector<AvidGroupRecord*> groups;
  CVrkNLEAvidTimeLineManager timeline;
  sTimeLineInfo info;
  // The type needs its full name here because the member function Saved hides it inside the class.
  nle::avid::Saved saved;
};

TEST_F(CompositionMob, WithoutTracksItHoldsTheTimecodeTheMarkersTheCommentsAndTheSequenceAttributes) {
  info.name = "Edit";
  info.comments = {{L"Producer", L"Kim"}};
  // Keywords are cut at 12 bytes, not characters. In the last one the second-to-last accented
  // letter would take bytes 12 and 13, so it is dropped whole and 11 bytes remain.
  info.keywords = {"news", "a keyword longer than twelve", "caf\xC3\xA9 du matin", "xr\xC3\xA9sum\xC3\xA9 d\xC3\xA9j\xC3\xA0"};
  info.locators.AddLocator(_sLocatorItem{});
  ASSERT_EQ(Run(), 0);
  const aaf::Object& mob = Saved();
  EXPECT_EQ(Text(mob.Find(aaf::pid::kMobName)), "Edit");
  const auto slots = Elements(mob, aaf::pid::kSlots);
  ASSERT_EQ(slots.size(), 2u) << "TC1 and the timeline's markers";
  EXPECT_EQ(Text(slots[0]->Find(aaf::pid::kSlotName)), "TC1");
  EXPECT_EQ(Int(slots[0]->Find(aaf::pid::kSlotId)), 1);
  EXPECT_EQ(Int(slots[0]->Find(aaf::pid::kPhysicalTrackNumber)), 1);
  EXPECT_EQ(Segment(*slots[0]).classId, Smpte(0x14));
  // Without tracks the timecode segment has length 0.
  EXPECT_EQ(Int(Segment(*slots[0]).Find(0x0202)), 0);
  EXPECT_EQ(slots[1]->classId, Smpte(0x39));
  EXPECT_EQ(Int(slots[1]->Find(aaf::pid::kSlotId)), 1000);
  std::vector<std::string> comments;
  for (const aaf::Object* c : Elements(mob, aaf::pid::kUserComments))
    comments.push_back(Text(c->Find(aaf::pid::kTaggedName)) + "=" + StringOf(c));
  // Twelve bytes, none of a character cut in two ("?" stands for any non-ASCII character here).
  EXPECT_EQ(comments, (std::vector<std::string>{"Producer=Kim", "Vrk_Keyword_1=news", "Vrk_Keyword_2=a keyword lo",
                                                "Vrk_Keyword_3=caf? du mat", "Vrk_Keyword_4=xr?sum? d"}));
  EXPECT_EQ(saved.TaggedInt(mob, "_VERSION"), 2);
  EXPECT_EQ(saved.TaggedInt(mob, "SEQUENCE_FORMAT_TYPE"), 11);
  EXPECT_NE(saved.Tagged(mob, "SEQUENCE_FORMAT_STRING"), nullptr);
  EXPECT_EQ(saved.TaggedInt(mob, "_USER_POS"), 0);
  EXPECT_EQ(aaf::ToString(aaf::AuidOf(mob.Find(0x4408)->data)), "{0D010102-0101-0700-060E-2B3404010101}");
}

TEST_F(CompositionMob, TracksAreNamedAndNumberedByKind) {
  Add(0, Clip(0, 20, 0));
  Add(1, Clip(0, 20, 0));
  Add(2, Clip(1, 20, 0, 1));
  Add(3, Clip(1, 20, 0, 1));
  Add(4, Clip(1, 20, 0, 1));
  // An empty name is replaced by V or A and the number within that kind, and a given name is cut
  // to 49 characters. Slot ids run on over all tracks, starting at 2 after the timecode, while
  // physical numbers restart for each kind: the fifth track is slot 6 but audio track 3.
  info.trackNames = {"", "", "", "", std::string(60, 'n')};
  ASSERT_EQ(Run(), 0);
  const auto slots = Elements(Saved(), aaf::pid::kSlots);
  ASSERT_EQ(slots.size(), 6u);
  const struct {
    std::string name;
    int64_t id, physical;
  } want[] = {{"TC1", 1, 1}, {"V1", 2, 1}, {"V2", 3, 2}, {"A1", 4, 1}, {"A2", 5, 2}, {std::string(49, 'n'), 6, 3}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(slots[i]->Find(aaf::pid::kSlotName)), want[i].name);
    EXPECT_EQ(Int(slots[i]->Find(aaf::pid::kSlotId)), want[i].id);
    EXPECT_EQ(Int(slots[i]->Find(aaf::pid::kPhysicalTrackNumber)), want[i].physical);
    EXPECT_EQ(Rate(*slots[i]), "25/1");
  }
}

TEST_F(CompositionMob, EmptyTracksAreVideoFirstAndAudioAfter) {
  // These tracks have no elements to show their kind, so their position decides it.
  timeline.AddTracks(2);
  ASSERT_EQ(Run(), 0);
  const auto slots = Elements(Saved(), aaf::pid::kSlots);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(Text(slots[1]->Find(aaf::pid::kSlotName)), "V1");
  EXPECT_EQ(Text(slots[2]->Find(aaf::pid::kSlotName)), "A1");
  EXPECT_TRUE(SlotComponents(*slots[2]).empty());
}

TEST_F(CompositionMob, RatesTimecodeAndEditUnitsByVideoSystem) {
  // Timeline values are halved at the rates up to 30 and kept at 50 and 60. For the first row the
  // length is 101 / 2 = 50 and the clip start 50 - 10 = 40; at 50/1 they stay 101 and 101 - 10 =
  // 91. The rate 27000000/1126125 equals 24000/1001. In the last row 10 / 2 - 10 = -5, and one day
  // at 25 frames, 24 * 60 * 60 * 25 = 2160000, is added to keep the start from being negative.
  struct Row {
    int system;
    int32_t start, length, inPoint;
    const char* rate;
    int64_t tcStart, fps, drop, clipLength, clipStart;
  } rows[] = {
      {3, 1800000, 101, 101, "25/1", 900000, 25, 0, 50, 40},
      {6, 0, 101, 101, "50/1", 0, 50, 0, 101, 91},
      {4, 0, 100, 100, "2997/100", 0, 30, 1, 50, 40},
      {5, 0, 100, 100, "30000/1001", 0, 30, 0, 50, 40},
      {8, 0, 100, 100, "60000/1001", 0, 60, 0, 100, 90},
      {1, 0, 100, 100, "27000000/1126125", 0, 24, 0, 50, 40},
      // An in point before the file's start reads from the day before.
      {3, 0, 100, 10, "25/1", 0, 25, 0, 50, 5 - 10 + 2160000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.system);
    // Each row has its own generator and timeline, so every saved file holds one composition,
    // while the clips are shared.
    G gen;
    gen.Initialize();
    CVrkNLEAvidTimeLineManager t;
    t.AddElementToTrack(Clip(0, r.length, 0, 0, r.inPoint), 0, false);
    sTimeLineInfo ti;
    ti.videoSystem = r.system;
    ti.start = r.start;
    ASSERT_EQ(gen.CreateCompositionMob(&clips, &groups, &t, &ti), 0);
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    gen.SaveToBuffer(bytes, size);
    const nle::avid::Saved s = Read({bytes.get(), bytes.get() + size});
    const auto slots = Elements(*s.OfClass(0x35).at(0), aaf::pid::kSlots);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(Rate(*slots[0]), r.rate);
    EXPECT_EQ(Rate(*slots[1]), r.rate);
    const aaf::Object& tc = Segment(*slots[0]);
    EXPECT_EQ(Int(tc.Find(0x1501)), r.tcStart);
    EXPECT_EQ(Int(tc.Find(0x1502)), r.fps);
    EXPECT_EQ(Int(tc.Find(0x1503)), r.drop);
    EXPECT_EQ(Int(tc.Find(0x0202)), r.clipLength);
    const aaf::Object& clip = *SlotComponents(*slots[1]).at(0);
    EXPECT_EQ(Int(clip.Find(0x0202)), r.clipLength);
    EXPECT_EQ(Int(clip.Find(0x1201)), r.clipStart);
    // Source track ids count from 1, so track index 0 is written as 1.
    EXPECT_EQ(Int(clip.Find(0x1102)), 1);
    EXPECT_EQ(clip.Find(0x1101)->data, Bytes(MobIdOf(*clips[0]->materialUmid)));
  }
}

TEST_F(CompositionMob, FailuresEndTheCallAndLeaveTheMobOut) {
  // This object is a transition by class but has an effect type that is not one, so it gets
  // further than the next row, whose object is refused as a transition: -11 against -10.
  auto fadeAsTransition = std::make_shared<CVrkNLETransitionEffect>(kFxColourFade);
  struct Row {
    const char* what;
    _sSeqElem element;
    int result;
  } rows[] = {
      {"colour fade", TransitionOf(fadeAsTransition, 10), -11},
      {"a clip effect as the transition", TransitionOf(CreateAvidEffect(kFxColourFade), 10), -10},
      {"no effect", TransitionOf(nullptr, 10), -10},
      {"clip index -1", Clip(0, 10, -1), -12},
      {"clip index past the end", Clip(0, 10, 2), -12},
      {"group index past the end", [] {
         // The clip index is valid here; the call fails because group 0 is looked up in an empty
         // group list.
         _sSeqElem e = Clip(0, 10, 0);
         e.groupId = 0;
         return e;
       }(), -12},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    CVrkNLEAvidTimeLineManager t;
    // A good clip comes first, so each failure strikes when part of the composition is already
    // built. The count after the loop shows that none of these mobs reached the file.
    t.AddElementToTrack(Clip(0, 10, 0), 0, false);
    t.AddElementToTrack(r.element, 0, false);
    EXPECT_EQ(g.CreateCompositionMob(&clips, &groups, &t, &info), r.result);
  }
  EXPECT_EQ(CompositionsInFile(), 0u);
  EXPECT_EQ(g.CreateCompositionMob(nullptr, &groups, &timeline, &info), -1);
  EXPECT_EQ(g.CreateCompositionMob(&clips, nullptr, &timeline, &info), -1);

  AvidGroupRecord group;
  // The only member has index -1, so no usable member is left and the selector fails, although the
  // group index itself is valid.
  group.members[-1] = {{1, 1}};
  groups.push_back(&group);
  _sSeqElem member = Clip(0, 10, 0);
  member.groupId = 0;
  Add(0, member);
  EXPECT_EQ(Run(), -11);

  // A failing clip effect.
  CVrkNLEAvidTimeLineManager t;
  _sSeqElem fast = Clip(0, 10, 0);
  fast.speedNumerator = 200;
  t.AddElementToTrack(fast, 0, false);
  // Earlier calls on this generator have already registered the basic data definitions, so the
  // first Register of this call belongs to the clip effect. A fresh generator needs a higher
  // count, as in the dip test below.
  aaf::FailNthCall("Register", 1, aaf::res::kInvalidObject);
  EXPECT_EQ(g.CreateCompositionMob(&clips, &groups, &t, &info), -20);
  EXPECT_EQ(CompositionsInFile(), 0u);
}

TEST_F(CompositionMob, TransitionsAreWrittenInEditUnitsAndTheTimelineKeepsItsFields) {
  auto dip = CreateAvidEffect(kFxDipToColour);
  auto& d = dynamic_cast<CVrkNLETransitionEffect&>(*dip);
  // The two parts add up to the duration, in timeline units. Halving rounds down, so 25 becomes 12
  // for each fade, and the filler of 24 is as long as both fades together.
  d.firstPart = d.secondPart = 25;
  d.duration = 50;
  Add(0, Clip(0, 100, 0));
  Add(0, TransitionOf(dip, 50));
  Add(0, TransitionOf(CreateAvidEffect(kFxHardCut), 0));
  Add(0, Clip(0, 100, 1));
  ASSERT_EQ(Run(), 0);
  // The timeline shares the effect object with d, so a conversion left in it would be halved again
  // by the next generation. Length, parts and duration must therefore read as they were set.
  const _sSeqElem& element = *std::next(timeline.GetTrackElements(0)->begin());
  EXPECT_EQ(element.length, 50);
  EXPECT_EQ(d.firstPart, 25);
  EXPECT_EQ(d.secondPart, 25);
  EXPECT_EQ(d.duration, 50);
  const auto parts = SlotComponents(*Elements(Saved(), aaf::pid::kSlots).at(1));
  ASSERT_EQ(parts.size(), 5u) << "clip, fade down, filler, fade up, clip: the hard cut adds nothing";
  EXPECT_EQ(Int(parts[1]->Find(0x0202)), 12);
  EXPECT_EQ(Int(parts[2]->Find(0x0202)), 24);
  EXPECT_EQ(Int(parts[3]->Find(0x0202)), 12);

  // A failed generation leaves the timeline as it was too.
  G other;
  // A new generator has no data definitions registered yet, which is what makes the Register count
  // below reach the fade. It uses the same dip, so the fields must be restored on the failing path
  // as well.
  other.Initialize();
  CVrkNLEAvidTimeLineManager dipOnly;
  dipOnly.AddElementToTrack(TransitionOf(dip, 50), 0, false);
  // After the timecode's and the picture's data definitions: the fade's operation.
  aaf::FailNthCall("Register", 3, aaf::res::kInvalidObject);
  EXPECT_EQ(other.CreateCompositionMob(&clips, &groups, &dipOnly, &info), -11);
  EXPECT_EQ(dipOnly.GetTrackElements(0)->front().length, 50);
  EXPECT_EQ(d.firstPart, 25);
  EXPECT_EQ(d.secondPart, 25);
  EXPECT_EQ(d.duration, 50);
}

TEST_F(CompositionMob, AGroupClipIsASelectorOverTheMembersThatHaveTheTrack) {
  AvidGroupRecord group;
  group.earliestStart = 4;
  // Each member lists pairs of track number and slot id. Track index 1 means track 2, so member 2
  // gives slot 5 and member 0 slot 2, while member 1 has no such track.
  group.members[0] = {{1, 1}, {2, 2}};
  group.members[1] = {{1, 3}};
  group.members[2] = {{1, 4}, {2, 5}};
  groups.push_back(&group);
  _sSeqElem chosen = Clip(1, 20, 1, 1, 30);
  chosen.groupId = 0;
  // For a group clip mediaId picks a member of the group, so 2 is valid although the fixture has
  // just two clips. With -1 the first member that has the track is selected.
  chosen.mediaId = 2;
  _sSeqElem first = chosen;
  first.mediaId = -1;
  Add(0, Clip(0, 20, 0));
  Add(1, chosen);
  Add(1, first);
  ASSERT_EQ(Run(), 0);
  const auto selectors = SlotComponents(*Elements(Saved(), aaf::pid::kSlots).at(2));
  ASSERT_EQ(selectors.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const aaf::Object& s = *selectors[i];
    EXPECT_EQ(s.classId, Smpte(0x0E));
    EXPECT_EQ(Int(s.Find(0x0202)), 10);
    const aaf::Object& selected = *s.Find(0x0F01)->object;
    EXPECT_EQ(Int(selected.Find(0x1102)), i == 0 ? 5 : 2);
    // The start of 30 is halved to 15, then the group's earliest start of 4 is taken off instead
    // of a clip's in point. The reference likewise carries the group's mob id.
    EXPECT_EQ(Int(selected.Find(0x1201)), 15 - 4);
    EXPECT_EQ(selected.Find(0x1101)->data, Bytes(MobIdOf(group.umid)));
    EXPECT_EQ(Elements(s, 0x0F02).size(), 1u) << "the member without track 2 is left out";
    EXPECT_EQ(saved.TaggedInt(s, "_AAF_SELECTED"), i == 0 ? 1 : 0);
  }
}

TEST_F(CompositionMob, GapsCommentsAndMarkers) {
  _sSeqElem colour = Gap(0, 40);
  colour.colourMode = 1;
  colour.colour = 0xFF;
  _sSeqElem fast = Gap(0, 40);
  fast.speedNumerator = 2;
  fast.speedDenominator = 1;
  _sSeqElem named = Clip(0, 20, 0);
  named.name = "Take 2";
  _sSeqElem marked = Clip(0, 20, 0);
  // The insertion point is converted but a marker's own position is not: 200 / 2 + 0 = 100 and 200
  // / 2 + 10 = 110.
  marked.insertion = 200;
  _sLocatorItem at0, at10;
  at10.dwPosition = 10;
  marked.locators.AddLocator(at0);
  marked.locators.AddLocator(at10);
  Add(0, colour);
  Add(0, fast);
  Add(0, named);
  Add(0, marked);
  Add(0, Clip(0, 20, 0, 5));
  _sSeqElem audioColour = Gap(1, 40);
  audioColour.colourMode = 1;
  Add(1, audioColour);
  _sSeqElem gained = Clip(1, 20, 0, 1, 100);
  // The level point at 90 lies before the clip's start at 100, so its offset would be negative.
  // Having a level point also turns this audio clip into an effect around its source.
  gained.levelPoints = {{90, 6}};
  Add(1, gained);
  ASSERT_EQ(Run(), 0);
  const aaf::Object& mob = Saved();
  const auto slots = Elements(mob, aaf::pid::kSlots);
  ASSERT_EQ(slots.size(), 4u) << "TC1, V1, V1's markers, A1";
  const auto video = SlotComponents(*slots[1]);
  ASSERT_EQ(video.size(), 5u);
  EXPECT_EQ(video[0]->classId, Smpte(0x0A)) << "a coloured video gap is the mask";
  EXPECT_EQ(Int(video[0]->Find(0x0202)), 20);
  EXPECT_EQ(video[1]->classId, Smpte(0x09));
  // Both conversions apply to the gap: 40 / 2 = 20 edit units, then 20 * 1 / 2 = 10 for the speed.
  EXPECT_EQ(Int(video[1]->Find(0x0202)), 10) << "a 2/1 gap is halved";
  EXPECT_EQ(saved.Tagged(*video[0], "_COMMENT"), nullptr);
  auto comment = [&](const aaf::Object& o) { return StringOf(saved.Tagged(o, "_COMMENT")); };
  EXPECT_EQ(comment(*video[2]), "Take 2");
  EXPECT_EQ(comment(*video[3]), "Picture") << "the clip's track name";
  EXPECT_EQ(comment(*video[4]), "<none>") << "a source track past the clip's names";
  std::vector<int64_t> positions;
  for (const aaf::Object* m : SlotComponents(*slots[2])) positions.push_back(Int(m->Find(0x0601)));
  EXPECT_EQ(positions, (std::vector<int64_t>{100, 110}));
  // A track's marker slot follows directly after its track and is numbered from 1001, leaving 1000
  // to the timeline's own markers.
  EXPECT_EQ(Int(slots[2]->Find(aaf::pid::kSlotId)), 1001);

  const auto audio = SlotComponents(*slots[3]);
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio[0]->classId, Smpte(0x09)) << "the colour switch of an audio gap is ignored";
  ASSERT_EQ(audio[1]->classId, Smpte(0x0A));
  EXPECT_EQ(comment(*audio[1]), "Left");
  const aaf::Object& level = *Elements(*audio[1], 0x0B03).at(0);
  const aaf::Object& point = *Elements(level, 0x4E02).at(0);
  // The time of a point is a rational; the mask keeps its numerator, and the denominator is not
  // checked.
  EXPECT_EQ(Int(point.Find(0x1A03)) & 0xFFFFFFFF, 0) << "a point before the origin is at 0";
}

}  // namespace
}  // namespace nle::avid
