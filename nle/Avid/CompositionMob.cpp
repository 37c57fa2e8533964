// The composition mob of a timeline: the sequence an Avid editor opens for
// the exported edit.

#include <string>

#include "jobs/edl/nle/NleTimeLineManager.h"
#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ClipInfo.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/MobParts.h"
#include "toolbox/text/Utf16.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace nle::avid {
namespace {

using G = CVrkNLEAvidGeneratorImpl;

// Counts bytes of the narrow track name, as the cut is made before widening; the generated names
// such as "V1" do not pass through it.
constexpr size_t kTrackNameChars = 49;

// The edit rate is the exact fraction, while fps is the whole number the timecode counts in:
// system 4 pairs 2997/100 with 30 and drop frame, system 5 pairs 30000/1001 with 30 and no drop.
struct Rates {
  aafRational_t editRate;
  uint16_t fps;
  bool drop;
};

// The slots' edit rate and the timecode of a video system. The 24-frame
// systems keep the clip mobs' rates; 29.97 and 59.94 non-drop are written
// as their real rates, so that the picture does not drift against 48 kHz.
Rates RatesOf(int videoSystem) {
  switch (videoSystem) {
    case 1: return {{27000000, 1126125}, 24, false};
    case 2: return {{27000000, 1125000}, 24, false};
    case 4: return {{2997, 100}, 30, true};
    case 5: return {{30000, 1001}, 30, false};
    case 6: return {{50, 1}, 50, false};
    case 7: return {{5994, 100}, 60, true};
    case 8: return {{60000, 1001}, 60, false};
    // System 3 and unknown numbers end up here as 25 frames.
    default: return {{25, 1}, 25, false};
  }
}

// Null stands both for an index outside the list, including the -1 used for "none", and for a null
// entry in it, so callers need a single test.
template <typename T>
T* At(std::vector<T*>& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)];
}

// The start in the source, in edit units: a point before the file's start
// comes from the day before.
int64_t SourceStart(uint32_t inPoint, uint32_t divisor, int64_t offset, int videoSystem) {
  // Only inPoint is divided; offset must already be in edit units. The subtraction is signed so
  // that it can go below zero: inPoint 100, divisor 2 and offset 80 give 50 - 80 = -30, to which
  // one day in edit units is then added.
  int64_t start = int64_t{inPoint / divisor} - offset;
  if (start < 0) start += TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(videoSystem)) / divisor;
  return start;
}

// What one call works with.
struct Composition {
  // Holds references, so it must not outlive the CreateCompositionMob call that fills it.
  G& g;
  std::vector<AvidNLEInfos*>& clips;
  std::vector<AvidGroupRecord*>& groups;
  const sTimeLineInfo& info;
  // Timeline units per edit unit: 1 when frameUnits is set, else 2. Positions and lengths from the
  // timeline are divided by it before they reach the AAF objects.
  uint32_t divisor;
  bool frameUnits;
};

// A copy of the transition as the Avid effect of its kind, in edit units;
// null for a kind without an Avid generator.
std::shared_ptr<CVrkNLEEffect> EditUnitCopy(const CVrkNLETransitionEffect& transition, const _sSeqElem& element,
                                            uint32_t divisor) {
  switch (transition.type) {
    case kFxVideoWipe: case kFxVideoMix: case kFxDipToColour: case kFxAudioMix: case kFxAudioFade: case kFxHardCut:
      break;
    default:
      return nullptr;
  }
  std::shared_ptr<CVrkNLEEffect> copy = CreateAvidEffect(transition.type);
  auto& t = dynamic_cast<CVrkNLETransitionEffect&>(*copy);
  // Assigning through the base reference copies the transition's fields but keeps the Avid type of
  // the new object, which Transition needs to generate from. The timeline's own effect keeps its
  // undivided values.
  t = transition;
  if (t.alignment == CVrkNLETransitionEffect::kInParts) {
    // Each part is rounded down by itself and the duration is their sum, so the two always agree:
    // parts of 25 and 25 with divisor 2 give 12 + 12 = 24, where halving the total would give 25.
    t.firstPart = static_cast<int32_t>(static_cast<uint32_t>(t.firstPart) / divisor);
    t.secondPart = static_cast<int32_t>(static_cast<uint32_t>(t.secondPart) / divisor);
    t.duration = t.firstPart + t.secondPart;
  } else {
    t.duration = static_cast<int32_t>(static_cast<uint32_t>(element.length) / divisor);
  }
  return copy;
}

