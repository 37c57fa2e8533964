/*
 * Checks the converters that turn PCM sample bytes into one float array per channel. The first
 * tests pin which converter the factory picks or refuses for a sample layout; the next feed
 * hand-written bytes and compare exact floats, pointer movement and refusals. The last two take
 * tones made by ffmpeg, reorder their bytes with Relayout and compare against ffmpeg's own float
 * reading of the same bytes. Successful conversions go through ConvertAll, which owns the output
 * arrays and also catches writes past their end.
 */
#include "zok/core/audio/pcm_to_float.h"

#include "zok/core/audio/tests/audio_fixtures.h"
#include "zok/core/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using zok::test::ErrorText;

using zok::test::Pcm;

constexpr auto I = zok::pcm_type_Integer;
constexpr auto F = zok::pcm_type_Float;
constexpr auto LE = zok::endianness_Little;
constexpr auto BE = zok::endianness_Big;
// The three byte orders, as Relayout builds them: Planar holds all samples of channel 0, then all
// of channel 1; Inter holds one sample of each channel per frame; Pairs holds channels 0 and 1
// interleaved to their end, then channels 2 and 3.
constexpr auto Planar = zok::audio_mux_type_None;
constexpr auto Inter = zok::audio_mux_type_Multi;
constexpr auto Pairs = zok::audio_mux_type_Stereo;

// Runs a converter into per-channel vectors; reports how far each output
// pointer moved.
struct Result {
    std::vector<std::vector<float>> channels;
    // Counted in floats, not bytes, one entry per channel.
    std::vector<std::ptrdiff_t> moved;
};

Result ConvertAll(const zok::ISpecializedAudioDecoderPcmToFloat& converter, const std::vector<std::uint8_t>& input,
           std::uint32_t channelCount, std::uint64_t sampleCount) {
    Result r;
    // One element more than asked for serves as the guard. The fill of -99 lies outside the -1 to
    // 1 range of the integer converters, so a stray write shows.
    r.channels.assign(channelCount, std::vector<float>(sampleCount + 1, -99.0f));
    std::vector<float*> pointers;
    for (auto& c : r.channels) pointers.push_back(c.data());
    // Convert gets the array of pointers itself and may change its entries, so the vectors stay
    // the only record of where each channel began.
    converter.Convert(input.data(), channelCount, sampleCount, pointers.data());
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        r.moved.push_back(pointers[c] - r.channels[c].data());
        // The guard element after the samples must stay untouched.
        EXPECT_EQ(r.channels[c][sampleCount], -99.0f) << "channel " << c << " overrun";
        // Dropping the guard lets callers compare a channel with a plain vector of expected
        // samples.
        r.channels[c].resize(sampleCount);
    }
    return r;
}

TEST(PcmToFloat, FactoryPicksTheConverterOfEachSupportedLayout) {
    struct Row {
        zok::pcm_type type;
        int bits, size;
        zok::endianness e;
        zok::audio_mux_type mux;
        // type_info cannot be copied, so the row holds a reference; the object typeid yields lives
        // until the program ends.
        const std::type_info& expected;
    };
    // Bits and bytes per sample choose separately: 16 bits in 2 bytes and 16 bits in 3 bytes lead
    // to different classes, as do 16 and 24 bits in 3 bytes.
    const Row rows[] = {
        {I, 16, 2, LE, Planar, typeid(zok::LittleEndianInt16AudioDecoderPcmToFloat)},
        {I, 16, 2, LE, Inter, typeid(zok::LittleEndianInt16MultiAudioDecoderPcmToFloat)},
        {I, 16, 2, LE, Pairs, typeid(zok::DemuxLittleEndianInt16AudioDecoderPcmToFloat)},
        {I, 16, 2, BE, Inter, typeid(zok::BigEndianInt16AudioDecoderPcmToFloatAsm)},
        {I, 16, 3, LE, Planar, typeid(zok::QTLittleEndianInt24AudioDecoderPcmToFloat)},
        {I, 16, 3, LE, Pairs, typeid(zok::QTDemuxLittleEndianInt24AudioDecoderPcmToFloat)},
        {I, 16, 3, BE, Planar, typeid(zok::QTBigEndianInt24AudioDecoderPcmToFloat)},
        {I, 16, 3, BE, Pairs, typeid(zok::QTBigEndianDemuxInt24AudioDecoderPcmToFloat)},
        {I, 24, 3, LE, Planar, typeid(zok::LittleEndianInt24AudioDecoderPcmToFloat)},
        {I, 24, 3, LE, Inter, typeid(zok::LittleEndianInt24MultiAudioDecoderPcmToFloat)},
        {I, 24, 3, LE, Pairs, typeid(zok::LittleEndianDemuxInt24AudioDecoderPcmToFloat)},
        {I, 24, 3, BE, Planar, typeid(zok::BigEndianInt24AudioDecoderPcmToFloat)},
        {I, 24, 3, BE, Inter, typeid(zok::BigEndianInt24MultiAudioDecoderPcmToFloat)},
        {I, 24, 3, BE, Pairs, typeid(zok::BigEndianDemuxInt24AudioDecoderPcmToFloat)},
        {I, 8, 1, LE, Planar, typeid(zok::Int8AudioDecoderPcmToFloat)},
        {F, 32, 4, LE, Planar, typeid(zok::FloatAudioDecoderPcmToFloat)},
        {F, 32, 4, LE, Inter, typeid(zok::MultiFloatAudioDecoderPcmToFloat)},
        {F, 32, 4, LE, Pairs, typeid(zok::DemuxFloatAudioDecoderPcmToFloat)},
    };
    for (const Row& row : rows) {
        auto converter = zok::CreateDecoderPcmToFloat(Pcm(row.type, row.bits, row.size, row.e, row.mux));
        ASSERT_NE(converter, nullptr);
        // typeid of a reference to a polymorphic object gives the class of the object behind it,
        // which is what the row names, not the interface type.
        const auto& actual = *converter;
        EXPECT_EQ(typeid(actual), row.expected) << row.bits << "/" << row.size << " e" << row.e << " m" << row.mux;
    }
}

