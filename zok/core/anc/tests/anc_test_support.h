#pragma once

// Builders shared by the ancillary-data tests.

#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/tests/media_test_support.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zok::test {

// n bytes counting up from seed in steps of step (wrapping at 256).
inline std::vector<std::uint8_t> CountingBytes(std::size_t n, std::uint8_t seed, std::uint8_t step) {
    std::vector<std::uint8_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(seed + i * step);
    return p;
}

// One packet as a sample of a single-channel ancillary track.
inline std::shared_ptr<IAncillarySample> MakeAncSample(std::int32_t trackId, const TimeLimits& limits, std::uint8_t did,
                                                       std::uint8_t sdid, int wrapping, std::uint16_t line,
                                                       const std::vector<std::uint8_t>& payload) {
    auto track = MakeTrack(trackId, 1, kContentAncillary);
    return CreateAncillarySample(
        CreateAncillaryParameters(did, sdid, static_cast<MediaTypes::ancillaryWrappingType>(wrapping), line),
        CreateChannelInfo(track, {}), MakeBuffer(payload), limits);
}

}  // namespace zok::test
