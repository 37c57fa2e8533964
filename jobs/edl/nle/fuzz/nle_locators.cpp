#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "jobs/edl/nle/NleTimeline.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

// Logs documents and clip metadata logs turned into locators: the first
// byte picks the reader (and the clip's video system), the next eight give
// the clip's in and out points; the list stays ordered by position.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  int32_t in = 0, out = 0;
  std::memcpy(&in, data + 1, 4);
  std::memcpy(&out, data + 5, 4);
  const std::string text(reinterpret_cast<const char*>(data) + 9, size - 9);
  CVrkNLELocators locators;
  if (data[0] & 1) {
    locators.AddLocatorsFromXML(text);
  } else {
    VrkMXFInfoEx info;
    info.m_nVideoSystem = (data[0] >> 1) % 10;
    info.m_nIn = in;
    info.m_nOut = out;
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
