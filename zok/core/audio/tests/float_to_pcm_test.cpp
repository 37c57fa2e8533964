/*
 * Compares the bytes written by the float-to-PCM converters with bytes worked out here. Pcm
 * describes a format, CreateDecoderFloatToInt turns it into a converter, Convert runs it, and
 * Container lays out each expected code taken from the case table or from ReferenceCode. The tests
 * append those containers in the order the mux type asks for: 1 is channel after channel, 2 is
 * frame by frame, 3 is one stereo pair after another. Some tests use literal bytes instead, so
 * they do not depend on Container. The rest cover refused formats, odd channel counts and empty
 * input.
 */
#include "zok/core/audio/float_to_pcm.h"

#include "zok/core/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zok::test::ErrorText;

// Takes plain ints and casts them to the enum types, so a test can also ask for values such as mux
// 0 or endianness 3, which the factory has to refuse. The bit depth and container size are
// narrowed to eight bits, so larger numbers would wrap.
std::shared_ptr<zok::PCMAudioParameters> Pcm(int mux, int e, int bits, int size,
                                             zok::pcm_type type = zok::pcm_type_Integer) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetPCMType(type);
    p->SetAudioMuxType(static_cast<zok::audio_mux_type>(mux));
    p->SetEndianness(static_cast<zok::endianness>(e));
    p->SetBitsDepth(static_cast<std::uint8_t>(bits));
    p->SetSampleSize(static_cast<std::uint8_t>(size));
    return p;
}

// The input is one vector per channel, and the length of the first is used for the whole call, so
// the others must not be shorter. The size argument counts bytes per container, not bits of the
// code.
Bytes Convert(const zok::ISpecializedAudioDecoderFloatToInt& converter, const std::vector<std::vector<float>>& input,
              int size) {
    std::vector<const float*> pointers;
    for (const auto& c : input) pointers.push_back(c.data());
    const std::size_t samples = input.empty() ? 0 : input[0].size();
    // Two channels of 14 samples in 3-byte containers take 84 bytes, so 85 are allocated and index
    // 84 must still hold 0xEE afterwards. The extra byte also keeps out.back() valid when there is
    // no audio, and it is removed so that callers compare the payload alone.
    Bytes out(input.size() * samples * size + 1, 0xEE);  // one guard byte
    converter.Convert(pointers.data(), static_cast<std::uint32_t>(input.size()), samples, out.data());
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the end";
    out.pop_back();
    return out;
}

// One float and the signed code it must give at 8, 16 and 24 bits.
struct Case {
    float x;
    std::int32_t code8, code16, code24;
};
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// A code is the float times 2^(bits-1), cut toward zero and then limited to the signed range. At 8
// bits 0.999f gives 127.87 and so 127, and 1.0f gives 128, one above the top, and so 127. The
// range is lopsided, so -1.0f reaches -128 without being limited.
const Case kCases[] = {
    {0.0f, 0, 0, 0},
    {0.5f, 64, 16384, 4194304},
    {-0.5f, -64, -16384, -4194304},
    {0.25f, 32, 8192, 2097152},
    {0.999f, 127, 32735, 8380219},            // truncated, not rounded
    {-0.3f, -38, -9830, -2516582},            // truncated toward zero
    {-0x1p-23f, 0, 0, -1},                    // one 24-bit step below zero
    {-1.0f, -128, -32768, -8388608},
    {1.0f, 127, 32767, 8388607},              // saturated, not wrapped
    {3.0f, 127, 32767, 8388607},
    {-3.0f, -128, -32768, -8388608},
    {1e30f, 127, 32767, 8388607},             // beyond the 32-bit range
    {-std::numeric_limits<float>::infinity(), -128, -32768, -8388608},
    {kNaN, 0, 0, 0},
};

// Any depth other than 8 or 16 falls through to the 24-bit code, so callers must pass one of the
// three depths in the table.
std::int32_t CodeFor(const Case& c, int bits) { return bits == 8 ? c.code8 : bits == 16 ? c.code16 : c.code24; }

