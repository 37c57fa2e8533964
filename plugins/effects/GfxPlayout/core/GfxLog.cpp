/*
 * Fetches two separate log4cxx loggers: their names differ only in letter case, which log4cxx
 * distinguishes.
 */
#include "plugins/effects/GfxPlayout/core/GfxLog.h"

namespace mmeVideoFx::Orad {

log4cxx::LoggerPtr EffectLogger() { return log4cxx::Logger::getLogger("vrkedit.videofx.GfxPlayout"); }

log4cxx::LoggerPtr PictureLogger() { return log4cxx::Logger::getLogger("vrkedit.videofx.gfxplayout"); }

}  // namespace mmeVideoFx::Orad
