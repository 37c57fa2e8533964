#include "transcoder/redecoders/VideoDecoderExFactory.h"

#include "transcoder/redecoders/IntraDecoders.h"
#include "transcoder/redecoders/MpegIntraVideoDecoderEx.h"
#include "transcoder/redecoders/XDCamHDVideoDecoderEx.h"

namespace VideoDecoderExUtils {

std::shared_ptr<CVideoDecoderEx> MakeVideoDecoderEx(int32_t videoType) {
  switch (videoType) {
    case 1:  // M-JPEG
    case 2:  // HD M-JPEG
      return std::make_shared<MJpegVideoDecoderEx>();
    case 3:  // MPEG-2 intra, progressive
    case 4:  // MPEG-2 intra, interlaced, and IMX
      return std::make_shared<MpegIntraVideoDecoderEx>();
    case 5:
      return std::make_shared<DNxHDVideoDecoderEx>();
    case 6:
      return std::make_shared<ProResVideoDecoderEx>();
    case 7:  // DVCPRO HD, progressive
    case 8:  // DVCPRO HD, interlaced
      return std::make_shared<DVCProVideoDecoderEx>(true);
    case 9:  // DVCPRO 50
      return std::make_shared<DVCProVideoDecoderEx>(false);
    case 10:  // AVC-Intra 100 and 50, progressive and interlaced
    case 11:
    case 12:
    case 13:
    case 15:  // XAVC-Intra 100 and 50
    case 16:
    case 17:
    case 18:
      return std::make_shared<AVCIntraVideoDecoderEx>();
    case 31:
      return std::make_shared<XDCamHDVideoDecoderEx>();
    default:
      return nullptr;
  }
}

}  // namespace VideoDecoderExUtils