// A container as laid out on the wire: code bytes low first (little) or
// high first (big), padded with zeros on the far side.
Bytes Container(std::int32_t code, int e, int bits, int size) {
    // The container must be at least as large as the code. With a smaller one the padding count
    // below would go negative and turn into a huge unsigned length.
    const int codeBytes = bits / 8;
    Bytes le;
    // Shifting the unsigned form picks out the two's complement bytes. For -16384 at 16 bits this
    // gives 0x00 and then 0xC0.
    for (int i = 0; i < codeBytes; ++i) le.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(code) >> (8 * i)));
    Bytes out;
    if (e == 1) {
        out = le;
        out.resize(size, 0);
    } else {
        // Big endian puts the padding in front and reverses the code bytes, so -16384 in three
        // bytes becomes 00 C0 00. Little endian, in the branch above, gives 00 C0 00 as well, but
        // there the last zero is the padding.
        out.assign(size - codeBytes, 0);
        out.insert(out.end(), le.rbegin(), le.rend());
    }
    return out;
}

struct Combination {
    int mux, e, bits, size;
};
std::vector<Combination> AllCombinations() {
    // Pairs of code bits and container bytes, limited to those where the code fits. Nine pairs,
    // three mux types and two byte orders make 54 formats.
    const int containers[][2] = {{8, 1}, {8, 2}, {8, 3}, {8, 4}, {16, 2}, {16, 3}, {16, 4}, {24, 3}, {24, 4}};
    std::vector<Combination> all;
    for (int e : {1, 2})
        for (int mux : {1, 2, 3})
            for (const auto& c : containers) all.push_back({mux, e, c[0], c[1]});
    return all;
}

// Two channels form a single stereo pair, so mux types 2 and 3 must give the same bytes here and
// share the else branch. Telling them apart takes four channels or more, which later tests use.
TEST(FloatToPcm, EveryCombinationEncodesSaturatesAndLaysOutItsContainers) {
    // Channel 0 carries the cases in order, channel 1 in reverse, so the
    // layouts are told apart.
    std::vector<float> first, second;
    for (const Case& c : kCases) first.push_back(c.x);
    second.assign(first.rbegin(), first.rend());
    const std::size_t n = first.size();
    for (const Combination& k : AllCombinations()) {
        SCOPED_TRACE("mux " + std::to_string(k.mux) + " endianness " + std::to_string(k.e) + " bits " +
                     std::to_string(k.bits) + " size " + std::to_string(k.size));
        auto converter = zok::CreateDecoderFloatToInt(Pcm(k.mux, k.e, k.bits, k.size));
        // A fatal assertion, because the converter is dereferenced further down.
        ASSERT_NE(converter, nullptr);
        // Mirrors how the second channel was filled: with 14 cases, its sample 0 is case 13, the
        // NaN entry.
        auto code = [&](int channel, std::size_t i) { return CodeFor(kCases[channel == 0 ? i : n - 1 - i], k.bits); };
        Bytes expected;
        auto put = [&](int channel, std::size_t i) {
            const Bytes b = Container(code(channel, i), k.e, k.bits, k.size);
            expected.insert(expected.end(), b.begin(), b.end());
        };
        if (k.mux == 1) {
            for (int ch : {0, 1})
                for (std::size_t i = 0; i < n; ++i) put(ch, i);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                put(0, i);
                put(1, i);
            }
        }
        EXPECT_EQ(Convert(*converter, {first, second}, k.size), expected);
    }
}

// The code of one float computed the plain way, in double.
std::int32_t ReferenceCode(float x, int bits) {
    // NaN has to leave first: clamp would hand it on unchanged, and converting it to an integer is
    // undefined.
    if (std::isnan(x)) return 0;
    const double scale = std::ldexp(1.0, bits - 1);
    // Scaling a float by a power of two is exact in double, so the cut toward zero works on the
    // true product and not on a rounded one.
    const double v = std::trunc(static_cast<double>(x) * scale);
    // The limit is applied while the value is still a double, since casting 1e30 or an infinity
    // straight to int32 is undefined. At 16 bits the bounds are -32768 and 32767.
    return static_cast<std::int32_t>(std::clamp(v, -scale, scale - 1.0));
}

