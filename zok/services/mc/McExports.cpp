#include "zok/services/mc/McExports.h"

#include "zok/core/media/filter_nanny.h"
#include "zok/services/mc/AudioDecoderMCAAC.h"
#include "zok/services/mc/AudioEncoderMCAAC.h"

namespace zok {

std::shared_ptr<IMediaFilter> CreateAudioDecoderMCAAC() {
    return CreateMediaFilterNanny(std::make_shared<AudioDecoderMCAAC>());
}

std::shared_ptr<IMediaFilter> CreateAudioEncoderMCAAC() {
    return CreateMediaFilterNanny(std::make_shared<AudioEncoderMCAAC>());
}

}  // namespace zok
