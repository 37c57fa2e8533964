#pragma once

#include "zokCore_export.h"

// A picture's ancillary samples as one SMPTE 436M data element of an MXF
// ancillary track, and back. Two layouts:
// - plain: SMPTE 436M VANC data with 8-bit luma payload coding;
// - toolkit: the 5-character tag "TLANC", then each packet as a raw 8-bit
//   ancillary packet, as the outside MXF toolkit exchanges them.
// Only CEA-708 and teletext packets are written; only payload coding 4 is
// written or accepted. All fields are big-endian.

#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// Every sample must have parameters and a payload buffer of at most 255
// bytes (one data count).
ZOKCORE_API std::shared_ptr<IBuffer> MuxAncillarySamplesTo436m(const std::vector<std::shared_ptr<IAncillarySample>>& samples);
ZOKCORE_API std::shared_ptr<IBuffer> MuxAncillarySamplesTo436mTrimlock(
    const std::vector<std::shared_ptr<IAncillarySample>>& samples);
ZOKCORE_API std::shared_ptr<IBuffer> BuildTrimlock436MAncillaryPacketFromAncillarySamples(
    std::vector<std::shared_ptr<IAncillarySample>> samples);

// The samples of one element, in element order, each on its own "334m" track.
// Too short an element gives none; a packet with another payload coding, or
// one whose fields run past the packet or the element, is an error.
ZOKCORE_API std::vector<std::shared_ptr<IAncillarySample>> Demux436m(const std::uint8_t* data, std::uint32_t size);
ZOKCORE_API std::vector<std::shared_ptr<IAncillarySample>> Demux436mTrimlock(const std::uint8_t* data, std::uint32_t size);

}  // namespace zok