TEST(PcmToFloat, FactoryRefusesUnsupportedLayoutsAndNull) {
    struct Row {
        zok::pcm_type type;
        int bits, size;
        zok::endianness e;
        zok::audio_mux_type mux;
    };
    // Most rows change one property of an accepted layout: big-endian 16-bit is accepted
    // interleaved but not planar or in pairs, 16 bits in 3 bytes is accepted except interleaved,
    // and 8-bit is accepted only as little-endian planar. The last three rows each leave one
    // property undefined.
    const Row rows[] = {
        {I, 16, 2, BE, Planar}, {I, 16, 2, BE, Pairs},  {I, 16, 3, LE, Inter}, {I, 16, 3, BE, Inter},
        {I, 8, 1, BE, Planar},  {I, 8, 1, LE, Inter},   {I, 8, 1, LE, Pairs},  {I, 32, 4, LE, Planar},
        {F, 32, 4, BE, Planar}, {F, 64, 8, LE, Planar}, {F, 16, 2, LE, Planar}, {I, 24, 4, LE, Planar},
        {I, 16, 2, LE, zok::audio_mux_type_Undefined},   {I, 16, 2, zok::endianness_Undefined, Inter},
        {zok::pcm_type_Undefined, 16, 2, LE, Inter},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ErrorText([&] { zok::CreateDecoderPcmToFloat(Pcm(row.type, row.bits, row.size, row.e, row.mux)); }),
                  "[unsupported pcm format] \n")
            << row.bits << "/" << row.size << " e" << row.e << " m" << row.mux;
    }
    // A null description has a text of its own, so callers can tell it from a layout that is
    // merely unsupported.
    EXPECT_EQ(ErrorText([] { zok::CreateDecoderPcmToFloat(nullptr); }), "[not pcm encoded] [ Pointer is null ]\n");
}

TEST(PcmToFloat, ExtremeCodesOfEachSampleKind) {
    struct Row {
        zok::pcm_type type;
        int bits, size;
        zok::endianness e;
        std::vector<std::uint8_t> bytes;
        std::vector<float> expected;
    };
    // Integer codes are divided by 2 to the power bits - 1, so -1 is reached but +1 is not: the
    // 16-bit bytes 00 80 read 0x8000, which is -32768 / 32768 = -1, while FF 7F give 32767 /
    // 32768. In the three-byte 16-bit rows the upper bytes form 0x5634 = 22068. These quotients
    // fit a float exactly, so plain equality is enough.
    const Row rows[] = {
        {I, 16, 2, LE, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0xFF, 0xFF}, {-1.0f, 32767.0f / 32768, 0.0f, -1.0f / 32768}},
        {I, 24, 3, BE, {0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {-1.0f, 8388607.0f / 8388608, -1.0f / 8388608}},
        {I, 24, 3, LE, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00}, {-1.0f, 8388607.0f / 8388608, 1.0f / 8388608}},
        {I, 8, 1, LE, {0x80, 0x7F, 0x00, 0xFF}, {-1.0f, 0.9921875f, 0.0f, -1.0f / 128}},
        // 16 bits in 3 bytes: the least significant byte plays no part.
        {I, 16, 3, LE, {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80}, {22068.0f / 32768, -1.0f}},
        {I, 16, 3, BE, {0x56, 0x34, 0x12, 0x80, 0x00, 0xFF}, {22068.0f / 32768, -1.0f}},
        // 1.5 and -3.0: float passes through unscaled and unclipped.
        {F, 32, 4, LE, {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x40, 0xC0}, {1.5f, -3.0f}},
    };
    for (const Row& row : rows) {
        auto converter = zok::CreateDecoderPcmToFloat(Pcm(row.type, row.bits, row.size, row.e, Planar));
        // With a single channel the sample order is the same in every layout, so Planar covers the
        // decoding of the codes alone.
        const Result r = ConvertAll(*converter, row.bytes, 1, row.expected.size());
        EXPECT_EQ(r.channels[0], row.expected) << row.bits << "/" << row.size << " e" << row.e;
    }
}

