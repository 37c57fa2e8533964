// The graphics playout effect's parameter XML: any text reads or throws
// std::exception, and what it saves reads back to the same parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/core/GfxPlayoutConfig.h"

using mmeVideoFx::Orad::Mme::Internal::CGfxPlayoutConfig;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CGfxPlayoutConfig config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  const std::string saved = config.SaveToXML();
  CGfxPlayoutConfig again;
  again.ReadFromXML(saved.c_str());
  if (again.GetApplicationMode() != config.GetApplicationMode() || again.GetCacheRefId() != config.GetCacheRefId() ||
      again.GetPageId() != config.GetPageId() ||
      (!config.GetPageId().empty() && again.GetDuration() != config.GetDuration()))
    std::abort();
  return 0;
}
