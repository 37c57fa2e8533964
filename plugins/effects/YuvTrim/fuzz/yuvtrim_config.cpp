// YuvTrim's parameter XML: any text reads into the offsets or throws
// std::exception, and what it saves reads back to the same offsets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/YuvTrim/YuvTrim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CYuvTrimConfig config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  CYuvTrimConfig again;
  again.ReadFromXML(config.SaveToXML().c_str());
  if (again.offsety != config.offsety || again.offsetcb != config.offsetcb || again.offsetcr != config.offsetcr)
    std::abort();
  return 0;
}
