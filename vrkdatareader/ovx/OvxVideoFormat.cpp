#include "vrkdatareader/ovx/OvxVideoFormat.h"

#include <cstdlib>

#include "CommonMessages.pb.h"

using qvn::media::VideoDataType;

VrkDataReader::_VideoDataType ServerCodecToVideoDataType(int codec, bool progressive) {
  switch (codec) {
    case 1:
    case 6: return progressive ? VideoDataType::kMjpegFrame : VideoDataType::kMjpeg;
    case 2: return VideoDataType::kImx30;
    case 3: return VideoDataType::kImx40;
    case 4: return VideoDataType::kImx50;
    case 5:
    case 13: return VideoDataType::kMjpeg4;
    case 7:
    case 7777: return VideoDataType::kMjpegLowRes;
    case 8: return VideoDataType::kDnxhd;
    case 9: return VideoDataType::kDnxhdHigh;
    case 10: return VideoDataType::kDnxhd10;
    case 11:
    case 12: return VideoDataType::kMpegField;
    case 16: return VideoDataType::kMpegFrame;
    case 14: return VideoDataType::kProRes;
    case 15: return VideoDataType::kProResHigh;
    case 17: return VideoDataType::kProResLt;
    case 22: return VideoDataType::kDvcPro50;
    case 23: return progressive ? VideoDataType::kDvcPro720p : VideoDataType::kDvcPro100;
    case 29: return VideoDataType::kAvcIntra50_1080i;
    case 30: return VideoDataType::kAvcIntra100;
    case 31: return VideoDataType::kHdv;
    case 33: return VideoDataType::kXavcIntra50;
    case 34: return VideoDataType::kXavcIntra100;
    default: return VideoDataType::kUnknown;
  }
}

bool FillVideoInfoFromFormatWord(VrkDataReader::VideoInfo& info, uint32_t word, int codec) {
  const uint32_t standard = word >> 28;
  const uint32_t system = (word >> 24) & 0xF;
  info.progressive = (word >> 22) & 1;
  info.aspect = standard <= 1 ? uint8_t((word >> 16) & 0x3F) : 3;
  switch (standard) {
    case 0: info.resolution = 1, info.width = 720, info.height = 480; break;
    case 1: info.resolution = 2, info.width = 720, info.height = 576; break;
    case 2: info.resolution = 3, info.width = 1280, info.height = 720; break;
    case 5: info.resolution = 5, info.width = 3840, info.height = 2160; break;
    default: info.resolution = 4, info.width = 1920, info.height = 1080; break;
  }
  if (codec == Protocol::VideoCodec_SD_LOWRES_MJPEG || codec == Protocol::VideoCodec_PROXY_LOWRES_MJPEG_420)
    info.resolution = system == 3 ? 18 : 17;
  info.videoDataType = ServerCodecToVideoDataType(codec, info.progressive != 0);
  if (info.videoDataType == VideoDataType::kDvcPro100) info.width = system == 3 ? 1440 : 1280;
  if (info.videoDataType == VideoDataType::kDvcPro720p) info.width = 960;
  return true;
}

void SplitGatewayAddress(std::string& host, uint16_t& port, bool& wait) {
  if (host.empty()) host = "127.0.0.1";
  if (host[0] == '!') wait = true;
  const size_t start = host.find_first_of("0123456789.");
  host = start == std::string::npos ? std::string() : host.substr(start);
  const size_t colon = host.find(':');
  if (colon == std::string::npos) {
    port = kOvxGatewayPort;
    return;
  }
  port = static_cast<uint16_t>(std::atol(host.c_str() + colon + 1));
  wait = host.find('!') != std::string::npos;
  host = host.substr(0, colon);
}
