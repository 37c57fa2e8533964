/*
 * Builds the objects that make up a mob by writing property values straight into them as
 * little-endian bytes, and by linking them through strong and weak references. Segments come
 * first: a sequence starts at length zero and grows as components are appended, while source clips
 * and timecode get their length at creation. A finished segment is then wrapped in a timeline
 * slot, which is appended to the mob. The generator supplies the shared state: its dictionary for
 * classes and data definitions, and its file for the check on mob ids. A component's length has to
 * be set before it is appended, because the sequence's total is updated at that moment only.
 */
#include "nle/Avid/MobParts.h"

#include <cstdio>
#include <string>

namespace nle::avid {
namespace {

using G = CVrkNLEAvidGeneratorImpl;

constexpr uint16_t kDataDefinition = 0x0201;
// Sequences, source clips and timecode all keep their length under this pid, which lets
// AppendComponent read any of them the same way.
constexpr uint16_t kLength = 0x0202;
constexpr uint16_t kComponents = 0x1001;
constexpr uint16_t kSourceId = 0x1101;
constexpr uint16_t kSourceSlotId = 0x1102;
constexpr uint16_t kStartTime = 0x1201;
constexpr uint16_t kTimecodeStart = 0x1501;
constexpr uint16_t kTimecodeFps = 0x1502;
constexpr uint16_t kTimecodeDrop = 0x1503;

// The pid is appended in lower-case hex without padding: "Components" with 0x1001 gives
// "Components-1001". A result over 63 characters is cut, since snprintf stays within the buffer
// and terminates it.
std::u16string StorageName(const char* name, uint16_t pid) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%x", name, pid);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// A missing length, or one that is not exactly 8 bytes, counts as 0, so such a component leaves
// the sequence's total unchanged.
int64_t LengthOf(const aaf::Object& component) {
  const aaf::Property* p = component.Find(kLength);
  if (!p || p->data.size() != 8) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p->data[i]) << (8 * i);
  return static_cast<int64_t>(v);
}

}  // namespace

