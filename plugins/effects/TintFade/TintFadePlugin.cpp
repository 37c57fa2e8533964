// TintFade.so: the exports of the plug-in.

#include "plugins/effects/TintFade/TintFade.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("TintFade", "vrkedit.videofx.tintfade");
}  // namespace

// ---- exports ------------------------------------------------------------------------

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  // Written on each call, not once per load, so creating two effects logs the banner twice.
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CTintFade_586>();
}

// The caller owns the returned object and ends it with SelfDelete, so the delete runs inside this
// module.
QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CTintFadeConfig(); }

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) { return new CTintFadeConfigBox(); }
