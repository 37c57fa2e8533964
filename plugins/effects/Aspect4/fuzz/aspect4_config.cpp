// Aspect4's parameter XML: any text reads into the record or throws
// std::exception; once saved, it reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/Aspect4/Aspect4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CAspect4Config config;
  try {
    config.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  CAspect4Config back;
  back.ReadFromXML(config.SaveToXML().c_str());
  const CAspect4Data& a = *config.GetData();
  const CAspect4Data& b = *back.GetData();
  // Only the offset of the conversion is written.
  if (a.cvt != b.cvt || a.gui_no_cvt_chng != b.gui_no_cvt_chng || (a.cvt == 0 && a.voffs != b.voffs) ||
      (a.cvt == 2 && a.hoffs != b.hoffs))
    std::abort();
  return 0;
}
