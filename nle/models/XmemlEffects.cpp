/*
 * Fills "effect" elements for filters and transitions. CreateEffect picks a class by kind, and its
 * chain of constructors writes the header from base to derived; setters then append "parameter"
 * elements through Effect::Add. An effect owns its parameter wrappers and returns plain pointers,
 * valid as long as the effect lives. Because SetText replaces text in place, a derived constructor
 * can override a base value without moving its element. The keyframe methods create their
 * parameter on first use if no setter has made it.
 */
#include "nle/models/XmemlEffects.h"

#include <string>

namespace Xmeml::Effects {
namespace {

std::string Whole(long long value) { return std::to_string(value); }

// Expects the element that directly holds the four components. Values are written as given,
// without clamping.
void WriteColour(xmlpp::Element* value, int alpha, int red, int green, int blue) {
  SetChildText(value, "alpha", Whole(alpha));
  SetChildText(value, "red", Whole(red));
  SetChildText(value, "green", Whole(green));
  SetChildText(value, "blue", Whole(blue));
}

}  // namespace

// Parameters

void EffectParameter::SetValueMin(const std::string& text) { SetText("valuemin", text); }
void EffectParameter::SetValueMax(const std::string& text) { SetText("valuemax", text); }

void EffectParameterInt::SetValue(int value) { SetText("value", Whole(value)); }

// Keyframes are appended in call order, with no sorting and no merging: the same `when` twice
// gives two elements.
void EffectParameterInt::AddKeyframe(uint32_t when, int value) {
  xmlpp::Element* keyframe = Element()->add_child("keyframe");
  SetChildText(keyframe, "when", Whole(when));
  SetChildText(keyframe, "value", Whole(value));
}

// Chosen when the value is a double, so fractions survive: 0.5 is written as "0.5". An int
// argument takes the other overload.
void EffectParameterInt::AddKeyframe(uint32_t when, double value) {
  xmlpp::Element* keyframe = Element()->add_child("keyframe");
  SetChildText(keyframe, "when", Whole(when));
  SetChildText(keyframe, "value", FormatReal(value));
}

// These children are written during construction, before Effect::Add writes "parameterid", so here
// the id comes after them in the element.
EffectParameterGraphDict::EffectParameterGraphDict(xmlpp::Element* element) : EffectParameterInt(element) {
  SetText("name", "graphdict");
  SetChildText(Child(element, "interpolation"), "name", "FCPCurve");
}

// Mind the argument order: kfEnd comes before kfOut, while the elements are written start, in,
// out, end. A false flag writes no element at all, not "FALSE"; "speedvirtualkf" is written on
// every keyframe.
void EffectParameterGraphDict::AddKeyframe(uint32_t when, double value, bool kfStart, bool kfIn, bool kfEnd,
                                           bool kfOut) {
  xmlpp::Element* keyframe = Element()->add_child("keyframe");
  SetChildText(keyframe, "when", Whole(when));
  SetChildText(keyframe, "value", FormatReal(value));
  if (kfStart) SetChildText(keyframe, "speedkfstart", "TRUE");
  if (kfIn) SetChildText(keyframe, "speedkfin", "TRUE");
  if (kfOut) SetChildText(keyframe, "speedkfout", "TRUE");
  if (kfEnd) SetChildText(keyframe, "speedkfend", "TRUE");
  SetChildText(keyframe, "speedvirtualkf", "TRUE");
}

void EffectParameterColor::SetValue(int alpha, int red, int green, int blue) {
  WriteColour(Child(Element(), "value"), alpha, red, green, blue);
}

void EffectParameterColor::AddKeyframe(uint32_t when, int alpha, int red, int green, int blue) {
  xmlpp::Element* keyframe = Element()->add_child("keyframe");
  SetChildText(keyframe, "when", Whole(when));
  // The keyframe is new, so its "value" can be added without a search. SetValue above must go
  // through Child to reuse an existing one.
  WriteColour(keyframe->add_child("value"), alpha, red, green, blue);
}

void EffectParameterBool::SetValue(bool on) { SetText("value", Bool(on)); }

// Effect

Effect::~Effect() = default;

void Effect::SetMediaType(bool isVideo) { SetText("mediatype", isVideo ? "video" : "audio"); }
void Effect::SetStartRatio() { SetText("startratio", "0"); }
void Effect::SetEndRatio() { SetText("endratio", "1"); }

// Appends without looking for an existing id, so calling a setter such as Wipe::SetDirection twice
// leaves two parameters with the same id. Call such setters once per effect.
template <class P>
P* Effect::Add(const std::string& id) {
  auto parameter = std::make_unique<P>(Element()->add_child("parameter"));
  SetChildText(parameter->Element(), "parameterid", id);
  // Taken before the move, which leaves `parameter` empty.
  P* result = parameter.get();
  m_parameters.push_back(std::move(parameter));
  return result;
}

EffectParameterInt* Effect::AddIntParameter(const std::string& id) { return Add<EffectParameterInt>(id); }
EffectParameterColor* Effect::AddColorParameter(const std::string& id) { return Add<EffectParameterColor>(id); }
EffectParameterBool* Effect::AddBoolParameter(const std::string& id) { return Add<EffectParameterBool>(id); }
EffectParameterLevels* Effect::AddLevelsParameter(const std::string& id) { return Add<EffectParameterLevels>(id); }
EffectParameterGraphDict* Effect::AddGraphDictParameter(const std::string& id) {
  return Add<EffectParameterGraphDict>(id);
}

// The limits are only written out, not enforced: the caller must keep later values within them.
// They are passed as text and appear exactly as given.
EffectParameterInt* Effect::AddRangedInt(const std::string& id, const std::string& name, const std::string& min,
                                         const std::string& max) {
  EffectParameterInt* parameter = AddIntParameter(id);
  parameter->SetName(name);
  parameter->SetValueMin(min);
  parameter->SetValueMax(max);
  return parameter;
}

EffectParameterColor* Effect::AddNamedColor(const std::string& id, const std::string& name) {
  EffectParameterColor* parameter = AddColorParameter(id);
  parameter->SetName(name);
  return parameter;
}

// Headers

Filter::Filter(xmlpp::Element* element) : Effect(element) { SetText("effecttype", "motion"); }
VideoEffect::VideoEffect(xmlpp::Element* element) : Filter(element) { SetMediaType(true); }
AudioEffect::AudioEffect(xmlpp::Element* element) : Filter(element) { SetMediaType(false); }
Transition::Transition(xmlpp::Element* element) : Effect(element) { SetText("effecttype", "transition"); }
VideoTransition::VideoTransition(xmlpp::Element* element) : Transition(element) { SetMediaType(true); }
AudioTransition::AudioTransition(xmlpp::Element* element) : Transition(element) { SetMediaType(false); }

// The base constructors have already written "effecttype" and "mediatype", so in a new element
// those two precede the name. The ratios 0 and 1 span the whole transition.
Dissolution::Dissolution(xmlpp::Element* element) : VideoTransition(element) {
  SetName("Cross Dissolve");
  SetText("effectid", "Cross Dissolve");
  SetText("effectcategory", "Dissolve");
  SetText("wipecode", "0");
  SetStartRatio();
  SetEndRatio();
  SetText("reverse", "FALSE");
}

Wipe::Wipe(xmlpp::Element* element) : VideoTransition(element) {
  SetName("Edge Wipe");
  SetText("effectid", "Edge Wipe");
  SetText("effectcategory", "Wipe");
  SetText("wipecode", "2");
  SetText("wipeaccuracy", "100");
  SetStartRatio();
  SetEndRatio();
}

void Wipe::SetDirection(int degrees) { AddRangedInt("directionofwipe", "Angle", "-360", "360")->SetValue(degrees); }
void Wipe::SetBorderWidth(int width) { AddRangedInt("borderwidth", "Border", "0", "100")->SetValue(width); }
void Wipe::SetBorderColor(int alpha, int red, int green, int blue) {
  AddNamedColor("bordercolor", "Color")->SetValue(alpha, red, green, blue);
}
void Wipe::SetSoftBorder(bool on) {
  EffectParameterBool* parameter = AddBoolParameter("softborder");
  parameter->SetName("Feather Edges");
  parameter->SetValue(on);
}

// Derives from Filter directly, so unlike the video and audio effects it writes no "mediatype"; a
// caller that needs one calls SetMediaType. The "motion" effect type from Filter stays.
Speed::Speed(xmlpp::Element* element) : Filter(element) {
  SetName("Time Remap");
  SetText("effectid", "timeremap");
  SetText("effectcategory", "motion");
}

void Speed::SetSpeed(int percent) { AddRangedInt("speed", "speed", "-100000", "100000")->SetValue(percent); }

// Writes a graph whose value rises by just one over the whole range. SetTimeGraph(10, 59) gives
// limits 10 and 59, a keyframe at 10 with value 10, one at 59 with value 11, and a value of 10.
// Both arguments must be non-negative, because the keyframe times are cast to unsigned.
void Speed::SetTimeGraph(int first, int last) {
  EffectParameterGraphDict* graph = AddGraphDictParameter("graphdict");
  graph->SetValueMin(Whole(first));
  graph->SetValueMax(Whole(last));
  // The first keyframe carries the start and in flags, the last one the end and out flags.
  graph->AddKeyframe(static_cast<uint32_t>(first), static_cast<double>(first), true, true, false, false);
  graph->AddKeyframe(static_cast<uint32_t>(last), static_cast<double>(first) + 1, false, false, true, true);
  graph->SetValue(first);
}

XBlend::XBlend(xmlpp::Element* element) : AudioTransition(element) {
  SetName("Cross Fade (+3dB)");
  SetText("effectid", "KGAudioTransXBlend3dB");
}

ChanLevel::ChanLevel(xmlpp::Element* element) : AudioEffect(element) {
  SetName("Audio Levels");
  SetText("effectid", "audiolevels");
  SetText("effectcategory", "audiolevels");
  // Replaces the "motion" that Filter wrote.
  SetText("effecttype", "audiolevels");
  SetChildText(Child(element, "interpolation"), "name", "FCPCurve");
}

// The first call creates the single "level" parameter with its range and a base value of 1; later
// calls add keyframes to it. An effect without level keyframes therefore has no such parameter.
void ChanLevel::AddLevelKeyframe(uint32_t when, double level) {
  if (m_level == nullptr) {
    m_level = AddLevelsParameter("level");
    m_level->SetName("level");
    m_level->SetValueMin("0");
    m_level->SetValueMax("3.98109");
    m_level->SetValue(1);
  }
  m_level->AddKeyframe(when, level);
}

VideoLevel::VideoLevel(xmlpp::Element* element) : VideoEffect(element) {
  SetName("Levels");
  SetText("effectid", "Levels");
  SetText("effectcategory", "Image Control");
  SetText("effecttype", "filter");
}

// Leaves out the start and end ratios, which Dissolution and Wipe write. The "soft" parameter is
// added here, so it precedes any threshold or dip colour.
TintDip::TintDip(xmlpp::Element* element) : VideoTransition(element) {
  SetName("Dip to Color Dissolve");
  SetText("effectid", "Dip to Color Dissolve");
  SetText("effectcategory", "Dissolve");
  SetText("wipecode", "0");
  SetText("wipeaccuracy", "100");
  AddRangedInt("soft", "soft", "0", "100")->SetValue(100);
}

void TintDip::SetThreshold(int value) { AddRangedInt("threshold", "threshold", "0", "100")->SetValue(value); }
void TintDip::SetDipColor(int alpha, int red, int green, int blue) {
  AddNamedColor("dipcolor", "Color")->SetValue(alpha, red, green, blue);
}

Colorize::Colorize(xmlpp::Element* element) : VideoEffect(element) {
  SetName("Colorize");
  SetText("effectid", "FxPlugWrapper:D995BBCF_F766_4950_89D5_7A4828CD9B6F");
  SetText("effectclass", "FxPlug");
  SetText("effecttype", "filter");
}

// Adds a new parameter and makes it the target of later black keyframes. Call it before
// AddRemapBlackKeyframe: afterwards it would add a second "input_1" and leave the earlier
// keyframes on the first. Alpha is fixed at 255 here, while keyframes carry their own.
void Colorize::SetRemapBlack(int red, int green, int blue) {
  m_input1 = AddNamedColor("input_1", "Remap Black To");
  m_input1->SetValue(255, red, green, blue);
}

void Colorize::SetRemapWhite(int red, int green, int blue) {
  m_input2 = AddNamedColor("input_2", "Remap White To");
  m_input2->SetValue(255, red, green, blue);
}

// The same order applies: set the intensity first, then add its keyframes.
void Colorize::SetIntensity() {
  m_input3 = AddRangedInt("input_3", "Intensity", "0", "1");
  m_input3->SetValue(1);
}

// Values are whole and the range is 0 to 1, so a keyframe is either 0 or 1.
void Colorize::AddIntensityKeyframe(uint32_t when, int value) {
  if (m_input3 == nullptr) m_input3 = AddRangedInt("input_3", "Intensity", "0", "1");
  m_input3->AddKeyframe(when, value);
}

// Without an earlier SetRemapBlack the parameter is made here and has keyframes but no "value" of
// its own.
void Colorize::AddRemapBlackKeyframe(uint32_t when, int alpha, int red, int green, int blue) {
  if (m_input1 == nullptr) m_input1 = AddNamedColor("input_1", "Remap Black To");
  m_input1->AddKeyframe(when, alpha, red, green, blue);
}

void Colorize::AddRemapWhiteKeyframe(uint32_t when, int alpha, int red, int green, int blue) {
  if (m_input2 == nullptr) m_input2 = AddNamedColor("input_2", "Remap White To");
  m_input2->AddKeyframe(when, alpha, red, green, blue);
}

// The constructors write into `element` at once; an unknown kind returns null and leaves it
// untouched. Whether the kind suits the place isn't checked: ClipItem::AddFilter should get filter
// kinds and TransitionItem::SetEffect transition kinds, since kWipe, for instance, writes
// "transition" as its effect type wherever it is put.
std::unique_ptr<Effect> CreateEffect(xmlpp::Element* element, int kind) {
  switch (kind) {
    case kDissolution: return std::make_unique<Dissolution>(element);
    case kWipe: return std::make_unique<Wipe>(element);
    case kSpeed: return std::make_unique<Speed>(element);
    case kXBlend: return std::make_unique<XBlend>(element);
    case kChanLevel: return std::make_unique<ChanLevel>(element);
    case kVideoLevel: return std::make_unique<VideoLevel>(element);
    case kTintDip: return std::make_unique<TintDip>(element);
    case kColorize: return std::make_unique<Colorize>(element);
    default: return nullptr;
  }
}

}  // namespace Xmeml::Effects
