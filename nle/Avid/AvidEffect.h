#pragma once

// The AAF side of the timeline's effects: each Avid effect class derives
// from the effect of the NLE model and from CVrkNLEAvidEffect, through which
// it writes itself into the sequence of the track being built. Beside them
// the parameter operations they share (constant and time-varying values on
// an operation group, their definitions registered in the file on first
// use), the clip operations without an effect object (motion control,
// colour mask, audio gain) and the colour conversion of the Avid colour
// parameters.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "jobs/edl/nle/NleElements.h"
#include "platform/mxf/MxfDictionary.h"
#include "nle/Avid/AafFiles.h"
#include "platform/aaf/Dictionary.h"

namespace nle::avid {

inline constexpr char kEffectModule[] = "Avid\\VrkNLEAvidEffect";

class CVrkNLEAvidEffect {
 public:
  virtual ~CVrkNLEAvidEffect() = default;
  // Appends the effect's components to the sequence: 0, or a negative code.
  // The base writes nothing and answers -1.
  virtual int GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence);
};

// Lengths are the transition's, in the composition's edit units.
class CVrkNLEAvidEffect_VideoWipe : public CVrkNLEEffect_VideoWipe, public CVrkNLEAvidEffect {
 public:
  int GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) override;
};
class CVrkNLEAvidEffect_VideoMix : public CVrkNLEEffect_VideoMix, public CVrkNLEAvidEffect {
 public:
  int GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) override;
};
// Fade down over the first part, a filler of both parts, fade up over the
// second: -1, -2, -3 for the failing step.
class CVrkNLEAvidEffect_VideoTintDip : public CVrkNLEEffect_VideoTintDip, public CVrkNLEAvidEffect {
 public:
  int GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) override;
};
// Writes nothing: logs a warning and answers 0.
class CVrkNLEAvidEffect_VideoTintFade : public CVrkNLEEffect_VideoTintFade, public CVrkNLEAvidEffect {
 public:
  int GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) override;
};
class CVrkNLEAvidEffect_AudioMix : public CVrkNLEEffect_AudioMix, public CVrkNLEAvidEffect {
 public:
  int GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) override;
};
// Dissolve, filler, dissolve as the dip: -1, -2, -3.
class CVrkNLEAvidEffect_AudioFade : public CVrkNLEEffect_AudioFade, public CVrkNLEAvidEffect {
 public:
  int GenerateAAF(aaf::Dictionary* dict, aaf::Object* sequence) override;
};
class CVrkNLEAvidEffect_HardCut : public CVrkNLEEffect_HardCut, public CVrkNLEAvidEffect {
 public:
  int GenerateAAF(aaf::Dictionary*, aaf::Object*) override { return 0; }
};

// The Avid effect of a kind (1, 2, 4, 5, 100, 101, 500) with the model's
// defaults; null for any other kind.
std::shared_ptr<CVrkNLEEffect> CreateAvidEffect(int32_t kind);
// The AAF side of an effect made by CreateAvidEffect; null otherwise.
CVrkNLEAvidEffect* AvidSide(CVrkNLEEffect* effect);

// The value type's AAF type definition (unsigned and signed 8 to 32 bits,
// rational, boolean; any other type is UInt8).
template <typename T>
aaf::Auid AafTypeIdOf() {
  auto id = [](uint32_t d1, uint16_t d2) {
    aaf::Auid a;
    a.data1 = d1;
    a.data2 = d2;
    a.data4 = Vrk_Mxf::Dictionary::Prefixed({0x01, 0x04, 0x01, 0x01});
    return a;
  };
  if constexpr (std::is_same_v<T, bool>) return id(0x01040100, 0);
  else if constexpr (std::is_same_v<T, aafRational_t>) return id(0x03010100, 0);
  else if constexpr (std::is_same_v<T, uint32_t>) return id(0x01010300, 0);
  else if constexpr (std::is_same_v<T, int32_t>) return id(0x01010700, 0);
  else if constexpr (std::is_same_v<T, uint16_t>) return id(0x01010200, 0);
  else if constexpr (std::is_same_v<T, int16_t>) return id(0x01010600, 0);
  else if constexpr (std::is_same_v<T, int8_t>) return id(0x01010500, 0);
  else return id(0x01010100, 0);
}

