/*
 * Translates the gateway's codec numbers, format word and address text into the readers' own
 * terms, with functions that keep no state. FillVideoInfoFromFormatWord unpacks the word first and
 * then lets ServerCodecToVideoDataType pick the data type, because that choice depends on the
 * progressive bit and in turn corrects the picture width. SplitGatewayAddress works separately and
 * edits its arguments in place.
 */
#include "vrkdatareader/ovx/OvxVideoFormat.h"

#include <cstdlib>


using qvn::media::VideoDataType;

VrkDataReader::_VideoDataType ServerCodecToVideoDataType(qvn::media::ClipCodec codec, bool progressive) {
  using qvn::media::ClipCodec;
  switch (codec) {
    case ClipCodec::kSdMjpeg:
    case ClipCodec::kHdMjpeg: return progressive ? VideoDataType::kMjpegFrame : VideoDataType::kMjpeg;
    case ClipCodec::kImx30: return VideoDataType::kImx30;
    case ClipCodec::kImx40: return VideoDataType::kImx40;
    case ClipCodec::kImx50: return VideoDataType::kImx50;
    case ClipCodec::kHdMjpegVrk:
    case ClipCodec::kHdMjpeg4Bands: return VideoDataType::kMjpeg4;
    case ClipCodec::kSdMjpegLowRes:
    case ClipCodec::kGatewayLowResMjpeg420: return VideoDataType::kMjpegLowRes;
    case ClipCodec::kDnxhd8Low: return VideoDataType::kDnxhd;
    case ClipCodec::kDnxhd8High: return VideoDataType::kDnxhdHigh;
    case ClipCodec::kDnxhd10High: return VideoDataType::kDnxhd10;
    case ClipCodec::kSdMpeg2Intra:
    case ClipCodec::kHdMpeg2Intra: return VideoDataType::kMpegField;
    case ClipCodec::kHdMpeg2IntraB: return VideoDataType::kMpegFrame;
    case ClipCodec::kProRes422: return VideoDataType::kProRes;
    case ClipCodec::kProRes422Hq: return VideoDataType::kProResHigh;
    case ClipCodec::kProRes422Lt: return VideoDataType::kProResLt;
    case ClipCodec::kDvcPro50: return VideoDataType::kDvcPro50;
    // As with MJPEG above, the scan type picks the variant; the variant then decides which width
    // FillVideoInfoFromFormatWord reports.
    case ClipCodec::kDvcProHd: return progressive ? VideoDataType::kDvcPro720p : VideoDataType::kDvcPro100;
    case ClipCodec::kAvcIntra50: return VideoDataType::kAvcIntra50_1080i;
    case ClipCodec::kAvcIntra100: return VideoDataType::kAvcIntra100;
    case ClipCodec::kXdcamHd: return VideoDataType::kHdv;
    case ClipCodec::kGatewayXavcIntra50: return VideoDataType::kXavcIntra50;
    case ClipCodec::kGatewayXavcIntra100: return VideoDataType::kXavcIntra100;
    default: return VideoDataType::kUnknown;
  }
}

// For the word 0x13050000 the standard is 1, the system 3, the progressive bit 0 and the aspect 5,
// which gives 720 by 576.
bool FillVideoInfoFromFormatWord(VrkDataReader::VideoInfo& info, uint32_t word, qvn::media::ClipCodec codec) {
  const uint32_t standard = word >> 28;
  const uint32_t system = (word >> 24) & 0xF;
  info.progressive = (word >> 22) & 1;
  // The aspect bits count only for standards 0 and 1; the others get 3 whatever the word holds.
  info.aspect = standard <= 1 ? uint8_t((word >> 16) & 0x3F) : 3;
  switch (standard) {
    case 0: info.resolution = qvn::media::ResolutionCode::kSd480, info.width = 720, info.height = 480; break;
    case 1: info.resolution = qvn::media::ResolutionCode::kSd576, info.width = 720, info.height = 576; break;
    case 2: info.resolution = qvn::media::ResolutionCode::kHd720, info.width = 1280, info.height = 720; break;
    case 5: info.resolution = qvn::media::ResolutionCode::kUhd2160, info.width = 3840, info.height = 2160; break;
    default: info.resolution = qvn::media::ResolutionCode::kHd1080, info.width = 1920, info.height = 1080; break;
  }
  // Only the resolution code changes for the low-resolution codecs; width and height keep the
  // values of the standard.
  if (codec == qvn::media::ClipCodec::kSdMjpegLowRes || codec == qvn::media::ClipCodec::kGatewayLowResMjpeg420)
    info.resolution = system == 3 ? qvn::media::ResolutionCode::kLow625 : qvn::media::ResolutionCode::kLow525;
  info.videoDataType = ServerCodecToVideoDataType(codec, info.progressive != 0);
  // DVCPRO HD stores fewer samples per line than it displays, so the width is replaced while the
  // height stays.
  if (info.videoDataType == VideoDataType::kDvcPro100) info.width = system == 3 ? 1440 : 1280;
  if (info.videoDataType == VideoDataType::kDvcPro720p) info.width = 960;
  return true;
}

void SplitGatewayAddress(std::string& host, uint16_t& port, bool& wait) {
  // Filling in the default first also guarantees that host[0] exists below.
  if (host.empty()) host = "127.0.0.1";
  if (host[0] == '!') wait = true;
  // Drops whatever precedes the first digit or dot, so the host has to be a numeric address; text
  // with neither leaves it empty.
  const size_t start = host.find_first_of("0123456789.");
  host = start == std::string::npos ? std::string() : host.substr(start);
  const size_t colon = host.find(':');
  if (colon == std::string::npos) {
    port = kOvxGatewayPort;
    return;
  }
  // Has to be read before the host is cut at the colon. Parsing stops at the first character that
  // is not a digit, and the cast keeps the low 16 bits.
  port = static_cast<uint16_t>(std::atol(host.c_str() + colon + 1));
  wait = host.find('!') != std::string::npos;
  host = host.substr(0, colon);
}
