// Walks ADTS frames as a reader does: header, then a step of the frame length.

#include "zok/core/parsers/aac_parser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        zok::AACParser parser(bytes.data() + offset, bytes.size() - offset);
        parser.Parse();
        if (!parser.IsValid()) break;
        // A valid frame always moves the walk on.
        if (parser.GetFrameLength() < parser.GetHeaderLength()) __builtin_trap();
        offset += parser.GetFrameLength();
    }
    return 0;
}