TEST(PcmToFloat, BigEndianSixteenBitInterleaved) {
    // Dedicated one- and two-channel paths and the general path must agree.
    auto converter = zok::CreateDecoderPcmToFloat(Pcm(I, 16, 2, BE, Inter));
    // Counts 1 and 2 take the dedicated paths, 3 and 5 the general one.
    for (std::uint32_t n : {1u, 2u, 3u, 5u}) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t k = 0; k < 3; ++k)
            for (std::uint32_t c = 0; c < n; ++c) {
                // Each channel and frame gets a different value, so a swap of either is noticed.
                // The unsigned arithmetic wraps and the cast brings back the sign: c = 0, k = 2
                // gives -601, stored as FD A7, and c = 1, k = 2 gives 399, stored as 01 8F.
                const std::int16_t v = static_cast<std::int16_t>(1000 * c - 300 * k - 1);
                bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
                bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
        const Result r = ConvertAll(*converter, bytes, n, 3);
        for (std::uint32_t c = 0; c < n; ++c)
            for (std::uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(r.channels[c][k], static_cast<std::int16_t>(1000 * c - 300 * k - 1) / 32768.0f)
                    << n << " channels, c" << c << " k" << k;
    }
}

TEST(PcmToFloat, IntegerConvertersAdvancePointersFloatConvertersDoNot) {
    // Room for 4 channels of 3 samples at 4 bytes, the float case; the 24-bit case reads only the
    // first 36 of the 48 bytes. Four channels also satisfy the even count that Pairs demands.
    const std::vector<std::uint8_t> bytes(4 * 3 * 4, 0);
    for (auto mux : {Planar, Inter, Pairs}) {
        const Result integer = ConvertAll(*zok::CreateDecoderPcmToFloat(Pcm(I, 24, 3, LE, mux)), bytes, 4, 3);
        // After an integer conversion the pointers stand behind the last sample written, so a
        // second call with the same array appends. A caller of the float converters has to advance
        // them itself.
        EXPECT_EQ(integer.moved, (std::vector<std::ptrdiff_t>{3, 3, 3, 3})) << mux;
        const Result real = ConvertAll(*zok::CreateDecoderPcmToFloat(Pcm(F, 32, 4, LE, mux)), bytes, 4, 3);
        EXPECT_EQ(real.moved, (std::vector<std::ptrdiff_t>{0, 0, 0, 0})) << mux;
        // Nothing to do: nothing read, nothing written, nothing moved.
        const Result none = ConvertAll(*zok::CreateDecoderPcmToFloat(Pcm(I, 24, 3, LE, mux)), {}, 2, 0);
        EXPECT_EQ(none.moved, (std::vector<std::ptrdiff_t>{0, 0})) << mux;
        // No channels with a non-zero sample count is the other empty case; here the pointer array
        // is empty too.
        EXPECT_TRUE(ConvertAll(*zok::CreateDecoderPcmToFloat(Pcm(I, 16, 2, LE, mux)), {}, 0, 5).channels.empty());
    }
}

