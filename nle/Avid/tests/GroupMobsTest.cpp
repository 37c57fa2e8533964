// Avid's mob attributes (application code, match reference, selected index)
// and a clip group's track and selector compositions, read back from the
// saved image.
#include <gtest/gtest.h>

#include <atomic>

#include "ReadBack.h"
#include "goldens/GoldenFiles.h"
#include "nle/Avid/AvidGenerator.h"
#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ClipInfo.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

using G = CVrkNLEAvidGeneratorImpl;

// The observer is a plain function without a context argument, so the count has to live outside
// the tests. Each test that uses it sets it back to 0 before the calls it wants counted.
std::atomic<int> g_registers{0};
void CountRegisters(const std::string& op) {
  if (op == "Register") ++g_registers;
}

std::vector<uint8_t> Bytes(const aafMobID_t& id) { return {id.begin(), id.end()}; }

std::vector<uint8_t> Save(G& g) {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  g.SaveToBuffer(bytes, size);
  return {bytes.get(), bytes.get() + size};
}

// The stored definitions of the meta-dictionary, by kind.
struct DefinitionCounts {
  size_t classes, types;
  bool operator==(const DefinitionCounts&) const = default;
};
DefinitionCounts Counts(G& g) {
  return {g.Dictionary().StoredCount(aaf::pid::kClassDefinitions),
          g.Dictionary().StoredCount(aaf::pid::kTypeDefinitions)};
}

// The tagged values of an object's attribute list (a mob's or a component's).
std::vector<const aaf::Object*> Attributes(const Saved& s, const aaf::Object& o, const char* list) {
  // An object without the list gives an empty result. The pointers lead into the image that was
  // read, which has to outlive them.
  std::vector<const aaf::Object*> out;
  if (const aaf::Property* p = Named(s.Root(), o, list))
    for (const auto& e : p->elements) out.push_back(e.get());
  return out;
}

// Generator sources, call observer and injected failures are set through free functions and not
// through g, so TearDown has to put them back or the next test would inherit them.
class MobAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGeneratorSources(goldens::FixedSources());
    aaf::ClearFailures();
    g.Initialize();
  }
  void TearDown() override {
    aaf::SetCallObserver(nullptr);
    aaf::ClearFailures();
    SetGeneratorSources({});
  }
  aaf::Ptr<aaf::Object> AddedMob(uint8_t fill) {
    aaf::Ptr<aaf::Object> mob = CreateObject(g, G::kCompositionMob, __LINE__);
    aafMobID_t id{};
    id.fill(fill);
    EXPECT_EQ(SetMobID(g, *mob, id), 0);
    EXPECT_EQ(g.File().AddMob(mob), 0);
    return mob;
  }
  G g;
};

