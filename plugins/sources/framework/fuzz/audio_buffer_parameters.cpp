// Audio buffer settings from any configuration text: no crash, a positive
// buffer, a back guard of at least 40 ms that fits the buffer when it can,
// and the proportion that goes with them.
#include <log4cxx/logger.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/sources/framework/AudioBufferizedDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  const std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
  CAudioBufferParameters p;
  p.Load((data[0] & 1) != 0, xml.c_str(), "asrc_dv");
  if (!(p.bufferDurationMs > 0) || !(p.backGuardDurationMs >= CAudioBufferParameters::kMinimalBackGuardMs)) std::abort();
  if (p.backGuardDurationMs > p.bufferDurationMs && p.backGuardDurationMs != CAudioBufferParameters::kMinimalBackGuardMs)
    std::abort();
  if (std::fabs(p.backGuardProportion - p.backGuardDurationMs / p.bufferDurationMs) > 1e-12) std::abort();
  return 0;
}
