// PixBlock.so: the exports of the plug-in.

#include "plugins/effects/PixBlock/PixBlock.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("PixBlock", "vrkedit.videofx.pixblock");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CPixBlock_586>();
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CPixBlockConfig(); }

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) { return new CPixBlockConfigBox(); }

// The mask 0xB has bits 0, 1 and 3 set, so a request for 0x4 (bit 2) falls outside it and is
// refused, while 0 asks for nothing and is accepted.
QVN_FX_EXPORT bool DoesSupport(unsigned features) { return fxframe::SupportsFeatures(features, kPixBlockFeatures); }
