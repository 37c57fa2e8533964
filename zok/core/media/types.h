#pragma once

#include "zokCore_export.h"

// Small value types and helpers shared by the whole media model.

#include <cstdint>
#include <string>

namespace zok {

// Kind of a track, info or sample.
using content_type = std::int32_t;
inline constexpr content_type kContentUndefined = 0;
inline constexpr content_type kContentAudio = 1;
inline constexpr content_type kContentVideo = 2;
inline constexpr content_type kContentAncillary = 3;
inline constexpr content_type kContentMetadata = 4;

// Display name used by the text dumps: "Undefined", "Audio", "Video",
// "Ancillary", "Metadata". A value outside the table gives "Undefined".
ZOKCORE_API const char* GetContentTypeName(content_type type);

// Duration of one time unit: numerator / denominator seconds. Neither may be
// 0; the fraction is kept as given, never reduced.
struct ZOKCORE_API TimeScale {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;

    TimeScale() = default;
    // Checks the numerator, then the denominator, against 0
    // ("numerator is 0", "denominator is 0").
    TimeScale(std::uint32_t num, std::uint32_t den);

    // Equal when the two quotients differ by at most one double epsilon
    // (2^-52), computed in extended precision: 2/100 equals 1/50.
    bool operator==(const TimeScale& other) const;
    // "   Time Scale : \n      Numerator=N\n      Denominator=D"
    std::string GetPrettyPrint() const;
};

// Time span of a sample, in units of its time scale. Field order is part of
// the contract: start, numerator, denominator, duration.
struct ZOKCORE_API TimeLimits {
    std::int64_t start = 0;
    TimeScale timeScale;
    std::int64_t duration = 0;

    TimeLimits() = default;
    TimeLimits(std::int64_t start_, TimeScale scale, std::int64_t duration_)
        : start(start_), timeScale(scale), duration(duration_) {}
    TimeLimits(std::int64_t start_, std::uint32_t num, std::uint32_t den, std::int64_t duration_)
        : start(start_), timeScale(num, den), duration(duration_) {}
};

// A string of count blanks; every text dump indents with it.
ZOKCORE_API std::string PrintNumberOfSpaces(std::uint32_t count);

}  // namespace zok
