// XBlend.so: the cross-fade transition, loaded by the mixer, linked by
// TintFade and loaded by TintDip; one library, one pool.

#include "plugins/effects/XBlend/XBlend.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("XBlend", "vrkedit.videofx.tintfade");
}

QVN_FX_EXPORT IMMEVideoTransitionFx* CreateVideoTransitionFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoTransitionFx, CXBlend_586, CXBlend_mmx>();
}
