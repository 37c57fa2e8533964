#pragma once

// What the video descriptor of a file source mob states for each picture
// data format: container, compression, views, resolution identifier, frame
// sample size and video line map.

#include <optional>
#include <string>
#include <vector>

#include "nle/Avid/AafFiles.h"

namespace nle::avid {

struct ImageView {
  int32_t height = 0, width = 0, xOffset = 0, yOffset = 0;
  bool operator==(const ImageView&) const = default;
};

// The clip values the choice depends on.
struct PictureClip {
  int format = 0;           // VrkMXF_PictureDataFormat
  aafRational_t editRate;   // GetEditRateFromVideoSystem of the clip's system
  int32_t storedHeight = 0; // h: frame height, halved for interlaced pictures
  int32_t storedWidth = 0;  // w
  int32_t clipWidth = 0;    // the clip's own width (format 103)
  int videoSystem = 0;
  int32_t dnxhdCid = 0;
  uint32_t videoBitRate = 0;  // bit/s, or Mbit/s for some D-10 clips
};

struct PictureFormat {
  aaf::Auid container;
  aaf::Auid compression;
  int32_t resolutionId = -1;   // -1: not written
  int32_t frameSampleSize = -1;
  std::optional<ImageView> displayView, sampledView;
  std::vector<int32_t> videoLineMap;
  std::optional<uint32_t> videoBitRate;  // the clip's bit rate, replaced (format 31)
};

PictureFormat ChoosePictureFormat(const PictureClip& clip);

// Container labels of the MXF-wrapped formats.
aaf::Auid MxfContainerDefA();
aaf::Auid MxfContainerDefB();

}  // namespace nle::avid
