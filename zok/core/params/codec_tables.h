#pragma once

#include "zokCore_export.h"

// Nominal ProRes bit rates by variant, picture size class and video system.
// Both lookups throw "No matching between provided prores infos and known
// table" when no row matches. The VC-3 table is reached through the static
// members of VC3VideoParameters.

#include "zok/core/params/video_parameters.h"

#include <cstdint>

namespace zok {

ZOKCORE_API std::uint32_t GetProResVideoRateMbps(ProResVideoParameters::ProResCodecVariant variant, VrkTbx::VideoSystem system,
                                     VideoResolution resolution);
// The variant whose nominal rate lies strictly within 5 Mbit/s of rateMbps.
ZOKCORE_API ProResVideoParameters::ProResCodecVariant GetProResQuality(std::uint32_t rateMbps, VrkTbx::VideoSystem system,
                                                           VideoResolution resolution);

}  // namespace zok
