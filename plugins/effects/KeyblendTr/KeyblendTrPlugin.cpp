// KeyblendTr.so: the key-mix transition, its proxy, the transition cache
// flush and the transition key-mix data classes.

#include "plugins/effects/KeyblendTr/KeyblendTr.h"
#include "plugins/effects/KeyblendTr/KeyblendTrLog.h"

QVN_FX_EXPORT IMMEVideoTransitionFx* CreateVideoTransitionFx(void* /*unused*/) {
  keyblendtr::kModule.RedirectToolboxLog();
  keyblendtr::kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoTransitionFx, CKeyblendTr_586, CKeyblendTr_mmx, CKeyblendTr_sse2>();
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CKeyblendTrConfig(); }

QVN_FX_EXPORT void FlushKMTCache() { FlushKeyblendTrCache(); }
