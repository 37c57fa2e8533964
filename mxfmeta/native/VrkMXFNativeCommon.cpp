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

int32_t VideoCodecFromVideoType(int nVideoType, bool bSd, bool bLowResolution, int nBitrate, int nDnxHdKind,
                                int nProResKind, int nOutputBlockFormat) {
  switch (nVideoType) {
    case 1:
      return bSd ? (bLowResolution ? 7 : 1) : 6;
    case 2:
      return bSd ? 0 : (nOutputBlockFormat == 1 ? 5 : 13);
    case 3:
      return bSd ? 11 : 12;
    case 4:
      if (!bSd) return 16;
      return nBitrate == 30 ? 2 : nBitrate == 40 ? 3 : nBitrate == 50 ? 4 : 0;
    case 5:
      if (bSd) return 0;
      return nDnxHdKind == 1 ? 8 : nDnxHdKind == 2 ? 9 : nDnxHdKind == 3 ? 10 : 0;
    case 6:
      if (bSd) return 0;
      return nProResKind == 1 ? 14 : nProResKind == 2 ? 15 : nProResKind == 3 ? 17 : 0;
    case 7:
    case 8:
      return bSd ? 0 : 23;
    case 9:
      return bSd ? 22 : 0;
    case 10:
    case 11:
      return bSd ? 0 : 30;
    case 12:
    case 13:
      return bSd ? 0 : 29;
    case 15:
    case 16:
      return bSd ? 0 : 34;
    case 17:
    case 18:
      return bSd ? 0 : 33;
    default:
      return 0;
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
