// Both entry points of the H.264 header parser, and a second access unit
// analysed with what the first left behind.

#include "zok/core/parsers/h264_parser.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const zok::H264Parser::not_enough_data_exception&) {
    } catch (const zok::H264Parser::start_code_found_exception&) {
    } catch (const zok::H264Parser::bitstream_not_supported&) {
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copies of exactly the input's length, so that any read past it is seen.
    const std::vector<unsigned char> bytes(data, data + size);
    const auto n = static_cast<unsigned>(bytes.size());
    zok::H264Parser parser;
    zok::h264_header_struct header;
    Guarded([&] { parser.AnalyseHeader(bytes.data(), n, header); });
    const std::vector<unsigned char> tail(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end());
    Guarded([&] { parser.AnalyseHeader(tail.data(), static_cast<unsigned>(tail.size()), header); });
    zok::H264Parser spsParser;
    Guarded([&] { spsParser.AnalyseSequenceParametersSets(bytes.data(), n, header); });
    return 0;
}
