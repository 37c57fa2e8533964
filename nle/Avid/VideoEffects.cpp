// The video transitions: SMPTE wipe, dissolve and the dip to colour (fade
// down, filler, fade up), each an operation group in a transition.

#include <log4cxx/logger.h>

#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/EffectParts.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

using effects::PictureDataDef;

// Both rationals keep the denominator 2^30, so kOne is 0x40000000/0x40000000. They serve as times
// and as values alike: time runs from 0 at the start of the transition to 1 at its end, whatever
// its length.
constexpr aafRational_t kZero{0, 0x40000000};
constexpr aafRational_t kOne{0x40000000, 0x40000000};

// The first four ids name operation definitions and the rest name parameter definitions. The tests
// spell out several of the same ids, so a change here needs the matching change there.
const aaf::Auid kSmpteWipe = Id("{0C3BEA44-FC05-11D2-8A29-0050040EF7D2}");
const aaf::Auid kVideoDissolve = Id("{0C3BEA40-FC05-11D2-8A29-0050040EF7D2}");
const aaf::Auid kFadeDown = Id("{0C3BEA43-FC05-11D2-8A29-0050040EF7D2}");
const aaf::Auid kFadeUp = Id("{D94E75C7-6ADF-11D3-80CF-006008143E6F}");
const aaf::Auid kLevel = Id("{E4962320-2267-11D3-8A4C-0050040EF7D2}");
const aaf::Auid kWipeNumber = Id("{E4962323-2267-11D3-8A4C-0050040EF7D2}");
const aaf::Auid kReverse = Id("{9C894BA0-2277-11D3-8A4C-0050040EF7D2}");
const aaf::Auid kBorderWidth = Id("{8BC42735-6BAB-11D3-80CF-006008143E6F}");
const aaf::Auid kWipeSecond = Id("{8BC42736-6BAB-11D3-80CF-006008143E6F}");
const aaf::Auid kBounds = Id("{8BC4273C-6BAB-11D3-80CF-006008143E6F}");
const aaf::Auid kColour = Id("{8BC4273D-6BAB-11D3-80CF-006008143E6F}");
const aaf::Auid kUInt16Param = Id("{C0038672-A8CF-11D3-A05B-006094EB75CB}");
const aaf::Auid kKeyFrame = Id("{09997779-960E-11D3-A04E-006094EB75CB}");
const aaf::Auid kInt8Param = Id("{45312ED2-A1B8-11D3-A05A-006094EB75CB}");
const aaf::Auid kEffectName = Id("{93994BD6-A81D-11D3-A05B-006094EB75CB}");
const aaf::Auid kInt32One = Id("{386E92F8-978E-11D3-80E1-006008143E6F}");

const ArrayType kBoundsType{Id("{8BC42733-6BAB-11D3-060E-2B3401040101}"), u"AvidBounds"};
const ArrayType kColourType{Id("{8BC42733-6BAB-11D3-80CF-006008143E6F}"), u"AvidColor"};
// Two type ids share this name. Wipe and dip both store their key frame under the parameter
// kKeyFrame, and the type registered first for that parameter in a dictionary is the one kept.
const ArrayType kWipeKeyFrameType{Id("{9C894BA0-2277-11D3-060E-2B3401040101}"), u"AvidGlobalKeyFrame"};
const ArrayType kDipKeyFrameType{Id("{09997778-960E-11D3-A04E-006094EB75CB}"), u"AvidGlobalKeyFrame"};
const ArrayType kBagOfBits{Id("{E05EC23D-EDFA-49ED-0AB6-B74344841BBA}"), u"AvidBagOfBits"};

using Bounds = std::array<uint8_t, 48>;

