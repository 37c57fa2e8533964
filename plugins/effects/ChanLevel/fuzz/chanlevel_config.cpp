// ChanLevel's parameter XML: any text reads into the record or throws
// std::exception, and what it saves reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/ChanLevel/ChanLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CChanLevelConfig config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  CChanLevelConfig again;
  again.ReadFromXML(config.SaveToXML().c_str());
  if (!(*again.GetData() == *config.GetData())) std::abort();
  return 0;
}
