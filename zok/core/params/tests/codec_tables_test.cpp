/*
 * Checks the DNxHD and ProRes lookup tables in both directions: from properties to an id or rate,
 * and from an id or rate back to the properties. Known rows are repeated here as plain numbers and
 * cast to the enums, so the tests also pin the numeric enum values. Combinations that are not in a
 * table are tried separately, because the lookups differ in how they report a miss.
 */
#include "zok/core/params/codec_tables.h"

#include "zok/core/params/tests/params_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using VC3 = zok::VC3VideoParameters;
using Q = VC3::DNxQuality;
using Id = VC3::DNxCompressionId;
using Variant = zok::ProResVideoParameters::ProResCodecVariant;

using zok::params_test::ErrorText;

// Compared with the whole exception text. ErrorText returns an empty string when nothing is
// thrown, so a lookup that wrongly succeeds fails the comparison too.
constexpr const char* kNoDnx = "Failed to found dnxhdInfo";
constexpr const char* kNoProRes = "No matching between provided prores infos and known table";

TEST(CodecTables, DnxRowsRoundTrip) {
    const struct {
        // Scan 1 is interlaced and 2 is progressive. The size belongs to one field, so an
        // interlaced row has half the size of its progressive partner: 1241 has 458752 where 1235,
        // with the same quality and picture size, has 917504.
        int id, scan;
        std::uint32_t width, height, fieldSize;
        int quality;
    } rows[] = {
        {1235, 2, 1920, 1080, 917504, 3}, {1237, 2, 1920, 1080, 606208, 1}, {1238, 2, 1920, 1080, 917504, 2},
        {1241, 1, 1920, 1080, 458752, 3}, {1242, 1, 1920, 1080, 303104, 1}, {1243, 1, 1920, 1080, 458752, 2},
        {1250, 2, 1280, 720, 458752, 3},  {1251, 2, 1280, 720, 458752, 2},  {1252, 2, 1280, 720, 303104, 1},
    };
    for (const auto& r : rows) {
        const auto id = static_cast<Id>(r.id);
        EXPECT_EQ(VC3::computeDNxCompressionId(static_cast<Q>(r.quality), static_cast<zok::scan_mode>(r.scan), r.width,
                                               r.height),
                  r.id);
        EXPECT_EQ(VC3::computeScanMode(id), r.scan) << r.id;
        EXPECT_EQ(VC3::computeVideoWidth(id), r.width) << r.id;
        EXPECT_EQ(VC3::computeVideoHeight(id), r.height) << r.id;
        EXPECT_EQ(VC3::computeDnxQuality(id), r.quality) << r.id;

        // The object stores no id here; it finds the row from quality, scan mode, width and
        // height, so all four have to be set before the id and the field size are asked for.
        VC3 p;
        p.setDNxQuality(static_cast<Q>(r.quality));
        p.SetScanMode(static_cast<zok::scan_mode>(r.scan));
        p.SetVideoWidth(r.width);
        p.SetVideoHeight(r.height);
        EXPECT_EQ(p.getCompressionId(), r.id);
        EXPECT_EQ(p.getDNxFieldSize(), r.fieldSize) << r.id;
    }
}

TEST(CodecTables, DnxUnknownCombinations) {
    // 1280x720 occurs in the table with progressive scan alone. This direction reports a miss by
    // returning 0, whereas the lookups by id below throw.
    EXPECT_EQ(VC3::computeDNxCompressionId(Q::DNxQuality_10Bit, zok::scan_mode_Interlaced, 1280, 720), 0);
    // 0 is the "not found" result itself, 1236 is a gap inside the range and 1253 lies just past
    // the last id.
    for (int id : {0, 1236, 1253}) {
        EXPECT_EQ(ErrorText([&] { VC3::computeScanMode(static_cast<Id>(id)); }), kNoDnx);
        EXPECT_EQ(ErrorText([&] { VC3::computeVideoWidth(static_cast<Id>(id)); }), kNoDnx);
        EXPECT_EQ(ErrorText([&] { VC3::computeVideoHeight(static_cast<Id>(id)); }), kNoDnx);
        EXPECT_EQ(ErrorText([&] { VC3::computeDnxQuality(static_cast<Id>(id)); }), kNoDnx);
    }
    // With default properties the id is 0, and asking for the field size then throws.
    VC3 fresh;
    EXPECT_EQ(fresh.getCompressionId(), 0);
    EXPECT_EQ(ErrorText([&] { fresh.getDNxFieldSize(); }), kNoDnx);
}

