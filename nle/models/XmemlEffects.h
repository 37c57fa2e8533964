/*
 * Wrappers over XML elements that write an effect's children as their methods are called. An
 * Effect makes its parameters through the Add methods, owns them in one vector and hands out plain
 * pointers, which stay good only while the effect lives. The concrete effects derive from it by
 * way of Filter or Transition and, Speed excepted, a video or audio layer. CreateEffect turns a
 * kind number into the matching class, gives the caller ownership and returns null for a kind it
 * doesn't know, so its result needs a check before use.
 */
#pragma once

// The effects of the xmeml model: a clip item's filters and a transition
// item's effect, with their parameters, ranges, values and keyframes.

#include <memory>
#include <string>
#include <vector>

#include "nle/models/Xmeml.h"

namespace Xmeml::Effects {

class EffectParameter : public XmlElem {
 public:
  using XmlElem::XmlElem;
  void SetValueMin(const std::string& text);
  void SetValueMax(const std::string& text);
};

class EffectParameterInt : public EffectParameter {
 public:
  using EffectParameter::EffectParameter;
  void SetValue(int value);
  // The type of the value picks the overload: 5 takes this one, 0.5 or a float takes the double
  // one. An unsigned value converts equally well to both, so that call is ambiguous and needs a
  // cast.
  void AddKeyframe(uint32_t when, int value);
  void AddKeyframe(uint32_t when, double value);
};

class EffectParameterGraphDict : public EffectParameterInt {
 public:
  // Writes "name" = "graphdict" and the "FCPCurve" interpolation.
  explicit EffectParameterGraphDict(xmlpp::Element* element);
  // This declaration hides both two-argument overloads of the base, so a call on this type must
  // give all four flags. The base versions are still reachable through an EffectParameterInt
  // pointer.
  void AddKeyframe(uint32_t when, double value, bool kfStart, bool kfIn, bool kfEnd, bool kfOut);
};

class EffectParameterLevels : public EffectParameterInt {
 public:
  using EffectParameterInt::EffectParameterInt;
};

class EffectParameterColor : public EffectParameter {
 public:
  using EffectParameter::EffectParameter;
  void SetValue(int alpha, int red, int green, int blue);
  void AddKeyframe(uint32_t when, int alpha, int red, int green, int blue);
};

class EffectParameterBool : public EffectParameter {
 public:
  using EffectParameter::EffectParameter;
  void SetValue(bool on);
};

class Effect : public XmlElem {
 public:
  using XmlElem::XmlElem;
  // Virtual, so that destroying an effect through the unique_ptr<Effect> of CreateEffect runs the
  // destructor of the real class.
  ~Effect() override;
  void SetMediaType(bool isVideo);
  // The ratio setters take no value: a caller decides whether the element is written, not what it
  // says.
  void SetStartRatio();
  void SetEndRatio();
  EffectParameterInt* AddIntParameter(const std::string& id);
  EffectParameterColor* AddColorParameter(const std::string& id);
  EffectParameterBool* AddBoolParameter(const std::string& id);
  EffectParameterLevels* AddLevelsParameter(const std::string& id);
  EffectParameterGraphDict* AddGraphDictParameter(const std::string& id);
  // A view of the live vector. Adding a parameter may move its storage and break iterators, but
  // the parameters themselves keep their addresses.
  const std::vector<std::unique_ptr<EffectParameter>>& Parameters() const { return m_parameters; }

 protected:
  // parameterid P, name N, valuemin, valuemax.
  EffectParameterInt* AddRangedInt(const std::string& id, const std::string& name, const std::string& min,
                                   const std::string& max);
  EffectParameterColor* AddNamedColor(const std::string& id, const std::string& name);

 private:
  template <class P>
  P* Add(const std::string& id);
  std::vector<std::unique_ptr<EffectParameter>> m_parameters;
};

class Filter : public Effect {
 public:
  explicit Filter(xmlpp::Element* element);
};
class VideoEffect : public Filter {
 public:
  explicit VideoEffect(xmlpp::Element* element);
};
class AudioEffect : public Filter {
 public:
  explicit AudioEffect(xmlpp::Element* element);
};
class Transition : public Effect {
 public:
  explicit Transition(xmlpp::Element* element);
};
class VideoTransition : public Transition {
 public:
  explicit VideoTransition(xmlpp::Element* element);
};
class AudioTransition : public Transition {
 public:
  explicit AudioTransition(xmlpp::Element* element);
};

class Dissolution : public VideoTransition {
 public:
  explicit Dissolution(xmlpp::Element* element);
};

class Wipe : public VideoTransition {
 public:
  explicit Wipe(xmlpp::Element* element);
  void SetDirection(int degrees);
  void SetBorderWidth(int width);
  void SetBorderColor(int alpha, int red, int green, int blue);
  void SetSoftBorder(bool on);
};

class Speed : public Filter {
 public:
  explicit Speed(xmlpp::Element* element);
  void SetSpeed(int percent);
  // The arguments are the times of two keyframes. The tests pass 100 and 200 and expect the values
  // 100 and 101 there, so the second value is not the second time.
  void SetTimeGraph(int first, int last);
};

class XBlend : public AudioTransition {
 public:
  explicit XBlend(xmlpp::Element* element);
};

class ChanLevel : public AudioEffect {
 public:
  explicit ChanLevel(xmlpp::Element* element);
  void AddLevelKeyframe(uint32_t when, double level);

 private:
  // Plain pointer, null until set, into the parameters the base class owns. The tests add two
  // level keyframes and expect one level parameter holding both.
  EffectParameterLevels* m_level = nullptr;
};

class VideoLevel : public VideoEffect {
 public:
  explicit VideoLevel(xmlpp::Element* element);
};

class TintDip : public VideoTransition {
 public:
  explicit TintDip(xmlpp::Element* element);
  void SetThreshold(int value);
  void SetDipColor(int alpha, int red, int green, int blue);
};

class Colorize : public VideoEffect {
 public:
  explicit Colorize(xmlpp::Element* element);
  void SetRemapBlack(int red, int green, int blue);
  void SetRemapWhite(int red, int green, int blue);
  void SetIntensity();
  void AddIntensityKeyframe(uint32_t when, int value);
  void AddRemapBlackKeyframe(uint32_t when, int alpha, int red, int green, int blue);
  void AddRemapWhiteKeyframe(uint32_t when, int alpha, int red, int green, int blue);

 private:
  // These three don't own their parameters, which belong to the base class, and they start as
  // null, so they must be set before a setter or keyframe method goes through them.
  EffectParameterColor* m_input1 = nullptr;
  EffectParameterColor* m_input2 = nullptr;
  EffectParameterInt* m_input3 = nullptr;
};

// The effect of that kind on `element`; null for an unknown kind.
std::unique_ptr<Effect> CreateEffect(xmlpp::Element* element, int kind);

}  // namespace Xmeml::Effects
