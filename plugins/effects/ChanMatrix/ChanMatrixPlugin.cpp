// ChanMatrix.so: the exports of the plug-in.

#include "plugins/effects/ChanMatrix/ChanMatrix.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("ChanMatrix", "vrkedit.audiofx.chanmatrix");
}  // namespace

QVN_FX_EXPORT IMMEAudioFx* CreateAudioFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEAudioFx, CChanMatrix_586>();
}

// Each factory hands over a raw new object that the caller then owns and gives back through
// SelfDelete, so the code that allocated it also frees it, as the plug-in's test does.
QVN_FX_EXPORT IFXConfigProxy* CreateFxConfig(void* /*unused*/) { return new CChanMatrixConfig(); }

QVN_FX_EXPORT IMMEAudioFxConfigBox* CreateAudioFxConfigBox(void* /*unused*/) { return new CChanMatrixConfigBox(); }
