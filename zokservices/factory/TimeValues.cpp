/*
 * Converts between counts of units in a time scale, video timecodes and seconds. Timecodes become
 * counts in their video system's unit, and a time in that same unit goes back without passing
 * through floating point. Audio seconds become sample counts by cutting off the fraction. Ranges
 * are built from two converted end points, so their length is the difference of the two counts.
 */
#include "zokservices/factory/TimeValues.h"

#include <cstdio>
#include <stdexcept>

#include "mediavocab/codec/CodecHelpers.h"

namespace zok {

long double Time::Seconds() const {
    // Each factor is widened before the multiplication, so a large count cannot overflow an
    // integer: 75 units of 1/25 give 3.
    return static_cast<long double>(number) * static_cast<long double>(timeScale.numerator) /
           static_cast<long double>(timeScale.denominator);
}

std::string Time::GetPrettyPrint() const {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%Lg", Seconds());
    return "Time:\n" + PrintNumberOfSpaces(3) + "Time Number : " + std::to_string(number) + "\n" + PrintNumberOfSpaces(3) +
           "Time (Seconds) : " + seconds + "\n" + timeScale.GetPrettyPrint();
}

TimeScale TimeScaleOfVideoSystem(VrkTbx::VideoSystem system) {
    const Rational r = MakeRateFromVideoSystem(system, false, 1);
    return TimeScale(r.numerator, r.denominator);
}

Time ConvertTimeCodeToTime(const CTimeCode& tc) {
    const int hundredths = tc.HasHundredths() ? tc.GetHundredths() : 0;
    const std::int64_t whole = hundredths / 100;
    return Time(static_cast<std::int64_t>(tc.GetFieldCount()) + whole, TimeScaleOfVideoSystem(tc.GetVideoSystem()));
}

CTimeCode ConvertTimeToTimeCode(const Time& time, VrkTbx::VideoSystem system) {
    // Equal units need no rounding, so a count of 1500 comes back as field count 1500.
    if (time.timeScale == TimeScaleOfVideoSystem(system)) {
        const std::int64_t n = time.number < 0 ? 0 : time.number;
        return CTimeCode(static_cast<std::uint32_t>(n), system, 0);
    }
    long double seconds = time.Seconds();
    if (seconds < 0) seconds = 0;
    return TcFromSeconds(static_cast<double>(seconds), system, false);
}

TimeLimits ConvertTcInTcOutToTimeLimits(const CTimeCode& in, const CTimeCode& out) {
    const Time a = ConvertTimeCodeToTime(in);
    const Time b = ConvertTimeCodeToTime(out);
    if (!(a.timeScale == b.timeScale))
        throw std::runtime_error(
            "Time scales must be equal in ConvertTcInTcOutToTimeLimits: check the supplied timecode video systems");
    return TimeLimits(a.number, a.timeScale, b.number - a.number);
}

Time ConvertSecondsToTime(double seconds, std::uint32_t sampleRate) {
    const TimeScale scale(1, sampleRate);
    return Time(static_cast<std::int64_t>(seconds * sampleRate), scale);
}

TimeLimits ConvertSecondsToTimeLimits(double start, double end, std::uint32_t sampleRate) {
    const TimeScale scale(1, sampleRate);
    // Both ends are cut before subtracting, so adjoining ranges share a boundary: at 48000,
    // 0.00001 to 0.00003 gives samples 0 and 1, length 1.
    const auto first = static_cast<std::int64_t>(start * sampleRate);
    const auto last = static_cast<std::int64_t>(end * sampleRate);
    return TimeLimits(first, scale, last - first);
}

long double ConvertTimeToSeconds(const Time& time) { return time.Seconds(); }

}  // namespace zok
