/*
 * Checks the effect from its parameter XML to the samples it writes: a block of ramps is copied,
 * processed in place and compared with sums worked out from the copy. The configuration is also
 * read, saved and read again, the dialog's model is clicked without a window, and the plug-in is
 * driven through its exports. The direct and the plug-in test share the same two helpers, so both
 * are held to the same sums.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plugins/effects/ChanMatrix/ChanMatrix.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

// A block of `channels` ramps (fxtesting's), with a layout to hold them.
void Block(CAudioTarget& block, uint32_t channels, uint32_t samples) {
  block.layout.Clear();
  // An odd count rounds up: 3 channels get 2 stereo groups, a layout with room for 4.
  for (uint32_t g = 0; g < (channels + 1) / 2; ++g) block.layout.AddGroup(CAudioLayout::kStereo);
  block.ResetChannelMap();
  fxtesting::AudioBlock(block, channels, samples);
}

// The expected output: channel out = sum of inputs connected, over 16.
void ExpectOutputs(const CAudioTarget& out, const CAudioTarget& in,
                   const std::vector<std::pair<int, int>>& applied) {
  ASSERT_EQ(out.channelsInUse, 16u);
  ASSERT_EQ(out._nSamples, in._nSamples);
  EXPECT_EQ(out.layout.GetChannelCount(), 16u);
  EXPECT_EQ(out.layout.GetGroups().size(), 8u);
  for (uint32_t o = 0; o < 16; ++o)
    for (uint32_t i = 0; i < in._nSamples; ++i) {
      // Exact comparison holds because adding the first input to 0 does not round, and no case
      // feeds an output more than twice, so the order of the two addends cannot change the sum.
      float want = 0.0f;
      for (const auto& [to, from] : applied)
        if (static_cast<uint32_t>(to) == o) want += in.Channel(from)[i];
      ASSERT_EQ(out.Channel(o)[i], want) << "output " << o << " sample " << i;
    }
}

TEST(ChanMatrix, RoutesSumsAndSkips) {
  struct {
    const char* name;
    uint32_t inputs;
    const char* xml;  // null: the default configuration
    // Only the pairs that survive the skipping. In "outside", output 16, input 4 of 4 and output
    // -2 drop out, while output 5 stays although the block came with 4 channels: outputs are
    // bounded by 16, not by the input.
    std::vector<std::pair<int, int>> applied;
  } cases[] = {
      {"default on stereo", 2, nullptr, {{0, 0}, {1, 1}}},
      {"no connections", 2, "<config/>", {}},
      {"two into one", 2, "<config><connect out='0' in='0'/><connect out='0' in='1'/></config>", {{0, 0}, {0, 1}}},
      {"one attribute", 4, "<config><connect in='3'/><connect out='2'/><connect/></config>", {{3, 3}, {2, 2}}},
      {"outside", 4,
       "<config><connect out='16' in='0'/><connect out='1' in='4'/><connect out='-2' in='1'/>"
       "<connect out='5' in='3'/></config>",
       {{5, 3}}},
      {"24 inputs", 24, "<config><connect out='0' in='23'/><connect out='15' in='16'/><connect out='3' in='3'/></config>",
       {{0, 23}, {15, 16}, {3, 3}}},
      {"16 inputs, where they are", 16,
       "<config><connect out='0' in='15'/><connect out='15' in='0'/><connect out='3' in='4'/>"
       "<connect out='3' in='3'/><connect out='4' in='3'/><connect out='7' in='16'/></config>",
       {{0, 15}, {15, 0}, {3, 4}, {3, 3}, {4, 3}}},
      {"a pair twice", 3, "<config><connect out='1' in='2'/><connect out='1' in='2'/></config>", {{1, 2}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAudioTarget block, input;
    Block(block, c.inputs, 40);
    block.sampleRate = 44100;
    block.position = 3.5;
    // Taken before Process, which overwrites the block with its outputs.
    input = block;
    CChanMatrix_586 fx;
    if (c.xml != nullptr) fx.Config(0, c.xml);
    fx.Process(&block, 0);
    ExpectOutputs(block, input, c.applied);
    EXPECT_EQ(block.sampleRate, 44100u);
    EXPECT_EQ(block.position, 3.5);
  }
}

TEST(ChanMatrixConfig, ReadSaveAndFailure) {
  CChanMatrixConfig fresh;
  const std::string saved = fresh.SaveToXML();
  CChanMatrixConfig back;
  back.ReadFromXML(saved.c_str());
  EXPECT_EQ(back.GetData()->connections, (std::multimap<int32_t, int32_t>{{0, 0}, {1, 1}}));
  size_t count = 0;
  for (size_t at = saved.find("<connect"); at != std::string::npos; at = saved.find("<connect", at + 1)) ++count;
  EXPECT_EQ(count, 2u) << saved;
  // Equal outputs keep their order of reading.
  back.ReadFromXML("<config><connect out='4' in='9'/><connect out='1' in='0'/><connect out='4' in='2'/></config>");
  // The map sorts by output alone: 1 moves ahead of both 4s, and 9 stays before 2, which a sort by
  // input would swap.
  const std::vector<std::pair<const int32_t, int32_t>> order(back.GetData()->connections.begin(),
                                                             back.GetData()->connections.end());
  EXPECT_EQ(order, (std::vector<std::pair<const int32_t, int32_t>>{{1, 0}, {4, 9}, {4, 2}}));
  try {
    back.ReadFromXML("<config");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CChanMatrixConfig::ReadFromXML - No valid config_string");
  }
  // The list is emptied before the text is parsed, so a failed read leaves neither the three
  // earlier connections nor the default.
  EXPECT_TRUE(back.GetData()->connections.empty());
}

TEST(ChanMatrixConfigBox, TheGridDropsOtherChannelsAndPosts) {
  CChanMatrixConfigBox box;
  std::vector<unsigned> posted;
  box.SetPost([&](HWND, unsigned message) { posted.push_back(message); });
  const char* text = "<config><connect out='3' in='2'/><connect out='1' in='0'/></config>";
  box.SetConfigString(text);
  EXPECT_TRUE(box.Checked(21002));
  EXPECT_FALSE(box.Checked(21001));
  CChanMatrixConfig asSet;
  asSet.ReadFromXML(text);
  EXPECT_EQ(box.GetConfigString(), asSet.SaveToXML());  // no window: the text as set
  // Checks 1 from 1 beside 1 from 0. The rebuilt list loses 3 from 2, which has no box, and the
  // single message shows that setting the text posted nothing.
  box.Click(21004);
  EXPECT_EQ(posted, std::vector<unsigned>{1281});
  EXPECT_EQ(box.GetConfig().GetData()->connections, (std::multimap<int32_t, int32_t>{{1, 0}, {1, 1}}));
  box.Click(21002);
  EXPECT_EQ(box.GetConfig().GetData()->connections, (std::multimap<int32_t, int32_t>{{1, 1}}));
}

TEST(ChanMatrixPlugin, ExportsTheEffectConfigAndBox) {
  fxtesting::CPlugin plugin("ChanMatrix");
  ASSERT_NE(plugin.Symbol("CreateAudioFxConfigBox"), nullptr);
  IFXConfigProxy* config = plugin.Entry<CreateFxConfigFn>("CreateFxConfig")(nullptr);
  ASSERT_NE(config, nullptr);
  const std::string text = config->SaveToXML();
  config->SelfDelete();
  // The text is a string of its own, so it outlives the configuration object that saved it.
  IMMEAudioFx* fx = plugin.Entry<CreateAudioFxFn>(kCreateAudioFxExport)(nullptr);
  ASSERT_NE(fx, nullptr);
  fx->Config(0, text.c_str());
  CAudioTarget block, input;
  Block(block, 2, 16);
  input = block;
  fx->Process(&block, 0);
  ExpectOutputs(block, input, {{0, 0}, {1, 1}});
  fx->SelfDelete();
}

}  // namespace
