#include "zokservices/mpegaudio/M2ADecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zokservices/mpegaudio/tests/mp2_fixtures.h"

namespace {

using zok::CM2ADecoder;

struct Case {
    const char* name;
    unsigned rate;
    unsigned channels;
    const char* encoder;
    int mode;  // the header mode most frames must have
    bool noise = false;
};

// Decodes every frame and compares with ffmpeg's float decode.
void ExpectMatchesReference(const mp2test::Stream& s, const char* name, int mode) {
    CM2ADecoder decoder;
    std::vector<float> left(1152), right(1152);
    float* outputs[2] = {left.data(), right.data()};
    double worst = 0.0;
    std::size_t index = 0;
    std::size_t inMode = 0;
    for (const auto& [offset, length] : s.frames) {
        std::uint32_t samples = 99;
        const auto* data = reinterpret_cast<const std::uint8_t*>(s.bytes.data()) + offset;
        ASSERT_EQ(decoder.DecodeAudioFrame(data, length, outputs, 1152 * 4, samples), 0) << name << " frame " << index;
        ASSERT_EQ(samples, 1152u);
        ASSERT_EQ(decoder.GetChannels(), s.channels);
        ASSERT_EQ(decoder.GetFrameLength(), length);
        inMode += decoder.GetMode() == mode;
        ++index;
        if (index <= s.firstReferenceFrame) continue;
        for (unsigned i = 0; i < 1152; ++i) {
            const std::size_t at = ((index - 1 - s.firstReferenceFrame) * 1152 + i) * s.channels;
            if (at + s.channels > s.reference.size()) break;
            worst = std::max(worst, std::fabs(double(left[i]) - s.reference[at]));
            if (s.channels == 2) worst = std::max(worst, std::fabs(double(right[i]) - s.reference[at + 1]));
        }
    }
    EXPECT_LT(worst, 1e-4) << name;
    EXPECT_GT(inMode, s.frames.size() / 2) << name << ": the fixture does not exercise mode " << mode;
}

TEST(M2ADecoder, DecodesLikeTheReferenceAcrossRatesAndModes) {
    const Case cases[] = {
        {"mp2-48k-stereo-192", 48000, 2, "-c:a mp2 -b:a 192k", 0},
        {"mp2-44k-stereo-256", 44100, 2, "-c:a mp2 -b:a 256k", 0},
        {"mp2-32k-stereo-128", 32000, 2, "-c:a mp2 -b:a 128k", 0},
        {"mp2-48k-mono-64", 48000, 1, "-c:a mp2 -b:a 64k", 3},
        {"mp2-44k-stereo-64", 44100, 2, "-c:a mp2 -b:a 64k", 0},  // table c
        {"mp2-32k-stereo-64", 32000, 2, "-c:a mp2 -b:a 64k", 0},  // table d
        {"twolame-48k-joint-128", 48000, 2, "-c:a libtwolame -b:a 128k -mode joint_stereo", 1, true},
        {"twolame-44k-joint-160", 44100, 2, "-c:a libtwolame -b:a 160k -mode joint_stereo", 1, true},
        {"twolame-32k-joint-crc-112", 32000, 2, "-c:a libtwolame -b:a 112k -mode joint_stereo -error_protection 1", 1, true},
        {"twolame-32k-dual-192", 32000, 2, "-c:a libtwolame -b:a 192k -mode dual_channel", 2},
        {"twolame-48k-crc-224", 48000, 2, "-c:a libtwolame -b:a 224k -mode stereo -error_protection 1", 0},
        {"twolame-44k-mono-crc-96", 44100, 1, "-c:a libtwolame -b:a 96k -mode mono -error_protection 1", 3},
    };
    qvn::testsupport::TempDir dir;
    for (const Case& c : cases) {
        const std::string input = c.noise ? mp2test::Noise(c.rate) : mp2test::Tone(c.rate, c.channels);
        const auto s = mp2test::Make(dir, c.name, input, c.encoder, c.channels);
        ExpectMatchesReference(s, c.name, c.mode);
    }
}

TEST(M2ADecoder, ClipsFullScaleToExactlyOne) {
    qvn::testsupport::TempDir dir;
    const auto s = mp2test::Make(
        dir, "square", "-f lavfi -i \"aevalsrc=if(lt(mod(t*100\\,1)\\,0.5)\\,1.4\\,-1.4):s=48000:d=0.5\"",
        "-c:a mp2 -b:a 384k -ac 2", 2);
    const auto [lo, hi] = std::minmax_element(s.reference.begin(), s.reference.end());
    ASSERT_GT(*hi, 1.0f) << "the fixture must overshoot";
    ASSERT_LT(*lo, -1.0f) << "the fixture must overshoot";
    CM2ADecoder decoder;
    std::vector<float> left(1152), right(1152);
    float* outputs[2] = {left.data(), right.data()};
    float top = 0, bottom = 0;
    for (const auto& [offset, length] : s.frames) {
        std::uint32_t samples = 0;
        ASSERT_EQ(decoder.DecodeAudioFrame(reinterpret_cast<const std::uint8_t*>(s.bytes.data()) + offset, length, outputs,
                                           1152 * 4, samples),
                  0);
        for (float v : left) top = std::max(top, v), bottom = std::min(bottom, v);
    }
    EXPECT_EQ(top, 1.0f);
    EXPECT_EQ(bottom, -1.0f);
}

// A frame of the given header fields with an all-zero body (every allocation
// 0: a silent frame).
std::vector<std::uint8_t> Frame(unsigned layerCode, unsigned rateIndex, unsigned freqCode, unsigned mode,
                                unsigned id = 1, std::size_t size = 0) {
    std::vector<std::uint8_t> f(size ? size : 1500, 0);
    f[0] = 0xFF;
    f[1] = static_cast<std::uint8_t>(0xF0 | (id << 3) | (layerCode << 1) | 1);
    f[2] = static_cast<std::uint8_t>((rateIndex << 4) | (freqCode << 2));
    f[3] = static_cast<std::uint8_t>(mode << 6);
    return f;
}

int Decode(CM2ADecoder& d, const std::vector<std::uint8_t>& f, std::uint32_t& samples, std::uint32_t floats = 1152,
           std::size_t size = 0) {
    static std::vector<float> a(2000), b(2000);
    float* outputs[2] = {a.data(), b.data()};
    return d.DecodeAudioFrame(f.data(), static_cast<std::uint32_t>(size ? size : f.size()), outputs, floats * 4,
                              samples);
}

TEST(M2ADecoder, RefusesWhatItCannotDecode) {
    struct Refusal {
        const char* name;
        std::vector<std::uint8_t> frame;
        int result;
        std::size_t size;
        std::uint32_t floats;
    };
    const Refusal refusals[] = {
        {"48k mono 224k has no allocation table", Frame(2, 11, 1, 3), 1, 0, 1152},
        {"44.1k stereo 32k (16k per channel)", Frame(2, 1, 0, 0), 1, 0, 1152},
        {"free format", Frame(2, 0, 1, 0), 2, 0, 1152},
        {"reserved sampling frequency", Frame(2, 10, 3, 0), 2, 0, 1152},
        {"MPEG-2 low sampling frequency", Frame(2, 10, 1, 0, 0), 2, 0, 1152},
        {"Layer I", Frame(3, 10, 1, 0), 2, 0, 1152},
        {"Layer III", Frame(1, 10, 1, 0), 2, 0, 1152},
        {"reserved layer", Frame(0, 10, 1, 0), 1, 0, 1152},
        {"header only, frame longer than the data", Frame(2, 10, 1, 0), 3, 4, 1152},
        {"three bytes", Frame(2, 10, 1, 0), 3, 3, 1152},
        {"no sync word", std::vector<std::uint8_t>(600, 0x55), 2, 0, 1152},
        {"output room of 1151 floats", Frame(2, 10, 1, 0), 1, 0, 1151},
    };
    for (const Refusal& r : refusals) {
        CM2ADecoder d;
        std::uint32_t samples = 77;
        EXPECT_EQ(Decode(d, r.frame, samples, r.floats, r.size), r.result) << r.name;
        EXPECT_EQ(samples, 0u) << r.name;
    }
    CM2ADecoder d;
    EXPECT_EQ(d.GetAudioFrameInfo(Frame(2, 0, 1, 0).data(), 600), 1);
    EXPECT_EQ(d.GetAudioFrameInfo(Frame(2, 10, 3, 0).data(), 600), 1);
    EXPECT_EQ(d.GetAudioFrameInfo(Frame(2, 10, 1, 0).data(), 3), 3);
}

TEST(M2ADecoder, RoomBelowOneFrameWritesNothing) {
    CM2ADecoder d;
    std::vector<float> a(1152, 7.0f), b(1152, 7.0f);
    float* outputs[2] = {a.data(), b.data()};
    std::uint32_t samples = 5;
    const auto f = Frame(2, 10, 1, 0);
    EXPECT_EQ(d.DecodeAudioFrame(f.data(), 600, outputs, 1151 * 4, samples), 1);
    EXPECT_EQ(samples, 0u);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float v) { return v == 7.0f; }));
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](float v) { return v == 7.0f; }));
}

