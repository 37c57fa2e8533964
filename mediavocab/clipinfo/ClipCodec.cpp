#include "mediavocab/clipinfo/ClipCodec.h"

namespace qvn::clipinfo {

RecordCodec CodecFromClipCode(int32_t nCode, bool bProgressive) {
  switch (nCode) {
    case 1: case 6: return {1, 0, false};
    case 7: return {1, 0, true};
    case 5: return {2, 0, false};
    case 11: case 12: return {3, 0, false};
    case 2: case 3: case 4: case 16: return {4, 0, false};
    case 8: return {5, 1, false};
    case 9: return {5, 2, false};
    case 10: return {5, 3, false};
    case 14: return {6, 1, false};
    case 15: return {6, 2, false};
    case 17: return {6, 3, false};
    case 23: return {bProgressive ? 7 : 8, 0, false};
    case 22: return {9, 0, false};
    case 30: return {bProgressive ? 10 : 11, 0, false};
    case 29: return {bProgressive ? 12 : 13, 0, false};
    case 34: return {bProgressive ? 15 : 16, 0, false};
    case 33: return {bProgressive ? 17 : 18, 0, false};
    case 20: case 21: case 31: case 32: case 50: case 51: case 52: return {nCode, 0, false};
    default:
      if (nCode >= 100 && nCode <= 115 && nCode != 114) return {nCode, 0, false};
      return {};
  }
}

const char* GetCodecDisplayName(const RecordCodec& c, int32_t nVideoStandard, int32_t nBitrate) {
  const bool hd = nVideoStandard == 3 || nVideoStandard == 4;
  switch (c.type) {
    case 1: return hd ? "HD MJPEG Standard" : c.lowResolution ? "SD MJPEG LowRes" : "SD MJPEG Standard";
    case 2: return "HD MJPEG Vrk";
    case 3: return hd ? "HD MPEG2 Intra" : "SD MPEG2 Intra";
    case 4:
      if (hd) return "HD MPEG2 Intra";
      return nBitrate == 30 ? "IMX 30" : nBitrate == 40 ? "IMX 40" : nBitrate == 50 ? "IMX 50" : "SD MPEG-2";
    case 5:
      return c.subType == 1 ? "Avid DNxHD 8 b Low" : c.subType == 2 ? "Avid DNxHD 8 b High"
             : c.subType == 3 ? "Avid DNxHD 10 b High" : "Unknown";
    case 6: return c.subType == 1 ? "Apple ProRes 422" : c.subType == 2 ? "Apple ProRes 422 (HQ)" : "Apple ProRes 422 (LT)";
    case 7: case 8: return "DVCPRO HD";
    case 9: return "DVCPRO50";
    case 10: case 11: return "AVC-Intra 100";
    case 12: case 13: return "AVC-Intra 50";
    case 14: return "SD MJPEG LowRes";
    case 15: case 16: return "XAVC-Intra 100";
    case 17: case 18: return "XAVC-Intra 50";
    case 20: return "DV";
    case 21: return "DVCPRO";
    case 31: return "XDCAM HD";
    case 32: return "XDCAM EX";
    case 50: return "MPEG1";
    case 51: return hd ? "HD MPEG-2" : "SD MPEG-2";
    case 52: return "HD MPEG-2";
    case 100: return "Windows Media";
    case 101: return "XDCAM Proxy";
    case 102: return "P2 Proxy";
    case 103: return "H.264/AVC";
    case 104: return "MPEG-4";
    case 105: return "BMP Picture";
    case 106: return "Jpeg Picture";
    case 107: return "TGA Picture";
    case 108: return "TGA Picture with alpha";
    case 109: return "TIFF Picture";
    case 110: return "TIFF Picture with alpha";
    case 111: return "PNG Picture";
    case 112: return "PNG Picture with alpha";
    case 113: return "KM file";
    case 115: return "Apple ProRes 422 (Proxy)";
    case 201: return "No Video";
    default: return "Unknown";
  }
}

}  // namespace qvn::clipinfo
