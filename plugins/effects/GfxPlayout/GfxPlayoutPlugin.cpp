// GfxPlayout.so: the exports of the graphics playout effect. None lets an
// exception out.

#include "plugins/effects/GfxPlayout/GfxPlayout.h"
#include "plugins/effects/GfxPlayout/OradUI.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/OradItemTools.h"

using namespace mmeVideoFx::Orad;

// The caller owns the effect and ends it with SelfDelete, which runs delete on the object.
// CreateEffect turns standard exceptions into null itself; the catch here also covers the banner
// and exceptions of other types.
QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  try {
    WriteStartBanner();
    return Mme::Internal::CreateEffect();
  } catch (...) {
    return nullptr;
  }
}

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) {
  try {
    WriteStartBanner();
    return UI::BuildOradUI("G:");
  } catch (...) {
    return nullptr;
  }
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) {
  try {
    WriteStartBanner();
    return new Mme::Internal::CGfxPlayoutConfig();
  } catch (...) {
    return nullptr;
  }
}

// The result is the argument handed back, not the flag's former value.
QVN_FX_EXPORT bool UseKeyframeOnly(bool keyframeOnly) {
  Mme::KeyframeOnlyFlag().store(keyframeOnly);
  return keyframeOnly;
}

// Each call makes a new configuration for the modifier, so it shares no parameters with an effect
// or with another modifier. The caller owns the returned object.
QVN_FX_EXPORT ItemTools::IOradConfigIdModifier* CreateOradConfigIdModifier(void* /*unused*/) {
  try {
    WriteStartBanner();
    return new ItemTools::Internal::COradConfigIdModifier(
        std::make_shared<Mme::Internal::CGfxPlayoutConfig>(),
        std::make_shared<ItemTools::Internal::COradDuplicateItem>(EffectLogger()));
  } catch (...) {
    return nullptr;
  }
}

QVN_FX_EXPORT NleClient::IMaestroInstallationChecker* CreateMaestroInstallationChecker(void* /*unused*/) {
  try {
    // The banner is written inside the try block, so a failure in its first-use work also ends in
    // null.
    WriteStartBanner();
    return new NleClient::Internal::CMaestroInstallationChecker(
        EffectLogger(), std::make_shared<NleClient::Internal::CApplicationRunningChecker>(
                            NleClient::kNleServerExecutable));
  } catch (...) {
    return nullptr;
  }
}
