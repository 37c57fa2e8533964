// QuickTime sound descriptions (as the readers give them: 16 bytes, then the
// entry) through the PCM layout analysis. Byte 0 is the channel count.

#include "zokreaders/QuickTimeSoundDescription.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // A copy of exactly the header's length, so that any read past it shows.
    const std::vector<std::uint8_t> header(data + 1, data + size);
    const auto layout = zok::AnalyseQuickTimeSoundDescription(header.empty() ? nullptr : header.data(), header.size(),
                                                              data[0] % 9);
    if (layout.sampleSize != layout.bits / 8) __builtin_trap();
    return 0;
}
