#pragma once

// Properties of a record's server video codec that several readers ask, by
// its names.

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/MediaRegistry.h"

namespace qvn::media {

// Pictures coded as frames (an interlaced picture holds both fields): the
// MPEG-2 intra and IMX, DVCPRO HD and 50, AVC-Intra, XAVC-Intra and XDCAM HD.
constexpr bool IsFrameCoded(OvxVideoCodec codec) {
  switch (codec) {
    case OvxVideoCodec::kMpeg2Intra:
    case OvxVideoCodec::kImx:
    case OvxVideoCodec::kDvcProHdP:
    case OvxVideoCodec::kDvcProHdI:
    case OvxVideoCodec::kDvcPro50:
    case OvxVideoCodec::kAvcIntra100P:
    case OvxVideoCodec::kAvcIntra100I:
    case OvxVideoCodec::kAvcIntra50P:
    case OvxVideoCodec::kAvcIntra50I:
    case OvxVideoCodec::kXavcIntra100A:
    case OvxVideoCodec::kXavcIntra100B:
    case OvxVideoCodec::kXavcIntra50A:
    case OvxVideoCodec::kXavcIntra50B:
    case OvxVideoCodec::kXdcamHd:
      return true;
    default:
      return false;
  }
}

// A server frame of these codecs is read one field at a time: M-JPEG (SD and
// HD), DNxHD and ProRes.
constexpr bool IsReadByField(OvxVideoCodec codec) {
  switch (codec) {
    case OvxVideoCodec::kMjpeg:
    case OvxVideoCodec::kMjpegHd:
    case OvxVideoCodec::kDnxhd:
    case OvxVideoCodec::kProRes:
      return true;
    default:
      return false;
  }
}

// A frame of these frame-coded codecs carries two fields (their interlaced
// variants, and IMX and DVCPRO 50): IMX, DVCPRO HD interlaced, DVCPRO 50,
// AVC-Intra 100 and 50 interlaced.
constexpr bool IsTwoFieldFrame(OvxVideoCodec codec) {
  switch (codec) {
    case OvxVideoCodec::kImx:
    case OvxVideoCodec::kDvcProHdI:
    case OvxVideoCodec::kDvcPro50:
    case OvxVideoCodec::kAvcIntra100I:
    case OvxVideoCodec::kAvcIntra50I:
      return true;
    default:
      return false;
  }
}

// DVCPRO HD (either scan) and DVCPRO 50: DIF sequences, the codecs the
// registry gives the DVCPRO writers.
constexpr bool IsDvcProHdOr50(OvxVideoCodec codec) { return WriterFamilyOf(codec) == WriterFamily::kDvcpro; }

// AVC-Intra 100 and 50, either scan.
constexpr bool IsAvcIntra(OvxVideoCodec codec) {
  switch (codec) {
    case OvxVideoCodec::kAvcIntra100P:
    case OvxVideoCodec::kAvcIntra100I:
    case OvxVideoCodec::kAvcIntra50P:
    case OvxVideoCodec::kAvcIntra50I:
      return true;
    default:
      return false;
  }
}

}  // namespace qvn::media