// Writes exactly four bytes, lowest first, whatever the byte order of the host.
void PutLe(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Four rationals of the figures over 65536, then 0, 0, 1, 1.
Bounds Rectangle(int32_t a, int32_t b, int32_t c, int32_t d) {
  // Zero filling supplies the two 0 words at bytes 32 to 39, so only the two 1 words of the tail
  // are written below.
  Bounds out{};
  const int32_t figures[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    // The product must fit an int32_t, so a figure has to stay below 32768 in size. -500 gives
    // -32768000, which the cast turns into its two's complement bytes.
    PutLe(&out[8 * i], static_cast<uint32_t>(figures[i] * 65536));
    PutLe(&out[8 * i + 4], 65536);
  }
  PutLe(&out[40], 1);
  PutLe(&out[44], 1);
  return out;
}

// Four bytes of count and room for sixteen entries of four bytes make 68, so count must not exceed
// 16. The same entry is repeated count times and the unused entries stay zero.
std::array<uint8_t, 68> Colours(uint32_t count, const std::array<uint8_t, 4>& entry) {
  std::array<uint8_t, 68> out{};
  PutLe(out.data(), count);
  for (uint32_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) out[4 + 4 * i + b] = entry[static_cast<size_t>(b)];
  return out;
}

// The shared frame: the operation definition and a group of the length;
// -1 without the picture data definition.
int OpenGroup(aaf::Dictionary* dict, const aaf::Auid& operation, std::u16string_view name, int64_t length,
              aaf::Ptr<aaf::Object>& group) {
  if (!dict) return -1;
  aaf::Ptr<aaf::Object> cls;
  // The class lookups come before anything is registered, so a dictionary lacking one of them is
  // left unchanged. cls is only a scratch result. With the picture lookup below they are four
  // lookups in a fixed order, which the failure tests count on.
  for (uint8_t n : {0x17, 0x0A})
    if (dict->LookupClassDef(effects::Smpte(n), cls) != aaf::res::kSuccess) return -2;
  if (dict->LookupClassDef(aaf::cls::OperationDefinition(), cls) != aaf::res::kSuccess) return -2;
  if (!effects::FindDataDef(*dict, PictureDataDef())) return -1;
  // A failure code of this helper goes to the caller as it is; a refused registration arrives as
  // -3.
  if (int r = effects::EnsureOperationDef(*dict, operation, name, PictureDataDef())) return r;
  group = effects::NewOperationGroup(*dict, PictureDataDef(), length, operation);
  return group ? 0 : -2;
}

// Takes dictionary and sequence by reference, so callers must have ruled out null. The sequence is
// touched last, after the parameters and the transition exist, so a failure before that leaves it
// without a half-built component.
int CloseTransition(aaf::Dictionary& dict, aaf::Object& sequence, const aaf::Ptr<aaf::Object>& group, int64_t length,
                    int64_t cutPoint) {
  aaf::Ptr<aaf::Object> t = effects::NewTransition(dict, PictureDataDef(), length, cutPoint, group);
  if (!t) return -2;
  AppendComponent(sequence, t);
  return 0;
}

// Reversing swaps the two values and keeps the times: the level then runs from 1 at time 0 to 0 at
// time 1.
int Level(aaf::Object* group, aaf::Dictionary* dict, bool reverse) {
  return AddVaryingRationalParameter(group, dict, "", kLevel, {kZero, kOne},
                                     reverse ? std::vector{kOne, kZero} : std::vector{kZero, kOne});
}

}  // namespace

// Builds the group, fills it with twelve parameters and then appends the transition. Directions 1
// to 4 select axis and sense; a value other than 2, 3 or 4 gives the forward horizontal wipe.
int CVrkNLEAvidEffect_VideoWipe::GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) {
  const int64_t length = duration;
  aaf::Ptr<aaf::Object> group;
  if (int r = OpenGroup(dict, kSmpteWipe, u"SMPTE Wipe", length, group)) return r;
  // Checked after OpenGroup, so a null sequence returns -2 with the operation definition already
  // in the dictionary.
  if (!sequence) return -2;
  const bool reverse = direction == 2 || direction == 4;
  const bool vertical = direction == 3 || direction == 4;
  Bounds from = Rectangle(-1000, -500, 1000, 500), to = Rectangle(-1000, 500, 1000, 1500);
  // Direction 2 is direction 1 played backwards, so the same two rectangles trade places. The
  // vertical pair below exchanges the axes: -1000, -500, 1000, 500 becomes -500, -1000, 500, 1000.
  if (direction == 2) std::swap(from, to);
  if (direction == 3) from = Rectangle(-500, -1000, 500, 1000), to = Rectangle(500, -1000, 1500, 1000);
  if (direction == 4) from = Rectangle(500, -1000, 1500, 1000), to = Rectangle(-500, -1000, 500, 1000);
  // The two variants differ in words 0 and 12, which hold 1 and 3 when reversed and 0 and 0
  // otherwise.
  const std::array<uint32_t, 16> keyFrame =
      reverse ? std::array<uint32_t, 16>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 3, 1, 0, 0}
              : std::array<uint32_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0};
  const char* name = vertical ? "EFF_BLEND_WIPE_VERT" : "EFF_BLEND_WIPE_HORZ";
  aaf::Object* g = group.get();
  // The chain stops at the first helper that returns nonzero, and || reduces its code to 1, so
  // each failure here is reported as -2. The level is added first. The name is 19 characters for
  // either axis, so the length 20 takes in its terminating zero.
  const int failed = Level(g, dict, reverse) ||
                     AddConstantUInt32Parameter(g, dict, "SMPTE Wipe Number", kWipeNumber, vertical ? 2 : 1) ||
                     AddConstantInt32Parameter(g, dict, "", kBorderWidth, lineWidth) ||
                     AddConstantInt32Parameter(g, dict, "", kWipeSecond, 0) ||
                     AddVaryingByteArrayParameter(g, dict, "", kBounds, {kZero, kOne}, {from, to}, kBoundsType) ||
                     AddConstantByteArrayParameter(g, dict, "", kColour, Colours(2, {0, 0, 0xFF, 0}), kColourType) ||
                     AddConstantUInt16Parameter(g, dict, "", kUInt16Param) ||
                     AddConstantUInt32ArrayParameter(g, dict, "", kKeyFrame, keyFrame, kWipeKeyFrameType) ||
                     AddConstantInt32Parameter(g, dict, "SMPTE Reverse", kReverse, reverse ? 1 : 0) ||
                     AddConstantInt8Parameter(g, dict, "", kInt8Param) ||
                     AddConstantByteStringParameter(g, dict, "", kEffectName, name, 20, kBagOfBits) ||
                     AddConstantInt32Parameter(g, dict, "", kInt32One, 1);
  if (failed) return -2;
  return CloseTransition(*dict, *sequence, group, length, CutPoint(alignment, length));
}

