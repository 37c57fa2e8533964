/*
 * Turns an effect kind into a new effect object whose constructor sets the type and defaults. Each
 * call makes its own object, so a duration or alignment set on one effect does not reach another.
 */
#include "jobs/edl/nle/NleElements.h"

std::shared_ptr<CVrkNLEEffect> CreateGenericNLEEffect(int32_t kind) {
  switch (kind) {
    case kFxVideoWipe: return std::make_shared<CVrkNLEEffect_VideoWipe>();
    case kFxVideoMix: return std::make_shared<CVrkNLEEffect_VideoMix>();
    case kFxDipToColour: return std::make_shared<CVrkNLEEffect_VideoTintDip>();
    case kFxColourFade: return std::make_shared<CVrkNLEEffect_VideoTintFade>();
    case kFxAudioMix: return std::make_shared<CVrkNLEEffect_AudioMix>();
    case kFxAudioFade: return std::make_shared<CVrkNLEEffect_AudioFade>();
    case kFxHardCut: return std::make_shared<CVrkNLEEffect_HardCut>();
    default: return nullptr;
  }
}
