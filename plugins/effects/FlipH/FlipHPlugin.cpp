// FlipH.so: the exports of the plug-in.

#include "plugins/effects/FlipH/FlipH.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("FlipH", "vrkedit.videofx.fliph");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CFlipH_586, void, CFlipH_sse2>();
}
