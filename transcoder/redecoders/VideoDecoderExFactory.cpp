/*
 * Maps a source codec to a newly built decoder behind the common CVideoDecoderEx interface;
 * nothing is cached, so two calls with the same codec give two decoders with separate state.
 */
#include "transcoder/redecoders/VideoDecoderExFactory.h"

#include "transcoder/redecoders/IntraDecoders.h"
#include "transcoder/redecoders/MpegIntraVideoDecoderEx.h"
#include "transcoder/redecoders/XDCamHDVideoDecoderEx.h"

namespace VideoDecoderExUtils {

std::shared_ptr<CVideoDecoderEx> MakeVideoDecoderEx(qvn::media::OvxVideoCodec codec) {
  using qvn::media::OvxVideoCodec;
  switch (codec) {
    case OvxVideoCodec::kMjpeg:
    case OvxVideoCodec::kMjpegHd:
      return std::make_shared<MJpegVideoDecoderEx>();
    case OvxVideoCodec::kMpeg2Intra:
    case OvxVideoCodec::kImx:
      return std::make_shared<MpegIntraVideoDecoderEx>();
    case OvxVideoCodec::kDnxhd:
      return std::make_shared<DNxHDVideoDecoderEx>();
    case OvxVideoCodec::kProRes:
      return std::make_shared<ProResVideoDecoderEx>();
    case OvxVideoCodec::kDvcProHdP:
    case OvxVideoCodec::kDvcProHdI:
      // The flag is what tells the two DVCPRO groups apart, since they share one class: true for
      // the HD codecs, false for kDvcPro50.
      return std::make_shared<DVCProVideoDecoderEx>(true);
    case OvxVideoCodec::kDvcPro50:
      return std::make_shared<DVCProVideoDecoderEx>(false);
    case OvxVideoCodec::kAvcIntra100P:
    case OvxVideoCodec::kAvcIntra100I:
    case OvxVideoCodec::kAvcIntra50P:
    case OvxVideoCodec::kAvcIntra50I:
    case OvxVideoCodec::kXavcIntra100A:
    case OvxVideoCodec::kXavcIntra100B:
    case OvxVideoCodec::kXavcIntra50A:
    case OvxVideoCodec::kXavcIntra50B:
      return std::make_shared<AVCIntraVideoDecoderEx>();
    case OvxVideoCodec::kXdcamHd:
      return std::make_shared<XDCamHDVideoDecoderEx>();
    // A codec without a case above ends here, so null is an ordinary answer that the caller has to
    // test for.
    default:
      return nullptr;
  }
}

}  // namespace VideoDecoderExUtils
