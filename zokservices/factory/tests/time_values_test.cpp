// The legacy wrappers' time values: exact in a video system's own unit,
// through seconds otherwise, and their text forms.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "zokservices/factory/TimeValues.h"

namespace {

using VrkTbx::VS_NTSC_DROP;
using VrkTbx::VS_PAL;

struct TimeToTcCase {
    const char* name;
    zok::Time time;
    VrkTbx::VideoSystem system;
    unsigned fields;
};

TEST(TimeValues, TimeToTimeCode) {
    const TimeToTcCase cases[] = {
        // The system's own unit: the count itself, no floating point.
        {"own unit", zok::Time(3, zok::TimeScale(1, 50)), VS_PAL, 3},
        {"own unit, stored apart", zok::Time(3, zok::TimeScale(2, 100)), VS_PAL, 3},
        {"negative", zok::Time(-5, zok::TimeScale(1, 50)), VS_PAL, 0},
        {"beyond 32 bits keeps the low bits", zok::Time((int64_t{1} << 32) + 7, zok::TimeScale(1, 50)), VS_PAL, 7},
        // Another scale: seconds, then 0.0099 of a field added before truncation.
        {"0.0599 s is 2.995 fields, so 3", zok::Time(5990, zok::TimeScale(1, 100000)), VS_PAL, 3},
        {"0.0597 s is 2.985 fields, so 2", zok::Time(5970, zok::TimeScale(1, 100000)), VS_PAL, 2},
        {"milliseconds", zok::Time(1000, zok::TimeScale(1, 1000)), VS_PAL, 50},
        {"negative seconds", zok::Time(-40, zok::TimeScale(1, 1000)), VS_PAL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CTimeCode tc = zok::ConvertTimeToTimeCode(c.time, c.system);
        EXPECT_EQ(tc.GetVideoSystem(), c.system);
        EXPECT_EQ(tc.GetFieldCount(), c.fields);
    }
}

TEST(TimeValues, TimeCodeToTimeAndLimits) {
    const zok::Time t = zok::ConvertTimeCodeToTime(CTimeCode(1234, VS_PAL, 250));
    EXPECT_EQ(t.number, 1236);  // whole hundreds of hundredths count
    EXPECT_TRUE(t.timeScale == zok::TimeScale(1, 50));
    EXPECT_EQ(zok::ConvertTimeCodeToTime(CTimeCode(1234, VS_PAL, 99)).number, 1234);
    EXPECT_EQ(zok::ConvertTimeCodeToTime(CTimeCode(1234, VS_PAL)).number, 1234);
    EXPECT_TRUE(zok::ConvertTimeCodeToTime(CTimeCode(10, VS_NTSC_DROP)).timeScale == zok::TimeScale(100, 5994));

    const zok::TimeLimits l = zok::ConvertTcInTcOutToTimeLimits(CTimeCode(100, VS_PAL), CTimeCode(40, VS_PAL));
    EXPECT_EQ(l.start, 100);
    EXPECT_EQ(l.duration, -60);
    EXPECT_EQ(l.timeScale.denominator, 50u);
    try {
        zok::ConvertTcInTcOutToTimeLimits(CTimeCode(100, VS_PAL), CTimeCode(400, VS_NTSC_DROP));
        ADD_FAILURE() << "two units accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Time scales must be equal in ConvertTcInTcOutToTimeLimits: check the supplied timecode video systems");
    }
}

TEST(TimeValues, ScalesCompareByQuotient) {
    EXPECT_TRUE(zok::TimeScale(2, 100) == zok::TimeScale(1, 50));
    EXPECT_FALSE(zok::TimeScale(1001, 30000) == zok::TimeScale(1, 30));
    // Quotients 5e-20 apart are equal; 1e-10 apart are not.
    EXPECT_TRUE(zok::TimeScale(1, 4294967295u) == zok::TimeScale(1, 4294967294u));
    EXPECT_FALSE(zok::TimeScale(1, 4294967295u) == zok::TimeScale(1, 4294967295u / 2));
    EXPECT_FALSE(zok::TimeScale(1, 2) == zok::TimeScale(2147483648u, 4294967295u));
}

TEST(TimeValues, SecondsAndSamples) {
    const zok::Time t = zok::ConvertSecondsToTime(1.5, 48000);
    EXPECT_EQ(t.number, 72000);
    EXPECT_EQ(t.timeScale.denominator, 48000u);
    EXPECT_DOUBLE_EQ(static_cast<double>(zok::ConvertTimeToSeconds(t)), 1.5);
    EXPECT_EQ(zok::ConvertSecondsToTime(0.99999, 10).number, 9);  // truncated
    const zok::TimeLimits l = zok::ConvertSecondsToTimeLimits(0.5, 2.0, 48000);
    EXPECT_EQ(l.start, 24000);
    EXPECT_EQ(l.duration, 72000);
    try {
        zok::ConvertSecondsToTime(1.0, 0);
        ADD_FAILURE() << "rate 0 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("[denominator is 0]", 0), 0u) << e.what();
    }
    EXPECT_THROW(zok::ConvertSecondsToTimeLimits(0, 1, 0), std::runtime_error);
}

TEST(TimeValues, PrettyPrints) {
    EXPECT_EQ(zok::TimeScale(1001, 30000).GetPrettyPrint(),
              "   Time Scale : \n      Numerator=1001\n      Denominator=30000");
    EXPECT_EQ(zok::Time(-72000, zok::TimeScale(1, 48000)).GetPrettyPrint(),
              "Time:\n   Time Number : -72000\n   Time (Seconds) : -1.5\n"
              "   Time Scale : \n      Numerator=1\n      Denominator=48000");
    EXPECT_EQ(zok::Time(1, zok::TimeScale(1, 3)).GetPrettyPrint().find("Time (Seconds) : 0.333333\n") != std::string::npos,
              true);
}

}  // namespace
