/*
 * Answers questions about media type codes. Names and the intra flag come from rows of the media
 * registry, where a code without a row gives an empty name or false; the DV test and the AVC-Intra
 * index are worked out here from the codes themselves.
 */
#include "vrkdatareader/base/MediaFileTypes.h"

#include "mediavocab/codec/MediaRegistry.h"

using qvn::media::VideoDataType;

// Depends on the enum's order: a code placed between these two counts as DV.
bool VrkDataReader::IsDVVideoDataType(_VideoDataType code) {
  return code >= VideoDataType::kDv25 && code <= VideoDataType::kDvcPro50;
}

bool VrkDataReader::IsIntraVideoDataType(_VideoDataType code) {
  const qvn::media::VideoDataTypeRow* row = qvn::media::FindVideoDataType(code);
  return row != nullptr && row->intra;
}

std::string VrkDataReader::GetVideoDataTypeName(_VideoDataType code) {
  const qvn::media::VideoDataTypeRow* row = qvn::media::FindVideoDataType(code);
  return row != nullptr ? std::string(row->name) : std::string();
}

std::string GetMediaFileTypeName(MediaFileType code) {
  const qvn::media::MediaFileRow* row = qvn::media::FindMediaFile(code);
  return row != nullptr ? std::string(row->name) : std::string();
}

int32_t GetAvcIntraFormatIndex(VrkDataReader::_VideoDataType type, qvn::media::ResolutionCode resolution,
                               VrkTbx::VideoSystem system) {
  const bool hd1080 = resolution == qvn::media::ResolutionCode::kHd1080;
  // Only the two field systems look at the resolution, and anything but 1080 takes the 720 value.
  // For example, kAvcIntra100 with kHd720 and VS_FIELD_NTSC_DROP picks the last argument, 9.
  auto pick = [&](int s3, int s4, int s6_1080, int s6_720, int s7_1080, int s7_720) {
    switch (system) {
      case VrkTbx::VS_PAL: return s3;
      case VrkTbx::VS_NTSC_DROP: return s4;
      case VrkTbx::VS_FIELD_PAL: return hd1080 ? s6_1080 : s6_720;
      case VrkTbx::VS_FIELD_NTSC_DROP: return hd1080 ? s7_1080 : s7_720;
      default: return 22;
    }
  };
  switch (type) {
    case VideoDataType::kAvcIntra100: return pick(10, 11, 14, 8, 15, 9);
    case VideoDataType::kAvcIntra50_1080i: return pick(2, 3, 6, 0, 7, 1);
    case VideoDataType::kXavcIntra50: return pick(16, 17, 22, 22, 22, 22);
    case VideoDataType::kXavcIntra100: return pick(18, 19, 22, 22, 22, 22);
    default: return 22;
  }
}
