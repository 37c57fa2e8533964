// A clip's AAF made elsewhere, completed with the clip record's comments,
// locators and marks: what it held survives, a second pass registers no
// definition again and its markers join the marker slot already there.
#include <gtest/gtest.h>

#include "ReadBack.h"
#include "goldens/GoldenFiles.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

class ClipAafAmend : public ::testing::Test {
 protected:
  // The sources are set for the whole process, so TearDown puts the empty set back for later
  // tests.
  void SetUp() override { SetGeneratorSources(goldens::FixedSources()); }
  void TearDown() override {
    aaf::ClearFailures();
    SetGeneratorSources({});
  }
};

// Comments come in stored order, so comparing them with a list also checks that new markers go
// behind the old. The slot must hold a segment with a 0x1001 list; neither is tested for null.
std::vector<std::string> MarkerComments(const aaf::Object& slot) {
  std::vector<std::string> out;
  for (const auto& m : slot.Find(aaf::pid::kSegment)->object->Find(0x1001)->elements)
    out.push_back(Text(m->Find(0x0602)));
  return out;
}

// Returns all slots of the id and not just the first, so that a duplicate shows in the size. The
// pointers belong to the mob and last as long as it does.
std::vector<const aaf::Object*> SlotsOfId(const aaf::Object& mob, int64_t id) {
  std::vector<const aaf::Object*> out;
  for (const auto& s : mob.Find(aaf::pid::kSlots)->elements)
    if (Int(s->Find(aaf::pid::kSlotId)) == id) out.push_back(s.get());
  return out;
}

// Gives 0 when the meta dictionary has no such list; the meta dictionary itself must be there.
size_t Definitions(const aaf::Object& root, uint16_t pid) {
  const aaf::Property* meta = root.Find(aaf::pid::kRootMetaDictionary);
  const aaf::Property* defs = meta->object->Find(pid);
  return defs ? defs->elements.size() : 0;
}

