// TintCorrect.so: the exports of the plug-in.

#include "plugins/effects/TintCorrect/TintCorrect.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("TintCorrect", "vrkedit.videofx.tintcorrect");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  // The caller owns the result and gives it back through SelfDelete, as the load benchmark does.
  // The plain class comes first and the SSE2 one last, with void where this effect has no class.
  return fxframe::CreateBestVariant<IMMEVideoFx, CTintCorrect_586, void, CTintCorrect_sse2>();
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CTintCorrectConfig(); }

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) { return new CTintCorrectConfigBox(); }
