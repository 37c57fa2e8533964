#pragma once

// The one way the playlist mixer runs a list of clip or track effects.

#include <exception>
#include <list>
#include <string>

#include <log4cxx/logger.h>

namespace MMEPlaylistMixerEffects {

// Runs each loaded effect on TARGET at BASE minus the effect's own start;
// what an effect throws is logged under WHERE and the others still run.
template <class Fx, class Target>
void Run(const log4cxx::LoggerPtr& log, const std::list<Fx*>& effects, Target* target, double base, const char* where) {
  for (Fx* fx : effects) {
    if (!fx->proxy->IsLoaded()) continue;
    try {
      fx->proxy->Process(target, base - fx->mixerTimeIn);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(log, where << " - " << e.what());
    } catch (...) {
      LOG4CXX_ERROR(log, where << " - unknown exception launched by " << fx->fxDll);
    }
  }
}

}  // namespace MMEPlaylistMixerEffects
