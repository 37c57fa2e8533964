#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "imaging/frame/FourCC.h"
#include "legacy_wrapper_support.h"
#include "zok/core/params/video_parameters.h"
#include "zokservices/factory/FactoryExports.h"
#include "zokservices/factory/LegacyWrappers.h"

namespace {

using legacytest::LegacyEnvironment;
using zok::Time;
using zok::TimeScale;

using legacytest::ErrorOf;
using legacytest::kNoImpl;
const TimeScale kPal = zok::TimeScaleOfVideoSystem(VrkTbx::VS_PAL);

class VideoLegacyWrapperTest : public ::testing::Test {
 protected:
    void OpenScripted(const std::string& options) {
        wrapper.Open(env.Media("clip.mxf", "", "legacy_scripted"), options);
        LegacyEnvironment::ScriptedCalls();
    }
    LegacyEnvironment env;
    zok::VideoSourceLegacyWrapper wrapper{env.Folders()};
};

TEST_F(VideoLegacyWrapperTest, GotoTCReturnsTheRequestOnThePluginsGrid) {
    OpenScripted("");
    struct Case {
        Time wanted;
        std::uint32_t count;
    };
    // In the system's unit (a PAL field) the count is taken as it is
    // (negative: 0); any other scale goes through seconds, 0.0099 of a field
    // added before the cut (79.9910 -> 80, 79.9900 -> 79).
    for (const Case& c : {Case{Time(7, kPal), 7}, Case{Time(-5, kPal), 0}, Case{Time(159982, TimeScale(1, 100000)), 80},
                          Case{Time(159980, TimeScale(1, 100000)), 79}, Case{Time(1000, TimeScale(1, 1000)), 50}}) {
        SCOPED_TRACE(c.count);
        const Time reached = wrapper.GotoTC(c.wanted);
        EXPECT_EQ(reached.number, c.count);
        EXPECT_TRUE(reached.timeScale == kPal);
        EXPECT_EQ(LegacyEnvironment::ScriptedCalls(), "v GotoTC " + std::to_string(c.count) + "\n");
    }
    EXPECT_EQ(wrapper.GotoStart().number, 10);
    EXPECT_EQ(wrapper.GotoEnd().number, 20);
    EXPECT_EQ(ErrorOf([&] { wrapper.FetchTC(Time(1, kPal)); }), "FetchTC( ) failed with code: 3");
}

TEST_F(VideoLegacyWrapperTest, LimitsRangesAndPreloadGoThroughTimecodes) {
    OpenScripted("");
    wrapper.SetLimits(zok::TimeLimits(100, kPal, 50));
    wrapper.Preload(25);
    wrapper.Preload(3, zok::SourceDirection_Forward);
    EXPECT_EQ(LegacyEnvironment::ScriptedCalls(), "v SetLimits 100 150\nv Preload 25 -1\nv Preload 3 0\n");
    EXPECT_EQ(wrapper.GetDirection(), zok::SourceDirection_Forward);

    std::string map;
    const zok::TimeLimits range = wrapper.LockRange(map, Time(6, kPal));
    EXPECT_EQ(map, "<|>");
    EXPECT_EQ(range.start, 4);
    EXPECT_EQ(range.duration, 4);
    wrapper.LockRange();
    EXPECT_EQ(LegacyEnvironment::ScriptedCalls(), "v LockRange 6\nv LockRange none\n");

    const zok::TimeLimits tcIn = wrapper.GetTcIn(false);
    EXPECT_EQ(tcIn.start, 1);
    EXPECT_EQ(tcIn.duration, 1);
    EXPECT_EQ(wrapper.Query1(), 11);
    EXPECT_EQ(wrapper.Query2(), 1);
    EXPECT_EQ(wrapper.Query3(), 2);
}

TEST_F(VideoLegacyWrapperTest, ReportsThePluginsFailures) {
    OpenScripted("out_system=5 preload=5 no_target=1");
    EXPECT_EQ(ErrorOf([&] { wrapper.LockRange(); }),
              "Time scales must be equal in ConvertTcInTcOutToTimeLimits: check the supplied timecode video systems");
    EXPECT_EQ(ErrorOf([&] { wrapper.Preload(25); }), "VideoSourceLegacyWrapper - Preload returned an error. Code = 5");
    EXPECT_EQ(ErrorOf([&] { wrapper.LockVideoTarget(Time(3, kPal)); }),
              "LockVideoTarget( ) failed on timestamp: " + Time(3, kPal).GetPrettyPrint());
    EXPECT_EQ(ErrorOf([&] { wrapper.SetDirection(static_cast<zok::SourceDirection>(-2)); }),
              "Unknown direction in ConvertFromZok(zok::SourceDirection)");
    EXPECT_EQ(ErrorOf([&] { wrapper.LoadDll("legacy_scripted"); }),
              "VideoSourceLegacyWrapper - _hmod != nullptr in LoadDll");
}

TEST_F(VideoLegacyWrapperTest, TheLockedSampleAddressesThePluginsPicture) {
    OpenScripted("");
    const auto sample = wrapper.LockVideoTarget(Time(12, kPal), 40);
    EXPECT_EQ(LegacyEnvironment::ScriptedCalls(), "v LockVideoTarget 12 40\n");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetData()->GetInnerBuffer(), LegacyEnvironment::ScriptedPicture());
    // 64 x 32 4:2:2: luma plus two chroma planes of half the width.
    EXPECT_EQ(sample->GetData()->GetDataSize(), 64u * 32u * 2u);
    auto raw = std::dynamic_pointer_cast<const zok::RawVideoParameters>(sample->GetParameters());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(raw->GetFourCC()), fourcc::YYUV);
    EXPECT_EQ(raw->GetVideoWidth(), 64u);
    EXPECT_EQ(raw->GetVideoHeight(), 32u);
    EXPECT_EQ(raw->GetVideoAspectRatio(), 3);
    EXPECT_EQ(sample->GetTimeLimits().start, 12);
    EXPECT_EQ(sample->GetTimeLimits().duration, 1);
    wrapper.UnlockVideoTarget();
}

