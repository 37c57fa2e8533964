/*
 * Pulls blocks from the oscillator source and compares start times, lengths and single sample
 * values with figures worked out by hand. Settings are changed by editing a set made from the
 * current ones and handing it back, after which the next pull shows the effect. The tests also
 * move the position by seconds and by media time, and expect a null container wherever the tone
 * has ended.
 */
#include "zok/core/audio/audio_oscillator.h"

#include "zok/core/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using zok::test::ErrorText;

// The container must not be null. A wrong count is only recorded, because gtest's fatal assertions
// cannot be used in a function that returns a value, so an empty list yields null.
std::shared_ptr<const zok::IAudioSample> Block(const std::shared_ptr<const zok::ISampleContainer>& c) {
    const auto samples = c->GetAudioSampleList(nullptr, nullptr);
    EXPECT_EQ(samples.size(), 1u);
    return samples.empty() ? nullptr : samples[0];
}

const float* Floats(const zok::IAudioSample& s) { return reinterpret_cast<const float*>(s.GetData()->GetInnerBuffer()); }

// The cast to a reference throws std::bad_cast if the source is of another type.
std::shared_ptr<zok::IGenericParameters> Settings(zok::IMediaSource& source) {
    return dynamic_cast<zok::AudioOscillator&>(source).GetParameters();
}

// Starting from the current settings keeps the keys that the change does not touch, which matters
// because SetParameters fails on a set with missing keys.
void Apply(zok::IMediaSource& source, const std::function<void(zok::IGenericParameters&)>& change) {
    auto copy = zok::CreateGenericParameters(Settings(source));
    change(*copy);
    source.SetParameters(copy);
}

TEST(AudioOscillator, DefaultToneIsTenSecondsOfSineInBlocksOf2048) {
    auto osc = zok::CreateAudioOscillator();
    // Carries the end of each block into the next comparison, so a gap or an overlap between
    // blocks shows up at once.
    std::int64_t expectedStart = 0;
    int blocks = 0;
    while (auto c = osc->GetNextSample()) {
        const auto s = Block(c);
        const auto& t = s->GetTimeLimits();
        EXPECT_EQ(t.start, expectedStart);
        EXPECT_EQ(t.timeScale.numerator, 1u);
        EXPECT_EQ(t.timeScale.denominator, 48000u);
        EXPECT_EQ(s->GetData()->GetDataSize(), 4u * t.duration);
        // Only the first block is held to 2048 samples, since the last one is shorter.
        if (blocks == 0) {
            EXPECT_EQ(t.duration, 2048);
            EXPECT_EQ(Floats(*s)[0], 0.0f);
            EXPECT_EQ(Floats(*s)[12], 0.9f);  // a quarter period of 1000 Hz
            EXPECT_EQ(Floats(*s)[100], static_cast<float>(std::sin(100 * 1000.0 * 6.283185307179586 / 48000) * 0.9));
            const auto* p = dynamic_cast<const zok::PCMAudioParameters*>(s->GetParameters().get());
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetPCMType(), zok::pcm_type_Float);
            EXPECT_EQ(p->GetSampleSize(), 4);
            EXPECT_EQ(p->GetAudioSampleRate(), 48000u);
            EXPECT_EQ(s->GetTrack()->GetTrackName(), "oscillator");
            EXPECT_EQ(s->GetChannelInfo()->GetChannels(), (std::vector<int32_t>{0}));
        }
        expectedStart += t.duration;
        ++blocks;
    }
    // Ten seconds at 48000 Hz are 480000 samples: 234 full blocks make 479232, and a last block
    // holds the other 768.
    EXPECT_EQ(blocks, 235);
    EXPECT_EQ(expectedStart, 480000);
    EXPECT_EQ(osc->GetNextSample(), nullptr);
    osc->GotoStart();
    EXPECT_EQ(Block(osc->GetNextSample())->GetTimeLimits().start, 0);
}

