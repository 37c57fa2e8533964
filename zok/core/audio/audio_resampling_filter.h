#pragma once

// A configured, state-checked end point for PCM audio: configured like the
// A-law decoder, it accepts PCM samples and delivers nothing (every pull
// gives an empty container). It converts no sample rate; the resampler that
// does is a separate filter of the resampling library.

#include "zok/core/audio/decoder_channels.h"
#include "zok/core/media/media_filter.h"

#include <memory>
#include <vector>

namespace zok {

class AudioResamplingFilter final : public IMediaFilter {
public:
    AudioResamplingFilter() = default;

    // Keeps the container's one PCM audio sample.
    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    // Always a new, empty container.
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Initialize() override;
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override;
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override;
    void Reset() override;
    bool IsSynchronous() const override;
    void Flush() override;
    void Close() override;

private:
    std::shared_ptr<const IAudioSample> m_pending;
    std::shared_ptr<IInfoContainer> m_inputInfo;
    std::shared_ptr<IInfoContainer> m_outputInfo;
    std::vector<std::shared_ptr<IBuffer>> m_decodeBuffers;
    std::shared_ptr<const PCMAudioParameters> m_outputParameters;
    detail::AudioInfos m_outputInfos;
    detail::AudioInfos m_inputInfos;
    detail::DecoderChannels m_channels;
    std::vector<float> m_lastValues;
};

// A new filter wrapped in a MediaFilterNanny.
std::shared_ptr<IMediaFilter> CreateAudioResamplingFilter();

}  // namespace zok
