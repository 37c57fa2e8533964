// ZoomBilin.so: the exports of the plug-in.

#include "plugins/effects/ZoomBilin/ZoomBilin.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("ZoomBilin", "vrkedit.videofx.zoombilin");
}  // namespace

// The banner is written on each call, before the effect is created from the plain and SSE2
// classes.
QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CZoomBilin_586, void, CZoomBilin_SSE2>();
}

// Each call returns a new object with empty maps, which the caller owns.
QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CZoomBilinConfig(); }

QVN_FX_EXPORT bool DoesSupport(unsigned features) { return fxframe::SupportsFeatures(features, kZoomBilinFeatures); }
