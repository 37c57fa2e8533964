// ChanSwap.so: the exports of the plug-in.

#include "plugins/effects/ChanSwap/ChanSwap.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("ChanSwap", "vrkedit.chanswap");
}  // namespace

QVN_FX_EXPORT IMMEAudioFx* CreateAudioFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEAudioFx, CChanSwapFx>();
}