// Two mobs get a match to the same target. The first may register classes, the second must not,
// which is checked twice: no Register call is seen and the stored counts stay the same. The saved
// image then shows both matches.
TEST_F(MobAttributes, MatchReferencePointsAtTheTargetAndDefinesItsClassesOncePerFile) {
  aaf::Ptr<aaf::Object> first = AddedMob(1), second = AddedMob(2);
  // An attribute already on the mob stays ahead of the match.
  std::vector<aaf::Ptr<aaf::Object>> created;
  ASSERT_EQ(RegisterAttributeLists(g.Dictionary(), g.AttributeDefinitionsRegistered()), 0);
  ASSERT_EQ(AppendAttributeList({u"_IN"}, {u"\\i7"}, g.Dictionary(), *second, &created), 0);
  aafMobID_t target{};
  target.fill(0xA5);
  // Breaks the run of equal bytes, so that an id stored in the wrong order would not pass.
  target[31] = 0x01;
  ASSERT_EQ(g.AddMatchReference(first.get(), target), 0);
  const DefinitionCounts afterFirst = Counts(g);
  aaf::SetCallObserver(&CountRegisters);
  g_registers = 0;
  ASSERT_EQ(g.AddMatchReference(second.get(), target), 0);
  EXPECT_EQ(g_registers.load(), 0) << "the second match registers nothing";
  EXPECT_EQ(Counts(g), afterFirst);

  Saved s = Read(Save(g));
  ASSERT_EQ(s.mobs.size(), 2u);
  for (size_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    const auto attrs = Attributes(s, *s.mobs[m], "MobAttributeList");
    // Mob 0 has just the match, mob 1 the earlier attribute and the match, hence m + 1. In both
    // the match is the last element.
    ASSERT_EQ(attrs.size(), m + 1);
    if (m == 1) {
      EXPECT_EQ(Text(attrs[0]->Find(aaf::pid::kTaggedName)), "_IN");
    }
    const aaf::Object& match = *attrs.back();
    EXPECT_EQ(Text(match.Find(aaf::pid::kTaggedName)), "_MATCH");
    const aaf::Property* value = match.Find(aaf::pid::kTaggedValue);
    ASSERT_NE(value, nullptr);
    // The text takes 2 bytes a character: (16 + 1) * 2 = 34, which makes 51 bytes for the whole
    // value.
    EXPECT_EQ(value->data.size(), 1u + 16u + 34u) << "byte order, type, 16 characters and terminator";
    EXPECT_EQ(Int(Named(s.Root(), match, "PortableObjectClassID")), 0x4D434D52);
    const aaf::Property* portable = Named(s.Root(), match, "PortableObject");
    ASSERT_NE(portable, nullptr);
    ASSERT_TRUE(portable->object);
    EXPECT_EQ(aaf::ToString(portable->object->classId), "{6619F8E0-FE77-11D3-A084-006094EB75CB}");
    EXPECT_EQ(Named(s.Root(), *portable->object, "Mob Reference MobID")->data, Bytes(target));
    EXPECT_EQ(Int(Named(s.Root(), *portable->object, "Mob Reference Position")), 0);
  }
}

// Finds the last registration by counting the calls of the same operation on a scratch generator,
// then makes exactly that call fail on g. The number stays right when a match comes to need more
// definitions. The failure must leave no property on the mob and the registered flag unset.
TEST_F(MobAttributes, MatchReferenceWhoseListsCannotBeRegisteredAttachesNothing) {
  // The last registration of a match in a fresh file is the attribute lists'.
  {
    G counting;
    counting.Initialize();
    aaf::Ptr<aaf::Object> mob = CreateObject(counting, G::kCompositionMob, __LINE__);
    aaf::SetCallObserver(&CountRegisters);
    g_registers = 0;
    ASSERT_EQ(counting.AddMatchReference(mob.get(), aafMobID_t{}), 0);
    aaf::SetCallObserver(nullptr);
  }
  ASSERT_GT(g_registers.load(), 0);
  aaf::Ptr<aaf::Object> mob = AddedMob(3);
  const size_t before = mob->properties.size();
  aaf::FailNthCall("Register", g_registers.load(), aaf::res::kInvalidObject);
  EXPECT_EQ(g.AddMatchReference(mob.get(), aafMobID_t{}), -6);
  EXPECT_EQ(mob->properties.size(), before);
  EXPECT_FALSE(g.AttributeDefinitionsRegistered());
}

// The values 5 and -4 on two mobs show that the code is kept per mob while its property is defined
// once for the file.
TEST_F(MobAttributes, AppCodeIsRegisteredOnceAndEachMobKeepsItsOwn) {
  aaf::Ptr<aaf::Object> a = AddedMob(1), b = AddedMob(2);
  EXPECT_EQ(g.SetAppCode(nullptr, 5), -1);
  ASSERT_EQ(g.SetAppCode(a.get(), 5), 0);
  const DefinitionCounts once = Counts(g);
  ASSERT_EQ(g.SetAppCode(b.get(), -4), 0);
  EXPECT_EQ(Counts(g), once);
  Saved s = Read(Save(g));
  ASSERT_EQ(s.mobs.size(), 2u);
  EXPECT_EQ(static_cast<int32_t>(Int(Named(s.Root(), *s.mobs[0], "AppCode"))), 5);
  EXPECT_EQ(static_cast<int32_t>(Int(Named(s.Root(), *s.mobs[1], "AppCode"))), -4);
}