// Long runs (so that the wide loops and their tails both run), every channel
// count the layouts specialise and one they do not, every mux type and
// container, against the plain computation.
TEST(FloatToPcm, LongRunsOfEveryLayoutMatchThePlainComputation) {
    std::vector<float> pool;
    for (const Case& c : kCases) pool.push_back(c.x);
    // Every third value is scaled by 1.3 and can leave the range, as k = 3 does with about 1.16.
    // The others stay within 0.9 of zero.
    for (int k = 0; k < 64; ++k) pool.push_back(static_cast<float>(std::sin(0.37 * k) * (k % 3 == 0 ? 1.3 : 0.9)));
    // The lengths differ in what is left over by steps of a power of two: 64 divides evenly by 8
    // or 16, 53 leaves 5 in both cases, and 7 is shorter than one step of 8.
    for (std::size_t samples : {std::size_t{53}, std::size_t{64}, std::size_t{7}}) {
        for (int channels : {1, 2, 3, 8}) {
            std::vector<std::vector<float>> in(static_cast<std::size_t>(channels), std::vector<float>(samples));
            // The pool has 78 values and 7 shares no factor with 78, so no pool entry is used
            // twice within a channel of up to 78 samples. The shift of 11 per channel keeps the
            // channels different, which exposes swapped channels.
            for (int c = 0; c < channels; ++c)
                for (std::size_t i = 0; i < samples; ++i) in[c][i] = pool[(i * 7 + static_cast<std::size_t>(c) * 11) % pool.size()];
            for (const Combination& k : AllCombinations()) {
                // Stereo pairs need an even channel count. The converter throws otherwise, which
                // has its own test below.
                if (k.mux == 3 && channels % 2 != 0) continue;
                SCOPED_TRACE("mux " + std::to_string(k.mux) + " endianness " + std::to_string(k.e) + " bits " +
                             std::to_string(k.bits) + " size " + std::to_string(k.size) + " channels " +
                             std::to_string(channels) + " samples " + std::to_string(samples));
                Bytes expected;
                auto put = [&](int c, std::size_t i) {
                    const Bytes b = Container(ReferenceCode(in[c][i], k.bits), k.e, k.bits, k.size);
                    expected.insert(expected.end(), b.begin(), b.end());
                };
                if (k.mux == 1) {
                    for (int c = 0; c < channels; ++c)
                        for (std::size_t i = 0; i < samples; ++i) put(c, i);
                } else if (k.mux == 2) {
                    for (std::size_t i = 0; i < samples; ++i)
                        for (int c = 0; c < channels; ++c) put(c, i);
                } else {
                    // A pair is written out for its whole length before the next pair starts, so
                    // the frame loop sits inside the pair loop.
                    for (int p = 0; p < channels; p += 2)
                        for (std::size_t i = 0; i < samples; ++i) {
                            put(p, i);
                            put(p + 1, i);
                        }
                }
                auto converter = zok::CreateDecoderFloatToInt(Pcm(k.mux, k.e, k.bits, k.size));
                ASSERT_EQ(Convert(*converter, in, k.size), expected);
            }
        }
    }
}