// Returns -10 when the element has no effect or one that is not a transition, and -11 when its
// kind has no Avid generator or the generation fails.
int Transition(Composition& c, const _sSeqElem& element, aaf::Object& sequence) {
  auto* transition = dynamic_cast<CVrkNLETransitionEffect*>(element.effect.get());
  if (!transition) return -10;
  std::shared_ptr<CVrkNLEEffect> copy = EditUnitCopy(*transition, element, c.divisor);
  if (!copy) return -11;
  return AvidSide(copy.get())->GenerateAAF(&c.g.Dictionary(), &sequence) == 0 ? 0 : -11;
}

// Builds one source clip per group member that has the element's track; one becomes the selected
// clip and the others alternates. Returns -12 for an unknown group and -11 for a negative member
// index; component is assigned only on success.
int GroupSelector(Composition& c, const _sSeqElem& element, G::DataDef kind, aaf::Ptr<aaf::Object>& component) {
  AvidGroupRecord* group = At(c.groups, element.groupId);
  if (!group) return -12;
  const uint32_t length = static_cast<uint32_t>(element.length) / c.divisor;
  aaf::Ptr<aaf::Object> selector = CreateObject(c.g, G::kSelector, __LINE__);
  int32_t selected = -1, m = 0;
  for (const auto& [index, trackMap] : group->members) {
    if (index < 0) return -11;
    const auto slot = trackMap.find(element.trackIndex + 1);
    if (slot == trackMap.end()) continue;
    // This is the generator's shared reference, refilled for each member before its clip is made.
    // The members share the group's mob and start time and differ in the slot.
    aafSourceRef_t& ref = c.g.CurrentSourceRef();
    ref.sourceID = MobIdOf(group->umid);
    ref.sourceSlotID = slot->second;
    ref.startTime = SourceStart(static_cast<uint32_t>(element.start), c.divisor, group->earliestStart, c.info.videoSystem);
    aaf::Ptr<aaf::Object> clip = NewSourceClip(c.g, kind, length, ref, __LINE__);
    // A mediaId of -1 picks the group's first member. The number m counts only members that have
    // the track: with members 3, 5 and 8, where 5 lacks it, mediaId 8 is selected as number 1.
    if (element.mediaId == index || (element.mediaId == -1 && index == group->members.begin()->first)) {
      SetStrong(*selector, kSelectorSelected, "Selected", clip);
      selected = m;
    } else {
      AppendStrong(*selector, kSelectorAlternates, "Alternates", clip);
    }
    ++m;
  }
  if (selected != -1) {
    RegisterAttributeLists(c.g.Dictionary(), c.g.AttributeDefinitionsRegistered());
    c.g.SetSelectedAttribute(selected, selector.get());
  }
  SetDataDef(c.g, *selector, kind, __LINE__);
  SetLength(*selector, length);
  component = selector;
  return 0;
}

// Builds the component, lets the effects work on it, attaches the comment and appends the result
// last, so a failing step leaves nothing of this element in the sequence. Returns -12 for an
// unknown clip, -20 for a failed effect, or GroupSelector's code.
int ClipOrGroup(Composition& c, const _sSeqElem& element, G::DataDef kind, aaf::Object& sequence) {
  const uint32_t length = static_cast<uint32_t>(element.length) / c.divisor;
  aaf::Ptr<aaf::Object> component;
  if (element.groupId == -1) {
    AvidNLEInfos* clip = At(c.clips, element.mediaId);
    if (!clip) return -12;
    aafSourceRef_t& ref = c.g.CurrentSourceRef();
    ref.sourceID = MobIdOf(Ensure(clip->materialUmid));
    // Track indexes count from 0, source slots from 1.
    ref.sourceSlotID = element.trackIndex + 1;
    ref.startTime = SourceStart(static_cast<uint32_t>(element.start), c.divisor, clip->inPoint, c.info.videoSystem);
    component = NewSourceClip(c.g, kind, length, ref, __LINE__);
  } else if (int r = GroupSelector(c, element, kind, component)) {
    return r;
  }

  aaf::Dictionary& dict = c.g.Dictionary();
  if (kind == G::kPicture) {
    // Normal speed is any equal pair, so 1/1 and 25/25 both skip the effect unless a freeze is
    // set. Component is passed by reference from effect to effect, so the colour mask applies to
    // what the motion effect left there.
    if (element.speedNumerator != element.speedDenominator || element.freezeMode != 0)
      if (ApplyMotionControl(&dict, component, length, element.freezeMode, element.speedNumerator,
                             element.speedDenominator) != 0)
        return -20;
    if (element.colourMode && ApplyColorMask(&dict, component, length, element.colour) != 0) return -20;
  } else if (!element.levelPoints.empty()) {
    // Length is in edit units here but element.start is passed undivided; frameUnits tells the
    // callee which unit the timeline uses.
    if (ApplyAudioGain(element.levelPoints, &dict, component, length, element.start, c.frameUnits) != 0) return -20;
  }

  std::string comment = element.name;
  if (comment.empty())
    if (const AvidNLEInfos* clip = At(c.clips, element.mediaId))
      if (element.trackIndex >= 0 && static_cast<size_t>(element.trackIndex) < clip->trackNames.size())
        comment = clip->trackNames[static_cast<size_t>(element.trackIndex)];
  // The comment is optional: when registration fails the component is still appended without it.
  if (!comment.empty() && RegisterAttributeLists(dict, c.g.AttributeDefinitionsRegistered()) == 0) {
    std::vector<aaf::Ptr<aaf::Object>> created;
    AppendAttributeList({u"_COMMENT"}, {WidenBytes(comment)}, dict, *component, &created);
  }
  AppendComponent(sequence, component);
  return 0;
}

