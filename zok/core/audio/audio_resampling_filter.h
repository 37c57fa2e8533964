#pragma once

#include "zokCore_export.h"

// A configured, state-checked end point for PCM audio: configured like the
// A-law decoder, it accepts PCM samples and delivers nothing (every pull
// gives an empty container). It converts no sample rate; the resampler that
// does is a separate filter of the resampling library.

#include "zok/core/audio/decoder_filter.h"

#include <memory>
#include <vector>

namespace zok {

class ZOKCORE_API AudioResamplingFilter final : public detail::AudioDecoderFilter {
public:
    AudioResamplingFilter() = default;

    // Keeps the container's one PCM audio sample.
    void PushSample(std::shared_ptr<const ISampleContainer> samples) override;
    // Always a new, empty container.
    std::shared_ptr<const ISampleContainer> PopSample() override;
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override;
    void Reset() override;

private:
    std::vector<float> m_lastValues;
};

// A new filter wrapped in a MediaFilterNanny.
ZOKCORE_API std::shared_ptr<IMediaFilter> CreateAudioResamplingFilter();

}  // namespace zok
