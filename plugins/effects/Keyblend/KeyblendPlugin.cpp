// Keyblend.so: the key-mix effect, its proxy and dialog, the cache flush and
// the key-mix data classes (linked by the plug-ins that read or write
// key-mix files; one library, one cache per process).

#include "plugins/effects/Keyblend/Keyblend.h"
#include "plugins/effects/Keyblend/KeyblendLog.h"

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  keyblend::kModule.RedirectToolboxLog();
  keyblend::kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CKeyblend_586>();
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CKeyblendConfig(); }

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) { return new CKeyblendConfigBox(); }

QVN_FX_EXPORT void FlushKMCache() { FlushKeyblendCache(); }
