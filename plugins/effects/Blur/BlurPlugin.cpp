// Blur.so: the exports of the region blur.

#include <mutex>
#include <string>

#include "plugins/effects/Blur/Blur.h"
#include "plugins/effects/Blur/BlurUI.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("Blur", "vrkedit.videofx.Blur");
// The toolbox's log lines of the blur go to the editing host's logger.
constexpr fxframe::CFxModule kToolboxLog("Blur", "Tolvo.Blur.VrkEdit");

// The start-up banner, once, at the library's first use.
void WriteStartBanner() {
  static std::once_flag once;
  std::call_once(once, [] { fxframe::WriteRuledBanner(kModule.Logger(), "Version  [Blur.so] [04.50.00]"); });
}
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  WriteStartBanner();
  kToolboxLog.RedirectToolboxLog();
  try {
    return new CBlur_586();
  } catch (const std::exception&) {
    return nullptr;
  }
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) {
  WriteStartBanner();
  try {
    return new CBlurConfig();
  } catch (const std::exception&) {
    return nullptr;
  }
}

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) {
  WriteStartBanner();
  try {
    return mmeVideoFx::Blur::UI::CBlurBuilder::CreateBlurUI(kModule.Logger());
  } catch (const std::exception&) {
    return nullptr;
  }
}

QVN_FX_EXPORT bool DoesSupport(unsigned features) { return fxframe::SupportsFeatures(features, kBlurFeatures); }