// Fills a generated element with a colour mask or plain filler. The length is first rescaled by
// the speed: 100 at speed 2/1 becomes 50, which is 25 edit units with divisor 2.
int Gap(Composition& c, const _sSeqElem& element, G::DataDef kind, aaf::Object& sequence) {
  // 64 bits keep the product with the speed denominator from overflowing before the division; a
  // zero numerator skips the scaling.
  uint64_t length = static_cast<uint32_t>(element.length);
  if (element.speedNumerator != 0 && element.speedNumerator != element.speedDenominator)
    length = length * static_cast<uint32_t>(element.speedDenominator) / static_cast<uint32_t>(element.speedNumerator);
  const auto units = static_cast<uint32_t>(static_cast<uint32_t>(length) / c.divisor);
  aaf::Ptr<aaf::Object> component;
  if (element.colourMode && element.kind == _sSeqElem::kVideo) {
    // Component is still null here, so the mask itself supplies what gets appended, with no clip
    // beneath it.
    if (ApplyColorMask(&c.g.Dictionary(), component, units, element.colour) != 0) return -20;
  } else {
    component = CreateObject(c.g, G::kFiller, __LINE__);
    SetDataDef(c.g, *component, kind, __LINE__);
    SetLength(*component, units);
  }
  AppendComponent(sequence, component);
  return 0;
}

void CollectMarkers(const _sSeqElem& element, uint32_t divisor, CVrkNLELocators& markers) {
  if (element.locators.CountLocators() == 0 || element.insertion == -1) return;
  // Each item is copied, so the timeline's locators stay unshifted. Only the insertion point is
  // divided: insertion 200 with divisor 2 moves a marker at 10 to 110.
  for (_sLocatorItem item : *element.locators.GetLocatorsList()) {
    item.dwPosition += static_cast<uint32_t>(element.insertion) / divisor;
    markers.AddLocator(item);
  }
}

}  // namespace

