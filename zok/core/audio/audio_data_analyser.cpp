/*
 * Counts the samples per channel in a block of raw audio by dividing its size by the bytes that
 * one sample takes over all channels. Neither analyser looks into the data, so the caller must
 * supply the channel info and, for PCM, the parameters. Missing input gives 0, not an error.
 */
#include "zok/core/audio/audio_data_analyser.h"

namespace zok {

namespace {

std::uint32_t ChannelCount(const std::shared_ptr<const IChannelInfo>& channelInfo) {
    return channelInfo ? static_cast<std::uint32_t>(channelInfo->GetNumberChannels()) : 0;
}

std::uint32_t DataSize(const std::shared_ptr<IBuffer>& data) { return data ? data->GetDataSize() : 0; }

}  // namespace

std::shared_ptr<IAudioParameters> AudioDataAnalyserPCM::GetAudioParameters(std::shared_ptr<IBuffer>) const {
    return nullptr;
}

std::uint32_t AudioDataAnalyserPCM::GetNumberOfSamples(std::shared_ptr<IBuffer> data,
                                                       std::shared_ptr<const IAudioParameters> parameters,
                                                       std::shared_ptr<const IChannelInfo> channelInfo) const {
    // The cast gives null both for missing parameters and for parameters of another type, so one
    // test covers both.
    const auto* pcm = dynamic_cast<const PCMAudioParameters*>(parameters.get());
    if (pcm == nullptr || pcm->GetSampleSize() == 0) return 0;
    const std::uint32_t channels = ChannelCount(channelInfo);
    if (channels == 0) return 0;
    // 32-bit arithmetic, as the readers that count blocks expect.
    const std::uint32_t frameBytes = channels * pcm->GetSampleSize();
    // Both factors are nonzero, but the 32-bit product can wrap to 0, as 65536 * 65536 does, and
    // the division would then be by zero.
    if (frameBytes == 0) return 0;
    // 1000 bytes with 2 channels of 3-byte samples give 1000 / 6 = 166; the 4 bytes left over are
    // not counted.
    return DataSize(data) / frameBytes;
}

std::shared_ptr<IAudioParameters> AudioDataAnalyserALaw::GetAudioParameters(std::shared_ptr<IBuffer>) const {
    return nullptr;
}

std::uint32_t AudioDataAnalyserALaw::GetNumberOfSamples(std::shared_ptr<IBuffer> data,
                                                        std::shared_ptr<const IAudioParameters>,
                                                        std::shared_ptr<const IChannelInfo> channelInfo) const {
    const std::uint32_t channels = ChannelCount(channelInfo);
    if (channels == 0) return 0;
    return DataSize(data) / channels;
}

std::shared_ptr<IAudioDataAnalyser> CreateAudioDataAnalyserPCM() { return std::make_shared<AudioDataAnalyserPCM>(); }
std::shared_ptr<IAudioDataAnalyser> CreateAudioDataAnalyserALaw() { return std::make_shared<AudioDataAnalyserALaw>(); }

}  // namespace zok
