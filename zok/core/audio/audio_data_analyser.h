#pragma once

#include "zokCore_export.h"

// Analysers tell what a block of audio data describes and how many samples
// per channel it holds. Raw PCM and A-law carry no description of their own.

#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>

namespace zok {

class ZOKCORE_API IAudioDataAnalyser {
public:
    virtual ~IAudioDataAnalyser() = default;
    // Parameters found in the data itself; empty when it carries none.
    virtual std::shared_ptr<IAudioParameters> GetAudioParameters(std::shared_ptr<IBuffer> data) const = 0;
    // Samples per channel in the data, 0 when it cannot tell.
    virtual std::uint32_t GetNumberOfSamples(std::shared_ptr<IBuffer> data,
                                             std::shared_ptr<const IAudioParameters> parameters,
                                             std::shared_ptr<const IChannelInfo> channelInfo) const = 0;
};

// Data size / (channels * sample size), rounded down; 0 without PCM
// parameters, sample size or channels.
class ZOKCORE_API AudioDataAnalyserPCM final : public IAudioDataAnalyser {
public:
    std::shared_ptr<IAudioParameters> GetAudioParameters(std::shared_ptr<IBuffer> data) const override;
    std::uint32_t GetNumberOfSamples(std::shared_ptr<IBuffer> data, std::shared_ptr<const IAudioParameters> parameters,
                                     std::shared_ptr<const IChannelInfo> channelInfo) const override;
};

// One byte per sample and channel: data size / channels, rounded down.
class ZOKCORE_API AudioDataAnalyserALaw final : public IAudioDataAnalyser {
public:
    std::shared_ptr<IAudioParameters> GetAudioParameters(std::shared_ptr<IBuffer> data) const override;
    std::uint32_t GetNumberOfSamples(std::shared_ptr<IBuffer> data, std::shared_ptr<const IAudioParameters> parameters,
                                     std::shared_ptr<const IChannelInfo> channelInfo) const override;
};

ZOKCORE_API std::shared_ptr<IAudioDataAnalyser> CreateAudioDataAnalyserPCM();
ZOKCORE_API std::shared_ptr<IAudioDataAnalyser> CreateAudioDataAnalyserALaw();

}  // namespace zok
