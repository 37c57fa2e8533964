// The audio side: the audio dissolve, the audio fade (dissolve, filler,
// dissolve) and the gain of a clip as an operation group of level points.

#include <algorithm>
#include <cmath>

#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/EffectParts.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

using effects::SoundDataDef;

const aaf::Auid kAudioDissolve = Id("{0C3BEA41-FC05-11D2-8A29-0050040EF7D2}");
const aaf::Auid kAudioGain = Id("{9D2EA894-0968-11D3-8A38-0050040EF7D2}");
const aaf::Auid kLevel = Id("{E4962320-2267-11D3-8A4C-0050040EF7D2}");
const aaf::Auid kGainLevel = Id("{47C00F7D-FB55-11D3-9FF7-0004AC969F50}");
const aaf::Auid kGainInt32 = Id("{922D458D-8F22-11D4-A03C-0004AC969F50}");

constexpr int32_t kGainDenominator = 536870912;  // 2^29
// The cap keeps the numerator within int32_t: 12 dB is a factor of about 3.981, and times 2^29
// that is just under 2^31. At 13 dB the factor is about 4.467 and would overflow.
constexpr int32_t kMaxGainDb = 12;

void Check(aaf::Result r, int line) { CheckAAFResult(r, kEffectModule, line); }

}  // namespace

int AppendAudioDissolve(aaf::Dictionary* dict, aaf::Object* sequence, int32_t alignment, int64_t length) {
  if (!dict || !sequence) throw std::logic_error("empty AAF reference dereferenced");
  aaf::Ptr<aaf::Object> cls, def;
  Check(dict->LookupClassDef(effects::Smpte(0x17), cls), __LINE__);
  Check(dict->LookupClassDef(effects::Smpte(0x0A), cls), __LINE__);
  Check(dict->LookupClassDef(aaf::cls::OperationDefinition(), cls), __LINE__);
  Check(dict->LookupDataDef(SoundDataDef(), def), __LINE__);
  Check(dict->EnsureStored(def), __LINE__);
  const int64_t cut = CutPoint(alignment, length);
  // The definition is registered, and tied to the sound data definition, only when the file lacks
  // it; later dissolves in the same file reuse it.
  if (dict->LookupOperationDef(kAudioDissolve, def) != aaf::res::kSuccess) {
    Check(dict->CreateInstance(aaf::cls::OperationDefinition(), def), __LINE__);
    Check(aaf::Dictionary::InitializeDefinition(*def, kAudioDissolve, u"Audio Dissolve", u""), __LINE__);
    Check(dict->RegisterOperationDef(def), __LINE__);
    def->At(0x1E01, aaf::sf::kWeakRef).data = dict->WeakRefToDataDef(SoundDataDef());
  }
  aaf::Ptr<aaf::Object> group = effects::NewOperationGroup(*dict, SoundDataDef(), length, kAudioDissolve);
  if (!group) Check(aaf::res::kInvalidObject, __LINE__);
  // Both are fractions over 2^30, so the level rises in a line from 0 at the start of the
  // transition to 1 at its end.
  constexpr aafRational_t zero{0, 0x40000000}, one{0x40000000, 0x40000000};
  if (AddVaryingRationalParameter(group.get(), dict, "", kLevel, {zero, one}, {zero, one}) != 0) return -2;
  aaf::Ptr<aaf::Object> t = effects::NewTransition(*dict, SoundDataDef(), length, cut, group);
  if (!t) Check(aaf::res::kInvalidObject, __LINE__);
  // The sequence is touched only here, so any earlier failure leaves it without a half-built
  // transition, though a new definition stays registered.
  AppendComponent(*sequence, t);
  return 0;
}

int CVrkNLEAvidEffect_AudioMix::GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) {
  return AppendAudioDissolve(dict, sequence, alignment, static_cast<uint32_t>(duration));
}

// Parts of 10 and 15 give a dissolve of 10 cut at 5, a filler of 25 and a dissolve of 15 cut at 7.
// A part of zero length is skipped, and two of them write nothing and return 0. Components
// appended before a failing step stay in the sequence, and AAF errors inside a dissolve come out
// as exceptions, not as codes.
int CVrkNLEAvidEffect_AudioFade::GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) {
  const int64_t a = static_cast<uint32_t>(firstPart), b = static_cast<uint32_t>(secondPart);
  if (a != 0 && AppendAudioDissolve(dict, sequence, 3, a) != 0) return -1;
  if (a + b != 0) {
    if (!dict || !sequence) return -2;
    aaf::Ptr<aaf::Object> filler = effects::NewFiller(*dict, SoundDataDef(), a + b);
    if (!filler) return -2;
    AppendComponent(*sequence, filler);
  }
  if (b != 0 && AppendAudioDissolve(dict, sequence, 3, b) != 0) return -3;
  return 0;
}

int ApplyAudioGain(const std::map<int32_t, int32_t>& gainPoints, aaf::Dictionary* dict,
                   aaf::Ptr<aaf::Object>& component, uint32_t length, int32_t origin, bool frameUnits) {
  if (!dict || !component) return -2;
  aaf::Ptr<aaf::Object> cls;
  if (dict->LookupClassDef(effects::Smpte(0x0A), cls) != aaf::res::kSuccess ||
      dict->LookupClassDef(aaf::cls::OperationDefinition(), cls) != aaf::res::kSuccess)
    return -2;
  if (!effects::FindDataDef(*dict, SoundDataDef())) return -1;
  if (int r = effects::EnsureOperationDef(*dict, kAudioGain, u"Audio Gain", SoundDataDef())) return r;
  aaf::Ptr<aaf::Object> group = effects::NewOperationGroup(*dict, SoundDataDef(), length, kAudioGain);
  if (!group) return -2;
  // The clip becomes the input of the group here, but the caller's reference is changed only at
  // the end, once both parameters are written.
  effects::AppendInputSegment(*group, component);
  const int64_t unit = frameUnits ? 1 : 2;
  std::vector<aafRational_t> times, values;
  // The map runs in ascending position, so the control points come out in time order. In fields,
  // position 110 with origin 100 gives (110 - 100) / 2 = 5, which over a length of 50 is stored as
  // the time 5/50.
  for (const auto& [position, db] : gainPoints) {
    // Signed: a point before the origin lands at 0, one past the end at the end.
    const int64_t at = std::clamp((int64_t{position} - origin) / unit, int64_t{0}, int64_t{length});
    times.push_back({static_cast<int32_t>(at), static_cast<int32_t>(length)});
    // Decibels become an amplitude factor: 0 dB gives 1, stored as 2^29 over 2^29, and -20 dB
    // gives 0.1. Anything above 12 dB is treated as 12.
    const double factor = std::pow(10.0, std::min(db, kMaxGainDb) / 20.0);
    values.push_back({static_cast<int32_t>(std::trunc(factor * kGainDenominator)), kGainDenominator});
  }
  if (AddVaryingRationalParameterPoints(group.get(), dict, "", kGainLevel, times, values,
                                        static_cast<int>(gainPoints.size())) != 0 ||
      AddConstantInt32Parameter(group.get(), dict, "", kGainInt32, 0) != 0)
    return -2;
  component = group;
  return 0;
}

}  // namespace nle::avid
