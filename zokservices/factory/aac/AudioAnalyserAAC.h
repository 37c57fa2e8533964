#pragma once

// The data analyser of AAC audio: ADTS frames (1024 samples per raw data
// block) or one raw access unit (1024 samples) per block of data.

#include "zok/core/audio/audio_data_analyser.h"

#include <cstdint>
#include <memory>

namespace zok {

class AudioAnalyserAAC final : public IAudioDataAnalyser {
public:
    static constexpr std::uint32_t kSamplesPerBlock = 1024;

    // The rate, channels and samples of the first ADTS frame; empty for data
    // that does not start with a valid ADTS header.
    std::shared_ptr<IAudioParameters> GetAudioParameters(std::shared_ptr<IBuffer> data) const override;
    // ADTS data: the samples of the whole frames it holds (a cut frame at the
    // end counts nothing). Other data is one raw access unit: 1024, or 0
    // when empty.
    std::uint32_t GetNumberOfSamples(std::shared_ptr<IBuffer> data, std::shared_ptr<const IAudioParameters> parameters,
                                     std::shared_ptr<const IChannelInfo> channelInfo) const override;
};

std::shared_ptr<IAudioDataAnalyser> CreateAudioAnalyserAAC();

}  // namespace zok
