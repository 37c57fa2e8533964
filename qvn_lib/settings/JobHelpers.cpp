#include "qvn_lib/settings/JobHelpers.h"

#include "mediavocab/clipmeta/info/VrkMXFInfo.h"

namespace QvnJobHelpers {
namespace {

// The video data type of a codec type; kUnknown for an unknown codec.
qvn::media::VideoDataType VideoDataTypeOfClip(const VrkMXFInfo& clip) {
  using V = qvn::media::VideoDataType;
  const bool sd = clip.m_nVideoStandard == 1 || clip.m_nVideoStandard == 2;
  switch (clip.m_nCompressionType) {
    case 1:
      if (clip.m_nLowResolution) return V::kMjpegLowRes;
      return clip.m_nProgressive ? V::kMjpegFrame : V::kMjpeg;
    case 2:
      return V::kMjpeg4;
    case 3:
      return V::kMpegField;
    case 4:
      if (!sd) return V::kMpegFrame;
      if (clip.m_nVideoBitrate == 30) return V::kImx30;
      if (clip.m_nVideoBitrate == 40) return V::kImx40;
      return V::kImx50;
    case 5:
      if (clip.m_nDnxHdKind == 2) return V::kDnxhdHigh;
      if (clip.m_nDnxHdKind == 3) return V::kDnxhd10;
      return V::kDnxhd;
    case 6:
      if (clip.m_nProResKind == 2) return V::kProResHigh;
      if (clip.m_nProResKind == 3) return V::kProResLt;
      return V::kProRes;
    case 7:
      return V::kDvcPro720p;
    case 8:
      return V::kDvcPro100;
    case 9:
      return V::kDvcPro50;
    case 10:
    case 11:
      return V::kAvcIntra100;
    case 12:
    case 13:
      return V::kAvcIntra50_1080i;
    case 31:
      return V::kHdv;
    default:
      return V::kUnknown;
  }
}

}  // namespace

bool GetClipVideoFormat(const VrkMXFInfo& clip, ClipVideoFormat& out) {
  const qvn::media::VideoDataType type = VideoDataTypeOfClip(clip);
  if (type != qvn::media::VideoDataType::kUnknown) out.videoDataType = type;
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
  return type != qvn::media::VideoDataType::kUnknown;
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
