/*
 * Wraps a VideoDecoderMCH264 with its default thread count in the media filter nanny.
 */
#include "zokservices/mch264/MCH264Exports.h"

#include "zok/core/media/filter_nanny.h"
#include "zokservices/mch264/VideoDecoderMCH264.h"

namespace zok {

std::shared_ptr<IMediaFilter> CreateVideoDecoderFilterH264() {
    return CreateMediaFilterNanny(std::make_shared<VideoDecoderMCH264>());
}

}  // namespace zok
