#include "qvn_lib/settings/JobHelpers.h"

#include "mediavocab/clipmeta/info/VrkMXFInfo.h"

namespace QvnJobHelpers {
namespace {

// The video data type of a codec type, or 0 for an unknown codec.
uint32_t VideoDataType(const VrkMXFInfo& clip) {
  const bool sd = clip.m_nVideoStandard == 1 || clip.m_nVideoStandard == 2;
  switch (clip.m_nCompressionType) {
    case 1:
      if (clip.m_nLowResolution) return 21;
      return clip.m_nProgressive ? 2 : 1;
    case 2:
      return 9;
    case 3:
      return 17;
    case 4:
      if (!sd) return 18;
      if (clip.m_nVideoBitrate == 30) return 6;
      if (clip.m_nVideoBitrate == 40) return 7;
      return 8;
    case 5:
      if (clip.m_nDnxHdKind == 2) return 15;
      if (clip.m_nDnxHdKind == 3) return 27;
      return 14;
    case 6:
      if (clip.m_nProResKind == 2) return 20;
      if (clip.m_nProResKind == 3) return 26;
      return 19;
    case 7:
      return 11;
    case 8:
      return 10;
    case 9:
      return 5;
    case 10:
    case 11:
      return 23;
    case 12:
    case 13:
      return 31;
    case 31:
      return 13;
    default:
      return 0;
  }
}

}  // namespace

bool GetClipVideoFormat(const VrkMXFInfo& clip, ClipVideoFormat& out) {
  const uint32_t type = VideoDataType(clip);
  if (type != 0) out.videoDataType = type;
  if (clip.m_nLowResolution) {
    out.resolution = clip.m_nVideoSystem == 3 ? 18 : 17;
  } else {
    switch (clip.m_nVideoStandard) {
      case 1:
      case 2:
      case 3:
      case 4:
        out.resolution = static_cast<uint32_t>(clip.m_nVideoStandard);
        break;
      case 6:
        out.resolution = 5;
        break;
      default:
        break;
    }
  }
  out.progressive = clip.m_nProgressive != 0;
  out.aspectRatio = static_cast<uint8_t>(clip.m_nAspectRatio);
  return type != 0;
}

int ApplyEncoderProfile(IEncoderProfileDestination& destination) {
  if (!destination.IsEncoderConfigLoaded()) {
    int rc = destination.LoadEncoderProfile();
    if (rc != 1) return rc;
  }
  if (destination.IsServerClip()) destination.SetConfigTargetFormat(kServerClipFormat);
  if (destination.GetConfigTargetFormat() != -1) destination.SetTargetFormat(destination.GetConfigTargetFormat());
  if (destination.GetFileExtension().empty()) destination.SetFileExtension(destination.GetConfigExtension());
  return 1;
}

}  // namespace QvnJobHelpers
