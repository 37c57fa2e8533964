/*
 * Drives the audio legacy wrapper against real plug-in libraries and checks what it forwards,
 * converts and refuses. LegacyEnvironment supplies the plug-in folders and media whose codec name
 * decides which library Open loads. A tone plug-in serves for plausible playback, and a scripted
 * one gives the answers named in its argument string and logs the calls it receives. The remaining
 * tests cover failed loads, the folder search and a wrapper that holds no plug-in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "legacy_wrapper_support.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "zokservices/factory/FactoryExports.h"
#include "zokservices/factory/LegacyWrappers.h"

namespace {

using legacytest::LegacyEnvironment;
using zok::Time;
using zok::TimeScale;

using legacytest::ErrorOf;
using legacytest::kNoImpl;

class AudioLegacyWrapperTest : public ::testing::Test {
 protected:
    // Declared before the wrapper, because members are built in this order and the wrapper takes
    // its folders from here. Destruction runs the other way, so the wrapper goes first.
    LegacyEnvironment env;
    zok::AudioSourceLegacyWrapper wrapper{env.Folders()};
};

TEST_F(AudioLegacyWrapperTest, DrivesTheTonePluginTheToolNames) {
    const std::string media = env.Media("tone.wav", "asrc_tone", "none", 48000);
    wrapper.Open(media, "--seconds=30");
    EXPECT_TRUE(wrapper.IsOpen());
    EXPECT_EQ(wrapper.GetSampleRate(), 48000u);

    // The request is in milliseconds and the answer in samples: 1500 / 1000 s * 48000 = 72000, on
    // a time scale of 1/48000.
    const Time reached = wrapper.GotoTS(Time(1500, TimeScale(1, 1000)));
    EXPECT_EQ(reached.number, 72000);
    EXPECT_EQ(reached.timeScale.numerator, 1u);
    EXPECT_EQ(reached.timeScale.denominator, 48000u);
    EXPECT_EQ(wrapper.GetDuration().number, 30 * 48000);

    // More than the cap per channel is cut to it; the samples own their data.
    const auto samples = wrapper.LockAudio(Time(48000, TimeScale(1, 48000)), 1048576 + 5000, false, -1);
    // Unlocking comes before the samples are inspected, so the checks below would notice data that
    // still depended on the lock.
    wrapper.UnlockAudio(Time(0, TimeScale(1, 48000)));
    ASSERT_EQ(samples.size(), 2u);
    for (const auto& s : samples) EXPECT_EQ(s->GetData()->GetDataSize(), 1048576u * sizeof(float));
    EXPECT_EQ(samples[0]->GetTimeLimits().start, 48000);

    // Closed: the plug-in stays loaded, but no time can be made without a rate.
    EXPECT_EQ(wrapper.Close(), 0);
    EXPECT_FALSE(wrapper.IsOpen());
    EXPECT_NE(ErrorOf([&] { wrapper.GetDuration(); }).find("[denominator is 0] [ value1 (0) is not != value2 (0) ]"),
              std::string::npos);
    // Reopening unloads and loads again.
    wrapper.Open(media, "--seconds=2");
    // The new length of 2 s * 48000 shows that the second Open's arguments took effect, not the
    // earlier 30 seconds.
    EXPECT_EQ(wrapper.GetDuration().number, 96000);
}

TEST_F(AudioLegacyWrapperTest, ForwardsAndConvertsTheScriptedPluginsAnswers) {
    wrapper.Open(env.Media("scripted.wav", "legacy_scripted", "none", 48000),
                 "goto=1.5 duration_ms=2000 samples=3 direction=1");
    ASSERT_NE(LegacyEnvironment::ScriptedCalls().find("a Open "), std::string::npos);

    // The plug-in's reached time is used, its result code is not.
    EXPECT_EQ(wrapper.GotoTS(Time(10, TimeScale(1, 1))).number, 72000);
    // The scripted 2000 ms become 2 * 48000 = 96000 samples, just as the scripted position of 1.5
    // s became 72000 above although 10 s were asked for.
    EXPECT_EQ(wrapper.GetDuration().number, 96000);
    EXPECT_EQ(wrapper.GetDirection(), zok::SourceDirection_Backward);

    const auto samples = wrapper.LockAudio(Time(24000, TimeScale(1, 48000)), 100, false, 20);
    ASSERT_EQ(samples.size(), 2u);
    const auto* second = reinterpret_cast<const float*>(samples[1]->GetData()->GetInnerBuffer());
    // The script delivers 3 samples although 100 were asked for, and the buffer is sized by what
    // was delivered: 3 floats.
    EXPECT_EQ(samples[1]->GetData()->GetDataSize(), 3 * sizeof(float));
    // A whole number below 2^24 is exact in a float, so plain equality is enough here.
    EXPECT_EQ(second[2], 1000002.0f);

    // Starts non-empty to show that LockRange replaces the text instead of appending to it.
    std::string map = "old";
    const zok::TimeLimits range = wrapper.LockRange(map);
    EXPECT_EQ(map, "<<|>>");
    EXPECT_EQ(range.start, 24000);
    EXPECT_EQ(range.duration, 24000);

    // Preload counts milliseconds at the plug-in; -1 keeps its direction.
    EXPECT_EQ(wrapper.Preload(Time(1, TimeScale(1, 4))).number, 12000);
    // Reading the log also empties it. The result is dropped on purpose, so that the exact
    // comparison at the end sees only the calls made from here on.
    LegacyEnvironment::ScriptedCalls();
    // The value 2 is rejected during conversion, before the plug-in is reached, which is why the
    // log below has no entry for it.
    EXPECT_EQ(ErrorOf([&] { wrapper.SetDirection(static_cast<zok::SourceDirection>(2)); }),
              "Unknown direction in ConvertFromZok(zok::SourceDirection)");
    wrapper.UnlockAudioBufferingOnly();
    wrapper.Preload(Time(1, TimeScale(1, 2)), zok::SourceDirection_Backward);
    // The plug-ins play forward at 0 and backward at 1.
    wrapper.SetDirection(zok::SourceDirection_Forward);
    wrapper.SetDirection(zok::SourceDirection_Keep);
    // The order of the lines matters. The buffering-only unlock arrives as an unlock at time -1,
    // half a second arrives as 500 ms, and Keep is passed on as -1.
    EXPECT_EQ(LegacyEnvironment::ScriptedCalls(),
              "a UnlockAudio -1.000\na Preload 500.000 1\na SetDirection 0\na SetDirection -1\n");
}

TEST_F(AudioLegacyWrapperTest, ReportsThePluginsFailuresAndOddAnswers) {
    // Both scripted answers are out of the ordinary: a direction that is neither 0 nor 1, and a
    // non-zero result code for GotoEnd, which is reported as a failure, unlike the code of GotoTS.
    wrapper.Open(env.Media("scripted.wav", "legacy_scripted", "none"), "direction=2 end_code=4");
    EXPECT_EQ(ErrorOf([&] { wrapper.GetDirection(); }), "Unknown direction in ConvertToZok(AVSource::Direction d)");
    EXPECT_EQ(ErrorOf([&] { wrapper.GotoEnd(); }), "GotoEnd( ) failed with code: 4");
    EXPECT_EQ(ErrorOf([&] { wrapper.LoadDll("asrc_tone"); }), "AudioSourceLegacyWrapper - a DLL is already loaded!");
    // The failed second load left the first one in place.
    EXPECT_TRUE(wrapper.IsOpen());
}

TEST_F(AudioLegacyWrapperTest, RefusesLibrariesOutsideThePluginFoldersAndStaysEmpty) {
    // The baseline count of open libraries. Each failed load must return to it, including the one
    // that opens a library and then finds the export missing.
    const long handles = qvn::platform::plugin::OpenPluginHandles();
    struct Case {
        std::string codec;
        std::string detail;
    };
    // The cases fail at different stages: no such plug-in, a name with a path in it, and a library
    // that loads but lacks the audio entry point.
    for (const Case& c : {Case{"none", "no installed plug-in named [none]"},
                          Case{"../lib/asrc_tone", "not a bare plug-in name"},
                          Case{"/usr/lib/asrc_tone.so", "not a bare plug-in name"},
                          Case{"vsrc_color", "no export CreateAudioSource"}}) {
        SCOPED_TRACE(c.codec);
        const std::string error = ErrorOf([&] { wrapper.Open(env.Media("x.wav", c.codec, "none"), ""); });
        const std::string head = c.detail == "no export CreateAudioSource"
                                     ? "AudioSourceLegacyWrapper - Failed to Get Proc Address (\"CreateAudioSource\") [error : "
                                     : "AudioSourceLegacyWrapper - Failed to Load library " + c.codec + " [error : ";
        EXPECT_EQ(error, head + c.detail + " ]");
        // The wrapper is still empty after the failure, so the next case can call Open on the same
        // object without being told that a DLL is already loaded.
        EXPECT_EQ(ErrorOf([&] { wrapper.IsOpen(); }), kNoImpl);
        EXPECT_EQ(qvn::platform::plugin::OpenPluginHandles(), handles);
    }
    // The tool reporting no audio at all names no library either.
    EXPECT_EQ(ErrorOf([&] { wrapper.Open(env.Media("video.mxf", "", "none"), ""); }),
              "AudioSourceLegacyWrapper - Failed to Load library none [error : no installed plug-in named [none] ]");
    // Here the probing tool itself fails, before any library is chosen. Only the text up to the
    // code is compared.
    EXPECT_NE(ErrorOf([&] { wrapper.Open("/nonexistent/file.wav", ""); }).find("fluxbench->GetInfo() failed. Code = "),
              std::string::npos);
}

// The plug-in is looked for in the wrapper's folders only, not in the
// process's.
TEST_F(AudioLegacyWrapperTest, OnlyTheGivenFoldersAreSearched) {
    const std::string media = env.Media("tone.wav", "asrc_tone", "none", 48000);
    const std::filesystem::path installed = env.Folders().front();
    // The process-wide folder is set to the one that does hold the plug-in, so a wrapper that fell
    // back to it would succeed and fail the test.
    qvn::platform::plugin::SetPluginFolder(installed);
    const qvn::testsupport::TempDir empty;
    zok::AudioSourceLegacyWrapper elsewhere({empty.Path()});
    EXPECT_EQ(ErrorOf([&] { elsewhere.Open(media, ""); }),
              "AudioSourceLegacyWrapper - Failed to Load library asrc_tone [error : no installed plug-in named "
              "[asrc_tone] ]");
    // Reset before the second wrapper is made, so that its success can only come from its own
    // list, where the plug-in is in the second folder.
    qvn::platform::plugin::SetPluginFolder({});
    zok::AudioSourceLegacyWrapper second({empty.Path(), installed});
    second.Open(media, "--seconds=2");
    EXPECT_TRUE(second.IsOpen());
}

TEST_F(AudioLegacyWrapperTest, AnEmptyWrapperRefusesEveryForwardingCall) {
    auto created = zok::CreateAudioSourceLegacyWrapper();
    zok::IAudioSourceLegacyWrapper& w = *created;
    // The sample rate is the exception: with no plug-in it answers 0 instead of failing.
    EXPECT_EQ(w.GetSampleRate(), 0u);
    const Time t(1, TimeScale(1, 48000));
    std::string map;
    // Each call is wrapped in a function so that one loop can expect the same message from all of
    // them. A new forwarding method needs its own entry here.
    const std::function<void()> calls[] = {
        [&] { w.Close(); },           [&] { w.IsOpen(); },         [&] { w.GotoStart(); },
        [&] { w.GotoTS(t); },         [&] { w.IsEof(t); },         [&] { w.Config(true, "x"); },
        [&] { w.LockAudio(t, 1, false, 0); },                       [&] { w.UnlockAudio(); },
        [&] { w.LockRange(map, t); }, [&] { w.GetDuration(); },    [&] { w.SetDirection(zok::SourceDirection_Keep); },
        [&] { w.GetDirection(); },    [&] { w.Preload(t); },       [&] { w.SetLimits(t, t); },
        [&] { w.GetLimitOut(); },     [&] { w.Wait4SourceReady(); }, [&] { w.SelectAudio("1"); }};
    for (const auto& call : calls) EXPECT_EQ(ErrorOf(call), kNoImpl);
}

}  // namespace
