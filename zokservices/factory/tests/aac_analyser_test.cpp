/*
 * Feeds hand-built AAC byte blocks to the analyser and checks its sample counts and stream
 * parameters. Frame writes an ADTS header over filler bytes, Join strings frames together and
 * Buffer wraps the result for the analyser. No real AAC payload is needed, since the expectations
 * depend on the headers and lengths alone.
 */
#include "zokservices/factory/aac/AudioAnalyserAAC.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zok/core/media/buffer.h"

namespace {

// An ADTS frame of LENGTH bytes (header included, no CRC) with the rate
// index, channel configuration and raw data blocks less one.
std::vector<std::uint8_t> Frame(unsigned rateIndex, unsigned channels, unsigned length, unsigned extraBlocks = 0) {
    // The filler holds no 0xFF, so no payload byte can pass for the start of a sync word. LENGTH
    // must be at least 7, because the header bytes are stored by index without a check.
    std::vector<std::uint8_t> f(length, 0x21);
    f[0] = 0xFF;
    f[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    f[2] = static_cast<std::uint8_t>(1 << 6 | rateIndex << 2 | channels >> 2);  // LC
    // The 13-bit length is spread over three bytes. For 300 that is 0 here, 37 in the next byte
    // and 4 in the top three bits of the one after, giving 0x9F there.
    f[3] = static_cast<std::uint8_t>((channels & 3) << 6 | length >> 11);
    f[4] = static_cast<std::uint8_t>(length >> 3);
    f[5] = static_cast<std::uint8_t>((length & 7) << 5 | 0x1F);
    f[6] = static_cast<std::uint8_t>(0xFC | extraBlocks);
    return f;
}

std::shared_ptr<zok::IBuffer> Buffer(const std::vector<std::uint8_t>& bytes) {
    return bytes.empty() ? zok::CreateBuffer() : zok::CreateBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AudioAnalyserAAC, CountsWholeFramesAndRawUnits) {
    const zok::AudioAnalyserAAC analyser;
    const auto a = Frame(4, 2, 300), b = Frame(4, 2, 250, 2);
    const std::vector<std::uint8_t> cut(b.begin(), b.begin() + 100);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::uint32_t samples;
    } cases[] = {
        {"one frame", a, 1024},
        {"three blocks in one frame", b, 3072},
        {"two frames", Join({a, b}), 4096},
        {"a cut frame at the end", Join({a, cut}), 1024},
        {"only a cut frame", cut, 0},
        {"a raw access unit", std::vector<std::uint8_t>(371, 0x5A), 1024},
        {"empty", {}, 0},
    };
    // A block without a sync word counts as one unit of 1024 samples, while a cut ADTS frame adds
    // nothing.
    for (const auto& c : cases) EXPECT_EQ(analyser.GetNumberOfSamples(Buffer(c.data), nullptr, nullptr), c.samples) << c.name;
}

TEST(AudioAnalyserAAC, ParametersOfTheFirstFrame) {
    const zok::AudioAnalyserAAC analyser;
    struct Case {
        unsigned index, channels;
        std::uint32_t rate, perPacket;
    } cases[] = {{3, 2, 48000, 2}, {4, 6, 44100, 6}, {11, 1, 8000, 1}, {4, 7, 44100, 8}};
    // Channel configuration 7 stands for eight channels, and the one extra block makes each packet
    // 2 * 1024 samples.
    for (const auto& c : cases) {
        const auto p = std::dynamic_pointer_cast<zok::AACAudioParameters>(
            analyser.GetAudioParameters(Buffer(Frame(c.index, c.channels, 64, 1))));
        ASSERT_TRUE(p) << c.index;
        EXPECT_EQ(p->GetAudioSampleRate(), c.rate);
        EXPECT_EQ(p->GetNumberOfChannelsPerPacket(), c.perPacket);
        EXPECT_EQ(p->GetNumberOfSamplesPerPacket(), 2048u);
    }
    EXPECT_EQ(analyser.GetAudioParameters(Buffer(std::vector<std::uint8_t>(64, 0x5A))), nullptr);
    EXPECT_EQ(analyser.GetAudioParameters(Buffer(Frame(13, 2, 64))), nullptr);  // reserved rate index
    EXPECT_EQ(analyser.GetAudioParameters(Buffer({0xFF, 0xF1, 0x50})), nullptr);
}

}  // namespace
