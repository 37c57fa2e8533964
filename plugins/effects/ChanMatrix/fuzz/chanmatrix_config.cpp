// ChanMatrix's parameter XML: any text reads into the list or throws
// std::exception, and what it saves reads back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/ChanMatrix/ChanMatrix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CChanMatrixConfig config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  CChanMatrixConfig again;
  again.ReadFromXML(config.SaveToXML().c_str());
  if (!(*again.GetData() == *config.GetData())) std::abort();
  return 0;
}
