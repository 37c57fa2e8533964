/*
 * Does arithmetic on time spans that count whole units of a rational time scale. It derives the
 * length of a super-slow-motion phase, intersects spans, shifts audio samples and finds the phase
 * a picture belongs to. Scales are compared by value in long double, so different fractions of one
 * value match. Intersections saturate at the 64-bit limits, while shifts and phase scales out of
 * range fail a check.
 */
#include "zok/core/media/time_utils.h"

#include "zok/core/media/check.h"

#include "toolbox/timecode/VideoSystemTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zok {

namespace {

// Two time scales count as the same when their values differ by no more
// than this.
constexpr long double kScaleTolerance = 2.220446e-16L;

long double ValueOf(const TimeScale& scale) {
    return static_cast<long double>(scale.numerator) / static_cast<long double>(scale.denominator);
}

// Seconds per field as an exact fraction, so that multiplying the denominator by the phase count
// loses nothing.
struct FieldDuration {
    std::uint32_t numerator;
    std::uint32_t denominator;
};

// Systems whose real field rate differs from the nominal one run at
// nominal x 1000/1001 fields per second.
FieldDuration RealFieldDuration(VrkTbx::VideoSystem system) {
    const VrkTbx::VideoSystemInfo& info = VrkTbx::GetVideoSystemInfo(system);
    const auto nominal = static_cast<std::uint32_t>(info.nFieldsPerSecond);
    // The exact comparison is meant: a real rate that differs at all from the nominal one selects
    // the 1001 form. A nominal 60 then gives 1001/60000, while a true 50 gives 1/50.
    if (info.dRealFieldsPerSecond == static_cast<double>(info.nFieldsPerSecond)) return {1, nominal};
    return {1001, nominal * 1000};
}

std::int64_t Saturate(__int128 value) {
    constexpr __int128 kMax = std::numeric_limits<std::int64_t>::max();
    constexpr __int128 kMin = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::clamp(value, kMin, kMax));
}

}  // namespace

TimeScale GetFieldPhaseTimeScale(VrkTbx::VideoSystem system, std::uint32_t nsslm) {
    CheckNotEqual(nsslm, "super slow motion factor is 0", 0u);
    const FieldDuration field = RealFieldDuration(system);
    // Two 32-bit factors cannot overflow 64 bits, so the check below sees the true product. With
    // 60000 and nsslm 3 the result is 1001/180000.
    const std::uint64_t denominator = std::uint64_t{field.denominator} * nsslm;
    CheckLessOrEqual(denominator, "super slow motion factor too large for a time scale",
                     std::uint64_t{std::numeric_limits<std::uint32_t>::max()});
    return TimeScale(field.numerator, static_cast<std::uint32_t>(denominator));
}

TimeLimits ComputeIntersectionTimeLimits(const std::vector<TimeLimits>& limits) {
    if (limits.empty()) return TimeLimits(0, 1, 1, 0);
    const TimeLimits& first = limits.front();
    const long double firstScale = ValueOf(first.timeScale);
    std::int64_t start = first.start;
    std::int64_t duration = first.duration;
    // The first element is visited too, which changes nothing. Spans 0 to 10 and 4 to 14 give
    // start 4 and duration 6; 0 to 5 and 8 to 10 give start 8 and duration -3.
    for (const TimeLimits& element : limits) {
        if (std::fabs(ValueOf(element.timeScale) - firstScale) > kScaleTolerance) {
            ThrowError("[not the same time scale]");
        }
        // Spans near the ends of the 64-bit range saturate instead of wrapping.
        const std::int64_t newStart = std::max(start, element.start);
        // The end must be taken from the old start, so start is replaced last. The sum of two
        // 64-bit values always fits in 128 bits.
        const __int128 currentEnd = static_cast<__int128>(start) + duration;
        const __int128 elementEnd = static_cast<__int128>(element.start) + element.duration;
        duration = Saturate(std::min(currentEnd, elementEnd) - newStart);
        start = newStart;
    }
    return TimeLimits(start, first.timeScale, duration);
}

std::shared_ptr<const ISampleContainer> addTimeOffset(const std::shared_ptr<const ISampleContainer>& samples,
                                                      double seconds) {
    if (!samples) return nullptr;
    auto shifted = CreateSampleContainer();
    for (const auto& sample : samples->GetAllAudioSamples()) {
        TimeLimits limits = sample->GetTimeLimits();
        // Seconds divided by the unit length: 0.5 s at 1/48000 is 24000 units, and 1 s at
        // 1001/60000 is 59.94, which the cast below cuts to 59.
        const long double units = static_cast<long double>(seconds) * limits.timeScale.denominator /
                                  limits.timeScale.numerator;
        constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
        // Converting a NaN or an out-of-range value to an integer is undefined, so this must come
        // before the cast. The upper bound is exclusive because 2^63 itself does not fit.
        CheckTrue(std::isfinite(units) && units >= -kLimit && units < kLimit, "time offset out of range");
        std::int64_t start = 0;
        CheckFalse(__builtin_add_overflow(limits.start, static_cast<std::int64_t>(units), &start),
                   "time offset out of range");
        limits.start = start;
        // The new sample shares the original's objects; the result is handed
        // out as constant, as the input was.
        shifted->AddSample(CreateAudioSample(std::const_pointer_cast<IAudioParameters>(sample->GetParameters()),
                                             std::const_pointer_cast<IChannelInfo>(sample->GetChannelInfo()),
                                             std::const_pointer_cast<IBuffer>(sample->GetData()), limits));
    }
    return shifted;
}

std::uint32_t GetSslmNumber(const std::shared_ptr<const IVideoSample>& sample) {
    CheckNotNull("video sample is null", sample);
    const std::shared_ptr<const IVideoParameters> parameters = sample->GetParameters();
    CheckNotNull("video sample has no parameters", parameters);
    const std::uint32_t factor = parameters->GetNsslm();
    if (factor <= 1) return 0;
    const FieldDuration field = RealFieldDuration(parameters->GetVideoSystem());
    // Same length as GetFieldPhaseTimeScale gives, but computed in floating point, so a factor too
    // large for a 32-bit denominator does not fail here.
    const long double expected = static_cast<long double>(field.numerator) /
                                 (static_cast<long double>(field.denominator) * factor);
    const TimeLimits& limits = sample->GetTimeLimits();
    if (std::fabs(expected - ValueOf(limits.timeScale)) > kScaleTolerance) return 0;
    const auto n = static_cast<std::int64_t>(factor);
    // The remainder takes the sign of the start, hence the second step: with n = 3, start -1 gives
    // -1, then 2; start 7 gives 1.
    return static_cast<std::uint32_t>(((limits.start % n) + n) % n);
}

std::uint32_t GetSslmNumber(const std::shared_ptr<const IAncillarySample>& sample) {
    CheckNotNull("ancillary sample is null", sample);
    // Neither the scale nor a factor is consulted, unlike for video. A start of -1 becomes
    // 4294967295.
    return static_cast<std::uint32_t>(sample->GetTimeLimits().start);
}

}  // namespace zok
