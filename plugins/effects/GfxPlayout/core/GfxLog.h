#pragma once

#include <log4cxx/logger.h>

namespace mmeVideoFx::Orad {

// The graphics playout effect's logger, "vrkedit.videofx.GfxPlayout".
log4cxx::LoggerPtr EffectLogger();
// The picture code's logger, "vrkedit.videofx.gfxplayout".
log4cxx::LoggerPtr PictureLogger();

}  // namespace mmeVideoFx::Orad
