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

qvn::media::ClipCodec VideoCodecFromVideoType(qvn::media::OvxVideoCodec codec, bool bSd, bool bLowResolution,
                                              int nBitrate, int nDnxHdKind, int nProResKind, int nOutputBlockFormat) {
  using C = qvn::media::ClipCodec;
  using V = qvn::media::OvxVideoCodec;
  switch (codec) {
    case V::kMjpeg:
      return bSd ? (bLowResolution ? C::kSdMjpegLowRes : C::kSdMjpeg) : C::kHdMjpeg;
    case V::kMjpegHd:
      return bSd ? C::kUndefined : (nOutputBlockFormat == 1 ? C::kHdMjpegVrk : C::kHdMjpeg4Bands);
    case V::kMpeg2Intra:
      return bSd ? C::kSdMpeg2Intra : C::kHdMpeg2Intra;
    case V::kImx:
      if (!bSd) return C::kHdMpeg2IntraB;
      return nBitrate == 30 ? C::kImx30 : nBitrate == 40 ? C::kImx40 : nBitrate == 50 ? C::kImx50 : C::kUndefined;
    case V::kDnxhd:
      if (bSd) return C::kUndefined;
      return nDnxHdKind == 1   ? C::kDnxhd8Low
             : nDnxHdKind == 2 ? C::kDnxhd8High
             : nDnxHdKind == 3 ? C::kDnxhd10High
                               : C::kUndefined;
    case V::kProRes:
      if (bSd) return C::kUndefined;
      return nProResKind == 1   ? C::kProRes422
             : nProResKind == 2 ? C::kProRes422Hq
             : nProResKind == 3 ? C::kProRes422Lt
                                : C::kUndefined;
    case V::kDvcProHdP:
    case V::kDvcProHdI:
      return bSd ? C::kUndefined : C::kDvcProHd;
    case V::kDvcPro50:
      return bSd ? C::kDvcPro50 : C::kUndefined;
    case V::kAvcIntra100P:
    case V::kAvcIntra100I:
      return bSd ? C::kUndefined : C::kAvcIntra100;
    case V::kAvcIntra50P:
    case V::kAvcIntra50I:
      return bSd ? C::kUndefined : C::kAvcIntra50;
    case V::kXavcIntra100A:
    case V::kXavcIntra100B:
      return bSd ? C::kUndefined : C::kGatewayXavcIntra100;
    case V::kXavcIntra50A:
    case V::kXavcIntra50B:
      return bSd ? C::kUndefined : C::kGatewayXavcIntra50;
    default:
      return C::kUndefined;
  }
}

// The archive's compression types, in the file's own numbers: 0 SD M-JPEG
// (HD four-band M-JPEG), 1 HD M-JPEG, 2 MPEG-2 intra, 3 IMX, 4 DNxHD,
// 5 ProRes, 6 and 7 DVCPRO HD, 8 DVCPRO 50, 9 to 12 AVC-Intra, 13 to 16
// XAVC-Intra.
int32_t CompressionTypeFromVideoType(qvn::media::OvxVideoCodec codec, bool bHd) {
  using V = qvn::media::OvxVideoCodec;
  switch (codec) {
    case V::kMjpeg: return bHd ? 1 : 0;
    case V::kMjpegHd: return bHd ? 0 : -1;
    case V::kMpeg2Intra: return 2;
    case V::kImx: return 3;
    case V::kDnxhd: return bHd ? 4 : -1;
    case V::kProRes: return bHd ? 5 : -1;
    case V::kDvcProHdP: return bHd ? 6 : -1;
    case V::kDvcProHdI: return bHd ? 7 : -1;
    case V::kDvcPro50: return bHd ? -1 : 8;
    case V::kAvcIntra100P: return bHd ? 9 : -1;
    case V::kAvcIntra100I: return bHd ? 10 : -1;
    case V::kAvcIntra50P: return bHd ? 11 : -1;
    case V::kAvcIntra50I: return bHd ? 12 : -1;
    case V::kXavcIntra100A: return bHd ? 13 : -1;
    case V::kXavcIntra100B: return bHd ? 14 : -1;
    case V::kXavcIntra50A: return bHd ? 15 : -1;
    case V::kXavcIntra50B: return bHd ? 16 : -1;
    default: return -1;
  }
}

qvn::media::OvxVideoCodec VideoTypeFromCompressionType(int32_t nCompressionType, bool bHd) {
  using V = qvn::media::OvxVideoCodec;
  switch (nCompressionType) {
    case 0: return bHd ? V::kMjpegHd : V::kMjpeg;
    case 1: return bHd ? V::kMjpeg : V::kNotSet;
    case 2: return V::kMpeg2Intra;
    case 3: return V::kImx;
    case 4: return V::kDnxhd;
    case 5: return V::kProRes;
    case 6: return V::kDvcProHdP;
    case 7: return V::kDvcProHdI;
    case 8: return V::kDvcPro50;
    case 9: return V::kAvcIntra100P;
    case 10: return V::kAvcIntra100I;
    case 11: return V::kAvcIntra50P;
    case 12: return V::kAvcIntra50I;
    case 13: return V::kXavcIntra100A;
    case 14: return V::kXavcIntra100B;
    case 15: return V::kXavcIntra50A;
    case 16: return V::kXavcIntra50B;
    default: return V::kNotSet;
  }
}

}  // namespace mxfmeta::native
