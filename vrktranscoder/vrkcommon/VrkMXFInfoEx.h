#pragma once

// The clip and MXF information of a destination, as the writers read it.

#include "mxfmeta/info/VrkMXFInfo.h"

#include <cstdint>
#include <string>

class VrkMXFInfoEx {
 public:
  VrkMXFInfoEx() = default;

  VrkMXFInfo info;
  std::string targetName;         // the path a format writer opens
  std::int32_t targetKind = 0;
  std::uint8_t viewCount = 1;     // views of the source
  std::int32_t viewLayout = 1;    // 4: four quadrants of a 4k picture
  std::int32_t videoBitRateMbps = 0;
  std::uint8_t superSlowMotionElements = 1;  // phases of all views together
  std::string clipMetadataXml;    // handed to ConfigWriter

  void SetTarget(const std::string& path, std::int32_t kind) {
    targetName = path;
    targetKind = kind;
  }
  // The clip metadata text a writer keeps beside its files.
  const std::string& BuildClipMetadataXml() const { return clipMetadataXml; }
};
