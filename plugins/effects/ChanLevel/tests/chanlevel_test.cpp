/*
 * Checks the decibel table, the constant gain, the ramp, the XML record and the exported entry
 * points of the level effect. Blocks filled with ones let a test read the applied gain straight
 * from the samples, and the zero gain at -60 dB shows which channels were touched. The last test
 * goes through the loaded plug-in and its exports, the others through the linked classes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/effects/ChanLevel/ChanLevel.h"
#include "plugins/effects/ChanLevel/DbTable.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

std::string Xml(int start, int stop, const char* filter = nullptr) {
  std::string x = "<config><db_start>" + std::to_string(start) + "</db_start><db_stop>" + std::to_string(stop) +
                  "</db_stop>";
  if (filter != nullptr) x += std::string("<channelfilter>") + filter + "</channelfilter>";
  return x + "</config>";
}

// Covers both clamps and the two ends of int. Between them the table holds 10^(dB/20): -6 dB is
// 10^-0.3, about 0.501187.
TEST(ChanLevelTable, SilenceBelowAndHoldAbove) {
  EXPECT_EQ(chanlevel::DbToGain(-60), 0.0);
  EXPECT_EQ(chanlevel::DbToGain(-1000), 0.0);
  EXPECT_EQ(chanlevel::DbToGain(0), 1.0);
  EXPECT_NEAR(chanlevel::DbToGain(-59), 0.0011220, 1e-7);
  EXPECT_NEAR(chanlevel::DbToGain(-6), 0.501187, 1e-6);
  EXPECT_NEAR(chanlevel::DbToGain(59), 891.25, 0.01);
  EXPECT_EQ(chanlevel::DbToGain(80), chanlevel::DbToGain(59));
  EXPECT_EQ(chanlevel::DbToGain(2147483647), chanlevel::DbToGain(59));
  EXPECT_EQ(chanlevel::DbToGain(-2147483647 - 1), 0.0);
}

TEST(ChanLevel, ConstantGainsOnTheFilteredChannels) {
  // At -60 and -200 dB the selected samples become exactly 0; at 0 dB the gain is exactly 1.
  // Filter 1 sets bit 0, which stands for channels 0 and 32, hence the same bit in both masks.
  struct {
    int db;
    const char* filter;  // null: the default, every channel
    uint32_t changed;    // mask of the 34 channels expected changed
    uint64_t changedHigh;
  } cases[] = {
      {-60, nullptr, 0xFFFFFFFFu, 0x3}, {-60, "1", 0x1, 0x1},    {-60, "2", 0x2, 0x2},
      {-60, "0", 0, 0},                 {0, nullptr, 0, 0},       {-200, "4294967295", 0xFFFFFFFFu, 0x3},
  };
  for (const auto& c : cases) {
    CAudioTarget block, before;
    block.layout.Clear();
    // 17 stereo pairs make 34 channels, two more than the filter has bits, to reach the wrap.
    for (int g = 0; g < 17; ++g) block.layout.AddGroup(CAudioLayout::kStereo);
    block.ResetChannelMap();
    fxtesting::AudioBlock(block, 34, 64);
    before = block;
    CChanLevel_586 fx;
    fx.Config(1000, Xml(c.db, c.db, c.filter).c_str());
    fx.Process(&block, 0);
    for (uint32_t ch = 0; ch < 34; ++ch) {
      const bool changed = ch < 32 ? ((c.changed >> ch) & 1) != 0 : ((c.changedHigh >> (ch - 32)) & 1) != 0;
      for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(block.Channel(ch)[i], changed ? 0.0f : before.Channel(ch)[i]) << c.db << " ch " << ch;
    }
  }
}

TEST(ChanLevel, RampFromMinus60To0Over1000Ms) {
  CChanLevel_586 fx;
  fx.Config(1000, Xml(-60, 0).c_str());
  CAudioTarget block;
  // 48100 samples at 48 kHz last about 1002.08 ms, so the block runs past the ramp's end and its
  // extra half millisecond.
  block.Allocate(2, 48100);
  block.AppendSilence(2, 48100);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t i = 0; i < 48100; ++i) block.Channel(c)[i] = 1.0f;
  block.sampleRate = 48000;
  fx.Process(&block, 0);
  EXPECT_EQ(block.Channel(0)[0], 0.0f);
  // One sample lasts 1/48 ms and the slope is 0.001 per ms, giving 1/48000.
  EXPECT_NEAR(block.Channel(0)[1], 1.0 / 48000, 1e-9);
  EXPECT_NEAR(block.Channel(1)[24000], 0.5, 1e-6);
  EXPECT_NEAR(block.Channel(0)[48000], 1.0, 1e-6);
  // Half a millisecond past the end the ramp stops: 24 samples on at most.
  EXPECT_EQ(block.Channel(0)[48030], 1.0f);
  // Within that half millisecond the gain keeps rising past the stop level: ten samples on, it is
  // 10/48000 above 1.
  EXPECT_NEAR(block.Channel(0)[48010], 1.0 + 10.0 / 48000, 1e-6);

  CAudioTarget late, kept;
  fxtesting::AudioBlock(late, 2, 480);
  kept = late;
  fx.Process(&late, 1000.6);
  EXPECT_EQ(fxtesting::MaxAbsDiff(late, kept), 0.0f);
}

TEST(ChanLevel, StopAbove59AndTheUnsettledRamps) {
  // In the first row a sample lasts 1 ms, so sample 9 has moved nine steps toward the held 59 dB:
  // 1 + 9 * 890.25 / 1000, about 9.01.
  struct {
    int start, stop;
    double durationMs;
    uint32_t rate;
    double firstGain, tenthGain;
  } cases[] = {
      {0, 80, 1000, 1000, 1.0, 1.0 + 9 * (chanlevel::DbToGain(59) - 1.0) / 1000},
      {0, -6, 0, 48000, chanlevel::DbToGain(-6), chanlevel::DbToGain(-6)},    // duration 0: the stop gain
      {0, -6, -5, 48000, chanlevel::DbToGain(-6), chanlevel::DbToGain(-6)},   // below 0 too
      {-60, 0, 1000, 0, 1.0, 1.0},                                            // rate 0: unchanged
  };
  for (const auto& c : cases) {
    CChanLevel_586 fx;
    fx.Config(c.durationMs, Xml(c.start, c.stop).c_str());
    CAudioTarget block;
    block.Allocate(1, 16);
    block.AppendSilence(1, 16);
    for (uint32_t i = 0; i < 16; ++i) block.Channel(0)[i] = 1.0f;
    block.sampleRate = c.rate;
    fx.Process(&block, 0);
    EXPECT_NEAR(block.Channel(0)[0], c.firstGain, 1e-3) << c.stop << " over " << c.durationMs;
    EXPECT_NEAR(block.Channel(0)[9], c.tenthGain, 1e-3) << c.stop << " over " << c.durationMs;
    // A division by a duration or rate of 0 would show up here as infinity or NaN.
    EXPECT_TRUE(std::isfinite(block.Channel(0)[15]));
  }
}

TEST(ChanLevel, NothingBeforeConfigAndAFailureKeepsTheLevel) {
  CChanLevel_586 fx;
  CAudioTarget block, kept;
  fxtesting::AudioBlock(block, 2, 32);
  kept = block;
  fx.Process(&block, 0);
  EXPECT_EQ(fxtesting::MaxAbsDiff(block, kept), 0.0f);
  fx.Config(100, Xml(-60, -60).c_str());
  // The first text is not well formed, the second has no config element; both throw before the
  // gain object is replaced, so the silence set above still applies.
  for (const char* bad : {"<config>", "<other/>"}) EXPECT_THROW(fx.Config(100, bad), std::exception) << bad;
  fx.Process(&block, 0);
  EXPECT_EQ(block.Channel(1)[5], 0.0f);
}

TEST(ChanLevelConfig, DefaultsFailuresAndSavedText) {
  CChanLevelConfig c;
  try {
    c.ReadFromXML("<cfg/>");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CChanLevelConfig::ReadFromXML - No Result from xpath search");
  }
  try {
    c.ReadFromXML("no");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CChanLevelConfig::ReadFromXML - No valid config_string");
  }
  EXPECT_EQ(*c.GetData(), CChanLevelData());
  // The missing db_start stays 0, and the empty filter falls back to every channel.
  c.ReadFromXML("<config><db_stop>-6</db_stop><channelfilter></channelfilter></config>");
  EXPECT_EQ(c.GetData()->db_stop, -6);
  EXPECT_EQ(c.GetData()->channelfilter, 0xFFFFFFFFu);
  CChanLevelConfig fresh;
  const std::string saved = fresh.SaveToXML();
  for (const char* part : {"<db_start>0</db_start>", "<db_stop>0</db_stop>", "<channelfilter>4294967295</channelfilter>"})
    EXPECT_NE(saved.find(part), std::string::npos) << saved;
}

TEST(ChanLevelPlugin, ExportsTheEffectAndItsConfig) {
  fxtesting::CPlugin plugin("ChanLevel");
  EXPECT_EQ(plugin.Symbol("CreateAudioFxConfigBox"), nullptr);
  IFXConfigProxy* config = plugin.Entry<CreateFxConfigFn>("CreateFxConfig")(nullptr);
  ASSERT_NE(config, nullptr);
  // Filter 1 selects channel 0 alone in the stereo block below: it goes silent and channel 1 keeps
  // its samples.
  config->ReadFromXML(Xml(-60, -60, "1").c_str());
  const std::string text = config->SaveToXML();
  // The text is held in its own string, so the config can go before the effect reads it. Both
  // objects are released through SelfDelete, not by delete in the test.
  config->SelfDelete();
  IMMEAudioFx* fx = plugin.Entry<CreateAudioFxFn>(kCreateAudioFxExport)(nullptr);
  ASSERT_NE(fx, nullptr);
  fx->Config(500, text.c_str());
  CAudioTarget block;
  fxtesting::AudioBlock(block, 2, 8);
  const float second = block.Channel(1)[3];
  fx->Process(&block, 0);
  EXPECT_EQ(block.Channel(0)[3], 0.0f);
  EXPECT_EQ(block.Channel(1)[3], second);
  fx->SelfDelete();
}

}  // namespace
