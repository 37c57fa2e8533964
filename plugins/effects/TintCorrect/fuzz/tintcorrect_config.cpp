// TintCorrect's parameter XML: any text reads into the record (inside the
// bounds) or throws std::exception, and what it saves reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/TintCorrect/TintCorrect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CTintCorrectConfig config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  const CTintCorrectData& d = *config.GetData();
  if (d.blackLevel < 0 || d.blackLevel > 255 || d.whiteLevel < 0 || d.whiteLevel > 255) std::abort();
  CTintCorrectConfig again;
  again.ReadFromXML(config.SaveToXML().c_str());
  if (!(*again.GetData() == d)) std::abort();
  return 0;
}
