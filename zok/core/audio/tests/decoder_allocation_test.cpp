// Steady decoding must not allocate: the global operator new of this test
// executable counts while a test asks it to.

#include "zok/core/audio/audio_decoder_alaw.h"
#include "zok/core/audio/audio_decoder_pcm.h"

#include "zok/core/audio/tests/audio_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
// Both atomics are constant-initialised, so operator new may run before any dynamic
// initialisation. They are atomic because any thread can allocate.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// Uses malloc, since calling new here would recurse. A size of 0 is raised to 1 because malloc(0)
// may return null, while operator new has to return a valid pointer or throw.
void* Allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

// These replacements apply to the whole executable and belong together: memory from malloc must go
// back through free, in the sized forms too. Direct malloc calls and over-aligned new do not pass
// through here and are not counted.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zok::test;

// Runs f once and returns how many allocations were made meanwhile, by any thread. Calls cannot be
// nested, because an inner one resets the count and switches counting off.
template <class F>
long CountAllocations(F&& f) {
    g_allocations = 0;
    g_counting = true;
    f();
    g_counting = false;
    return g_allocations.load();
}

struct Blocks {
    std::vector<std::shared_ptr<zok::ISampleContainer>> containers;
};

// Makes a container with one sample of four multiplexed channels at 8000 Hz. The caller must pass
// a byte count that fits the duration: channels times bytes per sample times duration.
std::shared_ptr<zok::ISampleContainer> Block(std::shared_ptr<zok::IAudioParameters> parameters,
                                             const std::shared_ptr<const zok::ITrack>& track, std::uint32_t bytes,
                                             std::int64_t start, std::int64_t duration) {
    std::vector<std::uint8_t> data(bytes);
    // The cast wraps modulo 256. Adding start makes blocks differ: with start 1920 the first bytes
    // are 128 and 135.
    for (std::uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + start);
    auto c = zok::CreateSampleContainer();
    c->AddSample(zok::CreateAudioSample(std::move(parameters), zok::CreateChannelInfo(track, {0, 1, 2, 3}),
                                        zok::CreateBuffer(data.data(), bytes), zok::TimeLimits(start, 1, 8000, duration)));
    return c;
}

// Pushes and pulls the prepared blocks; the pulls must allocate nothing and
// the pushes only what reading the caller's container costs, with every
// output buffer kept in place.
void ExpectSteadyDecodingAllocatesNothing(zok::IMediaFilter& filter,
                                          const std::vector<std::shared_ptr<zok::ISampleContainer>>& blocks) {
    // Warm-up, left uncounted: the decoder may allocate its output buffers here. Their addresses
    // are noted, and later blocks must come out at the same ones, so a popped block's data is
    // valid only until a later block replaces it.
    filter.PushSample(blocks[0]);
    const auto first = filter.PopSample()->GetAudioSampleList(nullptr, nullptr);
    std::vector<const std::uint8_t*> data;
    for (const auto& s : first) data.push_back(s->GetData()->GetInnerBuffer());

    // Listing a container's samples allocates by itself, so that cost is measured first and
    // allowed for in each push. It is the same for every block because each holds a single sample.
    const long listCost = CountAllocations([&] { blocks[1]->GetAllAudioSamples(); });
    ASSERT_GT(listCost, 0);  // the counter is live
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_EQ(CountAllocations([&] { filter.PushSample(blocks[i]); }), listCost) << "block " << i;
        // Declared outside the counted call so that the result can be inspected afterwards, where
        // listing its samples is free to allocate.
        std::shared_ptr<const zok::ISampleContainer> out;
        EXPECT_EQ(CountAllocations([&] { out = filter.PopSample(); }), 0) << "block " << i;
        const auto samples = out->GetAudioSampleList(nullptr, nullptr);
        ASSERT_EQ(samples.size(), data.size());
        for (std::size_t c = 0; c < samples.size(); ++c) EXPECT_EQ(samples[c]->GetData()->GetInnerBuffer(), data[c]);
        // Starts are counted in output samples, so the input start is multiplied by the rate
        // ratio. From 8000 to 48000 Hz the factor is 6 and a start of 320 becomes 1920; at equal
        // rates it is 1.
        EXPECT_EQ(samples[0]->GetTimeLimits().start, blocks[i]->GetAllAudioSamples()[0]->GetTimeLimits().start *
                                                         (samples[0]->GetTimeLimits().timeScale.denominator / 8000));
    }
}

TEST(DecoderAllocations, PcmDecoderAllocatesNothingPerBlock) {
    auto track = AudioTrack(1, 4);
    auto input = std::make_shared<zok::PCMAudioParameters>();
    input->SetPCMType(zok::pcm_type_Integer);
    input->SetBitsDepth(24);
    input->SetSampleSize(3);
    input->SetEndianness(zok::endianness_Big);
    input->SetAudioMuxType(zok::audio_mux_type_Multi);
    input->SetAudioSampleRate(8000);
    auto in = zok::CreateInfoContainer();
    in->AddInfo(zok::CreateAudioInfo(input, zok::CreateChannelInfo(track, {0, 1, 2, 3})));
    auto out = zok::CreateInfoContainer();
    // Picks three of the four input channels in a different order, one mono output each, so the
    // decoder must select and reorder as well as convert 24-bit big-endian integers to float.
    for (int c : {3, 0, 1}) out->AddInfo(zok::CreateAudioInfo(FloatPcm(8000), zok::CreateChannelInfo(track, {c})));
    auto filter = zok::CreateAudioDecoderPCM();
    filter->Initialize();
    filter->Configure(in, out);
    // Sizes fall from 4 * 3 * 1920 = 23040 bytes to 4 * 3 * 1913 = 22956. Growing blocks would
    // need larger buffers and break the zero count.
    std::vector<std::shared_ptr<zok::ISampleContainer>> blocks;
    // The first block is the largest: later ones fit the buffers it sized.
    for (int i = 0; i < 8; ++i) blocks.push_back(Block(input, track, 4 * 3 * (1920 - i), 1920 * i, 1920 - i));
    ExpectSteadyDecodingAllocatesNothing(*filter, blocks);
}

TEST(DecoderAllocations, ALawDecoderAllocatesNothingPerBlock) {
    auto track = AudioTrack(1, 4);
    auto alaw = std::make_shared<zok::ALawAudioParameters>();
    alaw->SetAudioSampleRate(8000);
    auto in = zok::CreateInfoContainer();
    in->AddInfo(zok::CreateAudioInfo(alaw, zok::CreateChannelInfo(track, {0, 1, 2, 3})));
    auto out = zok::CreateInfoContainer();
    // The output rate is six times the input rate, so rate conversion also has to work without
    // allocating.
    for (int c : {0, 1, 2, 3}) out->AddInfo(zok::CreateAudioInfo(FloatPcm(48000), zok::CreateChannelInfo(track, {c})));
    auto filter = zok::CreateAudioDecoderALaw();
    filter->Initialize();
    filter->Configure(in, out);
    std::vector<std::shared_ptr<zok::ISampleContainer>> blocks;
    // A-law takes one byte per channel and sample, so 320 samples of four channels are 1280 bytes.
    // The blocks are equal in size and follow each other without gaps.
    for (int i = 0; i < 8; ++i) blocks.push_back(Block(alaw, track, 4 * 320, 320 * i, 320));
    ExpectSteadyDecodingAllocatesNothing(*filter, blocks);
}

}  // namespace