TEST_F(ClipAafAmend, RecordIsAddedAndUnknownContentSurvives) {
  aaf::Ptr<aaf::Object> toolkit;
  const std::vector<uint8_t> clip = goldens::ClipFile();
  ASSERT_EQ(aaf::ReadImage(clip.data(), clip.size(), toolkit), 0);
  toolkit->extraStreams[u"vendor blob"] = {1, 2, 3, 4, 5};
  // Added to the root by hand: the amending pass has to carry these bytes through reading and
  // writing, as it does the extra stream.
  aaf::Property odd;
  odd.pid = 0xFF42;
  odd.form = 0x7F;
  odd.data = {9, 8, 7};
  toolkit->properties.push_back(odd);
  std::vector<uint8_t> image;
  ASSERT_EQ(aaf::WriteImage(*toolkit, image), 0);

  bool marks = false;
  Saved s = Read(goldens::AmendedClipFile(image, goldens::AmendingClipRecord(), marks));
  EXPECT_TRUE(marks);
  EXPECT_EQ(s.root->extraStreams.at(u"vendor blob"), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_NE(s.root->Find(0xFF42), nullptr);
  EXPECT_EQ(s.root->Find(0xFF42)->data, (std::vector<uint8_t>{9, 8, 7}));

  const aaf::Object& master = *s.OfClass(0x36).at(0);
  const auto& comments = master.Find(aaf::pid::kUserComments)->elements;
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(Text(comments[0]->Find(aaf::pid::kTaggedName)), std::string(31, 'n'));
  EXPECT_EQ(Text(comments[1]->Find(aaf::pid::kTaggedName)), "Vrk_Operator");
  // The two tracks the toolkit wrote, then the marker slot.
  ASSERT_EQ(master.Find(aaf::pid::kSlots)->elements.size(), 3u);
  const auto markerSlots = SlotsOfId(master, 1000);
  ASSERT_EQ(markerSlots.size(), 1u);
  EXPECT_EQ(Int(markerSlots[0]->Find(aaf::pid::kPhysicalTrackNumber)), 1);
  EXPECT_EQ(MarkerComments(*markerSlots[0]), (std::vector<std::string>{"Goal from the left", "Replay", "End of half"}));
  const auto& markers = markerSlots[0]->Find(aaf::pid::kSegment)->object->Find(0x1001)->elements;
  // A DatabaseID needs an identifier of exactly 32 characters; one fewer or one more leaves the
  // marker in place but without the attribute.
  EXPECT_NE(s.Tagged(*markers[0], "DatabaseID"), nullptr);
  EXPECT_EQ(s.Tagged(*markers[1], "DatabaseID"), nullptr) << "31 characters";
  EXPECT_EQ(s.Tagged(*markers[2], "DatabaseID"), nullptr) << "33 characters";
  EXPECT_EQ(Named(s.Root(), *markers[1], "CommentMarkerColor")->data,
            (std::vector<uint8_t>{0xFF, 0xA1, 0x66, 0x2F, 0xA4, 0x19}))
      << "red";
  // Marked 10 frames in for 300 frames, of which the 250 written end the clip.
  EXPECT_EQ(s.TaggedInt(master, "_IN"), 10);
  // 10 + 300 would put the out mark at 310, so it is cut to 250.
  EXPECT_EQ(s.TaggedInt(master, "_OUT"), 250);
}

TEST_F(ClipAafAmend, SecondPassRegistersNothingAndJoinsTheMarkerSlot) {
  bool marks = false;
  const std::vector<uint8_t> once = goldens::AmendedClipFile(goldens::ClipFile(), goldens::AmendingClipRecord(), marks);
  AvidNLEInfos more = goldens::AmendingClipRecord();
  // The second record brings one new marker and no comments, so the marker list should grow from
  // three to four.
  more.comments.comments.clear();
  more.locators = CVrkNLELocators();
  _sLocatorItem late;
  late.wsComment = L"Late";
  late.dwPosition = 245;
  more.locators.AddLocator(late);
  Saved first = Read(once);
  Saved second = Read(goldens::AmendedClipFile(once, more, marks));
  EXPECT_TRUE(marks);
  // The first pass has already registered what the markers need; a count that grew would mean a
  // definition entered twice.
  for (uint16_t pid : {aaf::pid::kClassDefinitions, aaf::pid::kTypeDefinitions})
    EXPECT_EQ(Definitions(second.Root(), pid), Definitions(first.Root(), pid)) << std::hex << pid;

  const aaf::Object& master = *second.OfClass(0x36).at(0);
  EXPECT_EQ(master.Find(aaf::pid::kSlots)->elements.size(), 3u);
  const auto markerSlots = SlotsOfId(master, 1000);
  ASSERT_EQ(markerSlots.size(), 1u) << "one slot of an id";
  EXPECT_EQ(MarkerComments(*markerSlots[0]),
            (std::vector<std::string>{"Goal from the left", "Replay", "End of half", "Late"}));
}

// Markers for the id of a slot that is no marker slot, or a failure
// half-way through the list: an error, and the mob as it was.
TEST_F(ClipAafAmend, RefusedMarkersLeaveTheMobAsItWas) {
  bool marks = false;
  const std::vector<uint8_t> once = goldens::AmendedClipFile(goldens::ClipFile(), goldens::AmendingClipRecord(), marks);
  const AvidNLEInfos clip = goldens::AmendingClipRecord();
  struct Case {
    const char* what;
    uint32_t describedSlot;
    bool injectFailure;
    std::string error;
  } cases[] = {{"the slot of the picture track", 1, false, "AddLocatorsToMob slot 1000 is no marker slot"},
               {"the third marker not made", 1, true, "AAF error: 0x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened afresh for each case, since the first case alters the mob before the call.
    AAFFileHolder holder = OpenAAFFromBuffer(once.data(), static_cast<uint32_t>(once.size()));
    aaf::Ptr<aaf::Object> mob;
    GetFirstMasterMob(holder, mob);
    aaf::Ptr<aaf::Dictionary> dict;
    ASSERT_EQ(holder.file->GetDictionary(dict), 0);
    aaf::Object& slots = *mob;
    if (!c.injectFailure) {
      // The picture track takes the marker slot's id.
      SetSlotID(*slots.Find(aaf::pid::kSlots)->elements[0], 1000);
      // The real marker slot, third in the list, is removed so that id 1000 names the picture
      // track alone. localKeys runs parallel to elements, so both must lose the same index.
      aaf::Property& list = slots.At(aaf::pid::kSlots, aaf::sf::kStrongRefVector);
      list.elements.erase(list.elements.begin() + 2);
      list.localKeys.erase(list.localKeys.begin() + 2);
    } else {
      // The creations before the third succeed, so the call fails with work already done, none of
      // which may show on the mob.
      aaf::FailNthCall("CreateInstance", 3, aaf::res::kNoMemory);
    }
    // Taken after the preparation above, so the comparison at the end sees the changes of
    // AddLocatorsToMob alone.
    const std::string before = aaf::Dump(*mob);
    try {
      AddLocatorsToMob(*dict, mob.get(), clip.locators, clip.videoSystem, c.describedSlot, 1, 0);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // rfind from position 0 is a prefix test; what follows the prefix, such as the result code,
      // is left open.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
    aaf::ClearFailures();
    EXPECT_EQ(aaf::Dump(*mob), before);
  }
}

}  // namespace
}  // namespace nle::avid