// Two channels of 16-bit codes over many blocks: most blocks hold no NaN and
// no value beyond the 32-bit range, some hold one of those in either channel,
// or a product of exactly -2^31; values that saturate within the 32-bit range
// are everywhere.
TEST(FloatToPcm, StereoSixteenBitBlocksWithAndWithoutOutOfRangeValues) {
    // 65535 times 32768 is 2147450880, just below 2^31, so it still fits 32 bits although it
    // saturates at 16. The small values lie around one step: -0x1p-15f gives -1, while 0x1p-16f is
    // half a step and gives 0.
    const float ordinary[] = {0.0f, 0.5f, -0.3f, 0.999f, -1.0f, 1.0f, 3.0f, -3.0f, 65535.0f, -65535.0f, 40000.0f,
                              -0x1p-15f, 0x1p-16f, -0.99999f};
    // Five runs of 512 frames and 37 more, so a conversion working in blocks also meets an
    // incomplete one at the end.
    const std::size_t frames = 5 * 512 + 37;
    std::vector<std::vector<float>> in(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        in[0][i] = ordinary[(i * 5) % std::size(ordinary)];
        // The table has 14 entries, so frames divisible by 7 pick entry 1 or 8. Channel 1
        // therefore holds -0.5 and -65535 where the table has the positive values.
        in[1][i] = ordinary[(i * 3 + 1) % std::size(ordinary)] * (i % 7 == 0 ? -1.0f : 1.0f);
    }
    // Counted in runs of 512, the special values fall into runs 1, 2 and 4, which leaves runs 0
    // and 3 purely ordinary.
    in[1][700] = kNaN;
    in[0][1500] = 1e30f;
    in[1][2100] = -std::numeric_limits<float>::infinity();
    // The product is exactly -2^31, the lowest value an int32 can hold, so it is in range and must
    // still saturate to -32768.
    in[0][2400] = -65536.0f;
    in[1][frames - 3] = kNaN;  // in the frames after the last whole step
    for (int e : {1, 2}) {
        SCOPED_TRACE("endianness " + std::to_string(e));
        Bytes expected;
        for (std::size_t i = 0; i < frames; ++i)
            for (int c : {0, 1}) {
                const Bytes b = Container(ReferenceCode(in[c][i], 16), e, 16, 2);
                expected.insert(expected.end(), b.begin(), b.end());
            }
        auto converter = zok::CreateDecoderFloatToInt(Pcm(2, e, 16, 2));
        EXPECT_EQ(Convert(*converter, in, 2), expected);
    }
}

TEST(FloatToPcm, ContainerExamples) {
    struct Row {
        int e, bits, size;
        float x;
        Bytes expected;
    };
    // Bytes spelled out by hand. In the second row -1.0f is code 0x800000, so big endian in four
    // bytes is one zero of padding followed by 80 00 00.
    const Row rows[] = {
        {1, 24, 4, -1.0f, {0x00, 0x00, 0x80, 0x00}}, {2, 24, 4, -1.0f, {0x00, 0x80, 0x00, 0x00}},
        {1, 24, 4, -0x1p-23f, {0xFF, 0xFF, 0xFF, 0x00}}, {1, 8, 2, 0.5f, {0x40, 0x00}},
        {2, 8, 2, 0.5f, {0x00, 0x40}},                  {1, 8, 1, -0.5f, {0xC0}},
        {2, 8, 1, 0.25f, {0x20}},                        {1, 16, 2, -0.5f, {0x00, 0xC0}},
        {2, 16, 3, 0.5f, {0x00, 0x40, 0x00}},            {1, 16, 3, 0.5f, {0x00, 0x40, 0x00}},
        {2, 16, 4, 1.0f, {0x00, 0x00, 0x7F, 0xFF}},     {1, 24, 3, 1.0f, {0xFF, 0xFF, 0x7F}},
    };
    for (const Row& r : rows) {
        auto converter = zok::CreateDecoderFloatToInt(Pcm(2, r.e, r.bits, r.size));
        EXPECT_EQ(Convert(*converter, {{r.x}}, r.size), r.expected) << r.e << " " << r.bits << "/" << r.size << " " << r.x;
    }
}

