#pragma once

#include "zokCore_export.h"

// Field counts mapped onto one day of a video system, so that positions on
// both sides of midnight compare correctly.

#include "toolbox/timecode/VideoSystem.h"

#include <cstdint>
#include <memory>

namespace zok {

class ZOKCORE_API IFieldOneDayLimiter {
public:
    virtual ~IFieldOneDayLimiter() = default;
    // The count modulo the fields of one day: 0 .. day - 1.
    virtual std::uint32_t Limit(std::uint32_t fieldCount) const = 0;
};

class ZOKCORE_API IFieldOneDayLimiterAccurateToLimitLow {
public:
    virtual ~IFieldOneDayLimiterAccurateToLimitLow() = default;
    // The count within one day starting at the low limit: low .. low + day - 1.
    // Positions after midnight but before the low limit come out one day
    // later, so a span that starts at the low limit and crosses midnight
    // stays one increasing range.
    virtual std::uint32_t Limit(std::uint32_t fieldCount) const = 0;
};

class ZOKCORE_API OneDayLimiter final : public IFieldOneDayLimiter {
public:
    explicit OneDayLimiter(VrkTbx::VideoSystem videoSystem);
    std::uint32_t Limit(std::uint32_t fieldCount) const override;

private:
    VrkTbx::VideoSystem m_videoSystem;
};

class ZOKCORE_API OneDayLimiterAccurateToLimitLow final : public IFieldOneDayLimiterAccurateToLimitLow {
public:
    // lowLimit must already be reduced to one day.
    OneDayLimiterAccurateToLimitLow(VrkTbx::VideoSystem videoSystem, std::uint32_t lowLimit);
    std::uint32_t Limit(std::uint32_t fieldCount) const override;

private:
    VrkTbx::VideoSystem m_videoSystem;
    std::uint32_t m_lowLimit;
};

ZOKCORE_API std::unique_ptr<IFieldOneDayLimiter> CreateFieldOneDayLimiter(VrkTbx::VideoSystem videoSystem);
// The low limit is reduced modulo the fields of one day first.
ZOKCORE_API std::unique_ptr<IFieldOneDayLimiterAccurateToLimitLow> CreateFieldOneDayLimiterAccurateToLimitLow(
    VrkTbx::VideoSystem videoSystem, std::uint32_t lowLimit);

}  // namespace zok
