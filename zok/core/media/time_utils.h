#pragma once

#include "zokCore_export.h"

// Time-limit and super-slow-motion helpers.

#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/types.h"
#include "zok/core/media/video_sample.h"

#include "toolbox/timecode/VideoSystem.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// One phase of one field period of the video system, with nsslm phases per
// field: the real field duration of the system (1/50 s, 1/48 s, 1001/48000 s
// for 23.976, 1001/60000 s for the NTSC systems) divided by nsslm. nsslm must
// not be 0; a product that does not fit the 32-bit denominator fails.
ZOKCORE_API TimeScale GetFieldPhaseTimeScale(VrkTbx::VideoSystem system, std::uint32_t nsslm);

// The span common to all elements, in the first element's time scale; not
// clamped, so spans that do not overlap give a zero or negative duration.
// An empty list gives start 0, scale 1/1, duration 0. Elements whose scales
// differ in value fail with "[not the same time scale]" (through ThrowError).
ZOKCORE_API TimeLimits ComputeIntersectionTimeLimits(const std::vector<TimeLimits>& limits);

// New audio samples sharing the parameters, channel info and data of the
// container's audio samples, their starts moved by seconds (truncated toward
// zero to units of each sample's scale). Other kinds are not carried over;
// an empty pointer gives an empty pointer.
ZOKCORE_API std::shared_ptr<const ISampleContainer> addTimeOffset(const std::shared_ptr<const ISampleContainer>& samples,
                                                      double seconds);

// The phase of a super-slow-motion picture within its group: the start
// modulo the factor, never negative. 0 when the factor is at most 1 or when
// the sample's time scale is not one phase of a field period of its system.
ZOKCORE_API std::uint32_t GetSslmNumber(const std::shared_ptr<const IVideoSample>& sample);
// The low 32 bits of the start.
ZOKCORE_API std::uint32_t GetSslmNumber(const std::shared_ptr<const IAncillarySample>& sample);

}  // namespace zok
