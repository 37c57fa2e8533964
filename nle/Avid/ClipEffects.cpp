// The clip operations of the video tracks: motion control (a speed change)
// and the colour mask, each an operation group wrapping the clip.

#include <cmath>

#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/EffectParts.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

using effects::PictureDataDef;

const aaf::Auid kSpeedControl = Id("{9D2EA890-0968-11D3-8A38-0050040EF7D2}");
const aaf::Auid kSpeedRatio = Id("{72559A80-24D7-11D3-8A50-0050040EF7D2}");
// Used by index: the first three go in before the speed ratio and the last one after it, so the
// order of the entries matters.
const aaf::Auid kMotionInt32[] = {Id("{F7FFED29-FC8E-43ED-943A-4B57B5C157EE}"),
                                  Id("{8DDE1839-6862-4874-A1E9-4FBD1164F22A}"),
                                  Id("{5B22FF71-C51B-11D3-A069-006094EB75CB}"),
                                  Id("{1C5A02D5-E503-4CA6-8617-D7914BB8AC03}")};
const aaf::Auid kMaskImage = Id("{61875CF7-FDEA-329F-8E71-152EF1599F39}");
const aaf::Auid kMaskRational[] = {Id("{8D568129-847E-11D5-935A-50F857C10000}"),
                                   Id("{8D56812A-847E-11D5-935A-50F857C10000}")};
const aaf::Auid kMaskHue = Id("{8D568135-847E-11D5-935A-50F857C10000}");
const aaf::Auid kMaskSaturation = Id("{8D568136-847E-11D5-935A-50F857C10000}");
const aaf::Auid kMaskValue = Id("{8D568137-847E-11D5-935A-50F857C10000}");
const aaf::Auid kMaskInt32[] = {Id("{8D56814D-847E-11D5-935A-50F857C10000}"),
                                Id("{8D568153-847E-11D5-935A-50F857C10000}")};
const aaf::Auid kUInt16Param = Id("{C0038672-A8CF-11D3-A05B-006094EB75CB}");
const aaf::Auid kEffectName = Id("{93994BD6-A81D-11D3-A05B-006094EB75CB}");
const ArrayType kBagOfBits{Id("{E05EC23D-EDFA-49ED-0AB6-B74344841BBA}"), u"AvidBagOfBits"};

// Checks that the dictionary knows each numbered class, and the operation definition class
// besides, before anything is built. The object found is dropped; only the result counts.
bool HasClasses(aaf::Dictionary& dict, std::initializer_list<uint8_t> numbers) {
  aaf::Ptr<aaf::Object> cls;
  for (uint8_t n : numbers)
    if (dict.LookupClassDef(effects::Smpte(n), cls) != aaf::res::kSuccess) return false;
  return dict.LookupClassDef(aaf::cls::OperationDefinition(), cls) == aaf::res::kSuccess;
}

// The group takes the component's place; then its attribute is set.
int Finish(aaf::Dictionary& dict, aaf::Ptr<aaf::Object>& component, const aaf::Ptr<aaf::Object>& group,
           std::u16string_view attribute, std::u16string_view value) {
  // On -10 the caller still has its old component. On -11 the component is already the group, only
  // without the attribute.
  if (RegisterComponentAttributeList(&dict) != 0) return -10;
  component = group;
  return SetComponentAttribute(*component, attribute, value, dict) == 0 ? 0 : -11;
}

}  // namespace

