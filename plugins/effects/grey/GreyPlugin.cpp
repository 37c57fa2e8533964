// grey.so: the exports of the plug-in.

#include "plugins/effects/fxframe/FxModule.h"
#include "plugins/effects/grey/Grey.h"

namespace {
constexpr fxframe::CFxModule kModule("Grey", "vrkedit.videofx.grey");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoFx, CGrey_586, void, CGrey_sse2>();
}
