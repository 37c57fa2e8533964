#pragma once

// The KeyblendTr library's module: its logger "vrkedit.videofx.keyblendtr"
// and its banner.

#include "plugins/effects/fxframe/FxModule.h"

namespace keyblendtr {
inline constexpr fxframe::CFxModule kModule("KeyblendTr", "vrkedit.videofx.keyblendtr");
}  // namespace keyblendtr
