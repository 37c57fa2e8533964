/*
 * Translates between the codes of the server's blocks and codecs and those of the archive.
 * FileBlockFormatOf sorts a decoded block into an output format by its type, versions and mode;
 * the other functions map record codecs to archive codecs and compression numbers, and numbers
 * back to record codecs. They hold no state, and a combination without a counterpart yields
 * kUndefined, -1, kNotSet or, for blocks, 0.
 */
#include "mxfmeta/native/VrkMXFNativeCommon.h"

#include "mxfmeta/native/VrkMXFBlockReader.h"

namespace mxfmeta::native {

// Expects a reader whose SetBlockBuffer has succeeded; without a block the type is 0 and the
// bootstrap version 0xFFFF, which match no case and give 0.
int FileBlockFormatOf(const VrkMXFBlockReader& r) {
  const int nType = r.GetBlockType();
  if (nType == 1) return 1;
  const uint16_t wBootStrap = r.GetBootStrapVersion();
  if (nType == 2 && wBootStrap == 0x101) return 4;
  if (nType == 3 && wBootStrap == 0x101) {
    // One differing part is enough to leave format 2: header 0x101 and field 0x101 with record
    // 0x200 give 3.
    const bool bAllOld = r.GetHeaderVersion() == 0x101 && r.GetElemFieldVersion() == 0x101 &&
                         r.GetElemRecordVersion() == 0x101;
    return bAllOld ? 2 : 3;
  }
  // Reached by type 3 when the bootstrap version is not 0x101; the block mode then decides between
  // 5 and 0.
  if (nType == 3 && r.GetBlockMode() == 1) return 5;
  return 0;
}

qvn::media::ClipCodec VideoCodecFromVideoType(qvn::media::OvxVideoCodec codec, bool bSd, bool bLowResolution,
                                              int nBitrate, int nDnxHdKind, int nProResKind, int nOutputBlockFormat) {
  using qvn::media::ClipCodec;
  using qvn::media::OvxVideoCodec;
  switch (codec) {
    case OvxVideoCodec::kMjpeg:
      return bSd ? (bLowResolution ? ClipCodec::kSdMjpegLowRes : ClipCodec::kSdMjpeg) : ClipCodec::kHdMjpeg;
    case OvxVideoCodec::kMjpegHd:
      return bSd ? ClipCodec::kUndefined : (nOutputBlockFormat == 1 ? ClipCodec::kHdMjpegVrk : ClipCodec::kHdMjpeg4Bands);
    case OvxVideoCodec::kMpeg2Intra:
      return bSd ? ClipCodec::kSdMpeg2Intra : ClipCodec::kHdMpeg2Intra;
    case OvxVideoCodec::kImx:
      if (!bSd) return ClipCodec::kHdMpeg2IntraB;
      // Other bitrates have no archive codec: 35, say, gives kUndefined.
      return nBitrate == 30 ? ClipCodec::kImx30 : nBitrate == 40 ? ClipCodec::kImx40 : nBitrate == 50 ? ClipCodec::kImx50 : ClipCodec::kUndefined;
    case OvxVideoCodec::kDnxhd:
      if (bSd) return ClipCodec::kUndefined;
      return nDnxHdKind == 1   ? ClipCodec::kDnxhd8Low
             : nDnxHdKind == 2 ? ClipCodec::kDnxhd8High
             : nDnxHdKind == 3 ? ClipCodec::kDnxhd10High
                               : ClipCodec::kUndefined;
    case OvxVideoCodec::kProRes:
      if (bSd) return ClipCodec::kUndefined;
      return nProResKind == 1   ? ClipCodec::kProRes422
             : nProResKind == 2 ? ClipCodec::kProRes422Hq
             : nProResKind == 3 ? ClipCodec::kProRes422Lt
                                : ClipCodec::kUndefined;
    case OvxVideoCodec::kDvcProHdP:
    case OvxVideoCodec::kDvcProHdI:
      return bSd ? ClipCodec::kUndefined : ClipCodec::kDvcProHd;
    case OvxVideoCodec::kDvcPro50:
      return bSd ? ClipCodec::kDvcPro50 : ClipCodec::kUndefined;
    case OvxVideoCodec::kAvcIntra100P:
    case OvxVideoCodec::kAvcIntra100I:
      return bSd ? ClipCodec::kUndefined : ClipCodec::kAvcIntra100;
    case OvxVideoCodec::kAvcIntra50P:
    case OvxVideoCodec::kAvcIntra50I:
      return bSd ? ClipCodec::kUndefined : ClipCodec::kAvcIntra50;
    case OvxVideoCodec::kXavcIntra100A:
    case OvxVideoCodec::kXavcIntra100B:
      return bSd ? ClipCodec::kUndefined : ClipCodec::kGatewayXavcIntra100;
    case OvxVideoCodec::kXavcIntra50A:
    case OvxVideoCodec::kXavcIntra50B:
      return bSd ? ClipCodec::kUndefined : ClipCodec::kGatewayXavcIntra50;
    default:
      return ClipCodec::kUndefined;
  }
}

// The archive's compression types, in the file's own numbers: 0 SD M-JPEG
// (HD four-band M-JPEG), 1 HD M-JPEG, 2 MPEG-2 intra, 3 IMX, 4 DNxHD,
// 5 ProRes, 6 and 7 DVCPRO HD, 8 DVCPRO 50, 9 to 12 AVC-Intra, 13 to 16
// XAVC-Intra.
int32_t CompressionTypeFromVideoType(qvn::media::OvxVideoCodec codec, bool bHd) {
  using qvn::media::OvxVideoCodec;
  // Unlike the archive codec, the number keeps the variants apart: in HD, kDvcProHdP gives 6 and
  // kDvcProHdI gives 7, though both map to kDvcProHd above.
  switch (codec) {
    case OvxVideoCodec::kMjpeg: return bHd ? 1 : 0;
    case OvxVideoCodec::kMjpegHd: return bHd ? 0 : -1;
    case OvxVideoCodec::kMpeg2Intra: return 2;
    case OvxVideoCodec::kImx: return 3;
    case OvxVideoCodec::kDnxhd: return bHd ? 4 : -1;
    case OvxVideoCodec::kProRes: return bHd ? 5 : -1;
    case OvxVideoCodec::kDvcProHdP: return bHd ? 6 : -1;
    case OvxVideoCodec::kDvcProHdI: return bHd ? 7 : -1;
    case OvxVideoCodec::kDvcPro50: return bHd ? -1 : 8;
    case OvxVideoCodec::kAvcIntra100P: return bHd ? 9 : -1;
    case OvxVideoCodec::kAvcIntra100I: return bHd ? 10 : -1;
    case OvxVideoCodec::kAvcIntra50P: return bHd ? 11 : -1;
    case OvxVideoCodec::kAvcIntra50I: return bHd ? 12 : -1;
    case OvxVideoCodec::kXavcIntra100A: return bHd ? 13 : -1;
    case OvxVideoCodec::kXavcIntra100B: return bHd ? 14 : -1;
    case OvxVideoCodec::kXavcIntra50A: return bHd ? 15 : -1;
    case OvxVideoCodec::kXavcIntra50B: return bHd ? 16 : -1;
    default: return -1;
  }
}

qvn::media::OvxVideoCodec VideoTypeFromCompressionType(int32_t nCompressionType, bool bHd) {
  using qvn::media::OvxVideoCodec;
  // bHd matters for 0 and 1: 0 is kMjpegHd in HD and kMjpeg in SD, while 1 exists in HD alone.
  // From 2 up the number decides by itself, so 4 gives kDnxhd even with bHd false.
  switch (nCompressionType) {
    case 0: return bHd ? OvxVideoCodec::kMjpegHd : OvxVideoCodec::kMjpeg;
    case 1: return bHd ? OvxVideoCodec::kMjpeg : OvxVideoCodec::kNotSet;
    case 2: return OvxVideoCodec::kMpeg2Intra;
    case 3: return OvxVideoCodec::kImx;
    case 4: return OvxVideoCodec::kDnxhd;
    case 5: return OvxVideoCodec::kProRes;
    case 6: return OvxVideoCodec::kDvcProHdP;
    case 7: return OvxVideoCodec::kDvcProHdI;
    case 8: return OvxVideoCodec::kDvcPro50;
    case 9: return OvxVideoCodec::kAvcIntra100P;
    case 10: return OvxVideoCodec::kAvcIntra100I;
    case 11: return OvxVideoCodec::kAvcIntra50P;
    case 12: return OvxVideoCodec::kAvcIntra50I;
    case 13: return OvxVideoCodec::kXavcIntra100A;
    case 14: return OvxVideoCodec::kXavcIntra100B;
    case 15: return OvxVideoCodec::kXavcIntra50A;
    case 16: return OvxVideoCodec::kXavcIntra50B;
    default: return OvxVideoCodec::kNotSet;
  }
}

}  // namespace mxfmeta::native
