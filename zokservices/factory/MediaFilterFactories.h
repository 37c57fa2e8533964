#pragma once

// The filter and analyser factories by codec family: which filter decodes,
// encodes or analyses a family, how decoders and resamplers are chained.
// None holds state of its own beyond the creators it calls.

#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <functional>
#include <memory>

namespace zok {

// The family switches; the three filter switches fail "Unsupported codec
// family", the analyser switch answers empty.
std::shared_ptr<IMediaFilter> CreateAudioDecoderByFamily(ACodecFamily family);
std::shared_ptr<IMediaFilter> CreateAudioEncoderByFamily(ACodecFamily family);
std::shared_ptr<IMediaFilter> CreateVideoDecoderByFamily(VCodecFamily family);
std::shared_ptr<IAudioDataAnalyser> CreateAudioAnalyserByFamily(ACodecFamily family);

// The filters an audio decoder chain is made of (the family switch and the
// resampler export unless replaced).
struct AudioChainCreators {
    std::function<std::shared_ptr<IMediaFilter>(ACodecFamily)> decoder = CreateAudioDecoderByFamily;
    std::function<std::shared_ptr<IMediaFilter>()> resampler;
    AudioChainCreators();
};

// The decoder of the input's one audio info, then one resampler for each
// decoded stream whose rate is not the rate requested at its position.
class AudioDecoderFactory final : public IMediaFilterFactory {
public:
    explicit AudioDecoderFactory(AudioChainCreators creators = {}) : m_creators(std::move(creators)) {}
    MediaFilterList CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                      std::shared_ptr<const IInfoContainer> output) override;

private:
    AudioChainCreators m_creators;
};

// The decoder of the input's one video info.
class VideoDecoderFactory final : public IMediaFilterFactory {
public:
    MediaFilterList CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                      std::shared_ptr<const IInfoContainer> output) override;
};

// The encoder of the output's one audio info.
class AudioEncoderFactory final : public IMediaFilterFactory {
public:
    MediaFilterList CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                      std::shared_ptr<const IInfoContainer> output) override;
};

class AudioDataAnalyserFactory final : public IAudioDataAnalyserFactory {
public:
    std::shared_ptr<IAudioDataAnalyser> CreateAnalyser(ACodecFamily family) override {
        return CreateAudioAnalyserByFamily(family);
    }
};

}  // namespace zok
