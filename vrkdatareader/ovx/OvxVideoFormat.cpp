#include "vrkdatareader/ovx/OvxVideoFormat.h"

#include <cstdlib>


VrkDataReader::_VideoDataType ServerCodecToVideoDataType(qvn::media::ClipCodec codec, bool progressive) {
  using C = qvn::media::ClipCodec;
  switch (codec) {
    case C::kSdMjpeg:
    case C::kHdMjpeg: return progressive ? 2 : 1;
    case C::kImx30: return 6;
    case C::kImx40: return 7;
    case C::kImx50: return 8;
    case C::kHdMjpegVrk:
    case C::kHdMjpeg4Bands: return 9;
    case C::kSdMjpegLowRes:
    case C::kGatewayLowResMjpeg420: return 21;
    case C::kDnxhd8Low: return 14;
    case C::kDnxhd8High: return 15;
    case C::kDnxhd10High: return 27;
    case C::kSdMpeg2Intra:
    case C::kHdMpeg2Intra: return 17;
    case C::kHdMpeg2IntraB: return 18;
    case C::kProRes422: return 19;
    case C::kProRes422Hq: return 20;
    case C::kProRes422Lt: return 26;
    case C::kDvcPro50: return 5;
    case C::kDvcProHd: return progressive ? 11 : 10;
    case C::kAvcIntra50: return 31;
    case C::kAvcIntra100: return 23;
    case C::kXdcamHd: return 13;
    case C::kGatewayXavcIntra50: return 42;
    case C::kGatewayXavcIntra100: return 43;
    default: return 0;
  }
}

bool FillVideoInfoFromFormatWord(VrkDataReader::VideoInfo& info, uint32_t word, qvn::media::ClipCodec codec) {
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
  if (codec == qvn::media::ClipCodec::kSdMjpegLowRes || codec == qvn::media::ClipCodec::kGatewayLowResMjpeg420)
    info.resolution = system == 3 ? 18 : 17;
  info.videoDataType = ServerCodecToVideoDataType(codec, info.progressive != 0);
  if (info.videoDataType == 10) info.width = system == 3 ? 1440 : 1280;
  if (info.videoDataType == 11) info.width = 960;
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