// Parameter operations. Each registers its parameter definition (the name
// serving as name and description, the type by the value) when the file
// lacks it; an existing one is used with the type it was registered with.
// Results: 0; 1 for a null group or dictionary (nothing written); -4 when a
// new array type cannot be made or registered; -2 for any other failure.
// What was added before a failure stays.
struct ArrayType {
  aaf::Auid id;
  std::u16string_view name;
};
int AddConstantUInt32Parameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                               const aaf::Auid& param, uint32_t value);
// Of the given type, Int32 when none is given.
int AddConstantInt32Parameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                              const aaf::Auid& param, int32_t value, const aaf::Auid* type = nullptr);
// The value 0x4949.
int AddConstantUInt16Parameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                               const aaf::Auid& param);
// The value 0.
int AddConstantInt8Parameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                             const aaf::Auid& param);
int AddConstantRationalParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                 const aaf::Auid& param, int32_t numerator, int32_t denominator);
int AddConstantByteArrayParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                  const aaf::Auid& param, const std::array<uint8_t, 68>& value, const ArrayType& type);
int AddConstantUInt32ArrayParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                    const aaf::Auid& param, const std::array<uint32_t, 16>& value,
                                    const ArrayType& type);
// The text's bytes and its terminating zero, `size` bytes in all.
int AddConstantByteStringParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                   const aaf::Auid& param, const char* text, uint32_t size, const ArrayType& type);
// Linear control points (time i, value i): at most two.
int AddVaryingRationalParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                const aaf::Auid& param, const std::vector<aafRational_t>& times,
                                const std::vector<aafRational_t>& values);
// As many points as the smaller of the times and `count`; -1 none, any
// other negative count answers 1 before anything is done.
int AddVaryingRationalParameterPoints(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                      const aaf::Auid& param, const std::vector<aafRational_t>& times,
                                      const std::vector<aafRational_t>& values, int count);
int AddVaryingByteArrayParameter(aaf::Object* group, aaf::Dictionary* dict, std::string_view name,
                                 const aaf::Auid& param, const std::vector<aafRational_t>& times,
                                 const std::vector<std::array<uint8_t, 48>>& values, const ArrayType& type);

struct Hsv {
  double hue = 0;         // degrees, 0 to below 360
  double saturation = 0;  // 0 to 255
  double value = 0;       // the largest component
};
Hsv RgbToHsv(int red, int green, int blue);
// The colour 0x00BBGGRR as the Avid colour figures: hue scaled to 0..255,
// saturation and value, each truncated.
std::array<uint8_t, 3> AvidHsvBytes(uint32_t colour);

// Cut point of a transition of length L by its alignment: 2 gives 0, 1 L,
// any other L / 2.
int64_t CutPoint(int32_t alignment, int64_t length);

// Clip operations: `component` is the clip's component on entry and the
// operation group wrapping it on success.
// Speed numerator / denominator of normal speed; -1 no picture data
// definition, -3 the operation refused, -10 the attribute list not
// registered, -11 the attribute not set, -2 any other failure.
int ApplyMotionControl(aaf::Dictionary* dict, aaf::Ptr<aaf::Object>& component, uint32_t length, int32_t speedMode,
                       int32_t speedNumerator, int32_t speedDenominator);
// A colour mask over the component, or over a filler when it is empty;
// codes as ApplyMotionControl.
int ApplyColorMask(aaf::Dictionary* dict, aaf::Ptr<aaf::Object>& component, uint32_t length, uint32_t colour);
// Gain points (position, dB) relative to `origin`, positions in fields
// unless `frameUnits`: -1 no sound data definition, -3 the operation
// refused, -2 any other failure; on failure the component is unchanged.
int ApplyAudioGain(const std::map<int32_t, int32_t>& gainPoints, aaf::Dictionary* dict,
                   aaf::Ptr<aaf::Object>& component, uint32_t length, int32_t origin, bool frameUnits);
// One audio dissolve of the length; SDK failures raise the AAF error.
int AppendAudioDissolve(aaf::Dictionary* dict, aaf::Object* sequence, int32_t alignment, int64_t length);
// One fade of a dip (fade down, or fade up): 0, or non-zero on failure.
int AppendVideoFade(aaf::Dictionary* dict, aaf::Object* sequence, int64_t length, uint32_t colour, bool fadeUp);

}  // namespace nle::avid
