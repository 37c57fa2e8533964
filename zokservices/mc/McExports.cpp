/*
 * Builds the AAC filters and the MP4 source and returns them as interface pointers. The filters
 * come wrapped in a proxy, while the source comes bare but already initialised, so a file that
 * cannot be opened shows up in the factory call.
 */
#include "zokservices/mc/McExports.h"

#include "zok/core/media/filter_nanny.h"
#include "zokservices/mc/AudioDecoderMCAAC.h"
#include "zokservices/mc/AudioEncoderMCAAC.h"
#include "zokservices/mc/SourceMCMP4AAC.h"
#include "zok/core/media/check.h"

namespace zok {

std::shared_ptr<IMediaFilter> CreateAudioDecoderMCAAC() {
    return CreateMediaFilterNanny(std::make_shared<AudioDecoderMCAAC>());
}

std::shared_ptr<IMediaFilter> CreateAudioEncoderMCAAC() {
    return CreateMediaFilterNanny(std::make_shared<AudioEncoderMCAAC>());
}

std::shared_ptr<IMediaSource> CreateSourceMCMP4AAC(const std::string& path, std::string option,
                                                   std::shared_ptr<IAudioDataAnalyserFactory> analysers) {
    auto source = std::make_shared<SourceMCMP4AAC>(path, std::move(option), std::move(analysers));
    CheckNotNull(source, "CreateSourceMCMP4AAC failed");
    // Runs on the concrete type, before the caller is left with the interface.
    source->Initialize();
    return source;
}

}  // namespace zok
