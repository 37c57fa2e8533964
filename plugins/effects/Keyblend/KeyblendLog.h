#pragma once

// The Keyblend library's module: its logger "vrkedit.videofx.keyblend" and
// its banner.

#include "plugins/effects/fxframe/FxModule.h"

namespace keyblend {
inline constexpr fxframe::CFxModule kModule("Keyblend", "vrkedit.videofx.keyblend");
}  // namespace keyblend
