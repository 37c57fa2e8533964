#pragma once

// The PCM layout of a QuickTime sound description, read within its length.

#include "zok/core/params/audio_parameters.h"

#include <cstddef>
#include <cstdint>

namespace zok {

// The PCM layout a QuickTime sound description gives. header is the track's
// sound sample description with 16 bytes in front of the entry (null when the
// reader gives none); every read stays within length.
struct QuickTimePcmLayout {
    std::uint8_t bits = 16;
    std::uint8_t sampleSize = 2;
    endianness byteOrder = endianness_Little;
    audio_mux_type mux = audio_mux_type_Undefined;
};
QuickTimePcmLayout AnalyseQuickTimeSoundDescription(const std::uint8_t* header, std::size_t length, int channels);

}  // namespace zok
