#include "vrkdatareader/ovx/OvxVideoFormat.h"

#include <cstdlib>

#include "CommonMessages.pb.h"

VrkDataReader::_VideoDataType ServerCodecToVideoDataType(int codec, bool progressive) {
  switch (codec) {
    case 1:
    case 6: return progressive ? 2 : 1;
    case 2: return 6;
    case 3: return 7;
    case 4: return 8;
    case 5:
    case 13: return 9;
    case 7:
    case 7777: return 21;
    case 8: return 14;
    case 9: return 15;
    case 10: return 27;
    case 11:
    case 12: return 17;
    case 16: return 18;
    case 14: return 19;
    case 15: return 20;
    case 17: return 26;
    case 22: return 5;
    case 23: return progressive ? 11 : 10;
    case 29: return 31;
    case 30: return 23;
    case 31: return 13;
    case 33: return 42;
    case 34: return 43;
    default: return 0;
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