TEST_F(MobAttributes, SelectedAttributeHoldsAnyIndexAsAnInteger) {
  ASSERT_EQ(RegisterAttributeLists(g.Dictionary(), g.AttributeDefinitionsRegistered()), 0);
  aaf::Ptr<aaf::Object> mob = AddedMob(1);
  // The smallest int32_t is written as a subtraction because 2147483648 alone does not fit in an
  // int.
  const int32_t indexes[] = {2, 123456, -2147483647 - 1};
  aaf::Ptr<aaf::Object> sequence = NewSequence(g, G::kPicture, __LINE__);
  for (int32_t index : indexes) {
    aaf::Ptr<aaf::Object> selector = CreateObject(g, G::kSelector, __LINE__);
    SetDataDef(g, *selector, G::kPicture, __LINE__);
    EXPECT_EQ(g.SetSelectedAttribute(index, selector.get()), 0);
    AppendComponent(*sequence, selector);
  }
  AppendNewTimelineSlot(g, *mob, {25, 1}, sequence, 1, u"", 0, __LINE__);
  EXPECT_THROW(g.SetSelectedAttribute(1, nullptr), std::logic_error);

  Saved s = Read(Save(g));
  const aaf::Property* selectors = Slot(*s.mobs.at(0), 0).Find(aaf::pid::kSegment)->object->Find(0x1001);
  ASSERT_EQ(selectors->elements.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(indexes[i]);
    const auto attrs = Attributes(s, *selectors->elements[i], "ComponentAttributeList");
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(Text(attrs[0]->Find(aaf::pid::kTaggedName)), "_AAF_SELECTED");
    EXPECT_EQ(s.TaggedInt(*selectors->elements[i], "_AAF_SELECTED"), indexes[i]);
  }
}

TEST_F(MobAttributes, SelectedAttributeIsLeftOffWhenTheListsAreNotRegistered) {
  aaf::Ptr<aaf::Object> selector = CreateObject(g, G::kSelector, __LINE__);
  const size_t before = selector->properties.size();
  // The result is 0 all the same, so a caller cannot tell from it that the attribute was left off.
  // The lists have to be registered first, as the test above does.
  EXPECT_EQ(g.SetSelectedAttribute(3, selector.get()), 0);
  EXPECT_EQ(selector->properties.size(), before);
}

}  // namespace
}  // namespace nle::avid