TEST(M2ADecoder, LayerChangeIsRefusedUntilReset) {
    CM2ADecoder d;
    std::uint32_t samples = 0;
    EXPECT_EQ(Decode(d, Frame(2, 10, 1, 0), samples), 0);
    EXPECT_EQ(samples, 1152u);
    EXPECT_EQ(Decode(d, Frame(1, 10, 1, 0), samples), 1);
    d.Reset();
    EXPECT_EQ(Decode(d, Frame(1, 10, 1, 0), samples), 2);
}

TEST(M2ADecoder, FrameFollowedByGarbageAndSkippedBytes) {
    // 48 kHz stereo 192 kbit/s: 576 bytes.
    auto f = Frame(2, 10, 1, 0, 1, 576);
    f.insert(f.end(), 100, 0xA5);
    CM2ADecoder d;
    std::uint32_t samples = 0;
    EXPECT_EQ(Decode(d, f, samples), 0);
    EXPECT_EQ(d.GetFrameLength(), 576u);
    EXPECT_EQ(d.GetSyncOffset(), 0u);
    std::vector<std::uint8_t> shifted(3, 0x00);
    shifted.insert(shifted.end(), f.begin(), f.end());
    EXPECT_EQ(Decode(d, shifted, samples), 0);
    EXPECT_EQ(d.GetSyncOffset(), 3u);
    // The frame length counts from the sync word.
    EXPECT_EQ(Decode(d, shifted, samples, 1152, 3 + 575), 3);
}

