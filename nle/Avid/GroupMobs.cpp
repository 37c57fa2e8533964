// The two composition mobs of a clip group: the track composition that
// places every member's tracks on the group's span, and the selector
// composition whose selectors offer the members' tracks as alternatives.

#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ClipInfo.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

using G = CVrkNLEAvidGeneratorImpl;


aaf::Auid GroupUsage() { return AuidFromText("{0D010102-0101-0800-060E-2B3404010101}"); }

void SetUsageCode(aaf::Object& mob) { mob.At(kMobUsageCode, aaf::sf::kData).data = aaf::AuidBytes(GroupUsage()); }

AvidNLEInfos* ClipAt(std::vector<AvidNLEInfos*>& clips, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= clips.size()) return nullptr;
  return clips[static_cast<size_t>(index)];
}

aaf::Ptr<aaf::Object> Filler(G& g, G::DataDef kind, int64_t length) {
  aaf::Ptr<aaf::Object> filler = CreateObject(g, G::kFiller, __LINE__);
  SetDataDef(g, *filler, kind, __LINE__);
  SetLength(*filler, length);
  return filler;
}

}  // namespace

int G::CreateGroupMobs(AvidGroupRecord* group, std::vector<AvidNLEInfos*>* clips) {
  if (!group || !clips || group->members.empty()) return -1;
  // Every member must be a clip of the list: refused before anything is made.
  for (const auto& member : group->members)
    if (!ClipAt(*clips, member.first)) return -1;

  aaf::Ptr<aaf::Object> mob = CreateObject(*this, kCompositionMob, __LINE__);
  uint32_t slotId = 1;
  for (auto& [index, trackMap] : group->members) {
    AvidNLEInfos& clip = *ClipAt(*clips, index);
    aafSourceRef_t& ref = CurrentSourceRef();
    ref.sourceID = MobIdOf(Ensure(clip.materialUmid));
    ref.startTime = 0;
    const aafRational_t rate = GetEditRateFromVideoSystem(clip.videoSystem);
    const int tracks = clip.videoTrackCount + clip.audioTrackCount;
    for (int n = 1; n <= tracks; ++n) {
      const DataDef kind = n <= clip.videoTrackCount ? kPicture : kSound;
      ref.sourceSlotID = n;
      aaf::Ptr<aaf::Object> sequence = NewSequence(*this, kind, __LINE__);
      if (group->earliestStart < clip.position)
        AppendComponent(*sequence, Filler(*this, kind, int64_t{clip.position} - group->earliestStart));
      AppendComponent(*sequence, NewSourceClip(*this, kind, clip.duration, ref, __LINE__));
      const uint64_t end = uint64_t{clip.position} + clip.duration;
      if (group->latestEnd > end) AppendComponent(*sequence, Filler(*this, kind, static_cast<int64_t>(group->latestEnd - end)));
      // The sequence states the member's own length, not the group's.
      SetDataDef(*this, *sequence, kind, __LINE__);
      SetLength(*sequence, clip.duration);
      aaf::Ptr<aaf::Object> slot = AppendNewTimelineSlot(*this, *mob, rate, sequence, slotId, u"", 0, __LINE__);
      SetPhysicalNum(*slot, slotId);
      trackMap[n] = static_cast<int32_t>(slotId);
      ++slotId;
    }
  }
  SetUsageCode(*mob);
  CheckAAFResult(SetMobID(*this, *mob, MobIdOf(group->umid)), kGeneratorModule, __LINE__);
  CheckAAFResult(File().AddMob(mob), kGeneratorModule, __LINE__);
  if (SetAppCode(mob.get(), 5) != 0) return -6;
  aafMobID_t selector{};
  if (CreateGroupSelectorMob(group, clips, &selector) != 0) return -7;
  if (AddMatchReference(mob.get(), selector) != 0) return -8;
  return 0;
}

int G::CreateGroupSelectorMob(AvidGroupRecord* group, std::vector<AvidNLEInfos*>* clips, aafMobID_t* selectorId) {
  if (!group || !clips || !selectorId || group->members.empty()) return -1;
  aaf::Ptr<aaf::Object> mob = CreateObject(*this, kCompositionMob, __LINE__);
  int positions = 0;
  for (const auto& member : group->members)
    if (const AvidNLEInfos* clip = ClipAt(*clips, member.first))
      positions = std::max(positions, clip->videoTrackCount + clip->audioTrackCount);

  uint32_t videoPhysical = 0, audioPhysical = 0;
  const int32_t first = group->members.begin()->first;
  for (int t = 0; t < positions; ++t) {
    aaf::Ptr<aaf::Object> selector = CreateObject(*this, kSelector, __LINE__);
    int64_t length = 0;
    aafRational_t rate{25, 1};
    for (const auto& [index, trackMap] : group->members) {
      if (index < 0) return -11;
      AvidNLEInfos* clip = ClipAt(*clips, index);
      if (!clip) return -12;
      if (clip->videoTrackCount + clip->audioTrackCount <= t) continue;
      const auto slot = trackMap.find(t + 1);
      if (slot == trackMap.end()) return -13;
      aafSourceRef_t& ref = CurrentSourceRef();
      ref.sourceID = MobIdOf(group->umid);
      ref.sourceSlotID = slot->second;
      ref.startTime = 0;
      length = clip->duration;
      rate = GetEditRateFromVideoSystem(clip->videoSystem);
      aaf::Ptr<aaf::Object> segment =
          NewSourceClip(*this, t < clip->videoTrackCount ? kPicture : kSound, clip->duration, ref, __LINE__);
      if (index == first)
        SetStrong(*selector, kSelectorSelected, "Selected", segment);
      else
        AppendStrong(*selector, kSelectorAlternates, "Alternates", segment);
    }
    SetDataDef(*this, *selector, t == 0 ? kPicture : kSound, __LINE__);
    SetLength(*selector, length);
    aaf::Ptr<aaf::Object> slot =
        AppendNewTimelineSlot(*this, *mob, rate, selector, static_cast<uint32_t>(t + 2), u"", 0, __LINE__);
    SetPhysicalNum(*slot, t == 0 ? ++videoPhysical : ++audioPhysical);
  }
  SetUsageCode(*mob);
  if (SetAppCode(mob.get(), 4) != 0) return -5;
  *selectorId = MobIdOf(NewUmid());
  CheckAAFResult(SetMobID(*this, *mob, *selectorId), kGeneratorModule, __LINE__);
  CheckAAFResult(File().AddMob(mob), kGeneratorModule, __LINE__);
  return 0;
}

}  // namespace nle::avid
