// Aspect4.so: the exports of the four-conversion aspect-ratio converter.

#include "plugins/effects/Aspect4/Aspect4.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("Aspect4", "vrkedit.videofx.aspect4");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CAspect4_586>();
}

// The new record holds the defaults, cvt 0, voffs 36 and hoffs 90, until ReadFromXML runs.
QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CAspect4Config(); }

// Running out of memory is reported as null, so callers must test the result; other exceptions
// still pass through.
QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) {
  try {
    return new CAspect4ConfigBox();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
