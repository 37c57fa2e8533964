#pragma once

#include "zokCore_export.h"

// Configuration shared by the audio decoder filters: which decode buffer
// carries which input channel, and the output samples that hand those buffers
// out. Not part of the public interface.

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/sample_container.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zok::detail {

using AudioInfos = std::vector<std::shared_ptr<const IAudioInfo>>;

struct ZOKCORE_API DecoderChannels {
    // Input channel index -> decode buffer (input channel position).
    std::map<std::uint32_t, std::uint32_t> channelMap;
    std::uint32_t inputChannels = 0;
    std::uint32_t outputChannels = 0;
};

// Maps the input channels in order (a repeated index keeps its later
// position) and checks the output: at least one input channel, one channel
// per output info, no more outputs than inputs, and every output channel
// carried by some input.
ZOKCORE_API DecoderChannels MapChannels(const AudioInfos& inputs, const AudioInfos& outputs);

// One empty buffer per input channel.
ZOKCORE_API std::vector<std::shared_ptr<IBuffer>> MakeDecodeBuffers(std::uint32_t count);

// The reusable output of a decoder: one sample per output info, with a copy
// of the output parameters, the info's track and channels, and the decode
// buffer of its channel. Decoding updates their time limits in place.
struct ZOKCORE_API DecoderOutput {
    std::shared_ptr<ISampleContainer> container;
    std::vector<std::shared_ptr<IAudioSample>> samples;
};
ZOKCORE_API DecoderOutput MakeDecoderOutput(const AudioInfos& outputs, const std::shared_ptr<const IAudioParameters>& parameters,
                                const DecoderChannels& channels,
                                const std::vector<std::shared_ptr<IBuffer>>& buffers);

// Sizes a decode buffer to bytes valid bytes; its capacity only grows.
inline float* SizeDecodeBuffer(IBuffer& buffer, std::uint32_t bytes) {
    buffer.Reserve(bytes);
    buffer.SetDataSize(bytes);
    return reinterpret_cast<float*>(buffer.GetInnerBuffer());
}

// Checks a pushed sample against the configured input before it is kept:
// its channel count, a duration whose decoded size fits a buffer, and data
// for every channel and sample (bytesPerSample each).
ZOKCORE_API void CheckPushedSample(const IAudioSample& sample, std::uint32_t inputChannels, std::uint32_t bytesPerSample,
                       std::uint32_t decodedBytesPerSample);

// ITU-T G.711 A-law to 16-bit linear.
ZOKCORE_API std::int16_t ExpandALaw(std::uint8_t code);

}  // namespace zok::detail