TEST_F(VideoLegacyWrapperTest, DrivesTheColourSourceUntilClosed) {
    const long handles = qvn::platform::plugin::OpenPluginHandles();
    wrapper.Open(env.Media("YUV_235_128_128", "", "vsrc_color"), "--videosys 3 --progressive");
    EXPECT_TRUE(wrapper.IsOpen());
    EXPECT_EQ(wrapper.GetVideoSystem(), VrkTbx::VS_PAL);
    EXPECT_DOUBLE_EQ(wrapper.GetFrameRate(), 25.0);
    EXPECT_EQ(wrapper.GotoTC(Time(50, kPal)).number, 50);

    const auto sample = wrapper.LockVideoTarget(Time(50, kPal));
    auto raw = std::dynamic_pointer_cast<const zok::RawVideoParameters>(sample->GetParameters());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetVideoWidth(), 720u);
    EXPECT_EQ(raw->GetVideoHeight(), 576u);
    EXPECT_EQ(static_cast<std::uint32_t>(raw->GetFourCC()), fourcc::YYUV);
    ASSERT_EQ(sample->GetData()->GetDataSize(), 720u * 576u * 2u);
    EXPECT_EQ(sample->GetData()->GetInnerBuffer()[0], 235);  // the luma of the colour the name gives
    wrapper.UnlockVideoTarget();

    // Close releases the source and the library.
    wrapper.Close();
    EXPECT_EQ(qvn::platform::plugin::OpenPluginHandles(), handles);
    EXPECT_EQ(ErrorOf([&] { wrapper.IsOpen(); }), kNoImpl);
    EXPECT_EQ(ErrorOf([&] { wrapper.Close(); }), kNoImpl);
}

TEST_F(VideoLegacyWrapperTest, LoadsOnlyInstalledVideoPlugins) {
    struct Case {
        std::string codec;
        std::string error;
    };
    for (const Case& c :
         {Case{"none", "VideoSourceLegacyWrapper - Failed to Load library none [error : no installed plug-in named [none] ]"},
          Case{"sub/vsrc_color", "VideoSourceLegacyWrapper - Failed to Load library sub/vsrc_color [error : not a bare plug-in name ]"},
          Case{"asrc_tone", "VideoSourceLegacyWrapper - Failed to Get Proc Address (\"CreateVideoSource\") [error : no export CreateVideoSource ]"}}) {
        SCOPED_TRACE(c.codec);
        EXPECT_EQ(ErrorOf([&] { wrapper.Open(env.Media("x.mxf", "", c.codec), ""); }), c.error);
        EXPECT_EQ(ErrorOf([&] { wrapper.GetVideoSystem(); }), kNoImpl);
    }
    auto created = zok::CreateVideoSourceLegacyWrapper();
    EXPECT_EQ(ErrorOf([&] { created->GotoTC(Time(1, kPal)); }), kNoImpl);
    EXPECT_EQ(ErrorOf([&] { created->SetDirection(zok::SourceDirection_Keep); }), kNoImpl);
}

}  // namespace
