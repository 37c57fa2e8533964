// FadeSweep.so: the exports of the plug-in.

#include "plugins/effects/FadeSweep/FadeSweep.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("FadeSweep", "vrkedit.videofx.fadesweep");
}  // namespace

QVN_FX_EXPORT IMMEVideoTransitionFx* CreateVideoTransitionFx(void* /*unused*/) {
  kModule.WriteBanner();
  // The variants give equal bytes, so the choice among them changes nothing but speed.
  return fxframe::CreateBestVariant<IMMEVideoTransitionFx, CFadeSweep_586, CFadeSweep_mmx, CFadeSweep_sse2>();
}

// Nothing here keeps a pointer to the new object; releasing it is up to the caller.
QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CFadeSweepConfig(); }

QVN_FX_EXPORT IMMEVideoTransitionFxConfigBox* CreateVideoTransitionFxConfigBox(void* /*unused*/) {
  return new CFadeSweepConfigBox();
}