namespace nle::avid {
namespace {

// A member clip: video then audio tracks, its span and master UMID.
AvidNLEInfos Member(int video, int audio, uint32_t position, uint32_t duration, uint8_t umid) {
  // Of the UMIDs only the material one is set, since the group's source clips refer to a member by
  // that id. Tests with several members give each its own fill byte to tell them apart.
  AvidNLEInfos clip;
  clip.videoTrackCount = video;
  clip.audioTrackCount = audio;
  clip.videoSystem = 3;
  clip.position = position;
  clip.duration = duration;
  clip.materialUmid = std::make_unique<qvn::avid::Umid>();
  clip.materialUmid->fill(umid);
  return clip;
}

// Adds member records to the setup of MobAttributes. The list holds plain pointers to a test's
// local records, so a record has to live as long as the group calls that use it.
class GroupMobs : public MobAttributes {
 protected:
  // The group over the clips at the indexes, span from their positions.
  AvidGroupRecord Group(const std::vector<int32_t>& indexes) {
    // The end passed to AddMember is position + duration: 100 and 50 give the span 100 to 150. The
    // record at an index must not be null here, so tests of bad members call AddMember themselves.
    AvidGroupRecord group;
    group.umid.fill(0x77);
    for (int32_t i : indexes)
      group.AddMember(i, list.at(static_cast<size_t>(i))->position,
                      list[static_cast<size_t>(i)]->position + list[static_cast<size_t>(i)]->duration);
    return group;
  }
  std::vector<AvidNLEInfos*> list;
};

int64_t LengthOf(const aaf::Object& o) { return Int(o.Find(0x0202)); }
std::vector<const aaf::Object*> Components(const aaf::Object& slot) {
  std::vector<const aaf::Object*> out;
  for (const auto& c : slot.Find(aaf::pid::kSegment)->object->Find(0x1001)->elements) out.push_back(c.get());
  return out;
}
const aaf::Object* Selected(const aaf::Object& selector) {
  const aaf::Property* p = selector.Find(0x0F01);
  return p ? p->object.get() : nullptr;
}
size_t AlternateCount(const aaf::Object& selector) {
  const aaf::Property* p = selector.Find(0x0F02);
  return p ? p->elements.size() : 0;
}

// The group runs from 100 to 150. The member at index 2 fills it; the one at index 1 runs from 110
// to 145, so it gets 110 - 100 = 10 frames of filler before it and 150 - 145 = 5 after. Both have
// one video and two audio tracks, which makes 2 * 3 track slots but only 3 selectors.
TEST_F(GroupMobs, TwoMembersGiveSixTrackSlotsAndThreeSelectorsTiedByTheMatch) {
  // Added out of order: the lower clip index comes first all the same.
  AvidNLEInfos spans = Member(1, 2, 100, 50, 0x11), inside = Member(1, 2, 110, 35, 0x22);
  list = {nullptr, &inside, &spans};
  AvidGroupRecord group = Group({2, 1});
  ASSERT_EQ(group.earliestStart, 100u);
  ASSERT_EQ(group.latestEnd, 150u);
  ASSERT_EQ(g.CreateGroupMobs(&group, &list), 0);
  // Each map leads from the clip's own track number to its slot in the track composition. The
  // member at index 1 takes slots 1 to 3, so track 2 of the other lands in slot 3 + 2 = 5.
  const std::map<int32_t, int32_t> lowerMap{{1, 1}, {2, 2}, {3, 3}}, upperMap{{1, 4}, {2, 5}, {3, 6}};
  EXPECT_EQ(group.members.at(1), lowerMap);
  EXPECT_EQ(group.members.at(2), upperMap);

  Saved s = Read(Save(g));
  // The composition with the tracks comes first and the one with the selectors second. Later tests
  // rely on this order too.
  const auto comps = s.OfClass(0x35);
  ASSERT_EQ(comps.size(), 2u);
  const aaf::Object& tracks = *comps[0];
  const aaf::Object& selectors = *comps[1];
  const std::vector<uint8_t> usage = aaf::AuidBytes(AuidFromText("{0D010102-0101-0800-060E-2B3404010101}"));
  for (const aaf::Object* m : comps) {
    EXPECT_EQ(m->Find(0x4408)->data, usage);
    EXPECT_EQ(m->Find(aaf::pid::kMobName), nullptr);
  }
  EXPECT_EQ(tracks.Find(aaf::pid::kMobId)->data, Bytes(MobIdOf(group.umid)));
  EXPECT_EQ(Int(Named(s.Root(), tracks, "AppCode")), 5);
  EXPECT_EQ(Int(Named(s.Root(), selectors, "AppCode")), 4);

  // Track composition: the inside member (index 1) has fillers of 10 and 5.
  ASSERT_EQ(tracks.Find(aaf::pid::kSlots)->elements.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const aaf::Object& slot = Slot(tracks, i);
    EXPECT_EQ(Int(slot.Find(aaf::pid::kSlotId)), static_cast<int64_t>(i + 1));
    EXPECT_EQ(Int(slot.Find(aaf::pid::kPhysicalTrackNumber)), static_cast<int64_t>(i + 1));
    EXPECT_EQ(Text(slot.Find(aaf::pid::kSlotName)), "");
    const bool lower = i < 3;
    const AvidNLEInfos& clip = lower ? inside : spans;
    EXPECT_EQ(LengthOf(*slot.Find(aaf::pid::kSegment)->object), clip.duration);
    const auto parts = Components(slot);
    ASSERT_EQ(parts.size(), lower ? 3u : 1u);
    const aaf::Object& source = *parts[lower ? 1 : 0];
    EXPECT_EQ(source.Find(0x1101)->data, Bytes(MobIdOf(*clip.materialUmid)));
    // Slot numbers start again at 1 for the second member: i = 4 refers to slot 4 % 3 + 1 = 2 of
    // its clip.
    EXPECT_EQ(Int(source.Find(0x1102)), static_cast<int64_t>(i % 3 + 1));
    EXPECT_EQ(LengthOf(source), clip.duration);
    if (lower) {
      EXPECT_EQ(LengthOf(*parts[0]), 10);
      EXPECT_EQ(LengthOf(*parts[2]), 5);
    }
  }

  // Selector composition: slots 2-4, physical 1, 1, 2; index 1 selected.
  ASSERT_EQ(selectors.Find(aaf::pid::kSlots)->elements.size(), 3u);
  const int64_t physical[] = {1, 1, 2};
  for (size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const aaf::Object& slot = Slot(selectors, t);
    EXPECT_EQ(Int(slot.Find(aaf::pid::kSlotId)), static_cast<int64_t>(t + 2));
    EXPECT_EQ(Int(slot.Find(aaf::pid::kPhysicalTrackNumber)), physical[t]);
    const aaf::Object& selector = *slot.Find(aaf::pid::kSegment)->object;
    ASSERT_NE(Selected(selector), nullptr);
    // The selectors point at the track composition and not at the clips. For t = 1 the selected
    // source is slot 2, from the lower index, and the alternate is slot 5, the same track of the
    // other member.
    EXPECT_EQ(Selected(selector)->Find(0x1101)->data, Bytes(MobIdOf(group.umid)));
    EXPECT_EQ(Int(Selected(selector)->Find(0x1102)), static_cast<int64_t>(t + 1));
    ASSERT_EQ(AlternateCount(selector), 1u);
    EXPECT_EQ(Int(selector.Find(0x0F02)->elements[0]->Find(0x1102)), static_cast<int64_t>(t + 4));
    EXPECT_EQ(LengthOf(selector), spans.duration) << "the last member's duration";
  }

  const auto attrs = Attributes(s, tracks, "MobAttributeList");
  ASSERT_EQ(attrs.size(), 1u);
  const aaf::Property* portable = Named(s.Root(), *attrs[0], "PortableObject");
  ASSERT_NE(portable, nullptr);
  // The match ties the two compositions together: it sits on the track one and names the selector
  // one.
  EXPECT_EQ(Named(s.Root(), *portable->object, "Mob Reference MobID")->data, selectors.Find(aaf::pid::kMobId)->data);
}

// The small clip has 2 tracks and the large one 4, so there are 4 selectors. On the first two the
// small clip is selected and the large one is the alternate. The last two have only the large
// clip, which stays an alternate with nothing selected. The length is 30 on all four, the duration
// of the last member.
TEST_F(GroupMobs, UnequalMembersLeaveTheHigherSelectorsToTheLargerOne) {
  AvidNLEInfos small = Member(1, 1, 0, 20, 0x11), large = Member(1, 3, 0, 30, 0x22);
  list = {&small, &large};
  AvidGroupRecord group = Group({0, 1});
  ASSERT_EQ(g.CreateGroupMobs(&group, &list), 0);
  Saved s = Read(Save(g));
  const aaf::Object& selectors = *s.OfClass(0x35).at(1);
  ASSERT_EQ(selectors.Find(aaf::pid::kSlots)->elements.size(), 4u);
  const struct {
    bool selected;
    size_t alternates;
    int64_t length;
  } expected[] = {{true, 1, 30}, {true, 1, 30}, {false, 1, 30}, {false, 1, 30}};
  for (size_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    const aaf::Object& selector = *Slot(selectors, t).Find(aaf::pid::kSegment)->object;
    EXPECT_EQ(Selected(selector) != nullptr, expected[t].selected);
    EXPECT_EQ(AlternateCount(selector), expected[t].alternates);
    EXPECT_EQ(LengthOf(selector), expected[t].length);
  }
}

TEST_F(GroupMobs, SecondGroupRegistersNoDefinitionAgain) {
  AvidNLEInfos a = Member(1, 2, 0, 20, 0x11), b = Member(1, 2, 0, 20, 0x22);
  list = {&a, &b};
  AvidGroupRecord first = Group({0, 1});
  ASSERT_EQ(g.CreateGroupMobs(&first, &list), 0);
  const DefinitionCounts once = Counts(g);
  AvidGroupRecord second = Group({0, 1});
  // The track composition takes its mob id from the group's UMID, so a second group in the same
  // file needs another one.
  second.umid.fill(0x78);
  aaf::SetCallObserver(&CountRegisters);
  g_registers = 0;
  ASSERT_EQ(g.CreateGroupMobs(&second, &list), 0);
  EXPECT_EQ(g_registers.load(), 0);
  EXPECT_EQ(Counts(g), once);
}

// The list has two entries and the second is null, so index 5 is out of range, index 1 has no
// record and -1 is no index. The look at the file at the end shows that the checks come before a
// mob is added.
TEST_F(GroupMobs, BadInputIsRefusedBeforeAnyMob) {
  AvidNLEInfos a = Member(1, 2, 0, 20, 0x11);
  list = {&a, nullptr};
  AvidGroupRecord empty;
  AvidGroupRecord outside = Group({0});
  outside.AddMember(5, 0, 20);
  AvidGroupRecord nullRecord = Group({0});
  nullRecord.AddMember(1, 0, 20);
  AvidGroupRecord negative = Group({0});
  negative.AddMember(-1, 0, 20);
  AvidGroupRecord fine = Group({0});
  const struct {
    const char* what;
    AvidGroupRecord* group;
    std::vector<AvidNLEInfos*>* clips;
  } cases[] = {{"null group", nullptr, &list},       {"null list", &fine, nullptr},
               {"no member", &empty, &list},         {"index past the list", &outside, &list},
               {"null record", &nullRecord, &list}, {"negative index", &negative, &list}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(g.CreateGroupMobs(c.group, c.clips), -1);
  }
  std::vector<aaf::Ptr<aaf::Object>> mobs;
  ASSERT_EQ(g.File().GetMobs(aaf::MobKind::Composition, mobs), 0);
  EXPECT_TRUE(mobs.empty());
}

// Calls the selector step alone, since CreateGroupMobs would turn such members away with -1 first.
// The track maps, which CreateGroupMobs fills in otherwise, are therefore written by hand.
TEST_F(GroupMobs, SelectorStepReportsEachBadMember) {
  AvidNLEInfos a = Member(1, 2, 0, 20, 0x11);
  list = {&a, nullptr};
  aafMobID_t id{};
  AvidGroupRecord negative = Group({0});
  negative.members[0] = {{1, 1}, {2, 2}, {3, 3}};
  // operator[] alone adds the entry, with an empty map. The result is -11 and not -13, so the
  // index is judged before the track slots.
  negative.members[-1];
  AvidGroupRecord nullRecord = Group({0});
  nullRecord.members[0] = {{1, 1}, {2, 2}, {3, 3}};
  nullRecord.members[1];
  AvidGroupRecord unmapped = Group({0});
  unmapped.members[0] = {{1, 1}, {3, 3}};
  AvidGroupRecord fine = Group({0});
  fine.members[0] = {{1, 1}, {2, 2}, {3, 3}};
  const struct {
    const char* what;
    AvidGroupRecord* group;
    aafMobID_t* out;
    int result;
  } cases[] = {{"negative index", &negative, &id, -11},
               {"null record", &nullRecord, &id, -12},
               {"track without a slot", &unmapped, &id, -13},
               {"null out argument", &fine, nullptr, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(g.CreateGroupSelectorMob(c.group, &list, c.out), c.result);
  }
}

// Counts on a scratch generator as the match test does. The last Register call of a first group
// belongs to the match, and its failure gives -8, but by then both compositions are in the file
// and they stay there.
TEST_F(GroupMobs, MatchThatCannotBeAttachedFailsTheGroupAndKeepsItsMobs) {
  AvidNLEInfos a = Member(1, 2, 0, 20, 0x11), b = Member(1, 2, 0, 20, 0x22);
  list = {&a, &b};
  {
    G counting;
    counting.Initialize();
    AvidGroupRecord group = Group({0, 1});
    aaf::SetCallObserver(&CountRegisters);
    g_registers = 0;
    ASSERT_EQ(counting.CreateGroupMobs(&group, &list), 0);
    aaf::SetCallObserver(nullptr);
  }
  AvidGroupRecord group = Group({0, 1});
  aaf::FailNthCall("Register", g_registers.load(), aaf::res::kInvalidObject);
  EXPECT_EQ(g.CreateGroupMobs(&group, &list), -8);
  std::vector<aaf::Ptr<aaf::Object>> mobs;
  ASSERT_EQ(g.File().GetMobs(aaf::MobKind::Composition, mobs), 0);
  EXPECT_EQ(mobs.size(), 2u);
}

TEST_F(GroupMobs, ThroughTheFacadeTheGroupRefersToTheMembersMasterMobs) {
  AvidNLEInfos a = goldens::DnxhdClipRecord(), b = goldens::DnxhdClipRecord();
  // b starts out from the same record as a. Without its UMIDs it has to end up with ids of its
  // own, which the count of two masters confirms further down.
  b.videoUmid.reset();
  for (auto& u : b.audioUmids) u.reset();
  b.materialUmid.reset();
  b.position = 100;
  a.position = 120;
  list = {&a, &b};
  CVrkNLEAvidGenerator facade;
  facade.Initialize();
  ASSERT_EQ(facade.CreateClipMobs(&a), 0);
  ASSERT_EQ(facade.CreateClipMobs(&b), 0);
  AvidGroupRecord group = Group({0, 1});
  ASSERT_EQ(facade.CreateGroupMobs(&group, &list), 0);
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  facade.SaveToBuffer(bytes, size);
  Saved s = Read({bytes.get(), bytes.get() + size});

  std::map<std::vector<uint8_t>, const aaf::Object*> masters;
  for (const aaf::Object* m : s.OfClass(0x36)) masters[m->Find(aaf::pid::kMobId)->data] = m;
  ASSERT_EQ(masters.size(), 2u);
  const aaf::Object& tracks = *s.OfClass(0x35).at(0);
  ASSERT_EQ(tracks.Find(aaf::pid::kSlots)->elements.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // Clip 1 begins with the group at 100, so its first part is the source clip itself, 250 long.
    // Clip 0 begins at 120 and has a filler first.
    const auto parts = Components(Slot(tracks, i));
    // A filler has no 0x1101, so the part that carries it is the source clip wherever it stands.
    const aaf::Object* source = nullptr;
    for (const aaf::Object* p : parts)
      if (p->Find(0x1101)) source = p;
    ASSERT_NE(source, nullptr);
    const auto master = masters.find(source->Find(0x1101)->data);
    ASSERT_NE(master, masters.end());
    const int64_t slotId = Int(source->Find(0x1102));
    ASSERT_LE(static_cast<size_t>(slotId), master->second->Find(aaf::pid::kSlots)->elements.size());
    EXPECT_EQ(Int(Slot(*master->second, static_cast<size_t>(slotId - 1)).Find(aaf::pid::kSlotId)), slotId);
    // Clip 0 starts 20 frames into the group.
    EXPECT_EQ(LengthOf(*parts[0]), i < 3 ? 20 : 250);
  }
}

}  // namespace
}  // namespace nle::avid
