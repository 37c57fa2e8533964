// YuvTrim.so: the exports of the plug-in.

#include "plugins/effects/YuvTrim/YuvTrim.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("YuvTrim", "vrkedit.videofx.yuvtrim");
}  // namespace

QVN_FX_EXPORT IMMEVideoFx* CreateVideoFx(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  // The processor's features pick the class. The caller owns the object and ends it with
  // SelfDelete, not with delete, so that it's freed inside the library.
  return fxframe::CreateBestVariant<IMMEVideoFx, CYuvTrim_586, CYuvTrim_mmx, CYuvTrim_sse2>();
}

QVN_FX_EXPORT IMMEVideoFxConfigBox* CreateVideoFxConfigBox(void* /*unused*/) { return new CYuvTrimConfigBox(); }
