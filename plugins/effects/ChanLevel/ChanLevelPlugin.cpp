// ChanLevel.so: the exports of the plug-in.

#include "plugins/effects/ChanLevel/ChanLevel.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("ChanLevel", "vrkedit.audiofx.chanlevel");
}  // namespace

// The log is redirected before the banner is written. The caller ends the effect through
// SelfDelete.
QVN_FX_EXPORT IMMEAudioFx* CreateAudioFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEAudioFx, CChanLevel_586>();
}

// Starts with the default values; the caller releases it through SelfDelete.
QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CChanLevelConfig(); }
