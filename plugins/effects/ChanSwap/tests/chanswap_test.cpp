/*
 * Drives the channel-swap effect with short XML event lists and compares what it writes, sample by
 * sample, with formulas given as lambdas. Config joins the events into one document; ExpectBlock
 * builds a block, copies it, lets the effect overwrite the block in place and checks the result
 * against the copy and each sample's time in milliseconds. Other tests cover the channel list
 * reader, the logged warning, failing texts and the plug-in's exports. Several tests reuse one
 * effect object at positions that also run backwards, so a result has to follow from the position
 * and not from the block before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plugins/effects/ChanLevel/DbTable.h"
#include "plugins/effects/ChanSwap/ChanSwap.h"
#include "plugins/effects/ChanSwap/tests/chanswap_events.h"
#include "plugins/effects/testing/FxTesting.h"

using namespace chanswaptest;

namespace {

constexpr uint32_t kRate = 48000;
// Milliseconds per sample: 1000 / 48000, about 0.0208, so 480 samples last 10 ms and 4800 last 100
// ms.
constexpr double kDt = 1000.0 / kRate;

std::string Config(const std::string& events) { return "<config>" + events + "</config>"; }

// Sample k of output channel c as the reference computes it from the input
// block and the sample's time on the effect axis.
using Expected = std::function<double(const CAudioTarget& in, uint32_t c, uint32_t k, double t)>;

// A linear fade from a to b over [t0, t1), b after.
double Fade(double a, double b, double t0, double t1, double t) { return t < t1 ? a + (b - a) * (t - t0) / (t1 - t0) : b; }

// Processes a block of `samples` at `position` (stereo, or `inputs` channels
// of the default 16-channel layout holding samples within ±0.9) and compares
// every sample of `channels` outputs with the reference.
void ExpectBlock(CChanSwapFx& fx, double position, uint32_t samples, uint32_t channels, const Expected& expected,
                 uint32_t inputs = 2) {
  CAudioTarget block, input;
  // The stereo layout limits the effect to two reserved channels; other input counts keep the
  // default layout, so a mapping can then fill up to 16 outputs.
  if (inputs == 2) {
    block.layout.Clear();
    block.layout.AddGroup(CAudioLayout::kStereo);
    block.ResetChannelMap();
  }
  fxtesting::AudioBlock(block, inputs, samples);
  // Each channel gets its own frequency, so a sample taken from a wrong channel differs from the
  // reference.
  if (inputs != 2)
    for (uint32_t c = 0; c < inputs; ++c)
      for (uint32_t k = 0; k < samples; ++k) block.Channel(c)[k] = static_cast<float>(0.9 * std::sin(0.01 * (c + 1) * (k + 1)));
  block.sampleRate = kRate;
  // The copy has to be taken before Process, which overwrites the block; the reference reads its
  // sources from it.
  input = block;
  fx.Process(&block, position);
  // ASSERT_EQ ends only this helper, so after a failure the calling test still goes on to its next
  // block. The count matters as well as the samples: a mapping sets it, and a block that skips the
  // mapping keeps its own.
  ASSERT_EQ(block.channelsInUse, channels) << "at " << position;
  ASSERT_EQ(block._nSamples, samples);
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t k = 0; k < samples; ++k)
      ASSERT_NEAR(block.Channel(c)[k], expected(input, c, k, position + k * kDt), 1e-6)
          << "at " << position << " channel " << c << " sample " << k;
}

double Same(const CAudioTarget& in, uint32_t c, uint32_t k, double) { return in.Channel(c)[k]; }
// 1 - c stays in range for c = 0 and 1 only, so this reference serves two-channel outputs.
double Swapped(const CAudioTarget& in, uint32_t c, uint32_t k, double) { return in.Channel(1 - c)[k]; }
double Silent(const CAudioTarget&, uint32_t, uint32_t, double) { return 0.0; }

TEST(ChanSwap, ASwapAtZeroExchangesEveryBlock) {
  CChanSwapFx fx;
  // The arguments are offset, fade duration and channel list. Entry i of the list names the input
  // for output i, so "1 0" exchanges two channels; a duration of 0 leaves no fade.
  fx.Config(0, Config(Swap(0, 0, "1 0")).c_str());
  for (const double p : {0.0, 1234.5, 60000.0}) ExpectBlock(fx, p, 480, 2, &Swapped);
}

TEST(ChanSwap, CrossFadesIntoTheFirstMappingAndBetweenMappings) {
  CChanSwapFx into;
  into.Config(0, Config(Swap(1000, 500, "1 0")).c_str());
  ExpectBlock(into, 900, 480, 2, &Same);  // ends before 1000
  // The 100 ms block from 1200 lies inside the fade from 1000 to 1500, so x runs from 0.4 to 0.6.
  // The outgoing side is the untouched input, as no mapping comes earlier.
  ExpectBlock(into, 1200, 4800, 2, [](const CAudioTarget& in, uint32_t c, uint32_t k, double t) {
    const double x = Fade(0, 1, 1000, 1500, t);
    return in.Channel(c)[k] * (1 - x) + in.Channel(1 - c)[k] * x;
  });
  // The fade's end belongs to the new mapping: at 1500 nothing of the old one is left.
  ExpectBlock(into, 1500, 480, 2, &Swapped);

  CChanSwapFx between;
  // The second list sends input 0 to both outputs, so the fade at 2000 starts from the swapped
  // channels and not from the plain input.
  between.Config(0, Config(Swap(0, 400, "1 0") + Swap(2000, 400, "0 0")).c_str());
  ExpectBlock(between, 1000, 480, 2, &Swapped);
  // x goes from 0.25 at 2100 to 0.5 at 2200.
  ExpectBlock(between, 2100, 4800, 2, [](const CAudioTarget& in, uint32_t c, uint32_t k, double t) {
    const double x = Fade(0, 1, 2000, 2400, t);
    return in.Channel(1 - c)[k] * (1 - x) + in.Channel(0)[k] * x;
  });
  ExpectBlock(between, 2400, 480, 2, [](const CAudioTarget& in, uint32_t, uint32_t k, double) {
    return in.Channel(0)[k];
  });

  // Under a level envelope (a ramp) and under a constant level.
  const double g6 = chanlevel::DbToGain(-6);
  CChanSwapFx ramped;
  // The gain between two levels is linear in amplitude, not in dB: at 2100 it is 1 - 0.498813 *
  // 2100 / 4000, about 0.738.
  ramped.Config(0, Config(Swap(0, 400, "1 0") + Swap(2000, 400, "0 0") + Level(0, 0) + Level(4000, -6)).c_str());
  ExpectBlock(ramped, 2100, 4800, 2, [g6](const CAudioTarget& in, uint32_t c, uint32_t k, double t) {
    const double x = Fade(0, 1, 2000, 2400, t);
    return Fade(1, g6, 0, 4000, t) * (in.Channel(1 - c)[k] * (1 - x) + in.Channel(0)[k] * x);
  });
  CChanSwapFx level;
  // One level event has no second point to ramp to, so its gain holds for the whole block and
  // multiplies both sides of the fade.
  level.Config(0, Config(Swap(1000, 500, "1 0") + Level(0, -6)).c_str());
  ExpectBlock(level, 1200, 4800, 2, [g6](const CAudioTarget& in, uint32_t c, uint32_t k, double t) {
    const double x = Fade(0, 1, 1000, 1500, t);
    return g6 * (in.Channel(c)[k] * (1 - x) + in.Channel(1 - c)[k] * x);
  });
}

TEST(ChanSwap, SixteenChannelFadesHoldOverBlocksOfChangingSize) {
  // Reversed, then pairs swapped over a second, under a level ramp: blocks of
  // every size in turn (tails of 3 and 7 samples, one past the last block's
  // capacity), across the fade's start and end.
  const std::string reversed = "15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0";
  const std::string pairs = "1 0 3 2 5 4 7 6 9 8 11 10 13 12 15 14";
  CChanSwapFx fx;
  fx.Config(0, Config(Swap(0, 0, reversed.c_str()) + Swap(1000, 1000, pairs.c_str()) + Level(0, 0) +
                      Level(4000, -6))
                   .c_str());
  const double g6 = chanlevel::DbToGain(-6);
  const auto expected = [g6](const CAudioTarget& in, uint32_t c, uint32_t k, double t) {
    // Fade does not clamp before its start and would give a negative x there, so times before 1000
    // are set to 0 by hand.
    const double x = t < 1000 ? 0.0 : Fade(0, 1, 1000, 2000, t);
    return Fade(1, g6, 0, 4000, t) * (in.Channel(15 - c)[k] * (1 - x) + in.Channel(c ^ 1)[k] * x);
  };
  // The first 1920 samples last 40 ms and end right at 1000, where the fade begins. The block of
  // 48000 runs from about 1315 to 2315 and so crosses the fade's end at 2000.
  double position = 960;
  for (const uint32_t samples : {1920u, 1923u, 7u, 4800u, 480u, 1920u, 6000u, 3u, 48000u, 3u}) {
    ExpectBlock(fx, position, samples, 16, expected, 16);
    // Keeps the blocks adjoining on the time axis, as in playback.
    position += samples * kDt;
  }
  // A block of four channels in between takes the copying way.
  ExpectBlock(fx, 1500, 480, 16, [&](const CAudioTarget& in, uint32_t c, uint32_t k, double t) {
    const double x = Fade(0, 1, 1000, 2000, t);
    // An output whose source lies beyond the four inputs gets silence. Output 0 fades from silence
    // (input 15) to input 1, output 15 from input 0 to silence, and outputs 4 to 11 stay silent
    // throughout.
    const double out = 15 - c < 4 ? in.Channel(15 - c)[k] : 0.0, incoming = (c ^ 1) < 4 ? in.Channel(c ^ 1)[k] : 0.0;
    return Fade(1, g6, 0, 4000, t) * (out * (1 - x) + incoming * x);
  }, 4);
  // Back to 16 inputs on the same object: the four-channel block must leave nothing behind that
  // alters this one.
  ExpectBlock(fx, 1600, 1920, 16, expected, 16);
}

TEST(ChanSwap, TheFirstEventAtAnOffsetCounts) {
  CChanSwapFx fx;
  fx.Config(0, Config(Swap(0, 0, "1 0") + Swap(0, 0, "0 0") + Level(0, -6) + Level(0, -60)).c_str());
  // The second swap at offset 0 is dropped while the list is read, not merely ignored in Process.
  EXPECT_EQ(fx.Swaps().size(), 1u);
  EXPECT_EQ(fx.Levels().at(0.0), -6);
  const double g = static_cast<float>(chanlevel::DbToGain(-6));
  ExpectBlock(fx, 100, 480, 2, [g](const CAudioTarget& in, uint32_t c, uint32_t k, double) {
    return in.Channel(1 - c)[k] * g;
  });
}

TEST(ChanSwap, MuteFadesSilencesAndFadesBackIn) {
  CChanSwapFx fx;
  // The swap keeps channel 1 alone, so a block that skipped it keeps two.
  fx.Config(0, Config(Mute(1, 500, 100) + Mute(0, 1000, 100) + Swap(0, 0, "1")).c_str());
  // The gain falls from 0.5 at 550 to 0.4 at 560, on the one channel that the swap leaves.
  ExpectBlock(fx, 550, 480, 1, [](const CAudioTarget& in, uint32_t, uint32_t k, double t) {
    return in.Channel(1)[k] * Fade(1, 0, 500, 600, t);
  });
  // Between the fades the block is cleared before the swap applies, so both input channels are
  // still in use.
  ExpectBlock(fx, 700, 480, 2, &Silent);
  ExpectBlock(fx, 1050, 480, 1, [](const CAudioTarget& in, uint32_t, uint32_t k, double t) {
    return in.Channel(1)[k] * Fade(0, 1, 1000, 1100, t);
  });
}

TEST(ChanSwap, LevelEnvelope) {
  CChanSwapFx fx;
  fx.Config(0, Config(Level(0, 0) + Level(1000, -6)).c_str());
  const double g6 = chanlevel::DbToGain(-6);
  // 10 to the power of -6 / 20.
  EXPECT_NEAR(g6, 0.501187, 1e-6);
  ExpectBlock(fx, 500, 4800, 2, [g6](const CAudioTarget& in, uint32_t c, uint32_t k, double t) {
    return in.Channel(c)[k] * Fade(1, g6, 0, 1000, t);
  });
  // Past the last event its level holds.
  ExpectBlock(fx, 1500, 480, 2, [g6](const CAudioTarget& in, uint32_t c, uint32_t k, double) {
    return in.Channel(c)[k] * static_cast<float>(g6);
  });

  CChanSwapFx before;
  before.Config(0, Config(Level(100, -6) + Level(5000, -6)).c_str());
  // The block ends at 10, before the first level at 100, and already has that level: the envelope
  // extends backwards as well.
  ExpectBlock(before, 0, 480, 2, [g6](const CAudioTarget& in, uint32_t c, uint32_t k, double) {
    return in.Channel(c)[k] * static_cast<float>(g6);
  });

  CChanSwapFx silent;
  // At -70 dB the output must be true silence. The plain gain of about 0.0003 would leave a
  // full-scale sample far above the tolerance of 1e-6.
  silent.Config(0, Config(Level(0, -70) + Swap(0, 0, "1")).c_str());
  ExpectBlock(silent, 10, 480, 2, &Silent);  // two channels: the swap skipped
}

TEST(ChanSwap, AListLongerThanTheLayoutDropsWithTheWarning) {
  // Has to exist before Process runs, or the warning would be missed.
  fxtesting::CLogCapture log("quorvane.core");
  CChanSwapFx fx;
  // Three entries meet a stereo layout. Input 2 does not exist, so output 0 is silent; output 1
  // takes input 0; the third entry has no output to go to.
  fx.Config(0, Config(Swap(0, 0, "2 0 1")).c_str());
  ExpectBlock(fx, 0, 48, 2, [](const CAudioTarget& in, uint32_t c, uint32_t k, double) {
    return c == 0 ? 0.0 : in.Channel(0)[k];
  });
  bool warned = false;
  for (const std::string& m : log.Messages()) warned |= m.find("nchannels (= 3) > _nReservedChannels (= 2) !!!") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST(ChanSwap, ASecondConfigReplacesEveryEvent) {
  CChanSwapFx fx;
  fx.Config(0, Config(Mute(1, 0, 0) + Swap(0, 0, "1 0")).c_str());
  ExpectBlock(fx, 10, 48, 2, &Silent);
  // If the old mute survived, this block would still be silent.
  fx.Config(0, Config(Swap(0, 0, "1 0")).c_str());
  ExpectBlock(fx, 10, 48, 2, &Swapped);
  fx.Config(0, "<config/>");
  ExpectBlock(fx, 10, 48, 2, &Same);
}

TEST(ChanSwap, ZeroDurationsChangeAsSoonAsTheOffsetIsReached) {
  CChanSwapFx fx;
  // A negative duration acts like 0.
  fx.Config(0, Config(Swap(1000, -5, "1 0")).c_str());
  // The decision time is one sample after the block's start.
  ExpectBlock(fx, 1000 - kDt / 2, 48, 2, &Swapped);
  // Here the decision falls one sample before 1000, so the block stays unswapped although most of
  // its 1 ms lies after the offset.
  ExpectBlock(fx, 1000 - 2 * kDt, 48, 2, &Same);
  CChanSwapFx mute;
  mute.Config(0, Config(Mute(1, 500, 0)).c_str());
  ExpectBlock(mute, 500, 48, 2, &Silent);
  ExpectBlock(mute, 400, 48, 2, &Same);
}

TEST(ChanSwap, BadTextThrowsAndEmptiesTheLists) {
  // The first text is not well formed; the second is, but has no config element.
  for (const char* bad : {"<config>", "<settings><swap/></settings>"}) {
    CChanSwapFx fx;
    fx.Config(0, Config(Swap(0, 0, "1 0") + Level(0, -6) + Mute(1, 5, 5)).c_str());
    EXPECT_THROW(fx.Config(0, bad), std::exception) << bad;
    // The earlier events must go too, so that a failed Config leaves an effect that passes audio
    // through.
    EXPECT_TRUE(fx.Swaps().empty() && fx.Levels().empty() && fx.Mutes().empty());
    ExpectBlock(fx, 0, 48, 2, &Same);
  }
}

TEST(ChanSwapChannelList, Reading) {
  // Anything but digits and a minus separates numbers. A minus counts only right before a digit,
  // so "- 3" gives 3 and "--2" gives -2, and in "3-1" it starts a new number. A value too large
  // for 32 bits is left out while the rest is kept.
  struct {
    const char* text;
    std::vector<int32_t> list;
  } cases[] = {{"1 0", {1, 0}},     {"1,0", {1, 0}},          {"0 0", {0, 0}},
               {"0 -1", {0, -1}},   {"", {}},                 {"none", {}},
               {"- 3", {3}},        {"--2 4", {-2, 4}},       {"x7y", {7}},
               {"99999999999 1", {1}}, {"\t2\n0;1", {2, 0, 1}}, {"3-1", {3, -1}}};
  for (const auto& c : cases) EXPECT_EQ(ReadChannelList(c.text), c.list) << c.text;
}

TEST(ChanSwapPlugin, ExportsOnlyTheEffect) {
  fxtesting::CPlugin plugin("ChanSwap");
  EXPECT_EQ(plugin.Symbol("CreateFxConfig"), nullptr);
  IMMEAudioFx* fx = plugin.Entry<CreateAudioFxFn>(kCreateAudioFxExport)(nullptr);
  ASSERT_NE(fx, nullptr);
  fx->Config(0, Config(Swap(0, 0, "1 0")).c_str());
  CAudioTarget block, input;
  fxtesting::AudioBlock(block, 2, 16);
  input = block;
  fx->Process(&block, 0);
  // With a plain exchange there is no gain or fade, so the samples must be exactly equal.
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(block.Channel(0)[k], input.Channel(1)[k]);
  // The object was created inside the plug-in and is released through its own method while the
  // plug-in object still exists.
  fx->SelfDelete();
}

}  // namespace
