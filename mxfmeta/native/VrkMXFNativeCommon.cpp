#include "mxfmeta/native/VrkMXFNativeCommon.h"

#include "mxfmeta/native/VrkMXFBlockReader.h"

namespace mxfmeta::native {

int FileBlockFormatOf(const VrkMXFBlockReader& r) {
  const int nType = r.GetBlockType();
  if (nType == 1) return 1;
  const uint16_t wBootStrap = r.GetBootStrapVersion();
  if (nType == 2 && wBootStrap == 0x101) return 4;
  if (nType == 3 && wBootStrap == 0x101) {
    const bool bAllOld = r.GetHeaderVersion() == 0x101 && r.GetElemFieldVersion() == 0x101 &&
                         r.GetElemRecordVersion() == 0x101;
    return bAllOld ? 2 : 3;
  }
  if (nType == 3 && r.GetBlockMode() == 1) return 5;
  return 0;
}

qvn::media::ClipCodec VideoCodecFromVideoType(int nVideoType, bool bSd, bool bLowResolution, int nBitrate, int nDnxHdKind,
                                              int nProResKind, int nOutputBlockFormat) {
  using C = qvn::media::ClipCodec;
  switch (nVideoType) {
    case 1:
      return bSd ? (bLowResolution ? C::kSdMjpegLowRes : C::kSdMjpeg) : C::kHdMjpeg;
    case 2:
      return bSd ? C::kUndefined : (nOutputBlockFormat == 1 ? C::kHdMjpegVrk : C::kHdMjpeg4Bands);
    case 3:
      return bSd ? C::kSdMpeg2Intra : C::kHdMpeg2Intra;
    case 4:
      if (!bSd) return C::kHdMpeg2IntraB;
      return nBitrate == 30 ? C::kImx30 : nBitrate == 40 ? C::kImx40 : nBitrate == 50 ? C::kImx50 : C::kUndefined;
    case 5:
      if (bSd) return C::kUndefined;
      return nDnxHdKind == 1   ? C::kDnxhd8Low
             : nDnxHdKind == 2 ? C::kDnxhd8High
             : nDnxHdKind == 3 ? C::kDnxhd10High
                               : C::kUndefined;
    case 6:
      if (bSd) return C::kUndefined;
      return nProResKind == 1   ? C::kProRes422
             : nProResKind == 2 ? C::kProRes422Hq
             : nProResKind == 3 ? C::kProRes422Lt
                                : C::kUndefined;
    case 7:
    case 8:
      return bSd ? C::kUndefined : C::kDvcProHd;
    case 9:
      return bSd ? C::kDvcPro50 : C::kUndefined;
    case 10:
    case 11:
      return bSd ? C::kUndefined : C::kAvcIntra100;
    case 12:
    case 13:
      return bSd ? C::kUndefined : C::kAvcIntra50;
    case 15:
    case 16:
      return bSd ? C::kUndefined : C::kGatewayXavcIntra100;
    case 17:
    case 18:
      return bSd ? C::kUndefined : C::kGatewayXavcIntra50;
    default:
      return C::kUndefined;
  }
}

int32_t CompressionTypeFromVideoType(int nVideoType, bool bHd) {
  if (nVideoType == 1) return bHd ? 1 : 0;
  if (nVideoType == 2) return bHd ? 0 : -1;
  if (nVideoType == 3) return 2;
  if (nVideoType == 4) return 3;
  if (nVideoType >= 5 && nVideoType <= 8) return bHd ? nVideoType - 1 : -1;
  if (nVideoType == 9) return bHd ? -1 : 8;
  if (nVideoType >= 10 && nVideoType <= 13) return bHd ? nVideoType - 1 : -1;
  if (nVideoType >= 15 && nVideoType <= 18) return bHd ? nVideoType - 2 : -1;
  return -1;
}

int VideoTypeFromCompressionType(int32_t nCompressionType, bool bHd) {
  if (nCompressionType == 0) return bHd ? 2 : 1;
  if (nCompressionType == 1) return bHd ? 1 : 0;
  if (nCompressionType >= 2 && nCompressionType <= 12) return nCompressionType + 1;
  if (nCompressionType >= 13 && nCompressionType <= 16) return nCompressionType + 2;
  return 0;
}

}  // namespace mxfmeta::native
