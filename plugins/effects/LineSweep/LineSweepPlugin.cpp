// LineSweep.so: the exports of the plug-in.

#include "plugins/effects/LineSweep/LineSweep.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
// Each creation of an effect writes this module's banner.
constexpr fxframe::CFxModule kModule("LineSweep", "vrkedit.videofx.linesweep");
}  // namespace

// The caller owns the returned effect and releases it through SelfDelete, so the delete runs in
// this module's own code.
QVN_FX_EXPORT IMMEVideoTransitionFx* CreateVideoTransitionFx(void* /*unused*/) {
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoTransitionFx, CLineSweep_586>();
}

QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CLineSweepConfig(); }

QVN_FX_EXPORT IMMEVideoTransitionFxConfigBox* CreateVideoTransitionFxConfigBox(void* /*unused*/) {
  return new CLineSweepConfigBox();
}