// Emits the low byte first: 0x1234 with n = 2 gives 34 12. Higher bytes are dropped when n is too
// small, and n must not exceed 8, because shifting a 64-bit value by 64 or more is undefined.
std::vector<uint8_t> LeValue(uint64_t value, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// Eight bytes, numerator before denominator: 25/1 becomes 19 00 00 00 01 00 00 00.
std::vector<uint8_t> RationalValue(const aafRational_t& rate) {
  std::vector<uint8_t> v = LeValue(static_cast<uint32_t>(rate.numerator), 4);
  const std::vector<uint8_t> d = LeValue(static_cast<uint32_t>(rate.denominator), 4);
  v.insert(v.end(), d.begin(), d.end());
  return v;
}

aaf::Ptr<aaf::Object> CreateObject(G& g, const aaf::Ptr<aaf::Object>& classDef, int line) {
  aaf::Ptr<aaf::Object> o;
  CheckAAFResult(g.Dictionary().CreateInstance(classDef, o), kGeneratorModule, line);
  return o;
}

aaf::Ptr<aaf::Object> CreateObject(G& g, G::ClassDef which, int line) {
  return CreateObject(g, g.GetClassDef(which), line);
}

void AppendStrong(aaf::Object& owner, uint16_t pid, const char* name, const aaf::Ptr<aaf::Object>& element) {
  aaf::Property& p = owner.At(pid, aaf::sf::kStrongRefVector);
  if (p.name.empty()) p.name = StorageName(name, pid);
  p.elements.push_back(element);
  // elements and localKeys run in parallel, one key per element. Taking the key from a counter
  // that only rises here gives each appended element a new one.
  p.localKeys.push_back(p.highWaterMark++);
}

// Form, name and child are all overwritten, so a second call replaces the child, where
// AppendStrong would add another.
void SetStrong(aaf::Object& owner, uint16_t pid, const char* name, const aaf::Ptr<aaf::Object>& child) {
  aaf::Property& p = owner.At(pid, aaf::sf::kStrongRef);
  p.form = aaf::sf::kStrongRef;
  p.name = StorageName(name, pid);
  p.object = child;
}

void SetDataDef(G& g, aaf::Object& component, G::DataDef kind, int line) {
  aaf::Dictionary& dict = g.Dictionary();
  const aaf::Ptr<aaf::Object>& def = g.GetDataDef(kind);
  // The definition has to be in the dictionary before the weak reference is made, because a weak
  // reference only identifies its target and does not bring it along.
  CheckAAFResult(dict.EnsureStored(def), kGeneratorModule, line);
  component.At(kDataDefinition, aaf::sf::kWeakRef).data = dict.WeakRefToDataDef(aaf::DefinitionId(*def));
}

aaf::Ptr<aaf::Object> NewSequence(G& g, G::DataDef kind, int line) {
  aaf::Ptr<aaf::Object> sequence = CreateObject(g, G::kSequence, line);
  SetDataDef(g, *sequence, kind, line);
  // The explicit zero is the starting point for AppendComponent's running total. SetLength can
  // later override that total.
  sequence->At(kLength, aaf::sf::kData).data = LeValue(0, 8);
  return sequence;
}

void SetLength(aaf::Object& component, int64_t length) {
  component.At(kLength, aaf::sf::kData).data = LeValue(static_cast<uint64_t>(length), 8);
}

// Clips of 100 and 50 joined by a transition of 10 take the length from 100 to 90 and then to 140.
// The component must not be null. Its length is read once, so changing it afterwards does not
// update the sequence.
void AppendComponent(aaf::Object& sequence, const aaf::Ptr<aaf::Object>& component) {
  // A transition overlaps its neighbours: it shortens the sequence.
  aaf::Auid transition = aaf::cls::Header();
  transition.data3 = 0x1700;
  const int64_t own = LengthOf(*component);
  // The class id is compared exactly, so only this one class is subtracted; every other component
  // adds its length.
  const int64_t length = LengthOf(sequence) + (component->classId == transition ? -own : own);
  sequence.At(kLength, aaf::sf::kData).data = LeValue(static_cast<uint64_t>(length), 8);
  AppendStrong(sequence, kComponents, "Components", component);
}

// The three parts of the source reference go into separate properties: the mob id as raw bytes,
// the slot id in 4 bytes and the start time in 8. The unsigned casts keep the bit pattern of
// negative values.
aaf::Ptr<aaf::Object> NewSourceClip(G& g, G::DataDef kind, int64_t length, const aafSourceRef_t& source, int line) {
  aaf::Ptr<aaf::Object> clip = CreateObject(g, G::kSourceClip, line);
  SetDataDef(g, *clip, kind, line);
  clip->At(kLength, aaf::sf::kData).data = LeValue(static_cast<uint64_t>(length), 8);
  clip->At(kSourceId, aaf::sf::kData).data.assign(source.sourceID.begin(), source.sourceID.end());
  clip->At(kSourceSlotId, aaf::sf::kData).data = LeValue(static_cast<uint32_t>(source.sourceSlotID), 4);
  clip->At(kStartTime, aaf::sf::kData).data = LeValue(static_cast<uint64_t>(source.startTime), 8);
  return clip;
}

aaf::Ptr<aaf::Object> NewTimecode(G& g, int64_t length, int64_t start, uint16_t fps, bool drop, int line) {
  aaf::Ptr<aaf::Object> timecodeClass;
  aaf::Auid id = aaf::cls::Header();
  // The timecode class is found by its id here, not through the generator's ClassDef values as in
  // NewSequence and NewSourceClip.
  id.data3 = 0x1400;
  CheckAAFResult(g.Dictionary().LookupClassDef(id, timecodeClass), kGeneratorModule, line);
  aaf::Ptr<aaf::Object> tc = CreateObject(g, timecodeClass, line);
  SetDataDef(g, *tc, G::kTimecode, line);
  tc->At(kLength, aaf::sf::kData).data = LeValue(static_cast<uint64_t>(length), 8);
  tc->At(kTimecodeStart, aaf::sf::kData).data = LeValue(static_cast<uint64_t>(start), 8);
  tc->At(kTimecodeFps, aaf::sf::kData).data = LeValue(fps, 2);
  // The drop flag is stored as a single byte, 1 or 0, and the frame rate above it as two bytes.
  tc->At(kTimecodeDrop, aaf::sf::kData).data = {static_cast<uint8_t>(drop ? 1 : 0)};
  return tc;
}

// The slot is filled completely before it joins the mob. The returned pointer refers to that same
// slot, so later changes such as SetPhysicalNum reach the mob too. Slot ids are not compared with
// those already present; keeping them distinct is up to the caller.
aaf::Ptr<aaf::Object> AppendNewTimelineSlot(G& g, aaf::Object& mob, const aafRational_t& rate,
                                            const aaf::Ptr<aaf::Object>& segment, uint32_t slotId,
                                            std::u16string_view name, int64_t origin, int line) {
  aaf::Ptr<aaf::Object> slot;
  CheckAAFResult(g.Dictionary().CreateInstance(aaf::cls::TimelineMobSlot(), slot), kGeneratorModule, line);
  SetSlotID(*slot, slotId);
  slot->At(aaf::pid::kSlotName, aaf::sf::kData).data = aaf::StringValue(name);
  SetStrong(*slot, aaf::pid::kSegment, "Segment", segment);
  slot->At(aaf::pid::kEditRate, aaf::sf::kData).data = RationalValue(rate);
  slot->At(aaf::pid::kOrigin, aaf::sf::kData).data = LeValue(static_cast<uint64_t>(origin), 8);
  AppendStrong(mob, aaf::pid::kSlots, "Slots", slot);
  return slot;
}

void SetSlotID(aaf::Object& slot, uint32_t slotId) {
  slot.At(aaf::pid::kSlotId, aaf::sf::kData).data = LeValue(slotId, 4);
}

void SetPhysicalNum(aaf::Object& slot, uint32_t physical) {
  slot.At(aaf::pid::kPhysicalTrackNumber, aaf::sf::kData).data = LeValue(physical, 4);
}

void SetMobName(aaf::Object& mob, std::u16string_view name) {
  mob.At(aaf::pid::kMobName, aaf::sf::kData).data = aaf::StringValue(name);
}

// Looks through compositions, masters and sources, so an id must be unique across all three kinds.
// Failures come back as a result instead of being raised, and in each case the mob keeps its
// previous id.
aaf::Result SetMobID(G& g, aaf::Object& mob, const aafMobID_t& id) {
  const std::vector<uint8_t> bytes(id.begin(), id.end());
  for (aaf::MobKind kind : {aaf::MobKind::Composition, aaf::MobKind::Master, aaf::MobKind::Source}) {
    std::vector<aaf::Ptr<aaf::Object>> mobs;
    if (aaf::Result r = g.File().GetMobs(kind, mobs)) return r;
    for (const auto& m : mobs) {
      const aaf::Property* p = m->Find(aaf::pid::kMobId);
      // The mob itself is skipped, so setting the id it already has succeeds. Mobs without an id
      // cannot clash.
      if (m.get() != &mob && p && p->data == bytes) return aaf::res::kDuplicateMobId;
    }
  }
  mob.At(aaf::pid::kMobId, aaf::sf::kData).data = bytes;
  return aaf::res::kSuccess;
}

std::u16string WidenBytes(std::string_view text) {
  std::u16string out;
  // Going through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, where a signed
  // char would give 0xFFE9.
  for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

aafMobID_t MobIdOf(const std::array<uint8_t, 32>& umid) { return ConvertMobIDToUMID(umid); }

}  // namespace nle::avid
