/*
 * Folds field counts into one day of a video system, counted from 0 or from a chosen low limit.
 * The day length is asked from TcGetFieldsPerDay on each call, so the objects hold nothing but
 * their settings. The constructor with a low limit stores it unreduced; the factory at the end
 * reduces it first.
 */
#include "zok/core/parsers/one_day_limiter.h"

#include "toolbox/timecode/VideoSystemTable.h"

namespace zok {

OneDayLimiter::OneDayLimiter(VrkTbx::VideoSystem videoSystem) : m_videoSystem(videoSystem) {}

std::uint32_t OneDayLimiter::Limit(std::uint32_t fieldCount) const {
    return fieldCount % TcGetFieldsPerDay(m_videoSystem);
}

OneDayLimiterAccurateToLimitLow::OneDayLimiterAccurateToLimitLow(VrkTbx::VideoSystem videoSystem,
                                                                 std::uint32_t lowLimit)
    : m_videoSystem(videoSystem), m_lowLimit(lowLimit) {}

std::uint32_t OneDayLimiterAccurateToLimitLow::Limit(std::uint32_t fieldCount) const {
    const std::uint32_t day = TcGetFieldsPerDay(m_videoSystem);
    // With a PAL day of 4320000 and a low limit of 4000000, 4100000 stays as it is and 10 becomes
    // 4320010.
    std::uint32_t r = fieldCount % day;
    // The low limit is below one day, and a day is far below 2^31, so this
    // neither loops more than once nor wraps.
    if (r < m_lowLimit) r += day;
    return r;
}

std::unique_ptr<IFieldOneDayLimiter> CreateFieldOneDayLimiter(VrkTbx::VideoSystem videoSystem) {
    return std::make_unique<OneDayLimiter>(videoSystem);
}

std::unique_ptr<IFieldOneDayLimiterAccurateToLimitLow> CreateFieldOneDayLimiterAccurateToLimitLow(
    VrkTbx::VideoSystem videoSystem, std::uint32_t lowLimit) {
    return std::make_unique<OneDayLimiterAccurateToLimitLow>(videoSystem,
                                                             lowLimit % TcGetFieldsPerDay(videoSystem));
}

}  // namespace zok
