#pragma once

// The re-decoding decoder of each source video type code.

#include <cstdint>
#include <memory>

#include "transcoder/base/VideoDecoderEx.h"

namespace VideoDecoderExUtils {

// A new decoder for the video type code; null for a code without one
// (among them 14 low-resolution M-JPEG, 20 DV, 21 DVCPRO, 32 XDCAM EX).
std::shared_ptr<CVideoDecoderEx> MakeVideoDecoderEx(int32_t videoType);

}  // namespace VideoDecoderExUtils
