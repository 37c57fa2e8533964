/*
 * Writes the generic timeline effects into an xmeml sequence, either as transition items on a
 * track or as a filter on a clip item. CreateFcpEffect makes the object for a kind, the job sees
 * it as a CVrkNLEEffect, and FcpSide gets back the interface that can write it. GenerateXmeml
 * takes the lengths as they stand in the fields, so a caller that counts in other units clones the
 * effect and changes the copy first.
 */
#include "nle/FCP/FcpEffects.h"

#include "nle/models/XmemlEffects.h"

namespace {

using Xmeml::Effects::Alignment;

int AlignmentOfPlacement(int placement) {
  if (placement == 1) return Xmeml::Effects::kStart;
  if (placement == 2) return Xmeml::Effects::kEnd;
  return Xmeml::Effects::kCenter;
}

Xmeml::TransitionItem* AddItem(Xmeml::Track* track, int alignment, uint32_t duration, int videoSystem) {
  Xmeml::TransitionItem* item = track->AddTransitionItem(alignment, duration);
  item->SetAlignment(alignment);
  item->SetRateFromVideoSystem(videoSystem);
  return item;
}

// Colours are packed with red in the lowest byte: 0x204080 splits into red 128, green 64 and blue
// 32.
int Red(uint32_t colour) { return static_cast<int>(colour & 0xFF); }
int Green(uint32_t colour) { return static_cast<int>((colour >> 8) & 0xFF); }
int Blue(uint32_t colour) { return static_cast<int>((colour >> 16) & 0xFF); }

// Negative lengths become 0 here, because a plain cast to unsigned would make them enormous.
uint32_t Frames(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

void AddDip(Xmeml::Track* track, int alignment, uint32_t duration, int videoSystem, uint32_t colour, int alpha,
            int threshold) {
  Xmeml::TransitionItem* item = AddItem(track, alignment, duration, videoSystem);
  // The cast is unchecked, so the class named here has to match the effect kind passed to
  // SetEffect.
  auto* dip = static_cast<Xmeml::Effects::TintDip*>(item->SetEffect(Xmeml::Effects::kTintDip));
  dip->SetDipColor(alpha, Red(colour), Green(colour), Blue(colour));
  dip->SetThreshold(threshold);
  dip->SetStartRatio();
  dip->SetEndRatio();
}

}  // namespace

// Each effect class overrides the form it supports and inherits the -1 of the other. The using
// declarations in the classes keep both overloads callable, since an override of one would
// otherwise hide its sibling.
int CVrkNLEFCPEffect::GenerateXmeml(Xmeml::Track*, int) { return -1; }
int CVrkNLEFCPEffect::GenerateXmeml(Xmeml::ClipItem*, int) { return -1; }

int CVrkNLEFCPEffect_VideoWipe::GenerateXmeml(Xmeml::Track* track, int videoSystem) {
  if (track == nullptr) return -1;
  // An empty wipe counts as success and leaves the track without an item.
  if (duration <= 0) return 0;
  Xmeml::TransitionItem* item = AddItem(track, AlignmentOfPlacement(alignment), Frames(duration), videoSystem);
  auto* wipe = static_cast<Xmeml::Effects::Wipe*>(item->SetEffect(Xmeml::Effects::kWipe));
  // Directions 1, 2 and 3 become 90, 270 and 180 degrees; other values give 0.
  wipe->SetDirection(direction == 1 ? 90 : direction == 2 ? 270 : direction == 3 ? 180 : 0);
  wipe->SetBorderWidth(lineWidth);
  wipe->SetBorderColor(alpha, Red(colour), Green(colour), Blue(colour));
  wipe->SetSoftBorder(mode == 2);
  return 0;
}

int CVrkNLEFCPEffect_VideoMix::GenerateXmeml(Xmeml::Track* track, int videoSystem) {
  if (track == nullptr) return -1;
  if (duration <= 0) return 0;
  AddItem(track, AlignmentOfPlacement(alignment), Frames(duration), videoSystem)
      ->SetEffect(Xmeml::Effects::kDissolution);
  return 0;
}

int CVrkNLEFCPEffect_VideoTintDip::GenerateXmeml(Xmeml::Track* track, int videoSystem) {
  if (track == nullptr) return -1;
  // A dip is written as up to two separate items, one for each side of the cut, and a side without
  // length is left out. The total duration field plays no part here. The threshold is 100 for the
  // first part and 0 for the second.
  if (firstPart > 0) AddDip(track, Xmeml::Effects::kEndBlack, Frames(firstPart), videoSystem, colour, alpha, 100);
  if (secondPart > 0) AddDip(track, Xmeml::Effects::kStartBlack, Frames(secondPart), videoSystem, colour, alpha, 0);
  return 0;
}

int CVrkNLEFCPEffect_AudioMix::GenerateXmeml(Xmeml::Track* track, int videoSystem) {
  if (track == nullptr) return -1;
  if (duration <= 0) return 0;
  AddItem(track, AlignmentOfPlacement(alignment), Frames(duration), videoSystem)->SetEffect(Xmeml::Effects::kXBlend);
  return 0;
}

int CVrkNLEFCPEffect_AudioFade::GenerateXmeml(Xmeml::Track* track, int videoSystem) {
  if (track == nullptr) return -1;
  if (firstPart > 0)
    AddItem(track, Xmeml::Effects::kEndBlack, Frames(firstPart), videoSystem)->SetEffect(Xmeml::Effects::kXBlend);
  if (secondPart > 0)
    AddItem(track, Xmeml::Effects::kStartBlack, Frames(secondPart), videoSystem)->SetEffect(Xmeml::Effects::kXBlend);
  return 0;
}

int CVrkNLEFCPEffect_VideoTintFade::GenerateXmeml(Xmeml::ClipItem* item, int) {
  if (item == nullptr) return -1;
  auto* colorize = static_cast<Xmeml::Effects::Colorize*>(item->AddFilter(Xmeml::Effects::kColorize));
  // The item's in and out points must be set before this call, because the keyframes are placed
  // from them. The filter itself is added even when both fade lengths are zero.
  const double in = item->GetIn();
  if (fadeInLength > 0) {
    const auto at = static_cast<uint32_t>(in);
    const auto end = static_cast<uint32_t>(in + fadeInLength);
    // The same colour is keyed at both ends so that it holds still while the intensity changes.
    // With in 100 and a fade of 25, the keys sit at 100 and 125 and the intensity runs from 1 to
    // 0.
    for (uint32_t when : {at, end}) {
      colorize->AddRemapBlackKeyframe(when, 255, Red(colourIn), Green(colourIn), Blue(colourIn));
      colorize->AddRemapWhiteKeyframe(when, 255, Red(colourIn), Green(colourIn), Blue(colourIn));
    }
    colorize->AddIntensityKeyframe(at, 1);
    colorize->AddIntensityKeyframe(end, 0);
  }
  if (fadeOutLength > 0) {
    const double out = item->GetOut();
    // A fade longer than the out position starts at 0 instead of going negative. With out 300 and
    // a fade of 25, the keys sit at 275 and 300 and the intensity rises from 0 to 1.
    const auto start = static_cast<uint32_t>(out > fadeOutLength ? out - fadeOutLength : 0);
    const auto at = static_cast<uint32_t>(out);
    for (uint32_t when : {start, at}) {
      colorize->AddRemapBlackKeyframe(when, 255, Red(colourOut), Green(colourOut), Blue(colourOut));
      colorize->AddRemapWhiteKeyframe(when, 255, Red(colourOut), Green(colourOut), Blue(colourOut));
    }
    colorize->AddIntensityKeyframe(start, 0);
    colorize->AddIntensityKeyframe(at, 1);
  }
  return 0;
}

// Every Clone copies its own concrete class, which keeps the writing side in the copy: the caller
// gets a CVrkNLEEffect pointer and can still pass it to FcpSide.
std::unique_ptr<CVrkNLEEffect> CVrkNLEFCPEffect_VideoWipe::Clone() const {
  return std::make_unique<CVrkNLEFCPEffect_VideoWipe>(*this);
}
std::unique_ptr<CVrkNLEEffect> CVrkNLEFCPEffect_VideoMix::Clone() const {
  return std::make_unique<CVrkNLEFCPEffect_VideoMix>(*this);
}
std::unique_ptr<CVrkNLEEffect> CVrkNLEFCPEffect_VideoTintDip::Clone() const {
  return std::make_unique<CVrkNLEFCPEffect_VideoTintDip>(*this);
}
std::unique_ptr<CVrkNLEEffect> CVrkNLEFCPEffect_VideoTintFade::Clone() const {
  return std::make_unique<CVrkNLEFCPEffect_VideoTintFade>(*this);
}
std::unique_ptr<CVrkNLEEffect> CVrkNLEFCPEffect_AudioMix::Clone() const {
  return std::make_unique<CVrkNLEFCPEffect_AudioMix>(*this);
}
std::unique_ptr<CVrkNLEEffect> CVrkNLEFCPEffect_AudioFade::Clone() const {
  return std::make_unique<CVrkNLEFCPEffect_AudioFade>(*this);
}
std::unique_ptr<CVrkNLEEffect> CVrkNLEFCPEffect_HardCut::Clone() const {
  return std::make_unique<CVrkNLEFCPEffect_HardCut>(*this);
}

namespace nle_fcp {

std::shared_ptr<CVrkNLEEffect> CreateFcpEffect(int32_t kind) {
  switch (kind) {
    case kFxVideoWipe: return std::make_shared<CVrkNLEFCPEffect_VideoWipe>();
    case kFxVideoMix: return std::make_shared<CVrkNLEFCPEffect_VideoMix>();
    case kFxDipToColour: return std::make_shared<CVrkNLEFCPEffect_VideoTintDip>();
    case kFxColourFade: return std::make_shared<CVrkNLEFCPEffect_VideoTintFade>();
    case kFxAudioMix: return std::make_shared<CVrkNLEFCPEffect_AudioMix>();
    case kFxAudioFade: return std::make_shared<CVrkNLEFCPEffect_AudioFade>();
    case kFxHardCut: return std::make_shared<CVrkNLEFCPEffect_HardCut>();
    default: return nullptr;
  }
}

// The two bases are unrelated types joined in the concrete class, so crossing from one to the
// other needs a dynamic_cast. A null effect gives null.
CVrkNLEFCPEffect* FcpSide(CVrkNLEEffect* effect) { return dynamic_cast<CVrkNLEFCPEffect*>(effect); }

}  // namespace nle_fcp
