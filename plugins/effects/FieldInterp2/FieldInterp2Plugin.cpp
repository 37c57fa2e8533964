// FieldInterp2.so: the exports of the plug-in.

#include "plugins/effects/FieldInterp2/FieldInterp2.h"
#include "plugins/effects/fxframe/FxModule.h"

namespace {
constexpr fxframe::CFxModule kModule("FieldInterp2", "vrkedit.videofx.FieldInterp2");
}  // namespace

// The plain class is listed before the MMX one; the tests expect the second when the MMX feature
// bit is set, the first otherwise.
QVN_FX_EXPORT IMMEVideoInterpolator* CreateVideoInterpolator(void* /*unused*/) {
  kModule.RedirectToolboxLog();
  kModule.WriteBanner();
  return fxframe::CreateBestVariant<IMMEVideoInterpolator, CFieldInterp2_586, CFieldInterp2_mmx>();
}
