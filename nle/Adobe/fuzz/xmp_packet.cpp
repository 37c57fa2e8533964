#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "jobs/metadata/clipinfo/VrkMXFInfoEx.h"
#include "nle/Adobe/XmpHelper.h"

// A packet from a clip whose other-clip-information block (keywords, user
// fields, logs) is the fuzzed text; the first byte picks the video system.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  VrkMXFInfoEx info;
  info.m_nVideoSystem = data[0] % 10;
  info.m_nProgressive = data[0] >> 7;
  info.m_nIn = 1800000;
  info.m_nOut = 1800500;
  info.m_szOtherClipInfosXml.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string packet = CVrkNLEAdobeXMPHelper::CreateXMPPacket(info, (data[0] & 1) != 0);
  if (!packet.empty() && packet.find("x:xmpmeta") == std::string::npos) std::abort();
  return 0;
}
