// FilmLook.so: the exports of the plug-in.

#include "plugins/effects/FilmLook/FilmLook.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("FilmLook", "vrkedit.videofx.filmlook");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CFilmLook_586>();
}
