// The key-mix transition's parameter XML: any text reads or throws
// std::exception, and what it saves reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/KeyblendTr/KeyblendTr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CKeyblendTrConfig config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  const std::string saved = config.SaveToXML();
  CKeyblendTrConfig again;
  again.ReadFromXML(saved.c_str());
  if (again.SaveToXML() != saved) std::abort();
  return 0;
}
