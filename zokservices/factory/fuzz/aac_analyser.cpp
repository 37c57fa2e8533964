// The AAC data analyser on a block of audio data: ADTS frames or a raw unit.

#include "zokservices/factory/aac/AudioAnalyserAAC.h"

#include "zok/core/media/buffer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    const auto buffer = size ? zok::CreateBuffer(data, static_cast<std::uint32_t>(size)) : zok::CreateBuffer();
    const zok::AudioAnalyserAAC analyser;
    const auto parameters = analyser.GetAudioParameters(buffer);
    const std::uint32_t samples = analyser.GetNumberOfSamples(buffer, parameters, nullptr);
    // Every frame counted holds at least its 7 header bytes.
    if (size >= 2 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0 && samples / 1024 > size / 7 * 4) __builtin_trap();
    return 0;
}
