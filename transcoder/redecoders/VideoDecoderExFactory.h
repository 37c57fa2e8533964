#pragma once

// The re-decoding decoder of each source video codec.

#include <cstdint>
#include <memory>

#include "mediavocab/codec/MediaCodes.h"
#include "transcoder/base/VideoDecoderEx.h"

namespace VideoDecoderExUtils {

// A new decoder for the codec; null for one without (among them low-resolution
// M-JPEG, DV, DVCPRO and XDCAM EX).
std::shared_ptr<CVideoDecoderEx> MakeVideoDecoderEx(qvn::media::OvxVideoCodec codec);

}  // namespace VideoDecoderExUtils
