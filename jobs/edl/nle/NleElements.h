#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleTimeline.h"

// Effect kinds an editing-system processor creates.
enum _eFXType : int32_t {
  kFxVideoWipe = 1,
  kFxVideoMix = 2,
  kFxDipToColour = 4,
  kFxColourFade = 5,
  kFxAudioMix = 100,
  kFxAudioFade = 101,
  kFxHardCut = 500,
};

// An effect of a target track element; the processor that created it gives
// the kind its meaning.
class CVrkNLEEffect {
 public:
  explicit CVrkNLEEffect(int32_t kind) : type(kind) {}
  virtual ~CVrkNLEEffect() = default;
  int32_t type;
};

// The fields every transition shares.
class CVrkNLETransitionEffect : public CVrkNLEEffect {
 public:
  enum Alignment { kNone = 0, kBefore = 1, kAfter = 2, kCentred = 3, kInParts = 4 };
  using CVrkNLEEffect::CVrkNLEEffect;
  int32_t duration = 0;
  int32_t alignment = kNone;
  int32_t firstPart = 0;
  int32_t secondPart = 0;
  bool mixStill = false;
  // Wipes and dips.
  int32_t direction = 0;  // 1 left to right, 2 right to left, 3 up to down, 4 down to up
  int32_t lineWidth = 0;  // pixels
  uint32_t colour = 0;
  uint8_t alpha = 0;
  int32_t mode = 1;  // 1 cut edge, 2 fade
};

// An effect on one element.
class CVrkNLEClipEffect : public CVrkNLEEffect {
 public:
  using CVrkNLEEffect::CVrkNLEEffect;
};

class CVrkNLEEffect_VideoWipe : public CVrkNLETransitionEffect {
 public:
  CVrkNLEEffect_VideoWipe() : CVrkNLETransitionEffect(kFxVideoWipe) { lineWidth = 3; }
  int32_t parameter = 0;  // the EDL's wipe parameter
};

class CVrkNLEEffect_VideoMix : public CVrkNLETransitionEffect {
 public:
  CVrkNLEEffect_VideoMix() : CVrkNLETransitionEffect(kFxVideoMix) {}
  int32_t parameter = 0;  // the EDL's mix parameter
};

class CVrkNLEEffect_VideoTintDip : public CVrkNLETransitionEffect {
 public:
  CVrkNLEEffect_VideoTintDip() : CVrkNLETransitionEffect(kFxDipToColour) { alignment = kInParts; }
};

class CVrkNLEEffect_AudioMix : public CVrkNLETransitionEffect {
 public:
  CVrkNLEEffect_AudioMix() : CVrkNLETransitionEffect(kFxAudioMix) {}
};

class CVrkNLEEffect_AudioFade : public CVrkNLETransitionEffect {
 public:
  CVrkNLEEffect_AudioFade() : CVrkNLETransitionEffect(kFxAudioFade) { alignment = kInParts; }
};

class CVrkNLEEffect_HardCut : public CVrkNLETransitionEffect {
 public:
  CVrkNLEEffect_HardCut() : CVrkNLETransitionEffect(kFxHardCut) {}
};

// The colour-fade clip effect; colours packed red | green << 8 | blue << 16.
class CVrkNLEEffect_VideoTintFade : public CVrkNLEClipEffect {
 public:
  CVrkNLEEffect_VideoTintFade() : CVrkNLEClipEffect(kFxColourFade) {}
  int32_t fadeInLength = 0;
  int32_t fadeOutLength = 0;
  uint32_t colourIn = 0;
  uint32_t colourOut = 0;
};

// The generic effect of a kind (the classes above); null for a kind without
// one (3 among them).
std::shared_ptr<CVrkNLEEffect> CreateGenericNLEEffect(int32_t kind);

// One element of a target track. Lengths and positions are fields.
struct _sSeqElem {
  enum Kind { kVideo = 0, kAudio = 1, kVideoTransition = 2, kAudioTransition = 3 };
  std::string name;
  int32_t kind = kVideo;
  int32_t length = 0;
  int32_t insertion = -1;
  int32_t mediaId = -1;
  int32_t groupId = -1;
  int32_t trackIndex = 0;
  uint8_t isGenerated = 0;
  int32_t start = 0;
  // Effects are shared between the copies of an element, as the element and
  // the processor it is handed to refer to the same effect.
  std::shared_ptr<CVrkNLEEffect> effect;
  int32_t freezeMode = 0;  // 0 none, 1 freeze, 2 freeze on frame
  uint8_t colourMode = 0;
  uint32_t colour = 0;
  std::vector<std::shared_ptr<CVrkNLEEffect>> clipEffects;
  std::map<int32_t, int32_t> levelPoints;  // position -> dB, -100 muted
  std::set<int32_t> keyPoints;  // audio key points
  // Speed percent and its reference: the timeline length is
  // length * speedDenominator / speedNumerator (a percent of 0 counts as 100).
  int32_t speedNumerator = 100;
  int32_t speedDenominator = 100;
  std::string clipReference;  // elements with the same reference show the same clip
  CVrkNLELocators locators;
};

// What the EDL clips need of the EDL handler: effects from the target's
// editing-system processor.
class IEDLEffectSource {
 public:
  virtual ~IEDLEffectSource() = default;
  // Null when the kind is unknown or there is no processor.
  virtual std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t kind) = 0;
};
