#include "plugins/effects/GfxPlayout/core/GfxLog.h"

namespace mmeVideoFx::Orad {

log4cxx::LoggerPtr EffectLogger() { return log4cxx::Logger::getLogger("vrkedit.videofx.GfxPlayout"); }

}  // namespace mmeVideoFx::Orad
