#pragma once

// What the video descriptor of a file source mob states for each picture
// data format: container, compression, views, resolution identifier, frame
// sample size and video line map.

#include <optional>
#include <string>
#include <vector>

#include "nle/Avid/AafFiles.h"
#include "mediavocab/codec/MediaCodes.h"
#include "nle/Avid/AvidGeneratorImpl.h"

namespace nle::avid {

struct ImageView {
  int32_t height = 0, width = 0, xOffset = 0, yOffset = 0;
  bool operator==(const ImageView&) const = default;
};

// The clip values the choice depends on.
struct PictureClip {
  qvn::media::OvxVideoCodec format = qvn::media::OvxVideoCodec::kNotSet;  // the clip record's codec
  aafRational_t editRate;   // GetEditRateFromVideoSystem of the clip's system
  int32_t storedHeight = 0; // h: frame height, halved for interlaced pictures
  int32_t storedWidth = 0;  // w
  int32_t clipWidth = 0;    // the clip's own width (H.264)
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
  std::optional<uint32_t> videoBitRate;  // the clip's bit rate, replaced (XDCAM HD)
};

PictureFormat ChoosePictureFormat(const PictureClip& clip);

// The three writes of a video file descriptor, in the order the descriptor
// is built. The edit rate argument replaces the clip's own.
// The container definition of the format, looked up in the generator's
// dictionary (the "MXF" ones must be registered before); both calls checked.
void SetVideoContainerFormat(const PictureClip& clip, CVrkNLEAvidGeneratorImpl& generator,
                             const aafRational_t& editRate, aaf::Object& fileDescriptor);
// Compression, display and sampled views; hands out the resolution
// identifier and frame sample size (-1: not to be written). Format 31 sets
// the clip's bit rate to 50000000.
void SetPictureFormatProperties(aaf::Dictionary& dict, aaf::Object& fileDescriptor, PictureClip& clip,
                                int32_t storedHeight, int32_t storedWidth, const aafRational_t& editRate,
                                int32_t& resolutionId, int32_t& frameSampleSize);
// The video line map of the format (format 103: of the resolution
// identifier given); its result is not checked.
void ApplyVideoLineMap(aaf::Dictionary& dict, aaf::Object& imageDescriptor, const PictureClip& clip,
                       int32_t resolutionId, const aafRational_t& editRate);

// Container labels of the MXF-wrapped formats.
aaf::Auid MxfContainerDefA();
aaf::Auid MxfContainerDefB();

}  // namespace nle::avid
