// TintDip.so: the exports of the plug-in.

#include "plugins/effects/TintDip/TintDip.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("TintDip", "vrkedit.videofx.tintdip");
}  // namespace

// ---- exports ------------------------------------------------------------------------

QVN_FX_EXPORT IMMEVideoTransitionFx* CreateVideoTransitionFx(void* /*unused*/) {
  kModule.WriteBanner();
  // Just one class is offered; the mixing itself is done by the XBlend effects that it loads
  // during Process.
  return fxframe::CreateBestVariant<IMMEVideoTransitionFx, CTintDip_586>();
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CTintDipConfig(); }

QVN_FX_EXPORT IMMEVideoTransitionFxConfigBox* CreateVideoTransitionFxConfigBox(void* /*unused*/) {
  // The dialog model has its own configuration and no link to an effect; its settings leave it as
  // XML text.
  return new CTintDipConfigBox();
}
