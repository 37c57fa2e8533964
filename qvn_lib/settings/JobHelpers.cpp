#include "qvn_lib/settings/JobHelpers.h"

#include "mediavocab/clipmeta/info/VrkMXFInfo.h"

namespace QvnJobHelpers {
namespace {

// The video data type of a clip record's codec (the block file's compression
// type, a record codec); kUnknown for a codec no video data type stands for.
qvn::media::VideoDataType VideoDataTypeOfClip(const VrkMXFInfo& clip) {
  using C = qvn::media::OvxVideoCodec;
  using V = qvn::media::VideoDataType;
  const bool sd = clip.m_nVideoStandard == 1 || clip.m_nVideoStandard == 2;
  switch (qvn::media::OvxVideoCodecOf(clip.m_nCompressionType)) {
    case C::kMjpeg:
      if (clip.m_nLowResolution) return V::kMjpegLowRes;
      return clip.m_nProgressive ? V::kMjpegFrame : V::kMjpeg;
    case C::kMjpegHd:
      return V::kMjpeg4;
    case C::kMpeg2Intra:
      return V::kMpegField;
    case C::kImx:
      if (!sd) return V::kMpegFrame;
      if (clip.m_nVideoBitrate == 30) return V::kImx30;
      if (clip.m_nVideoBitrate == 40) return V::kImx40;
      return V::kImx50;
    case C::kDnxhd:
      if (clip.m_nDnxHdKind == 2) return V::kDnxhdHigh;
      if (clip.m_nDnxHdKind == 3) return V::kDnxhd10;
      return V::kDnxhd;
    case C::kProRes:
      if (clip.m_nProResKind == 2) return V::kProResHigh;
      if (clip.m_nProResKind == 3) return V::kProResLt;
      return V::kProRes;
    case C::kDvcProHdP:
      return V::kDvcPro720p;
    case C::kDvcProHdI:
      return V::kDvcPro100;
    case C::kDvcPro50:
      return V::kDvcPro50;
    case C::kAvcIntra100P:
    case C::kAvcIntra100I:
      return V::kAvcIntra100;
    case C::kAvcIntra50P:
    case C::kAvcIntra50I:
      return V::kAvcIntra50_1080i;
    case C::kXdcamHd:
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
