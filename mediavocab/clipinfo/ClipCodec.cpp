#include "mediavocab/clipinfo/ClipCodec.h"

namespace qvn::clipinfo {

RecordCodec CodecFromClipCode(int32_t nCode, bool bProgressive) {
  using C = qvn::media::OvxVideoCodec;
  switch (nCode) {
    case 1: case 6: return {C::kMjpeg, 0, false};
    case 7: return {C::kMjpeg, 0, true};
    case 5: return {C::kMjpegHd, 0, false};
    case 11: case 12: return {C::kMpeg2Intra, 0, false};
    case 2: case 3: case 4: case 16: return {C::kImx, 0, false};
    case 8: return {C::kDnxhd, 1, false};
    case 9: return {C::kDnxhd, 2, false};
    case 10: return {C::kDnxhd, 3, false};
    case 14: return {C::kProRes, 1, false};
    case 15: return {C::kProRes, 2, false};
    case 17: return {C::kProRes, 3, false};
    case 23: return {bProgressive ? C::kDvcProHdP : C::kDvcProHdI, 0, false};
    case 22: return {C::kDvcPro50, 0, false};
    case 30: return {bProgressive ? C::kAvcIntra100P : C::kAvcIntra100I, 0, false};
    case 29: return {bProgressive ? C::kAvcIntra50P : C::kAvcIntra50I, 0, false};
    case 34: return {bProgressive ? C::kXavcIntra100A : C::kXavcIntra100B, 0, false};
    case 33: return {bProgressive ? C::kXavcIntra50A : C::kXavcIntra50B, 0, false};
    case 20: case 21: case 31: case 32: case 50: case 51: case 52:
      return {qvn::media::OvxVideoCodecOf(nCode), 0, false};  // the record keeps the clip code
    default:
      if (nCode >= 100 && nCode <= 115 && nCode != 114) return {qvn::media::OvxVideoCodecOf(nCode), 0, false};
      return {};
  }
}

const char* GetCodecDisplayName(const RecordCodec& c, int32_t nVideoStandard, int32_t nBitrate) {
  const bool hd = nVideoStandard == 3 || nVideoStandard == 4;
  using C = qvn::media::OvxVideoCodec;
  switch (c.type) {
    case C::kMjpeg: return hd ? "HD MJPEG Standard" : c.lowResolution ? "SD MJPEG LowRes" : "SD MJPEG Standard";
    case C::kMjpegHd: return "HD MJPEG Vrk";
    case C::kMpeg2Intra: return hd ? "HD MPEG2 Intra" : "SD MPEG2 Intra";
    case C::kImx:
      if (hd) return "HD MPEG2 Intra";
      return nBitrate == 30 ? "IMX 30" : nBitrate == 40 ? "IMX 40" : nBitrate == 50 ? "IMX 50" : "SD MPEG-2";
    case C::kDnxhd:
      return c.subType == 1 ? "Avid DNxHD 8 b Low" : c.subType == 2 ? "Avid DNxHD 8 b High"
             : c.subType == 3 ? "Avid DNxHD 10 b High" : "Unknown";
    case C::kProRes:
      return c.subType == 1 ? "Apple ProRes 422" : c.subType == 2 ? "Apple ProRes 422 (HQ)" : "Apple ProRes 422 (LT)";
    case C::kDvcProHdP: case C::kDvcProHdI: return "DVCPRO HD";
    case C::kDvcPro50: return "DVCPRO50";
    case C::kAvcIntra100P: case C::kAvcIntra100I: return "AVC-Intra 100";
    case C::kAvcIntra50P: case C::kAvcIntra50I: return "AVC-Intra 50";
    case C::kMjpegLowRes: return "SD MJPEG LowRes";
    case C::kXavcIntra100A: case C::kXavcIntra100B: return "XAVC-Intra 100";
    case C::kXavcIntra50A: case C::kXavcIntra50B: return "XAVC-Intra 50";
    case C::kDv: return "DV";
    case C::kDvcPro: return "DVCPRO";
    case C::kXdcamHd: return "XDCAM HD";
    case C::kXdcamEx: return "XDCAM EX";
    case C::kMpeg1: return "MPEG1";
    case C::kSdMpeg2: return hd ? "HD MPEG-2" : "SD MPEG-2";
    case C::kHdMpeg2: return "HD MPEG-2";
    case C::kWindowsMedia: return "Windows Media";
    case C::kXdcamProxy: return "XDCAM Proxy";
    case C::kP2Proxy: return "P2 Proxy";
    case C::kH264: return "H.264/AVC";
    case C::kMpeg4: return "MPEG-4";
    case C::kBitmapPicture: return "BMP Picture";
    case C::kJpegPicture: return "Jpeg Picture";
    case C::kTgaPicture: return "TGA Picture";
    case C::kTgaAlphaPicture: return "TGA Picture with alpha";
    case C::kTiffPicture: return "TIFF Picture";
    case C::kTiffAlphaPicture: return "TIFF Picture with alpha";
    case C::kPngPicture: return "PNG Picture";
    case C::kPngAlphaPicture: return "PNG Picture with alpha";
    case C::kKeyMix: return "KM file";
    case C::kProRes422Proxy: return "Apple ProRes 422 (Proxy)";
    case C::kUnknown: return "No Video";
    default: return "Unknown";
  }
}

}  // namespace qvn::clipinfo
