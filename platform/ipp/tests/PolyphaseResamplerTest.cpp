/*
 * Checks the resampler against its contract: filter shape, refused arguments, output count and
 * time, accuracy on a sine, and alias rejection. MakeState sizes, allocates and builds a filter,
 * and the returned StatePtr releases it when the test ends. The conversion tests start at input
 * position 65, which is length / 2 + 1 for 128 taps, so the filter has its context in front of the
 * first output. Quality is judged in decibels, by SnrDb for the sine and by the remaining energy
 * for the alias test.
 */
#include "platform/ipp/PolyphaseResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace qvn::platform::ipp {
namespace {

// PolyphaseState is only declared here, so the default deleter could not compile; the block must
// also go back through AlignedFree, since it came from AlignedMalloc.
struct StateDeleter {
    void operator()(PolyphaseState* s) const { AlignedFree(s); }
};
using StatePtr = std::unique_ptr<PolyphaseState, StateDeleter>;

// Uses EXPECT, not ASSERT, because a fatal gtest assertion can only stand in a function that
// returns void. A failed setup is therefore reported, but the test goes on with the state it gets.
StatePtr MakeState(int inRate, int outRate, int length = 128) {
    std::int32_t size = 0, filterLength = 0, height = 0;
    EXPECT_EQ(ResamplePolyphaseFixedGetSize(inRate, outRate, length, &size, &filterLength, &height, kHintAccurate),
              kStatusOk);
    StatePtr state(static_cast<PolyphaseState*>(AlignedMalloc(static_cast<std::size_t>(size))));
    EXPECT_EQ(ResamplePolyphaseFixedInit(inRate, outRate, length, 0.95f, 9.0f, state.get(), kHintAccurate),
              kStatusOk);
    return state;
}

// Signal energy over error energy, in dB: an error a thousandth of the signal's amplitude gives
// 60. The loop follows reference, so actual must be at least as long. An exact match divides by
// zero noise and gives infinity, which still passes a lower bound.
double SnrDb(const std::vector<double>& reference, const std::vector<float>& actual) {
    double signal = 0.0, noise = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        signal += reference[i] * reference[i];
        noise += (reference[i] - actual[i]) * (reference[i] - actual[i]);
    }
    return 10.0 * std::log10(signal / noise);
}

TEST(PolyphaseResampler, ShapeOfTheState) {
    std::int32_t size = 0, length = 0, height = 0;
    ASSERT_EQ(ResamplePolyphaseFixedGetSize(48000, 44100, 128, &size, &length, &height, kHintAccurate), kStatusOk);
    EXPECT_EQ(length, 128);
    EXPECT_EQ(height, 147);  // 44100 / gcd(48000, 44100)
    // At least one 4-byte float per tap and phase, 75264 bytes; the state may add its own fields.
    EXPECT_GE(size, 128 * 147 * 4);
}

TEST(PolyphaseResampler, RefusesBadArguments) {
    std::int32_t size = 0, length = 0, height = 0;
    EXPECT_EQ(ResamplePolyphaseFixedGetSize(0, 44100, 128, &size, &length, &height, kHintAccurate), kStatusBadRate);
    EXPECT_EQ(ResamplePolyphaseFixedGetSize(48000, -1, 128, &size, &length, &height, kHintAccurate), kStatusBadRate);
    // 126 lies in the allowed range but is not a multiple of 4.
    EXPECT_EQ(ResamplePolyphaseFixedGetSize(48000, 44100, 126, &size, &length, &height, kHintAccurate),
              kStatusBadSize);
    EXPECT_EQ(ResamplePolyphaseFixedGetSize(48000, 44100, 128, nullptr, &length, &height, kHintAccurate),
              kStatusNullPointer);

    auto state = MakeState(48000, 44100);
    EXPECT_EQ(ResamplePolyphaseFixedInit(48000, 44100, 128, 1.5f, 9.0f, state.get(), kHintAccurate),
              kStatusBadArgument);
    std::vector<float> in(400), out(400);
    double time = -1.0;
    std::int32_t produced = 0;
    EXPECT_EQ(ResamplePolyphaseFixed(in.data(), 100, out.data(), 1.0f, &time, &produced, state.get()),
              kStatusBadArgument);
    // A valid time again, so that only the negative length can be the cause of the refusal.
    time = 65.0;
    EXPECT_EQ(ResamplePolyphaseFixed(in.data(), -1, out.data(), 1.0f, &time, &produced, state.get()), kStatusBadSize);
}