TEST(PcmToFloat, StereoPairConvertersRefuseOddChannelCounts) {
    for (int bits : {16, 24}) {
        for (int size : {2, 3}) {
            // The factory accepts neither 24 bits in 2 bytes nor, two lines on, big-endian 16-bit
            // pairs, so there is no converter to test.
            if (bits == 24 && size == 2) continue;
            for (auto e : {LE, BE}) {
                if (bits == 16 && size == 2 && e == BE) continue;
                auto converter = zok::CreateDecoderPcmToFloat(Pcm(I, bits, size, e, Pairs));
                std::vector<float> out(3 * 2, -99.0f);
                float* pointers[3] = {out.data(), out.data() + 2, out.data() + 4};
                // Enough for 3 channels of 2 samples at the larger size of 3 bytes, whichever size
                // is being tested.
                const std::vector<std::uint8_t> bytes(3 * 2 * 3, 0x11);
                // The value reported is 1 for 3 channels here and for 1 channel below: it is the
                // remainder after division by 2, not the channel count.
                EXPECT_EQ(ErrorText([&] { converter->Convert(bytes.data(), 3, 2, pointers); }),
                          "[invalid number of input channels ] [ value1 (1) is not == value2 (0) ]\n");
                // The refusal comes before any work: neither the samples nor the first pointer
                // have changed.
                EXPECT_EQ(out, std::vector<float>(6, -99.0f));
                EXPECT_EQ(pointers[0], out.data());
            }
        }
    }
    auto real = zok::CreateDecoderPcmToFloat(Pcm(F, 32, 4, LE, Pairs));
    float* none[1] = {nullptr};
    // Input and output are both null, so the count has to be checked before either is touched.
    EXPECT_EQ(ErrorText([&] { real->Convert(nullptr, 1, 4, none); }),
              "[invalid number of input channels ] [ value1 (1) is not == value2 (0) ]\n");
}

// --- Against ffmpeg ---------------------------------------------------------

// Interleaved sample bytes, reordered into another layout.
std::vector<std::uint8_t> Relayout(const std::vector<std::uint8_t>& interleaved, std::uint32_t n, std::size_t size,
                                   zok::audio_mux_type mux) {
    if (mux == Inter) return interleaved;
    // The input must hold whole frames; a partial one at the end would be dropped by the division.
    const std::size_t frames = interleaved.size() / (n * size);
    std::vector<std::uint8_t> out;
    out.reserve(interleaved.size());
    auto put = [&](std::size_t k, std::uint32_t c) {
        // Sample c of frame k in the interleaved bytes: with 2 channels of 3 bytes, frame 1 of
        // channel 1 starts at (1 * 2 + 1) * 3 = 9.
        const auto* p = interleaved.data() + (k * n + c) * size;
        out.insert(out.end(), p, p + size);
    };
    if (mux == Planar) {
        for (std::uint32_t c = 0; c < n; ++c)
            for (std::size_t k = 0; k < frames; ++k) put(k, c);
    } else {
        // Needs an even n, since p + 1 would otherwise name a channel that does not exist; callers
        // skip odd counts. For 4 channels the first pair is written through all frames before
        // channel 2 appears.
        for (std::uint32_t p = 0; p < n; p += 2)
            for (std::size_t k = 0; k < frames; ++k) {
                put(k, p);
                put(k, p + 1);
            }
    }
    return out;
}

// A tone of n channels, one frequency each, loud enough to use the high bits
// and with a gain that leaves varied low bits in 24-bit codes.
std::string ToneGraph(std::uint32_t n) {
    // Eight entries limit n to 8, the largest count the tests use.
    static const int kFrequencies[] = {440, 1000, 2750, 5100, 7300, 11025, 13000, 17500};
    std::string graph;
    for (std::uint32_t c = 0; c < n; ++c)
        graph += "sine=frequency=" + std::to_string(kFrequencies[c]) + ":sample_rate=48000:duration=0.0503[a" +
                 std::to_string(c) + "];";
    // The labels in a row feed the merge in channel order: for two channels the text continues
    // with [a0][a1]amerge=inputs=2.
    for (std::uint32_t c = 0; c < n; ++c) graph += "[a" + std::to_string(c) + "]";
    if (n > 1) graph += "amerge=inputs=" + std::to_string(n) + ",";
    else graph += "anull,";
    // The sine source has an amplitude of 1/8, so a gain of 7.3 brings each tone to about 0.91,
    // near full scale without clipping.
    graph += "volume=7.3:precision=float[out]";
    return graph;
}

class PcmToFloatAgainstFfmpeg : public ::testing::Test {
protected:
    // Makes the fixture in format fmt and ffmpeg's own float reading of it.
    void Make(const std::string& fmt, std::uint32_t n) {
        // Format and channel count are part of the name, so repeated calls within one test write
        // separate files.
        m_pcm = m_dir.FileString(fmt + std::to_string(n) + ".raw");
        m_reference = m_dir.FileString(fmt + std::to_string(n) + ".f32");
        ASSERT_TRUE(zok::test::Ffmpeg("-filter_complex \"" + ToneGraph(n) + "\" -map \"[out]\" -f " + fmt + " " + m_pcm));
        // Raw samples carry no header, so the format, rate and channel count have to be given
        // again for reading.
        ASSERT_TRUE(zok::test::Ffmpeg("-f " + fmt + " -ar 48000 -ac " + std::to_string(n) + " -i " + m_pcm +
                                      " -f f32le " + m_reference));
    }

