#include <cstddef>
#include <cstdint>
#include <string>

#include "jobs/edl/nle/NleTimeline.h"
#include "jobs/metadata/clipinfo/VrkMXFInfoEx.h"

// Logs documents and clip metadata logs turned into locators: the first
// byte picks the reader (and the clip's video system); the list stays
// ordered by position.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CVrkNLELocators locators;
  if (data[0] & 1) {
    locators.AddLocatorsFromXML(text);
  } else {
    VrkMXFInfoEx info;
    info.m_nVideoSystem = (data[0] >> 1) % 10;
    info.m_nIn = 1000;
    info.m_nOut = 1000 + (data[0] << 4);
    info.m_szOtherClipInfosXml = text;
    locators.AddLocatorsFromMXFInfoEx(&info);
  }
  uint32_t last = 0;
  for (const auto& item : *locators.GetLocatorsList()) {
    if (item.dwPosition < last) __builtin_trap();
    last = item.dwPosition;
  }
  return 0;
}
