#pragma once

// The re-decoding video decoders of the program: the single-frame decoder
// wrappers of the grabs (M-JPEG, MPEG-2 intra and IMX, DNxHD, ProRes,
// DVCPRO, AVC-Intra) behind the pipeline's decoder face.

#include <cstdint>
#include <memory>

#include "transcoder/base/VideoDecoderEx.h"

namespace quorvane_app {

// True for the video type codes a decoder is made for (1 to 18 but 14).
bool IsDecodedVideoType(int32_t videoType);

// The decoder of a video type code; null for a type without one. The codec
// decoder itself is opened at the first frame, which gives the video system
// and picture height it is set up for.
std::shared_ptr<CVideoDecoderEx> MakeVideoDecoder(int32_t videoType);

}  // namespace quorvane_app
