// An aspect-ratio effect configuration: any bytes either give a conversion
// with an offset that follows from it, or one of the two exceptions with the
// fields left for the automatic choice; the options built from the result
// always start with a blank.
#include <log4cxx/logger.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "mmemixer/ArcParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CArcParameters p;
  try {
    p.ReadFromXML(text);
    if ((p.m_nConversion < 0 || p.m_nConversion > 3) && p.m_nFramingOffset != 0) std::abort();
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    if (what != "CArcParameters::::ReadFromXML - No valid config_string_utf8" &&
        what != "CArcParameters::::ReadFromXML - No Result from xpath search") {
      std::abort();
    }
    if (p.m_nConversion != -1 || p.m_nFramingOffset != 0) std::abort();
  }
  for (int resolution : {0, 2, 4, 5}) {
    const std::string options = BuildSourceOutputOptions(resolution, VrkTbx::VS_PAL, 2, 3, p);
    if (!options.empty() && options[0] != ' ') std::abort();
  }
  return 0;
}