    zok::test::TempDir m_dir;
    std::string m_pcm;
    std::string m_reference;
};

TEST_F(PcmToFloatAgainstFfmpeg, EveryFormatAndLayoutIsExact) {
    struct Format {
        std::string name;
        zok::pcm_type type;
        int bits, size;
        zok::endianness e;
        std::vector<zok::audio_mux_type> layouts;
    };
    // The names are ffmpeg's raw formats, and each list holds just the layouts the factory accepts
    // for that format. 16 bits in 3 bytes has its own test below.
    const Format formats[] = {
        {"s8", I, 8, 1, LE, {Planar}},
        {"s16le", I, 16, 2, LE, {Planar, Inter, Pairs}},
        {"s16be", I, 16, 2, BE, {Inter}},
        {"s24le", I, 24, 3, LE, {Planar, Inter, Pairs}},
        {"s24be", I, 24, 3, BE, {Planar, Inter, Pairs}},
        {"f32le", F, 32, 4, LE, {Planar, Inter, Pairs}},
    };
    for (const Format& f : formats) {
        for (std::uint32_t n : {1u, 2u, 5u, 6u, 8u}) {
            Make(f.name, n);
            const std::vector<std::uint8_t> pcm = zok::test::ReadBytes(m_pcm);
            const std::vector<float> reference = zok::test::ReadFloats(m_reference);
            const std::size_t frames = reference.size() / n;
            ASSERT_GT(frames, 2000u);
            // 0.0503 seconds at 48000 Hz is about 2414 frames, and 2414 % 16 is 14. A changed
            // duration must keep a remainder, or loops that work in blocks would never reach their
            // leftover samples.
            ASSERT_NE(frames % 16, 0u) << "the wide loops' tails go untested";
            ASSERT_EQ(pcm.size(), frames * n * f.size);
            for (auto mux : f.layouts) {
                if (mux == Pairs && n % 2 != 0) continue;
                auto converter = zok::CreateDecoderPcmToFloat(Pcm(f.type, f.bits, f.size, f.e, mux));
                const Result r = ConvertAll(*converter, Relayout(pcm, n, f.size, mux), n, frames);
                // Counting gives one message per layout instead of one for each of thousands of
                // samples. The reference stays interleaved, so its index is k * n + c whatever the
                // layout under test.
                std::size_t mismatches = 0;
                for (std::size_t k = 0; k < frames; ++k)
                    for (std::uint32_t c = 0; c < n; ++c)
                        if (zok::test::Bits(r.channels[c][k]) != zok::test::Bits(reference[k * n + c])) ++mismatches;
                EXPECT_EQ(mismatches, 0u) << f.name << " " << n << " channels, mux " << mux;
            }
        }
    }
}

TEST_F(PcmToFloatAgainstFfmpeg, SixteenBitsInThreeBytesKeepTheHighTwoBytes) {
    // ffmpeg reads the 24-bit codes exactly; dropping the low byte is then a
    // floor to the 16-bit grid.
    for (const auto& [fmt, e] : {std::pair<std::string, zok::endianness>{"s24le", LE}, {"s24be", BE}}) {
        Make(fmt, 2);
        const std::vector<std::uint8_t> pcm = zok::test::ReadBytes(m_pcm);
        const std::vector<float> reference = zok::test::ReadFloats(m_reference);
        const std::size_t frames = reference.size() / 2;
        // Inter is left out because the factory refuses it for 16 bits in 3 bytes.
        for (auto mux : {Planar, Pairs}) {
            auto converter = zok::CreateDecoderPcmToFloat(Pcm(I, 16, 3, e, mux));
            const Result r = ConvertAll(*converter, Relayout(pcm, 2, 3, mux), 2, frames);
            std::size_t mismatches = 0;
            for (std::size_t k = 0; k < frames; ++k)
                for (std::uint32_t c = 0; c < 2; ++c) {
                    // The floor matters for negative codes: FFFFFF is -1 / 8388608, which scales
                    // to -1 / 256 and floors to -1, matching the upper bytes FFFF. Rounding toward
                    // zero would give 0. The constants make the arithmetic double, so the scaling
                    // is exact.
                    const float expected = static_cast<float>(std::floor(reference[k * 2 + c] * 32768.0) / 32768.0);
                    if (r.channels[c][k] != expected) ++mismatches;
                }
            EXPECT_EQ(mismatches, 0u) << fmt << " mux " << mux;
        }
    }
}

}  // namespace