// Timecode goes to slot 1 and the tracks follow, each element dispatched to Gap, Transition or
// ClipOrGroup. Returns -1 for a null argument or the first failing element's code; failed AAF
// calls checked here throw instead.
int G::CreateCompositionMob(std::vector<AvidNLEInfos*>* clips, std::vector<AvidGroupRecord*>* groups,
                            CVrkNLETimeLineManager* timeline, const sTimeLineInfo* info) {
  if (!clips || !groups || !timeline || !info) return -1;
  aaf::Ptr<aaf::Object> mob = CreateObject(*this, kCompositionMob, __LINE__);
  const int32_t tracks = timeline->GetTracksCount();
  const uint32_t maxLength = timeline->GetMaxTrackLength(-1, -1);
  const int vs = info->videoSystem;
  const bool frameSystem = vs == 6 || vs == 7 || vs == 8;
  Composition c{*this, *clips, *groups, *info, frameSystem ? 1u : 2u, frameSystem};
  const Rates rates = RatesOf(vs);

  aaf::Ptr<aaf::Object> timecode = NewTimecode(*this, maxLength / c.divisor,
                                               static_cast<uint32_t>(info->start) / c.divisor, rates.fps, rates.drop,
                                               __LINE__);
  aaf::Ptr<aaf::Object> tcSlot = AppendNewTimelineSlot(*this, *mob, rates.editRate, timecode, 1, u"TC1", 0, __LINE__);
  SetPhysicalNum(*tcSlot, 1);

  uint32_t videoTracks = 0, audioTracks = 0;
  for (int32_t t = 0; t < tracks; ++t) {
    CVrkNLELocators markers;
    const CVrkNLETimeLineManager::ElementList* elements = timeline->GetTrackElements(t);
    // The first element decides the kind of the whole track. With no elements to look at, track 0
    // counts as video and later ones as sound.
    const bool video = elements && !elements->empty()
                           ? elements->front().kind == _sSeqElem::kVideo ||
                                 elements->front().kind == _sSeqElem::kVideoTransition
                           : t == 0;
    const DataDef kind = video ? kPicture : kSound;
    aaf::Ptr<aaf::Object> sequence = NewSequence(*this, kind, __LINE__);
    // Video and sound are numbered separately, and the number serves both the default name and the
    // physical number: one video and two sound tracks become V1, A1 and A2 in slots 2, 3 and 4.
    const uint32_t n = video ? ++videoTracks : ++audioTracks;
    std::u16string name;
    if (static_cast<size_t>(t) < info->trackNames.size() && !info->trackNames[static_cast<size_t>(t)].empty())
      name = WidenBytes(std::string_view(info->trackNames[static_cast<size_t>(t)]).substr(0, kTrackNameChars));
    else
      name = WidenBytes((video ? "V" : "A") + std::to_string(n));

    if (elements)
      for (const _sSeqElem& element : *elements) {
        // The generated flag is tested first, so a generated transition becomes a gap and its
        // effect is not used.
        int r = 0;
        if (element.isGenerated)
          r = Gap(c, element, kind, *sequence);
        else if (element.kind == _sSeqElem::kVideoTransition || element.kind == _sSeqElem::kAudioTransition)
          r = Transition(c, element, *sequence);
        else
          r = ClipOrGroup(c, element, kind, *sequence);
        if (r != 0) return r;
        CollectMarkers(element, c.divisor, markers);
      }

    // Slot 1 is taken by the timecode, so track 0 gets slot 2.
    const auto slotId = static_cast<uint32_t>(t + 2);
    aaf::Ptr<aaf::Object> slot = AppendNewTimelineSlot(*this, *mob, rates.editRate, sequence, slotId, name, 0, __LINE__);
    SetPhysicalNum(*slot, n);
    // Marker slots are numbered 999 above the slot they describe, so track 0 uses 1001 and the
    // timeline's own locators, which describe the timecode slot, use 1000. Track slots would reach
    // that range from track index 998.
    if (markers.CountLocators() > 0) AddLocatorsToMob(Dictionary(), mob.get(), markers, vs, slotId, n, GeneratorNow());
  }

  AddLocatorsToMob(Dictionary(), mob.get(), info->locators, vs, 1, 1, GeneratorNow());
  AppendTimelineKeywords(*mob, *info);
  const std::u16string sequenceName = VrkTbx::Text::Utf8ToUtf16(info->name);
  if (RegisterAttributeLists(Dictionary(), AttributeDefinitionsRegistered()) == 0) {
    std::vector<aaf::Ptr<aaf::Object>> created;
    // Names and values pair up by position; the "\i" prefix makes a value an integer, so _VERSION
    // is stored as 2 and _USER_POS as 0.
    AppendAttributeList({u"_VERSION", u"SEQUENCE_FORMAT_TYPE", u"SEQUENCE_FORMAT_STRING", u"_USER_POS"},
                        {u"\\i2", u"\\i11", sequenceName, u"\\i0"}, Dictionary(), *mob, &created);
  }
  SetMobName(*mob, sequenceName);
  mob->At(kMobUsageCode, aaf::sf::kData).data = aaf::AuidBytes(AuidFromText("{0D010102-0101-0700-060E-2B3404010101}"));
  CheckAAFResult(SetMobID(*this, *mob, MobIdOf(NewUmid())), kGeneratorModule, __LINE__);
  // Adding the mob comes last, after its identifier is set, so an earlier error return leaves no
  // half-built composition in the file.
  CheckAAFResult(File().AddMob(mob), kGeneratorModule, __LINE__);
  return 0;
}

}  // namespace nle::avid
