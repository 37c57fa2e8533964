#pragma once

// XMP packets of the Adobe export: a clip's metadata fields in the
// product's namespace, its keywords and user fields as ordered arrays, and
// its locators as a comment marker track (XMP Dynamic Media). Packets are
// built through exempi; one process-wide mutex serialises their building.

#include <string>

class VrkMXFInfoEx;

class CVrkNLEAdobeXMPHelper {
 public:
  // The serialised packet (canonical form, without the packet wrapper when
  // asked); empty when the metadata does not parse or the toolkit fails.
  static std::string CreateXMPPacket(const VrkMXFInfoEx& clip, bool omitPacketWrapper);
  // Without `overwrite` an existing file is kept (true). An empty packet
  // is never written (false). The file is written under a temporary name
  // and renamed over the target.
  static bool WriteXMPToFile(const std::string& packet, const std::string& path, bool overwrite);
  // The packet in a private file of the runtime folder: with an empty path
  // a new "<uuid>.rdf" (0600, created exclusively, no links followed) whose
  // path is handed back; with a path made earlier that file is replaced.
  static bool WriteXMPPacketFile(std::string& path, const std::string& packet);
  // "f25", "f30000s1001", ...; "" for an unknown video system.
  static std::string GetXmpFrameRate(const VrkMXFInfoEx& clip);
};