TEST(M2ADecoder, HeaderFields) {
    CM2ADecoder d;
    ASSERT_EQ(d.GetAudioFrameInfo(Frame(2, 10, 1, 0).data(), 600), 0);
    EXPECT_EQ(d.GetChannels(), 2);
    EXPECT_EQ(d.GetSamplesPerFrame(), 1152u);
    EXPECT_EQ(d.GetFrameLength(), 576u);
    EXPECT_EQ(d.GetBitRate(), 192000u);
    EXPECT_EQ(d.GetBitRatePerChannel(), 96000u);
    EXPECT_EQ(d.GetSamplingFrequency(), 48000u);
    auto padded = Frame(2, 10, 0, 3);
    padded[2] |= 0x02;
    d.Reset();
    ASSERT_EQ(d.GetAudioFrameInfo(padded.data(), 700), 0);
    EXPECT_EQ(d.GetChannels(), 1);
    EXPECT_EQ(d.GetFrameLength(), 144u * 192000 / 44100 + 1);
    EXPECT_EQ(d.GetBitRatePerChannel(), 192000u);
    d.Reset();
    ASSERT_EQ(d.GetAudioFrameInfo(Frame(3, 12, 1, 0).data(), 700), 0);  // Layer I: 384 samples
    EXPECT_EQ(d.GetSamplesPerFrame(), 384u);
    EXPECT_EQ(d.GetFrameLength(), (12u * 384000 / 48000) * 4);
}

}  // namespace