TEST(AudioOscillator, SettingsChangeTheTone) {
    auto osc = zok::CreateAudioOscillator();
    // 0.001 s at 48000 Hz is 48 samples, less than one block, so the first pull returns the whole
    // tone and the second finds the end.
    Apply(*osc, [](zok::IGenericParameters& p) { p.SetDouble("DurationSeconds", 0.001); });
    const auto s = Block(osc->GetNextSample());
    EXPECT_EQ(s->GetTimeLimits().duration, 48);
    EXPECT_EQ(osc->GetNextSample(), nullptr);

    struct Row {
        std::string type;
        // Expected values at samples 12, 30 and 36 of a 48-sample period. At 30, five eighths
        // through, the sine is -0.7071 times 0.5, the triangle -0.5 times 0.5 and the sawtooth
        // -0.75 times 0.5. The "Sine" and "noise" rows expect the sine values too.
        float quarter, fiveEighths, threeQuarters;
    };
    // 1000 Hz at 48000 Hz: 12 samples a quarter period, gain 0.5.
    const Row rows[] = {{"sine", 0.5f, -0.35355339f, -0.5f},  {"Sine", 0.5f, -0.35355339f, -0.5f},
                        {"noise", 0.5f, -0.35355339f, -0.5f}, {"square", 0.5f, -0.5f, -0.5f},
                        {"triangle", 0.5f, -0.25f, -0.5f},    {"sawtooth", 0.25f, -0.375f, -0.25f}};
    for (const Row& r : rows) {
        // Each row needs its block to begin at phase zero. Carrying on after 2048 samples would
        // start 32 samples into a period, so new settings must also reset the position.
        Apply(*osc, [&](zok::IGenericParameters& p) {
            p.SetString("type", r.type);
            p.SetDouble("Gain", 0.5);
            p.SetDouble("DurationSeconds", 1.0);
        });
        const auto b = Block(osc->GetNextSample());
        EXPECT_NEAR(Floats(*b)[12], r.quarter, 1e-6) << r.type;
        EXPECT_NEAR(Floats(*b)[30], r.fiveEighths, 1e-6) << r.type;
        EXPECT_NEAR(Floats(*b)[36], r.threeQuarters, 1e-6) << r.type;
        // Sample 6 is an eighth of a period, where the four shapes differ: about 0.354 for the
        // sine, 0.5 square, 0.25 triangle and 0.125 sawtooth. The sine must match exactly, so it
        // has to be computed in double and rounded to float last.
        EXPECT_EQ(Floats(*b)[6] == static_cast<float>(std::sin(6 * 1000.0 * 6.283185307179586 / 48000) * 0.5),
                  r.type != "square" && r.type != "triangle" && r.type != "sawtooth")
            << r.type;
    }
    // A missing key fails the configuration with the set's own error.
    auto partial = zok::CreateGenericParameters();
    partial->AddDouble("Frequency", 440.0);
    EXPECT_NE(ErrorText([&] { osc->SetParameters(partial); }), "<no error>");
}

TEST(AudioOscillator, SeeksAndTimeLimits) {
    auto osc = zok::CreateAudioOscillator();
    double t = 1.00001;
    // The offset is passed by reference and written back: 1.00001 s is 48000.48 samples, which
    // lands on sample 48000, or exactly 1.0 s.
    osc->GotoTimeOffset(t);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(Block(osc->GetNextSample())->GetTimeLimits().start, 48000);

    const zok::MediaTime at(96000, zok::TimeScale(1, 48000));
    EXPECT_EQ(osc->GotoTime(at).time, 96000);
    EXPECT_EQ(Block(osc->GetNextSample())->GetTimeLimits().start, 96000);
    // Media times are not converted between scales. Both parts of the scale must equal the
    // oscillator's 1/48000, even for time 0.
    EXPECT_EQ(ErrorText([&] { osc->GotoTime(zok::MediaTime(0, zok::TimeScale(1, 44100))); }),
              "[bad time scale denominator in goto] [ value1 (44100) is not == value2 (48000) ]\n");
    EXPECT_EQ(ErrorText([&] { osc->GotoTime(zok::MediaTime(0, zok::TimeScale(2, 48000))); }),
              "[bad time scale numerator in goto] [ value1 (2) is not == value2 (1) ]\n");
    EXPECT_EQ(Block(osc->GetNextSample())->GetTimeLimits().start, 96000 + 2048);  // position kept

    t = 20.0;  // beyond the tone: the next block reports the end
    osc->GotoTimeOffset(t);
    EXPECT_EQ(osc->GetNextSample(), nullptr);

    // Only the time scale is meaningful here. Start and duration are 0 although the default tone
    // lasts ten seconds, so its length cannot be read from these limits.
    const zok::TimeLimits limits = osc->GetTimeLimits();
    EXPECT_EQ(limits.start, 0);
    EXPECT_EQ(limits.duration, 0);
    EXPECT_EQ(limits.timeScale.denominator, 48000u);
    EXPECT_TRUE(osc->IsOpen());
    EXPECT_EQ(osc->GetPrevSample(), nullptr);
    ASSERT_EQ(osc->GetDefaultOutput()->GetAudioInfoList().size(), 1u);
    EXPECT_EQ(osc->GetSelectedMedia()->GetAudioInfoList().size(), 1u);
    EXPECT_EQ(osc->GetContext().get(), static_cast<void*>(Settings(*osc).get()));

    // A zero rate is accepted as a setting and shows only later: no block comes out, and asking
    // for time limits raises the error because the rate is their denominator.
    Apply(*osc, [](zok::IGenericParameters& p) { p.SetInt32("SamplingFrequency", 0); });
    EXPECT_EQ(osc->GetNextSample(), nullptr);
    EXPECT_EQ(ErrorText([&] { osc->GetTimeLimits(); }), "[denominator is 0] [ value1 (0) is not != value2 (0) ]\n");
}

}  // namespace
