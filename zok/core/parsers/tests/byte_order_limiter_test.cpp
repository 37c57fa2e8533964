/*
 * Checks big-endian reads and writes of 8, 16 and 32 bits, and the mapping of field counts onto
 * one day with and without a low limit. Tables of inputs and expected values are followed by a
 * walk through a clip that crosses midnight. The limiters are created through their factories, so
 * the factory's reduction of the low limit is covered too.
 */
#include "zok/core/parsers/byte_order.h"
#include "zok/core/parsers/one_day_limiter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zok {
namespace {

TEST(ByteOrder, ReadsAndWritesMostSignificantByteFirst) {
    struct Case {
        std::uint32_t value;
        std::array<std::uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {258, {0x00, 0x00, 0x01, 0x02}},
        {0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x80000001, {0x80, 0x00, 0x00, 0x01}},
        {0, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ReadMSBi32(c.bytes.data()), c.value);
        // The value is written one byte into a buffer filled with 0xAA, so a write that is too
        // wide or starts at the wrong place changes a guard byte.
        std::array<std::uint8_t, 6> out{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        WriteMSBi32(c.value, out.data() + 1);
        EXPECT_EQ(out, (std::array<std::uint8_t, 6>{0xAA, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xAA}));

        // The low half through the 16-bit pair.
        const auto low = static_cast<std::uint16_t>(c.value);
        // For 0x12345678 the low half is 0x5678, which stands in bytes 2 and 3 of the big-endian
        // form.
        EXPECT_EQ(ReadMSBi16(c.bytes.data() + 2), low);
        std::array<std::uint8_t, 4> out16{0xAA, 0xAA, 0xAA, 0xAA};
        WriteMSBi16(low, out16.data() + 1);
        EXPECT_EQ(out16, (std::array<std::uint8_t, 4>{0xAA, c.bytes[2], c.bytes[3], 0xAA}));

        EXPECT_EQ(Readi8(c.bytes.data() + 3), c.bytes[3]);
        std::uint8_t one[3] = {0xAA, 0xAA, 0xAA};
        Writei8(c.bytes[0], one + 1);
        EXPECT_EQ(one[0], 0xAA);
        EXPECT_EQ(one[1], c.bytes[0]);
        EXPECT_EQ(one[2], 0xAA);
    }
}

TEST(OneDayLimiter, ReducesToOneDayOfTheVideoSystem) {
    struct Case {
        // A plain int, so that the table can hold 42 and -1 next to the named systems.
        int system;
        std::uint32_t in;
        std::uint32_t out;
    };
    // A PAL day is 50 x 86400 = 4320000 fields, and the field variant shares it: 8640001 is two
    // days and 1. For 0xFFFFFFFF, 994 whole days are 4294080000, which leaves 887295. Drop-frame
    // NTSC has 5178816 fields a day against 5184000 without drop, so that count gives 0 in one and
    // itself in the other.
    const Case cases[] = {
        {VrkTbx::VS_PAL, 4320005, 5},
        {VrkTbx::VS_PAL, 4319999, 4319999},
        {VrkTbx::VS_PAL, 0, 0},
        {VrkTbx::VS_PAL, 0xFFFFFFFF, 887295},
        {VrkTbx::VS_FIELD_PAL, 8640001, 1},
        {VrkTbx::VS_NTSC_DROP, 5178816, 0},
        {VrkTbx::VS_FIELD_NTSC_DROP, 5178817, 1},
        {VrkTbx::VS_NTSC, 5178816, 5178816},
        {VrkTbx::VS_FIELD_NTSC, 5184000, 0},
        {VrkTbx::VS_23_976, 4147200, 0},
        {VrkTbx::VS_24, 4147199, 4147199},
        // Systems 0 and 9, and anything outside 1 to 9, count 25 Hz days.
        {VrkTbx::VS_NONE, 4320001, 1},
        {VrkTbx::VS_9, 4320001, 1},
        {42, 4320001, 1},
        {-1, 4320001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "system " << c.system << ", fields " << c.in);
        const auto limiter = CreateFieldOneDayLimiter(static_cast<VrkTbx::VideoSystem>(c.system));
        EXPECT_EQ(limiter->Limit(c.in), c.out);
    }
}

TEST(OneDayLimiterAccurateToLimitLow, KeepsASpanAcrossMidnightIncreasing) {
    struct Case {
        int system;
        std::uint32_t low;
        std::uint32_t in;
        std::uint32_t out;
    };
    // With a limit of 4000000 the value 3999999 is just below it and becomes 8319999, the highest
    // possible result. The limit 0xFFFFFFFF reduces to 887295, so 887294 falls below it and gains
    // a day.
    const Case cases[] = {
        {VrkTbx::VS_PAL, 4000000, 4100000, 4100000},
        {VrkTbx::VS_PAL, 4000000, 4000000, 4000000},
        {VrkTbx::VS_PAL, 4000000, 10, 4320010},
        {VrkTbx::VS_PAL, 4000000, 3999999, 8319999},
        {VrkTbx::VS_PAL, 4000000, 4320000 + 4100000, 4100000},  // next day, same position
        {VrkTbx::VS_PAL, 0, 4320005, 5},
        // A low limit of a day or more is reduced first.
        {VrkTbx::VS_PAL, 4320010, 10, 10},
        {VrkTbx::VS_PAL, 4320010, 5, 4320005},
        {VrkTbx::VS_PAL, 0xFFFFFFFF, 887294, 887294 + 4320000},
        {VrkTbx::VS_NTSC_DROP, 5178000, 100, 5178916},
        {VrkTbx::VS_NTSC_DROP, 5178000, 5178816 + 5178500, 5178500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "system " << c.system << ", low " << c.low << ", fields " << c.in);
        const auto limiter =
            CreateFieldOneDayLimiterAccurateToLimitLow(static_cast<VrkTbx::VideoSystem>(c.system), c.low);
        EXPECT_EQ(limiter->Limit(c.in), c.out);
    }
}

TEST(OneDayLimiterAccurateToLimitLow, ClipCrossingMidnightOrdersItsPositions) {
    // A clip from 23:59:50:00 to 00:00:10:00 in PAL: the out point must come
    // after the in point and every position between them in between.
    const std::uint32_t in = 4320000 - 500;
    const std::uint32_t out = 500;
    const auto limiter = CreateFieldOneDayLimiterAccurateToLimitLow(VrkTbx::VS_PAL, in);
    std::uint32_t previous = limiter->Limit(in);
    // f runs on past midnight, from 4319501 to 4320500, and the modulo folds the part after
    // midnight to 0 .. 500. The limiter must turn that part back into 4320000 .. 4320500, each
    // result one above the last.
    for (std::uint32_t f = in + 1; f != 4320000 + out + 1; ++f) {
        const std::uint32_t now = limiter->Limit(f % 4320000);
        ASSERT_EQ(now, previous + 1) << "at field " << f;
        previous = now;
    }
}

}  // namespace
}  // namespace zok
