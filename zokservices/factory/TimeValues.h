#pragma once

// Time values of the legacy plug-in wrappers: a count of units in a time
// scale, and its exact conversions to and from the plug-ins' timecodes
// (video) and seconds (audio). The rounding rules are part of the contract.

#include <cstdint>
#include <string>

#include "toolbox/timecode/TimeCode.h"
#include "zok/core/media/types.h"

namespace zok {

struct Time {
    std::int64_t number = 0;
    TimeScale timeScale;

    Time() = default;
    Time(std::int64_t n, TimeScale scale) : number(n), timeScale(scale) {}

    // number x numerator / denominator, in extended precision.
    long double Seconds() const;
    // "Time:\n   Time Number : N\n   Time (Seconds) : S\n" then the scale's text.
    std::string GetPrettyPrint() const;
};

// The unit of a video system: one field (one frame in the frame-rate
// systems) as MakeRateFromVideoSystem gives it.
TimeScale TimeScaleOfVideoSystem(VrkTbx::VideoSystem system);

// The field count (read unsigned) plus whole hundreds of its hundredths, in
// the unit of the timecode's video system.
Time ConvertTimeCodeToTime(const CTimeCode& tc);
// In the system's own unit the number is the field count (negative -> 0);
// in any other scale through seconds and TcFromSeconds, without hundredths.
CTimeCode ConvertTimeToTimeCode(const Time& time, VrkTbx::VideoSystem system);
// Start and duration (out - in, may be negative) in the in point's unit;
// throws std::runtime_error when the two units differ.
TimeLimits ConvertTcInTcOutToTimeLimits(const CTimeCode& in, const CTimeCode& out);

// Audio: seconds counted in samples of SAMPLERATE (0 fails "denominator is 0").
Time ConvertSecondsToTime(double seconds, std::uint32_t sampleRate);
TimeLimits ConvertSecondsToTimeLimits(double start, double end, std::uint32_t sampleRate);
long double ConvertTimeToSeconds(const Time& time);

}  // namespace zok
