/*
 * Checks the colour fade at three levels: the built plug-in run through the mixer's proxy, the
 * configuration class by itself, and the dialog model without a window. The picture tests process
 * a copy of one clip picture at chosen positions and compare it byte for byte with a reference mix
 * of that clip and a colour, so a factor that is off by one can show up. Factors run from 0, the
 * clip alone, to 128, the colour alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/TintFade/TintFade.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

using fxtesting::EPixFmt;

// With red in the lowest byte, 0x0000C0 is red 192 with no green or blue.
constexpr uint32_t kRed = 0x0000C0;
constexpr uint32_t kBlue = 0xC03010;

// TintFade.so through the mixer's proxy, configured for a 4000 ms clip at
// 25 frames per second.
class TintFadeRun : public ::testing::Test {
 protected:
  void Configure(const std::string& xml, double durationMs = 4000.0) {
    m_Proxy.Load("TintFade.dll");
    m_Proxy.Config(durationMs, xml.c_str(), 64, 36, VrkTbx::VS_PAL);
  }
  // The clip picture processed at a position.
  std::unique_ptr<CVideoTarget> At(double positionMs) {
    // Process writes into its target, so each call works on a fresh copy and m_Clip stays usable
    // as the reference.
    auto t = fxtesting::NewTarget();
    t->GetFrame()->CopyFrom(m_Clip->GetFrame());
    m_Proxy.Process(t.get(), positionMs);
    return t;
  }
  // The clip mixed with a colour at a cross-fade factor.
  std::unique_ptr<CVideoTarget> Mixed(uint32_t colour, int factor) {
    auto t = fxtesting::NewTarget();
    t->GetFrame()->CopyFrom(m_Clip->GetFrame());
    CYUVFrame plain;
    // The reference picture takes its size and layout from m_Clip, so Mixed follows when a test
    // replaces the clip.
    fxtesting::ReferenceColourPicture(plain, *m_Clip->GetFrame(), colour);
    fxtesting::ReferenceCrossFade(*t->GetFrame(), plain, factor);
    return t;
  }

  void SetUp() override { fxtesting::FfmpegPicture(*m_Clip, 64, 36, EPixFmt::YYUV422); }

  // Members are built in this order and destroyed in reverse, so the plug-in setup is in place
  // before the proxy exists and outlasts it.
  fxtesting::CUseBuildPlugins m_Plugins;
  CMMEVideoFxProxy m_Proxy;
  std::unique_ptr<CVideoTarget> m_Clip = fxtesting::NewTarget();
};

// Factors are the time left over 480 ms, times 128 and cut to a whole number: at 40 ms, 440 / 480
// * 128 = 117.3 gives 117. Positions before the clip show the full colour.
TEST_F(TintFadeRun, FadeInAtSystem3) {
  Configure("<config><fade_in length=\"12\" color=\"" + std::to_string(kRed) + "\">1</fade_in></config>");
  struct {
    double position;
    int factor;  // of the colour
  } cases[] = {{-40, 128}, {0, 128}, {40, 117}, {240, 64}, {480, 0}, {1000, 0}, {3999, 0}};
  for (const auto& c : cases)
    EXPECT_SAME_BYTES(*At(c.position)->GetFrame(), *Mixed(kRed, c.factor)->GetFrame()) << c.position;
}

// One millisecond before full colour, at 3959, the fade stands at 479 of 480 ms, and 127.7 is cut
// to 127. From 3960 on the colour is copied outright, also past the clip's end.
TEST_F(TintFadeRun, FadeOutStartsAt3480AndIsFullFrom3960) {
  Configure("<config><fade_out length=\"12\" color=\"" + std::to_string(kBlue) + "\">1</fade_out></config>");
  struct {
    double position;
    int factor;
  } cases[] = {{0, 0}, {3479, 0}, {3480, 0}, {3720, 64}, {3959, 127}, {3960, 128}, {4100, 128}};
  for (const auto& c : cases)
    EXPECT_SAME_BYTES(*At(c.position)->GetFrame(), *Mixed(kBlue, c.factor)->GetFrame()) << c.position;
}

// Without a duration there is no mixing, just a switch: the fade-in colour holds up to position 0,
// and the fade-out colour starts 40 ms before the end.
TEST_F(TintFadeRun, ZeroLengthsShowOnlyTheColourAtTheirEnds) {
  Configure("<config><fade_in length=\"0\" color=\"" + std::to_string(kRed) + "\">1</fade_in></config>");
  for (const auto& [position, factor] : std::vector<std::pair<double, int>>{{-1, 128}, {0, 128}, {1, 0}})
    EXPECT_SAME_BYTES(*At(position)->GetFrame(), *Mixed(kRed, factor)->GetFrame()) << position;
  Configure("<config><fade_out length=\"0\" color=\"" + std::to_string(kBlue) + "\">1</fade_out></config>");
  for (const auto& [position, factor] : std::vector<std::pair<double, int>>{{3959, 0}, {3960, 128}, {4000, 128}})
    EXPECT_SAME_BYTES(*At(position)->GetFrame(), *Mixed(kBlue, factor)->GetFrame()) << position;
}

// The order matters because the second mix works on the result of the first: the blue is laid over
// a picture that already contains red.
TEST_F(TintFadeRun, OverlappingFadesApplyFadeInFirst) {
  Configure("<config><fade_in length=\"5\" color=\"" + std::to_string(kRed) + "\">1</fade_in><fade_out length=\"5\" "
            "color=\"" + std::to_string(kBlue) + "\">1</fade_out></config>",
            400.0);
  // At 180 ms: the fade in at 20 of 200 ms, then the fade out at
  // 40 + 200 - (400 - 180) = 20 of 200 ms; both factor 12.
  auto expected = Mixed(kRed, 12);
  // Built by hand, since Mixed starts from the bare clip and can apply just one colour.
  CYUVFrame blue;
  fxtesting::ReferenceColourPicture(blue, *m_Clip->GetFrame(), kBlue);
  fxtesting::ReferenceCrossFade(*expected->GetFrame(), blue, 12);
  EXPECT_SAME_BYTES(*At(180)->GetFrame(), *expected->GetFrame());
}

// The positions include ones where either fade would otherwise be at work, so a fade applied over
// the hiding colour would change the bytes.
TEST_F(TintFadeRun, HideWinsOverTheFades) {
  Configure("<config><fade_in length=\"12\">1</fade_in><fade_out length=\"12\">1</fade_out>"
            "<hide color=\"" + std::to_string(kBlue) + "\"/></config>");
  for (const double position : {0.0, 240.0, 2000.0, 3900.0})
    EXPECT_SAME_BYTES(*At(position)->GetFrame(), *Mixed(kBlue, 128)->GetFrame()) << position;
}

// The first string is valid but switches nothing on; the other two are not well-formed XML. Since
// the settings are reset before parsing, the flags are 0 in each case and the clip must come back
// untouched.
TEST_F(TintFadeRun, DefaultsAndAFailedConfigLeaveTheClip) {
  for (const char* xml : {"<config/>", "", "<config>"}) {
    try {
      Configure(xml);
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "CTintFadeConfig::::ReadFromXML - No valid config_string");
    }
    EXPECT_SAME_BYTES(*At(0)->GetFrame(), *m_Clip->GetFrame()) << xml;
  }
}

TEST_F(TintFadeRun, AnotherPictureSizeIsPreparedAnew) {
  Configure("<config><fade_in length=\"12\" color=\"" + std::to_string(kRed) + "\">1</fade_in></config>");
  // This call makes the effect build its pictures for 64 x 36. Keeping them for the 32 x 18 clip
  // below would make the cross-fade throw on unequal dimensions.
  At(0);
  m_Clip = fxtesting::NewTarget();
  fxtesting::FfmpegPicture(*m_Clip, 32, 18, EPixFmt::YUY2);
  EXPECT_SAME_BYTES(*At(240)->GetFrame(), *Mixed(kRed, 64)->GetFrame());
}

TEST_F(TintFadeRun, RefusesOtherLayouts) {
  Configure("<config><hide/></config>");
  auto t = fxtesting::NewTarget();
  // A real buffer is allocated, so the refusal comes from the layout and not from a missing
  // picture.
  ASSERT_EQ(t->GetFrame()->MemAlloc(16, 4, 2, fourcc::UYVY), 0);
  try {
    m_Proxy.Process(t.get(), 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CTintFade_586::Process : unsupported input format");
  }
}

TEST(TintFadeConfig, ReadsSavesAndRoundTrips) {
  CTintFadeConfig config;
  // The hide element carries the text 0 on purpose: expected.hide is still 1, and saving drops the
  // text. The fade_out element is absent, so its defaults are expected and then written out.
  config.ReadFromXML("<config><fade_in length=\"5\" color=\"255\">1</fade_in><hide color=\"7\">0</hide></config>");
  CTintFadeData expected;
  expected.fadeIn = 1;
  expected.fadeInLength = 5;
  expected.fadeInColor = 255;
  expected.hide = 1;
  expected.hideColor = 7;
  EXPECT_EQ(*config.GetData(), expected);
  EXPECT_EQ(config.SaveToXML(),
            "<config><fade_in color=\"255\" length=\"5\">1</fade_in><fade_out color=\"0\" length=\"12\">0</fade_out>"
            "<hide color=\"7\"/></config>");
  CTintFadeConfig again;
  again.ReadFromXML(config.SaveToXML().c_str());
  EXPECT_EQ(*again.GetData(), expected);
}

TEST(TintFadeConfig, BadXmlThrowsAndLeavesTheDefaults) {
  CTintFadeConfig config;
  // A value other than the default shows that the failed read really resets the record instead of
  // leaving it alone.
  config.GetData()->fadeIn = 1;
  try {
    config.ReadFromXML("");
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CTintFadeConfig::::ReadFromXML - No valid config_string");
  }
  EXPECT_EQ(*config.GetData(), CTintFadeData());
}

TEST(TintFadePlugin, ProxyTakesOnlyItsOwnRecord) {
  fxtesting::CPlugin plugin("TintFade");
  auto create = plugin.Entry<CreateFxConfigFn>("CreateFxConfig");
  ASSERT_NE(create, nullptr);
  IFXConfigProxy* first = create(nullptr);
  IFXConfigProxy* second = create(nullptr);
  first->ReadFromXML("<config><fade_out length=\"3\">1</fade_out></config>");
  second->SetProxyData(first->GetProxyData());
  EXPECT_EQ(second->SaveToXML(), first->SaveToXML());

  // Shares the base class but is not a CTintFadeData, so SetProxyData must tell the two apart by
  // their actual type.
  class COther : public IFXProxyData {};
  COther other;
  try {
    second->SetProxyData(&other);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Data does not have the right type");
  }
  // The refused call must leave the record taken over earlier as it was.
  EXPECT_EQ(second->SaveToXML(), first->SaveToXML());
  first->SelfDelete();
  second->SelfDelete();
}

TEST(TintFadePlugin, BannerOnEveryCreation) {
  fxtesting::CUseBuildPlugins plugins;
  fxtesting::CLogCapture log("vrkedit.videofx.tintfade");
  CMMEVideoFxProxy one;
  CMMEVideoFxProxy two;
  one.Load("TintFade.dll");
  two.Load("TintFade.dll");
  // Two equal lines, one for each Load.
  const std::vector<std::string> banner(2, "TintFade Library Version : TintFade.so v.05.02.07.87 VrkTbx v.03.02.47");
  EXPECT_EQ(log.Messages(), banner);
}

TEST(TintFadeBox, WindowlessModelPostsItsNotice) {
  CTintFadeConfigBox box;
  std::vector<unsigned> posted;
  // Its address stands in for a window handle; the test only compares it and no window is opened.
  int parent = 0;
  box.SetPost([&](HWND p, unsigned message) {
    EXPECT_EQ(p, &parent);
    posted.push_back(message);
  });
  EXPECT_EQ(box.InitConfigBox(&parent), nullptr);
  EXPECT_EQ(box.GetWindowHandle(), nullptr);
  EXPECT_EQ(box.GetConfigString(), CTintFadeConfig().SaveToXML());
  box.SetConfigString("<config><fade_in length=\"4\">1</fade_in></config>");
  EXPECT_TRUE(box.FadeInGroupEnabled());
  EXPECT_FALSE(box.FadeOutGroupEnabled());
  box.SetFadeOutLength(-3);
  box.SetFadeOut(true);
  box.Ok();
  // The three notices come from SetFadeOutLength, SetFadeOut and Ok. Loading a configuration
  // string posts none.
  EXPECT_EQ(posted, std::vector<unsigned>(3, 1280u));
  EXPECT_EQ(box.GetConfigString(),
            "<config><fade_in color=\"0\" length=\"4\">1</fade_in><fade_out color=\"0\" length=\"0\">1</fade_out>"
            "</config>");
}

}  // namespace