int CVrkNLEAvidEffect_VideoMix::GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) {
  const int64_t length = duration;
  aaf::Ptr<aaf::Object> group;
  if (int r = OpenGroup(dict, kVideoDissolve, u"Video Dissolve", length, group)) return r;
  // The null test has to stand first: it returns before a level is added for a transition that has
  // nowhere to go.
  if (!sequence || Level(group.get(), dict, false)) return -2;
  return CloseTransition(*dict, *sequence, group, length, CutPoint(alignment, length));
}

// Both directions use the same rising level; the operation alone tells a fade up from a fade down.
// The cut point is the middle, rounded down, so a length of 5 cuts at 2.
int AppendVideoFade(aaf::Dictionary* dict, aaf::Object* sequence, int64_t length, uint32_t colour, bool fadeUp) {
  aaf::Ptr<aaf::Object> group;
  if (int r = OpenGroup(dict, fadeUp ? kFadeUp : kFadeDown, fadeUp ? u"Fade Up" : u"Fade Down", length, group))
    return r;
  if (!sequence) return -2;
  const std::array<uint8_t, 3> hsv = AvidHsvBytes(colour);
  aaf::Object* g = group.get();
  const int failed =
      Level(g, dict, false) ||
      AddConstantByteArrayParameter(g, dict, "", kColour, Colours(1, {hsv[0], hsv[1], hsv[2], 0}), kColourType) ||
      AddConstantUInt16Parameter(g, dict, "", kUInt16Param) ||
      AddConstantUInt32ArrayParameter(g, dict, "", kKeyFrame, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0},
                                      kDipKeyFrameType) ||
      AddConstantInt8Parameter(g, dict, "", kInt8Param) || AddConstantInt32Parameter(g, dict, "", kInt32One, 1);
  if (failed) return -2;
  return CloseTransition(*dict, *sequence, group, length, length / 2);
}

// With parts 6 and 4 the sequence receives a fade down of 6, a filler of 10 and a fade up of 4, in
// that order. A part of 0 drops its fade, and two zeros append nothing and return 0. What was
// appended before a failing step stays in the sequence.
int CVrkNLEAvidEffect_VideoTintDip::GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) {
  // Going through uint32_t reads the parts as unsigned, and the 64-bit type keeps a + b from
  // overflowing.
  const int64_t a = static_cast<uint32_t>(firstPart), b = static_cast<uint32_t>(secondPart);
  if (a != 0 && AppendVideoFade(dict, sequence, a, colour, false) != 0) return -1;
  if (a + b != 0) {
    // When the first part is 0 no fade has checked these pointers yet, and the filler dereferences
    // both.
    if (!dict || !sequence) return -2;
    aaf::Ptr<aaf::Object> filler = effects::NewFiller(*dict, PictureDataDef(), a + b);
    if (!filler) return -2;
    AppendComponent(*sequence, filler);
  }
  if (b != 0 && AppendVideoFade(dict, sequence, b, colour, true) != 0) return -3;
  return 0;
}

int CVrkNLEAvidEffect_VideoTintFade::GenerateAAF(aaf::Dictionary*, aaf::Object*) {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("VrkNLEs");
  LOG4CXX_WARN(logger, "CVrkNLEAvidEffect_VideoTintFade::GenerateAAF: Methode not implemented (" << kEffectModule
                                                                                                 << ")");
  return 0;
}

}  // namespace nle::avid
