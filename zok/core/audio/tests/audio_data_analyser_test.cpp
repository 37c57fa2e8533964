/*
 * Checks how the PCM and A-law analysers turn a buffer size into samples per channel, and what
 * they answer when they cannot. The helpers build a buffer, a channel info and PCM parameters in
 * which only the value that matters is set. No audio content is needed, since the count follows
 * from sizes alone.
 */
#include "zok/core/audio/audio_data_analyser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Allocates at least one byte, so a data size of 0 still comes with real storage.
std::shared_ptr<zok::IBuffer> BufferOf(std::uint32_t size) {
    auto b = zok::CreateBuffer();
    b->Allocate(size == 0 ? 1 : size);
    b->SetDataSize(size);
    return b;
}

std::shared_ptr<const zok::IChannelInfo> Channels(std::uint32_t n) {
    auto track = zok::CreateTrack("t", 1, zok::kContentAudio, n, zok::CreateTrackCreatorIdentifier("test"));
    std::vector<int32_t> list;
    for (std::uint32_t i = 0; i < n; ++i) list.push_back(static_cast<int32_t>(i));
    // An empty list would stand for every channel of the track: a track
    // without channels gives a channel info without channels.
    return zok::CreateChannelInfo(track, list);
}

std::shared_ptr<const zok::IAudioParameters> PcmOfSize(std::uint8_t size) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetSampleSize(size);
    return p;
}

TEST(AudioDataAnalyser, CountsSamplesPerChannel) {
    auto pcm = zok::CreateAudioDataAnalyserPCM();
    auto alaw = zok::CreateAudioDataAnalyserALaw();
    // 9600 bytes / (3 bytes * 2 channels) = 1600.
    EXPECT_EQ(pcm->GetNumberOfSamples(BufferOf(9600), PcmOfSize(3), Channels(2)), 1600u);
    EXPECT_EQ(pcm->GetNumberOfSamples(BufferOf(10), PcmOfSize(1), Channels(3)), 3u);  // rounded down
    // A-law takes one byte per sample, so only the channel count divides: 16000 / 2 = 8000.
    EXPECT_EQ(alaw->GetNumberOfSamples(BufferOf(16000), std::make_shared<zok::ALawAudioParameters>(), Channels(2)),
              8000u);
    EXPECT_EQ(alaw->GetNumberOfSamples(BufferOf(7), nullptr, Channels(2)), 3u);  // A-law ignores the parameters
}

TEST(AudioDataAnalyser, AnswersZeroWhenItCannotTell) {
    auto pcm = zok::CreateAudioDataAnalyserPCM();
    auto alaw = zok::CreateAudioDataAnalyserALaw();
    // Parameters of another codec give 0 rather than an error, and so do missing ones.
    EXPECT_EQ(pcm->GetNumberOfSamples(BufferOf(100), std::make_shared<zok::ALawAudioParameters>(), Channels(1)), 0u);
    EXPECT_EQ(pcm->GetNumberOfSamples(BufferOf(100), std::make_shared<zok::AACAudioParameters>(), Channels(1)), 0u);
    EXPECT_EQ(pcm->GetNumberOfSamples(BufferOf(100), nullptr, Channels(1)), 0u);
    // A sample size or a channel count of 0 would make the divisor 0; the analyser has to answer 0
    // before it divides.
    EXPECT_EQ(pcm->GetNumberOfSamples(BufferOf(100), PcmOfSize(0), Channels(1)), 0u);
    EXPECT_EQ(pcm->GetNumberOfSamples(BufferOf(100), PcmOfSize(2), Channels(0)), 0u);
    EXPECT_EQ(alaw->GetNumberOfSamples(BufferOf(100), nullptr, Channels(0)), 0u);
    EXPECT_EQ(pcm->GetNumberOfSamples(nullptr, PcmOfSize(2), Channels(1)), 0u);
    EXPECT_EQ(pcm->GetNumberOfSamples(BufferOf(100), PcmOfSize(2), nullptr), 0u);
    EXPECT_EQ(alaw->GetNumberOfSamples(BufferOf(100), nullptr, nullptr), 0u);
}

TEST(AudioDataAnalyser, RawDataCarriesNoParameters) {
    // Both analysers return null with or without a buffer.
    for (auto analyser : {zok::CreateAudioDataAnalyserPCM(), zok::CreateAudioDataAnalyserALaw()}) {
        EXPECT_EQ(analyser->GetAudioParameters(BufferOf(64)), nullptr);
        EXPECT_EQ(analyser->GetAudioParameters(nullptr), nullptr);
    }
}

}  // namespace
