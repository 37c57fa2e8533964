// LineSweep's parameter XML: any text reads into the record or throws
// std::exception, and what it saves reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/LineSweep/LineSweep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CLineSweepConfig config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  CLineSweepConfig again;
  const std::string saved = config.SaveToXML();
  again.ReadFromXML(saved.c_str());
  if (again.SaveToXML() != saved) std::abort();
  return 0;
}
