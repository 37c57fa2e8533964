#include "zokreaders/QuickTimeSoundDescription.h"

#include <cstring>

namespace zok {

namespace {
std::uint32_t ReadBE32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

QuickTimePcmLayout AnalyseQuickTimeSoundDescription(const std::uint8_t* header, std::size_t length, int channels) {
    QuickTimePcmLayout layout;
    const audio_mux_type byCount = channels == 2 ? audio_mux_type_Stereo : audio_mux_type_None;
    // The data format stands at byte 20; a header without it counts as none.
    if (header == nullptr || length < 24) {
        layout.bits = 16;
        layout.sampleSize = 2;
        layout.byteOrder = channels == 2 ? endianness_Big : endianness_Little;
        layout.mux = channels == 2 ? audio_mux_type_Multi : audio_mux_type_Stereo;
        return layout;
    }
    const std::uint8_t* format = header + 20;
    if (std::memcmp(format, "twos", 4) == 0) {
        layout.byteOrder = endianness_Big;
        const std::uint8_t sampleBits = length > 43 ? header[43] : 0;
        if (sampleBits == 24) {
            layout.bits = 24;
            layout.mux = byCount;
            layout.sampleSize = 3;
        } else {
            layout.bits = 16;
            layout.sampleSize = 2;
            layout.mux = audio_mux_type_Multi;
        }
        return layout;
    }
    if (std::memcmp(format, "in24", 4) == 0) {
        layout.bits = 24;
        bool little = false;
        if (length >= 76 && std::memcmp(header + 72, "wave", 4) == 0) {
            // Extension atoms: 32-bit big-endian size, four type characters.
            // The walk stops at "enda", at a zero type, and at an atom that
            // is shorter than its own head or runs past the end.
            std::size_t pos = 76;
            while (pos + 8 <= length) {
                const std::uint32_t size = ReadBE32(header + pos);
                const std::uint8_t* type = header + pos + 4;
                if (std::memcmp(type, "enda", 4) == 0) {
                    little = pos + 9 < length && header[pos + 9] != 0;
                    break;
                }
                if (type[0] == 0 && type[1] == 0 && type[2] == 0 && type[3] == 0) break;
                if (size < 8 || size > length - pos) break;
                pos += size;
            }
        }
        layout.mux = byCount;
        layout.byteOrder = little ? endianness_Little : endianness_Big;
        layout.sampleSize = 3;
        return layout;
    }
    layout.mux = byCount;
    layout.bits = 16;
    layout.sampleSize = 2;
    layout.byteOrder = endianness_Little;
    return layout;
}

}  // namespace zok
