/*
 * Numbers the input channels, makes a decode buffer for each position, and builds output samples
 * that share those buffers. MapChannels produces the mapping; MakeDecodeBuffers takes its
 * inputChannels as the count, and MakeDecoderOutput uses its channelMap to pick a buffer per
 * output, so all three must work from one mapping. CheckPushedSample and ExpandALaw keep no state
 * and serve the decoding step: one tests a sample's sizes, the other expands a single code.
 */
#include "zok/core/audio/decoder_channels.h"

#include "zok/core/media/check.h"

#include <limits>

namespace zok::detail {

DecoderChannels MapChannels(const AudioInfos& inputs, const AudioInfos& outputs) {
    DecoderChannels result;
    // Positions run on across the infos: inputs {0,1} and {1,2} give 0->0, 1->2, 2->3, and
    // position 1 is left without a map entry.
    std::uint32_t position = 0;
    for (const auto& info : inputs) {
        const auto channelInfo = info->GetChannelInfo();
        result.inputChannels += static_cast<std::uint32_t>(channelInfo->GetNumberChannels());
        for (const std::int32_t channel : channelInfo->GetChannels())
            result.channelMap[static_cast<std::uint32_t>(channel)] = position++;
    }
    CheckGreater(result.inputChannels, "no channels selected", 0u);
    for (const auto& info : outputs) {
        const auto channels = static_cast<std::uint32_t>(info->GetChannelInfo()->GetNumberChannels());
        CheckEqual(channels, "output config error, should be one buffer per channel", 1u);
        result.outputChannels += channels;
    }
    CheckLessOrEqual(result.outputChannels, "can not output more channels than we have in input",
                     result.inputChannels);
    for (const auto& info : outputs) {
        const auto channel = static_cast<std::uint32_t>(info->GetChannelInfo()->GetChannels().front());
        CheckTrue(result.channelMap.count(channel) != 0, "output channel is not carried by the input");
    }
    return result;
}

std::vector<std::shared_ptr<IBuffer>> MakeDecodeBuffers(std::uint32_t count) {
    std::vector<std::shared_ptr<IBuffer>> buffers;
    buffers.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) buffers.push_back(CreateBuffer());
    return buffers;
}

DecoderOutput MakeDecoderOutput(const AudioInfos& outputs, const std::shared_ptr<const IAudioParameters>& parameters,
                                const DecoderChannels& channels,
                                const std::vector<std::shared_ptr<IBuffer>>& buffers) {
    DecoderOutput result;
    result.container = CreateSampleContainer();
    for (const auto& info : outputs) {
        const auto channelList = info->GetChannelInfo()->GetChannels();
        // at() throws for a channel missing from the map, which MapChannels has ruled out if it
        // was given the same outputs.
        const std::uint32_t index = channels.channelMap.at(static_cast<std::uint32_t>(channelList.front()));
        auto sample = CreateAudioSample(CreateAudioParameters(parameters), CreateChannelInfo(info->GetTrack(), channelList),
                                        buffers.at(index), TimeLimits());
        // The container and the list share one sample object, so a time limit set through the list
        // shows in the container too.
        result.container->AddSample(sample);
        result.samples.push_back(std::move(sample));
    }
    return result;
}

void CheckPushedSample(const IAudioSample& sample, std::uint32_t inputChannels, std::uint32_t bytesPerSample,
                       std::uint32_t decodedBytesPerSample) {
    const auto channelInfo = sample.GetChannelInfo();
    CheckNotNull(channelInfo, "bad config");
    CheckEqual(channelInfo->GetNumberChannels(), "channel count of the pushed sample", inputChannels);
    const std::int64_t duration = sample.GetTimeLimits().duration;
    // Must come before the unsigned cast below, which would turn a negative duration into a huge
    // size.
    CheckGreaterOrEqual(duration, "duration of the pushed sample", 0);
    // With 4 decoded bytes per sample the limit is 4294967295 / 4 = 1073741823 samples.
    // decodedBytesPerSample must not be 0.
    CheckLessOrEqual(duration, "duration of the pushed sample",
                     std::numeric_limits<std::uint32_t>::max() / decodedBytesPerSample);
    // Widened before multiplying: 8 channels of 1073741823 samples at 2 bytes need 17179869168
    // bytes, past 32 bits.
    const std::uint64_t needed = std::uint64_t{inputChannels} * static_cast<std::uint64_t>(duration) * bytesPerSample;
    const auto data = sample.GetData();
    // Missing data counts as 0 bytes, so it passes when nothing is needed, as with duration 0.
    CheckGreaterOrEqual(data ? std::uint64_t{data->GetDataSize()} : 0u, "data size of the pushed sample", needed);
}

std::int16_t ExpandALaw(std::uint8_t code) {
    const int u = (code ^ 0xD5) & 0x7F;
    const int e = u >> 4;
    int m = u & 0x0F;
    // Segments above 0 carry an implied leading bit. Segment 0 ends at 15 * 16 + 8 = 248 and
    // segment 1 starts at 16 * 16 + 8 = 264, so the step stays 16 across the join.
    if (e != 0) m += 16;
    int v = m * 16 + 8;
    // Segments 0 and 1 share a step, so doubling starts at 2. Code 0xAA gives u = 0x7F, e = 7, m =
    // 31, then 504 << 6 = 32256, which fits 16 bits.
    if (e > 1) v <<= e - 1;
    return static_cast<std::int16_t>(code < 0x80 ? -v : v);
}

}  // namespace zok::detail
