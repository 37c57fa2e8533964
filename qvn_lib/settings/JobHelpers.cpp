#include "qvn_lib/settings/JobHelpers.h"

#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mediavocab/codec/VideoStandard.h"

namespace QvnJobHelpers {
namespace {

// The video data type of a clip record's codec (the block file's compression
// type, a record codec); kUnknown for a codec no video data type stands for.
qvn::media::VideoDataType VideoDataTypeOfClip(const VrkMXFInfo& clip) {
  using qvn::media::OvxVideoCodec;
  using qvn::media::VideoDataType;
  const bool sd = clip.m_nVideoStandard == 1 || clip.m_nVideoStandard == 2;
  switch (qvn::media::OvxVideoCodecOf(clip.m_nCompressionType)) {
    case OvxVideoCodec::kMjpeg:
      if (clip.m_nLowResolution) return VideoDataType::kMjpegLowRes;
      return clip.m_nProgressive ? VideoDataType::kMjpegFrame : VideoDataType::kMjpeg;
    case OvxVideoCodec::kMjpegHd:
      return VideoDataType::kMjpeg4;
    case OvxVideoCodec::kMpeg2Intra:
      return VideoDataType::kMpegField;
    case OvxVideoCodec::kImx:
      if (!sd) return VideoDataType::kMpegFrame;
      if (clip.m_nVideoBitrate == 30) return VideoDataType::kImx30;
      if (clip.m_nVideoBitrate == 40) return VideoDataType::kImx40;
      return VideoDataType::kImx50;
    case OvxVideoCodec::kDnxhd:
      if (clip.m_nDnxHdKind == 2) return VideoDataType::kDnxhdHigh;
      if (clip.m_nDnxHdKind == 3) return VideoDataType::kDnxhd10;
      return VideoDataType::kDnxhd;
    case OvxVideoCodec::kProRes:
      if (clip.m_nProResKind == 2) return VideoDataType::kProResHigh;
      if (clip.m_nProResKind == 3) return VideoDataType::kProResLt;
      return VideoDataType::kProRes;
    case OvxVideoCodec::kDvcProHdP:
      return VideoDataType::kDvcPro720p;
    case OvxVideoCodec::kDvcProHdI:
      return VideoDataType::kDvcPro100;
    case OvxVideoCodec::kDvcPro50:
      return VideoDataType::kDvcPro50;
    case OvxVideoCodec::kAvcIntra100P:
    case OvxVideoCodec::kAvcIntra100I:
      return VideoDataType::kAvcIntra100;
    case OvxVideoCodec::kAvcIntra50P:
    case OvxVideoCodec::kAvcIntra50I:
      return VideoDataType::kAvcIntra50_1080i;
    case OvxVideoCodec::kXdcamHd:
      return VideoDataType::kHdv;
    default:
      return VideoDataType::kUnknown;
  }
}

}  // namespace

bool GetClipVideoFormat(const VrkMXFInfo& clip, ClipVideoFormat& out) {
  const qvn::media::VideoDataType type = VideoDataTypeOfClip(clip);
  if (type != qvn::media::VideoDataType::kUnknown) out.videoDataType = type;
  if (clip.m_nLowResolution) {
    out.resolution = clip.m_nVideoSystem == 3 ? 18 : 17;
  } else {
    // A proxy's line system is the clip's, known only with its flag.
    using qvn::media::ResolutionCode;
    const ResolutionCode r = qvn::media::ResolutionCodeFor(qvn::media::VideoStandardOf(clip.m_nVideoStandard));
    if (r != ResolutionCode::kUnknown && r != ResolutionCode::kLow625)
      out.resolution = static_cast<uint32_t>(qvn::media::Code(r));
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