TEST(FloatToPcm, StereoPairsWriteEachPairAsFramesInTurn) {
    // Dividing by 128 is exact in float, so at 8 bits each input comes back as precisely its
    // numerator.
    auto converter = zok::CreateDecoderFloatToInt(Pcm(3, 1, 8, 1));
    // Codes 1..8 name channel and sample: 0x10 * channel + sample + 1.
    const std::vector<std::vector<float>> in = {{1 / 128.0f, 2 / 128.0f},
                                                {17 / 128.0f, 18 / 128.0f},
                                                {33 / 128.0f, 34 / 128.0f},
                                                {49 / 128.0f, 50 / 128.0f}};
    EXPECT_EQ(Convert(*converter, in, 1), (Bytes{1, 17, 2, 18, 33, 49, 34, 50}));
    EXPECT_EQ(Convert(*zok::CreateDecoderFloatToInt(Pcm(1, 1, 8, 1)), in, 1), (Bytes{1, 2, 17, 18, 33, 34, 49, 50}));
    EXPECT_EQ(Convert(*zok::CreateDecoderFloatToInt(Pcm(2, 1, 8, 1)), in, 1), (Bytes{1, 17, 33, 49, 2, 18, 34, 50}));
}

TEST(FloatToPcm, OddChannelCountInStereoPairsThrowsBeforeWriting) {
    auto converter = zok::CreateDecoderFloatToInt(Pcm(3, 2, 24, 4));
    const std::vector<float> c(2, 0.5f);
    const float* pointers[3] = {c.data(), c.data(), c.data()};
    // Room for three channels of two samples in 4-byte containers, filled with a marker. If the
    // channel check came after the first write, some markers would be gone.
    Bytes out(3 * 2 * 4, 0xEE);
    EXPECT_EQ(ErrorText([&] { converter->Convert(pointers, 3, 2, out.data()); }),
              "Unable to mux stereo pcm, odd number off audio channels : 3 channels\n");
    EXPECT_EQ(out, Bytes(out.size(), 0xEE));
}

TEST(FloatToPcm, NothingToWriteWritesNothing) {
    for (int mux : {1, 2, 3}) {
        auto converter = zok::CreateDecoderFloatToInt(Pcm(mux, 1, 16, 2));
        std::uint8_t guard = 0xEE;
        // The channel pointers are null, so the second call also shows that they are not read when
        // the sample count is zero.
        const float* none[2] = {nullptr, nullptr};
        converter->Convert(none, 0, 100, &guard);
        converter->Convert(none, 2, 0, &guard);
        EXPECT_EQ(guard, 0xEE);
    }
}

TEST(FloatToPcm, SelectionIgnoresPcmTypeAndRefusesOtherLayouts) {
    auto floatTyped = zok::CreateDecoderFloatToInt(Pcm(2, 1, 16, 2, zok::pcm_type_Float));
    // typeid reports the dynamic type only for an expression of polymorphic class type, so it is
    // given a reference to the object and not the shared pointer.
    const auto& converter = *floatTyped;
    EXPECT_EQ(typeid(converter), typeid(zok::FloatToPcm<2, 1, 16, 2>));
    // Among the refused formats are a 24-bit code in two bytes, which cannot fit, mux and
    // endianness values on both sides of the accepted ones, and a depth of 12 bits.
    for (const Combination& k : {Combination{2, 1, 32, 4}, Combination{2, 1, 24, 2}, Combination{0, 1, 16, 2},
                                 Combination{4, 1, 16, 2}, Combination{2, 0, 16, 2}, Combination{2, 3, 16, 2},
                                 Combination{2, 1, 16, 5}, Combination{1, 1, 12, 2}}) {
        EXPECT_EQ(ErrorText([&] { zok::CreateDecoderFloatToInt(Pcm(k.mux, k.e, k.bits, k.size)); }),
                  "[unsupported pcm format] \n")
            << k.mux << " " << k.e << " " << k.bits << "/" << k.size;
    }
    EXPECT_EQ(ErrorText([] { zok::CreateDecoderFloatToInt(nullptr); }), "[not pcm encoded] [ Pointer is null ]\n");
    // Each call makes a new converter.
    EXPECT_NE(zok::CreateDecoderFloatToInt(Pcm(1, 1, 8, 1)), zok::CreateDecoderFloatToInt(Pcm(1, 1, 8, 1)));
}

}  // namespace