TEST(CodecTables, ProResRatesBothWays) {
    const int systems[] = {1, 3, 4, 6, 7};
    // Numeric values of the video systems, in the order of the rows below.
    const std::uint32_t rates[2][5][3] = {
        // variants 4, 3, 2
        {{88, 59, 41}, {92, 61, 42}, {110, 73, 51}, {184, 122, 85}, {220, 147, 102}},
        {{176, 117, 82}, {184, 122, 85}, {220, 147, 102}, {367, 245, 170}, {440, 293, 204}},
    };
    for (int size = 0; size < 2; ++size) {
        const auto res = static_cast<zok::VideoResolution>(3 + size);
        for (int s = 0; s < 5; ++s) {
            const auto vs = static_cast<VrkTbx::VideoSystem>(systems[s]);
            for (int v = 0; v < 3; ++v) {
                // Columns run from the highest variant down: v = 0 gives 4, v = 2 gives 2.
                const auto variant = static_cast<Variant>(4 - v);
                const std::uint32_t rate = rates[size][s][v];
                EXPECT_EQ(zok::GetProResVideoRateMbps(variant, vs, res), rate);
                EXPECT_EQ(zok::GetProResQuality(rate, vs, res), variant);
                // A rate matches within 4 Mbit/s on either side, and 5 is already outside. The
                // closest rates within one row are 41 and 59, so their windows, 37 to 45 and 55 to
                // 63, cannot overlap and the result is unambiguous.
                EXPECT_EQ(zok::GetProResQuality(rate + 4, vs, res), variant);
                EXPECT_EQ(zok::GetProResQuality(rate - 4, vs, res), variant);
                EXPECT_EQ(ErrorText([&] { zok::GetProResQuality(rate + 5, vs, res); }), kNoProRes);
            }
        }
    }
}

TEST(CodecTables, ProResMisses) {
    // The table rate is 122, so 120 is inside the window and 117, exactly 5 below, is outside.
    EXPECT_EQ(zok::GetProResQuality(120, VrkTbx::VS_PAL, zok::VideoResolution_1920x1080), Variant::ProResCodecVariant_Standard);
    EXPECT_EQ(ErrorText([] { zok::GetProResQuality(117, VrkTbx::VS_PAL, zok::VideoResolution_1920x1080); }), kNoProRes);
    EXPECT_EQ(zok::GetProResQuality(86, VrkTbx::VS_FIELD_PAL, zok::VideoResolution_1280x720), Variant::ProResCodecVariant_LT);
    EXPECT_EQ(ErrorText([] {
                  zok::GetProResVideoRateMbps(static_cast<Variant>(1), VrkTbx::VS_PAL, zok::VideoResolution_1920x1080);
              }),
              kNoProRes);
    // These systems have no rows, so even 220, a valid rate for other systems, finds nothing.
    for (auto vs : {VrkTbx::VS_NTSC, VrkTbx::VS_FIELD_NTSC}) {
        EXPECT_EQ(ErrorText([&] {
                      zok::GetProResVideoRateMbps(Variant::ProResCodecVariant_HQ, vs, zok::VideoResolution_1920x1080);
                  }),
                  kNoProRes);
        EXPECT_EQ(ErrorText([&] { zok::GetProResQuality(220, vs, zok::VideoResolution_1920x1080); }), kNoProRes);
    }
    // Below 5 Mbit/s the window wraps and matches nothing.
    for (std::uint32_t rate : {0u, 4u, 0xFFFFFFFFu})
        EXPECT_EQ(ErrorText([&] { zok::GetProResQuality(rate, VrkTbx::VS_PAL, zok::VideoResolution_1280x720); }),
                  kNoProRes);
}

}  // namespace
