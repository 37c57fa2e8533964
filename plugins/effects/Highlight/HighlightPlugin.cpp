// Highlight.so: the exports of the plug-in.

#include "plugins/effects/Highlight/Highlight.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("Highlight", "vrkedit.videofx.highlight");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.WriteBanner();
  // The caller owns the returned object through the interface pointer and ends it with SelfDelete.
  return fxframe::CreateBestVariant<IMMEVideoFx, CHighlight_586, CHighlight_mmx, CHighlight_sse2>();
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CHighlightConfig(); }

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) { return new CHighlightConfigBox(); }

// The mask 0x7 covers the three low bits, so a request of 0x4 is supported and 0x8 is not.
QVN_FX_EXPORT bool DoesSupport(unsigned features) { return fxframe::SupportsFeatures(features, kHighlightFeatures); }
