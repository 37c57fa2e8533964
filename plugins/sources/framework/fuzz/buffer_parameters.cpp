// Buffer settings from any configuration text: no crash, a buffer of at least
// one entry and a back guard of at least 2 that fits the buffer when it can.
#include <log4cxx/logger.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/sources/framework/VideoNavigator.h"

namespace {

class Parameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_fuzz"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  const std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
  Parameters p;
  p.ParseOptions(data[0] & 1, xml.c_str());
  if (p.m_bufferSize < 1 || p.m_backGuard < 2) std::abort();
  if (p.m_backGuard > p.m_bufferSize && p.m_backGuard != 2) std::abort();
  return 0;
}