// Outputs come at time, time + in/out, ... below time + len; time is left at
// the first one not computed, so calls in a row continue without a jump.
TEST(PolyphaseResampler, TimeAndProducedCount) {
    struct Case {
        int inRate, outRate, len;
        double time;
        int produced;
        double timeAfter;
    };
    // The first case steps by 160 / 147 input samples, so 147 outputs cover exactly 160. The next
    // would fall on 225, which is not below 65 + 160, and is left for the following call. With len
    // 1 the second output would be at about 66.09, past 66, so one is made; with len 0 time does
    // not move.
    const Case cases[] = {
        {48000, 44100, 160, 65.0, 147, 225.0},
        {44100, 48000, 147, 65.0, 160, 212.0},
        {48000, 48000, 10, 65.5, 10, 75.5},
        {48000, 44100, 1, 65.0, 1, 65.0 + 160.0 / 147.0},
        {48000, 44100, 0, 65.0, 0, 65.0},
    };
    for (const auto& c : cases) {
        auto state = MakeState(c.inRate, c.outRate);
        // The 200 extra samples cover the 65 in front and the context behind. A constant input
        // shows the unit gain at DC: each output must be 0.5 again.
        std::vector<float> in(static_cast<std::size_t>(c.len) + 200, 0.5f), out(400);
        double time = c.time;
        // Starts at a value no case expects, so a call that leaves the count unset is noticed.
        std::int32_t produced = -1;
        ASSERT_EQ(ResamplePolyphaseFixed(in.data(), c.len, out.data(), 1.0f, &time, &produced, state.get()),
                  kStatusOk);
        EXPECT_EQ(produced, c.produced) << c.inRate << "->" << c.outRate << " len " << c.len;
        EXPECT_NEAR(time, c.timeAfter, 1e-9) << c.inRate << "->" << c.outRate << " len " << c.len;
        for (int i = 0; i < produced; ++i) EXPECT_NEAR(out[static_cast<std::size_t>(i)], 0.5f, 1e-5f);
    }
}

// A 1 kHz sine converted in pieces, the fractional time carried between
// calls, matches the exact sine at the output rate times the norm.
TEST(PolyphaseResampler, SineMatchesExactSineAcrossCalls) {
    struct Case {
        int inRate, outRate;
    };
    // 48000 and 44101 share no factor, so this ratio does not reduce and has 44101 phases, against
    // 147 for 44100.
    for (const Case c : {Case{48000, 44100}, Case{44100, 48000}, Case{32000, 48000}, Case{48000, 44101}}) {
        auto state = MakeState(c.inRate, c.outRate);
        constexpr int kHistory = 65;
        const int total = c.inRate / 2;
        std::vector<float> in(static_cast<std::size_t>(total) + 2 * kHistory, 0.0f);
        const double w = 2.0 * std::numbers::pi * 1000.0;
        // The phase is zero at index kHistory, where the first output lies, so output k can be
        // compared with the sine at k / outRate.
        for (int i = 0; i < total + 2 * kHistory; ++i)
            in[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(w * (i - kHistory) / c.inRate));

        std::vector<float> out(static_cast<std::size_t>(total) * 2);
        double time = kHistory;
        std::size_t written = 0;
        int consumed = 0;  // input samples dropped in front, as a caller shifting its buffer would
        constexpr int kPiece = 1001;
        // Runs only while a full piece and the context behind it still fit in the input.
        while (consumed + static_cast<int>(time) + kPiece + kHistory <= total + 2 * kHistory) {
            std::int32_t produced = 0;
            ASSERT_EQ(ResamplePolyphaseFixed(in.data() + consumed, kPiece, out.data() + written, 0.98f, &time,
                                             &produced, state.get()),
                      kStatusOk);
            written += static_cast<std::size_t>(produced);
            // Drops whole samples only, which keeps the fraction and brings time back to between
            // 65 and 66. From 48000 to 44100 the first piece makes 920 outputs and leaves time
            // near 1066.36; 1001 samples are dropped and the next call starts at 65.36.
            const int drop = static_cast<int>(time) - kHistory;
            consumed += drop;
            time -= drop;
        }
        // Half a second of input should give nearly outRate / 2 outputs; this catches a loop that
        // ended early and left too little to compare.
        ASSERT_GT(written, static_cast<std::size_t>(c.outRate / 3));
        std::vector<double> exact(written);
        for (std::size_t k = 0; k < written; ++k) exact[k] = 0.98 * std::sin(w * static_cast<double>(k) / c.outRate);
        out.resize(written);
        // Leave out the start, where the zero history before the sine rings.
        const std::size_t skip = 200;
        std::vector<double> ref(exact.begin() + skip, exact.end());
        std::vector<float> got(out.begin() + skip, out.end());
        EXPECT_GT(SnrDb(ref, got), 70.0) << c.inRate << "->" << c.outRate;
    }
}

// Content above the lower Nyquist frequency is removed when downsampling.
TEST(PolyphaseResampler, DownsamplingSuppressesAliases) {
    auto state = MakeState(48000, 24000);
    constexpr int kN = 24000;
    std::vector<float> in(kN + 130);
    // 18 kHz is above the 12 kHz Nyquist limit of the output, where it would fold down to 6 kHz if
    // the filter let it through.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 18000.0 * static_cast<double>(i) / 48000.0));
    std::vector<float> out(kN);
    double time = 65.0;
    std::int32_t produced = 0;
    ASSERT_EQ(ResamplePolyphaseFixed(in.data(), kN - 130, out.data(), 1.0f, &time, &produced, state.get()), kStatusOk);
    double energy = 0.0;
    for (int i = 100; i < produced; ++i) energy += out[static_cast<std::size_t>(i)] * out[static_cast<std::size_t>(i)];
    // Mean square of the outputs relative to 0.5, that of a full-scale sine, so -60 dB means a
    // millionth of the input's power is left.
    EXPECT_LT(10.0 * std::log10(energy / (produced - 100) / 0.5), -60.0);
}

}  // namespace
}  // namespace qvn::platform::ipp
