// Demuxes both 436M layouts; what a demux gives must mux again and demux to
// the same packets.

#include "zok/core/anc/smpte436m.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using Samples = std::vector<std::shared_ptr<zok::IAncillarySample>>;

// minimum: the smallest element the demuxer reads (17 plain, 22 toolkit bytes);
// a shorter one, such as a toolkit element of one empty packet, gives nothing.
void RoundTrip(const Samples& samples, std::shared_ptr<zok::IBuffer> (*mux)(const Samples&),
               Samples (*demux)(const std::uint8_t*, std::uint32_t), std::uint32_t minimum) {
    const auto element = mux(samples);
    const Samples again = demux(element->GetInnerBuffer(), element->GetDataSize());
    std::size_t kept = 0;
    for (const auto& s : samples) {
        const auto family = s->GetParameters()->GetAncillaryFamily();
        if (family == MediaTypes::closed_caption_cea708 || family == MediaTypes::World_System_Teletex) ++kept;
    }
    // An element holding only its head, or shorter than the minimum, is too short to demux.
    if (again.empty() && (kept == 0 || element->GetDataSize() < minimum)) return;
    if (again.size() != kept) __builtin_trap();
    std::size_t i = 0;
    for (const auto& s : samples) {
        const auto family = s->GetParameters()->GetAncillaryFamily();
        if (family != MediaTypes::closed_caption_cea708 && family != MediaTypes::World_System_Teletex) continue;
        const auto& a = *s->GetData();
        const auto& b = *again[i++]->GetData();
        if (a.GetDataSize() != b.GetDataSize()) __builtin_trap();
        if (a.GetDataSize() && std::memcmp(a.GetInnerBuffer(), b.GetInnerBuffer(), a.GetDataSize()) != 0)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto n = static_cast<std::uint32_t>(bytes.size());
    try {
        RoundTrip(zok::Demux436m(bytes.data(), n), zok::MuxAncillarySamplesTo436m, zok::Demux436m, 17);
    } catch (const std::runtime_error&) {
    }
    try {
        RoundTrip(zok::Demux436mTrimlock(bytes.data(), n), zok::MuxAncillarySamplesTo436mTrimlock,
                  zok::Demux436mTrimlock, 22);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