// Puts the component into a new operation group and gives the caller that group in its place.
// Returns 0, -1 without a picture data definition, -2 for a missing argument, class, group or
// parameter, the result of EnsureOperationDef when that is not 0, or -10 and -11 from Finish. Up
// to Finish the caller's pointer is unchanged.
int ApplyMotionControl(aaf::Dictionary* dict, aaf::Ptr<aaf::Object>& component, uint32_t length, int32_t speedMode,
                       int32_t speedNumerator, int32_t speedDenominator) {
  if (!dict || !component) return -2;
  if (!HasClasses(*dict, {0x0A})) return -2;
  if (!effects::FindDataDef(*dict, PictureDataDef())) return -1;
  if (int r = effects::EnsureOperationDef(*dict, kSpeedControl, u"Motion Control", PictureDataDef())) return r;
  // The group's length is the clip's length divided by the speed, cut to whole frames: 100 frames
  // at 2/1 give 50, at 1/2 give 200, at 3/1 give 33. A numerator of 0 keeps the length, which also
  // avoids dividing by zero. The product is formed in double, so it cannot overflow 32 bits.
  const int64_t n = speedNumerator == 0 ? int64_t{length}
                                        : static_cast<int64_t>(std::trunc(static_cast<double>(length) *
                                                                          speedDenominator / speedNumerator));
  aaf::Ptr<aaf::Object> group = effects::NewOperationGroup(*dict, PictureDataDef(), n, kSpeedControl);
  if (!group) return -2;
  effects::AppendInputSegment(*group, component);
  aaf::Object* g = group.get();
  // The chain stops at the first call that returns non-zero, so the parameters are added in the
  // order written. In mode 0 the ratio is the inverse of the speed, 1/2 for a speed of 2/1; in the
  // other modes it is the new length over 1, 50/1 for 100 frames at that speed.
  const bool failed =
      AddConstantInt32Parameter(g, dict, "", kMotionInt32[0], 0) ||
      AddConstantInt32Parameter(g, dict, "", kMotionInt32[1], 0) ||
      AddConstantInt32Parameter(g, dict, "", kMotionInt32[2], 0) ||
      (speedMode != 0 ? AddConstantRationalParameter(g, dict, "", kSpeedRatio, static_cast<int32_t>(n), 1)
                      : AddConstantRationalParameter(g, dict, "", kSpeedRatio, speedDenominator, speedNumerator)) ||
      AddConstantInt32Parameter(g, dict, "", kMotionInt32[3], 0);
  if (failed) return -2;
  // Only mode 2 gets its own value; the other non-zero modes share that of mode 0.
  return Finish(*dict, component, group, u"_SFX_RENDER", speedMode == 2 ? u"\\i2" : u"\\i0");
}

// Unlike the speed change, this accepts an empty component, for an element without media. The
// length is taken over as it is, so for a clip whose speed was changed the caller has to pass the
// changed length if the two groups are to match.
int ApplyColorMask(aaf::Dictionary* dict, aaf::Ptr<aaf::Object>& component, uint32_t length, uint32_t colour) {
  if (!dict) return -2;
  if (!HasClasses(*dict, {0x17, 0x0A, 0x09, 0x0F})) return -2;
  if (!effects::FindDataDef(*dict, PictureDataDef())) return -1;
  if (int r = effects::EnsureOperationDef(*dict, kMaskImage, u"MaskImage_2", PictureDataDef())) return r;
  aaf::Ptr<aaf::Object> group = effects::NewOperationGroup(*dict, PictureDataDef(), length, kMaskImage);
  if (!group) return -2;
  // Works on a copy of the pointer, so a failure below leaves the caller's component in place. A
  // component that is neither empty nor of class 0x0A skips the block and becomes the group's
  // input directly.
  aaf::Ptr<aaf::Object> input = component;
  if (!input || input->classId == effects::Smpte(0x0A)) {
    // An element without media gets a filler; a wrapped clip a sequence of its own.
    aaf::Ptr<aaf::Object> inner = input ? input : effects::NewFiller(*dict, PictureDataDef(), length);
    input = effects::NewSequence(*dict, PictureDataDef());
    if (!input || !inner) return -2;
    AppendComponent(*input, inner);
  }
  effects::AppendInputSegment(*group, input);
  // Red is in the lowest byte, then green, then blue: 0x0000FF is passed on as 255, 0, 0. The top
  // byte is ignored.
  const Hsv hsv = RgbToHsv(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                           static_cast<int>((colour >> 16) & 0xFF));
  aaf::Object* g = group.get();
  // Hue is scaled from degrees to 0 to 255 and cut, so 180 becomes 127; saturation and value are
  // cut but not scaled. The length 22 given with the effect name is its 21 characters and the
  // closing zero, and must change with the text.
  const bool failed =
      AddConstantRationalParameter(g, dict, "", kMaskRational[0], 0, 1) ||
      AddConstantRationalParameter(g, dict, "", kMaskRational[1], 0, 1) ||
      AddConstantRationalParameter(g, dict, "", kMaskHue, static_cast<int32_t>(std::trunc(hsv.hue / 360.0 * 255.0)),
                                   1) ||
      AddConstantRationalParameter(g, dict, "", kMaskSaturation, static_cast<int32_t>(std::trunc(hsv.saturation)), 1) ||
      AddConstantRationalParameter(g, dict, "", kMaskValue, static_cast<int32_t>(std::trunc(hsv.value)), 1) ||
      AddConstantInt32Parameter(g, dict, "", kMaskInt32[0], 0) || AddConstantInt32Parameter(g, dict, "", kMaskInt32[1], 0) ||
      AddConstantUInt16Parameter(g, dict, "", kUInt16Param) ||
      AddConstantByteStringParameter(g, dict, "", kEffectName, "EFF2_BLEND_MASK_IMAGE", 22, kBagOfBits);
  // The group is simply dropped here; the caller's component has not been replaced yet.
  if (failed) return -2;
  return Finish(*dict, component, group, u"_BORDER_FIXED", u"\\i0");
}

}  // namespace nle::avid
