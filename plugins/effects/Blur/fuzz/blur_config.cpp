// The region blur's parameter XML: any text reads into the record or throws
// std::exception; once saved, it reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/Blur/BlurData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CBlurConfig config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  CBlurConfig once;
  once.ReadFromXML(config.SaveToXML().c_str());
  const std::string saved = once.SaveToXML();
  CBlurConfig again;
  again.ReadFromXML(saved.c_str());
  if (again.SaveToXML() != saved) std::abort();
  return 0;
}
