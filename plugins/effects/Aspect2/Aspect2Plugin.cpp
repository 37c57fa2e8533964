// Aspect2.so: the exports of the two-conversion aspect-ratio converter.

#include "plugins/effects/Aspect2/Aspect2.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("Aspect2", "vrkedit.videofx.aspect2");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  // The banner is written on each call, before a variant is created.
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CAspect2_586, void, CAspect2_sse2>();
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CAspect2Config(); }

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) {
  // Running out of memory becomes a null result, so that std::bad_alloc does not leave through the
  // C-style entry point; other exceptions pass.
  try {
    return new CAspect2ConfigBox();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
