#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "nle/Adobe/XmpHelper.h"

namespace {

std::string Packet(const uint8_t selector, std::string block) {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = selector % 10;
  info.m_nProgressive = selector >> 7;
  info.m_nIn = 1800000;
  info.m_nOut = 1800500;
  info.m_szOtherClipInfosXml = std::move(block);
  std::string packet = CVrkNLEAdobeXMPHelper::CreateXMPPacket(info, (selector & 1) != 0);
  const std::size_t from = packet.find("<VRK:Backup_Time>");
  if (from != std::string::npos) packet.erase(from, packet.find("</VRK:Backup_Time>", from) - from);
  return packet;
}

}  // namespace

// A packet from a clip whose other-clip-information block (keywords, user
// fields, logs) is the fuzzed text; the first byte picks the video system.
// A block opening with its root element is also read with an unused
// namespace declaration added to that element (which leaves it to the
// document model): the packets must be equal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string block(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string packet = Packet(data[0], block);
  if (!packet.empty() && packet.find("x:xmpmeta") == std::string::npos) std::abort();
  if (block.size() < 2 || block[0] != '<' || block[1] == '?' || block[1] == '!' || block[1] == '/' ||
      block.find("qvnfuzz") != std::string::npos)
    return 0;
  const std::size_t at = block.find_first_of(std::string(" \t\r\n/>\0", 7), 1);
  if (at == std::string::npos || block[at] == '\0') return 0;
  if (Packet(data[0], block.substr(0, at) + " xmlns:qvnfuzz='urn:qvnfuzz'" + block.substr(at)) != packet) std::abort();
  return 0;
}
