/*
 * Builds the decoder and analyser objects behind the library's exported functions, returning them
 * as interface pointers so that callers need not know the concrete classes.
 */
#include "zokservices/mpegaudio/MpegAudioExports.h"

#include "zok/core/media/filter_nanny.h"
#include "zokservices/mpegaudio/AudioDecoderMpeg.h"

namespace zok {

std::shared_ptr<IMediaFilter> CreateAudioDecoderMpeg() {
    return CreateMediaFilterNanny(std::make_shared<AudioDecoderMpeg>());
}

std::shared_ptr<IAudioDataAnalyser> CreateAudioAnalyserMpeg() { return std::make_shared<MpegAudioAnalyser>(); }

}  // namespace zok
