/*
 * Runs the dip through the mixer's proxy and compares its pictures with a reference cross-fade
 * into a reference colour picture, at positions chosen around the phase borders. Other tests cover
 * the XML, the rounding of parts, XBlend libraries that fail, the sharing of one thread pool, the
 * banner and the dialog model. The picture tests share the TintDipRun fixture: Configure has to
 * come before At, which returns the dip's output, while Mixed builds what is expected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/TintDip/TintDip.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"

namespace {

using fxtesting::EPixFmt;

// Red is in the lowest byte, so this is red 0x40, green 0xC0 and blue 0x20; three different values
// would expose swapped channels.
constexpr uint32_t kGreen = 0x20C040;

// TintDip.so through the mixer's proxy, a 2000 ms transition at 25 frames
// per second between two ffmpeg pictures.
class TintDipRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtesting::FfmpegPicture(*m_A, 48, 32, EPixFmt::YUY2, "testsrc2");
    fxtesting::FfmpegPicture(*m_B, 48, 32, EPixFmt::YUY2, "smptebars");
  }
  void Configure(const std::string& xml) {
    m_Proxy.Load("TintDip.dll");
    m_Proxy.Config(2000.0, xml.c_str(), 48, 32, VrkTbx::VS_PAL);
  }
  std::unique_ptr<CVideoTarget> At(double positionMs) {
    // Process writes into its first target, so each position starts from a fresh copy and m_A
    // stays intact.
    auto a = fxtesting::NewTarget();
    a->GetFrame()->CopyFrom(m_A->GetFrame());
    m_Proxy.Process(a.get(), m_B.get(), positionMs);
    return a;
  }
  // `from` mixed with the colour at a factor of the colour.
  std::unique_ptr<CVideoTarget> Mixed(const CVideoTarget& from, int factor) {
    auto t = fxtesting::NewTarget();
    t->GetFrame()->CopyFrom(from.GetFrame());
    CYUVFrame plain;
    fxtesting::ReferenceColourPicture(plain, *from.GetFrame(), kGreen);
    fxtesting::ReferenceCrossFade(*t->GetFrame(), plain, factor);
    return t;
  }

  // Declared first, so it is in place before the proxy exists and is destroyed after it.
  fxtesting::CUseBuildPlugins m_Plugins;
  CMMEVideoTransitionFxProxy m_Proxy;
  std::unique_ptr<CVideoTarget> m_A = fxtesting::NewTarget();
  std::unique_ptr<CVideoTarget> m_B = fxtesting::NewTarget();
};

struct Step {
  double position;
  bool fromB;
  // The colour's share in 128ths: 0 leaves the source picture, 128 is the colour alone.
  int factor;
};

TEST_F(TintDipRun, DefaultPartsAreAThousandMsEach) {
  Configure("<config><color>" + std::to_string(kGreen) + "</color></config>");
  // Each part is 25 frames of 40 ms, so 500 ms is half way, factor 64. At 1000 the in fade is over
  // and the out fade starts at full colour, with no colour-only phase between. Positions before 0
  // give A and those after 2000 give B.
  for (const Step& s : {Step{-10, false, 0}, Step{0, false, 0}, Step{500, false, 64}, Step{1000, true, 128},
                        Step{1500, true, 64}, Step{2000, true, 0}, Step{2500, true, 0}})
    EXPECT_SAME_BYTES(*At(s.position)->GetFrame(), *Mixed(s.fromB ? *m_B : *m_A, s.factor)->GetFrame())
        << s.position;
}

TEST_F(TintDipRun, QuarterPartsRoundTo520Ms) {
  Configure("<config><part_in>0.25</part_in><part_out>0.25</part_out><color>" + std::to_string(kGreen) +
            "</color></config>");
  // The colour stands alone from 520 up to 2000 - 520 = 1480 ms, so 1479 and 1480 sit on either
  // side of the border and must look the same. At 1740 there are 260 of 520 ms left, factor 64.
  for (const Step& s : {Step{260, false, 64}, Step{520, false, 128}, Step{1000, false, 128}, Step{1479, false, 128},
                        Step{1480, true, 128}, Step{1740, true, 64}, Step{2000, true, 0}})
    EXPECT_SAME_BYTES(*At(s.position)->GetFrame(), *Mixed(s.fromB ? *m_B : *m_A, s.factor)->GetFrame())
        << s.position;
}

TEST_F(TintDipRun, NoOutPartShowsTheColourUpToTheEnd) {
  Configure("<config><part_out>0</part_out><color>" + std::to_string(kGreen) + "</color></config>");
  // With an out part of 0 ms the colour phase ends only at 2000, where the picture jumps straight
  // to B.
  for (const Step& s : {Step{1999, false, 128}, Step{2000, true, 0}, Step{2001, true, 0}})
    EXPECT_SAME_BYTES(*At(s.position)->GetFrame(), *Mixed(s.fromB ? *m_B : *m_A, s.factor)->GetFrame())
        << s.position;
}

TEST_F(TintDipRun, PartsOverOneRunTheInFadeThenTheOutFade) {
  // 0.75 of 2000 ms is 38 frames (1520 ms) each way; D - Tout = 480 ms.
  Configure("<config><part_in>0.75</part_in><part_out>0.75</part_out><color>" + std::to_string(kGreen) +
            "</color></config>");
  // The in fade runs its full 1520 ms, and the out fade then starts in mid-course: at 1520 there
  // are 480 ms left, and 128 * 480 / 1520 truncates to 40. At 1000 the in fade gives 128 * 1000 /
  // 1520 = 84.
  for (const Step& s : {Step{1000, false, 84}, Step{1519, false, 127}, Step{1520, true, 40}, Step{1600, true, 33}})
    EXPECT_SAME_BYTES(*At(s.position)->GetFrame(), *Mixed(s.fromB ? *m_B : *m_A, s.factor)->GetFrame())
        << s.position;
}

TEST_F(TintDipRun, RefusesUnequalLayouts) {
  Configure("<config/>");
  auto b = fxtesting::NewTarget();
  fxtesting::RandomPicture(*b, 48, 32, EPixFmt::YYUV422, 1);
  auto a = fxtesting::NewTarget();
  a->GetFrame()->CopyFrom(m_A->GetFrame());
  try {
    m_Proxy.Process(a.get(), b.get(), 100);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CTintDip_586::Process : unsupported input format");
  }
  // The layouts are compared before anything is written, so A must come back untouched.
  EXPECT_SAME_BYTES(*a->GetFrame(), *m_A->GetFrame());
}

TEST(TintDipConfig, ReadsWritesAndNeedsAConfigElement) {
  CTintDipConfig config;
  // The config element may sit below another root, and the missing part_out falls back to 0.5.
  config.ReadFromXML("<fx><config><part_in>0.3</part_in><color>255</color></config></fx>");
  EXPECT_EQ(config.GetData()->partIn, 0.3);
  EXPECT_EQ(config.GetData()->partOut, 0.5);
  EXPECT_EQ(config.GetData()->color, 255u);
  EXPECT_EQ(config.SaveToXML(),
            "<config><part_in>0.300000000000</part_in><part_out>0.500000000000</part_out><color>255</color></config>");
  CTintDipConfig again;
  again.ReadFromXML(config.SaveToXML().c_str());
  EXPECT_EQ(*again.GetData(), *config.GetData());

  for (const auto& [xml, text] : std::vector<std::pair<const char*, const char*>>{
           {"", "CTintDipConfig::::ReadFromXML - No valid config_string"},
           {"<other/>", "CTintDipConfig::::ReadFromXML - No Result from xpath search"}}) {
    try {
      config.ReadFromXML(xml);
      ADD_FAILURE() << "no exception for " << xml;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), text);
    }
    // The earlier 0.3 and 255 must be gone: a failed read leaves the defaults.
    EXPECT_EQ(*config.GetData(), CTintDipData());
  }
}

TEST(TintDipParts, WholeFramesWithHalvesDown) {
  // 1000.5 ms is 25.01 frames, so the half millisecond that PartMs adds does not reach the next
  // frame here.
  EXPECT_DOUBLE_EQ(CTintDip_586::PartMs(0.5, 2000, 40), 1000);
  EXPECT_DOUBLE_EQ(CTintDip_586::PartMs(0.25, 2000, 40), 520);
  EXPECT_DOUBLE_EQ(CTintDip_586::PartMs(0, 2000, 40), 0);
  // 59.5 ms is 1.4875 frames; 19.5 + 0.5 = 20 ms is exactly half a frame.
  EXPECT_DOUBLE_EQ(CTintDip_586::PartMs(0.0295, 2000, 40), 40);
  EXPECT_DOUBLE_EQ(CTintDip_586::PartMs(0.00975, 2000, 40), 0);
}

// A TintDip beside a broken XBlend: the proxy's texts come out of Process,
// again on the next call.
TEST(TintDipBroken, CrossFadeLibrariesThatCannotServe) {
  struct {
    const char* xblend;  // copied as XBlend.so; null: none
    bool failCreation;
    const char* text;
  } cases[] = {
      {nullptr, false, "CMMEVideoTransitionFxProxy - Failed to Load library XBlend.dll [error : 2 ]"},
      {QVN_FX_NOEXPORTS, false,
       "CMMEVideoTransitionFxProxy - Failed to Get Proc Address (\"CreateVideoTransitionFx\") [error : 2 ]"},
      {QVN_FX_PROBE, true, "CMMEVideoTransitionFxProxy - Call to CreateVideoTransitionFx failed [error : 0 ]"},
  };
  for (const auto& c : cases) {
    qvn::testsupport::TempDir dir;
    std::filesystem::copy_file(QVN_TINTDIP, dir.File("TintDip.so"));
    if (c.xblend != nullptr) std::filesystem::copy_file(c.xblend, dir.File("XBlend.so"));
    // Held outside the if so that the probe stays loaded during the Process calls. Loading the
    // same file again yields the same library, so the dip meets the failure count set here.
    std::unique_ptr<fxtesting::CPlugin> probe;
    if (c.failCreation) {
      probe = std::make_unique<fxtesting::CPlugin>("XBlend", dir.Path());
      probe->Entry<void (*)(int)>("FxProbeFailCreations")(100);
    }
    fxtesting::CPlugin tintDip("TintDip", dir.Path());
    IMMEVideoTransitionFx* fx = tintDip.Entry<CreateVideoTransitionFxFn>("CreateVideoTransitionFx")(nullptr);
    ASSERT_NE(fx, nullptr);
    // Config succeeds even with a broken XBlend, because the cross-fades are loaded only in
    // Process.
    fx->Config(2000, "<config/>", 16, 8, VrkTbx::VS_PAL);
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, 16, 8, EPixFmt::YUY2, 1);
    fxtesting::RandomPicture(*b, 16, 8, EPixFmt::YUY2, 2);
    // The second call shows that the failure is not remembered as a finished preparation: loading
    // is tried again and throws the same text.
    for (int call = 0; call < 2; ++call) {
      try {
        fx->Process(a.get(), b.get(), 100);
        ADD_FAILURE() << "no exception for " << c.text;
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.text);
      }
    }
    fx->SelfDelete();
  }
}

TEST(TintDipPlugin, ItsCrossFadesTintFadesAndTheMixersShareOnePool) {
  fxtesting::CUseBuildPlugins plugins;
  auto a = fxtesting::NewTarget();
  auto b = fxtesting::NewTarget();
  fxtesting::RandomPicture(*a, 16, 8, EPixFmt::YYUV422, 1);
  fxtesting::RandomPicture(*b, 16, 8, EPixFmt::YYUV422, 2);

  // The baseline is taken before the first effect runs, so the increase after the mixer's own
  // cross-fade is the pool. The proxies stay alive until the last count, which must show no
  // further threads.
  const int before = fxtesting::ProcessThreadCount();
  CMMEVideoTransitionFxProxy mixers;
  mixers.Load("XBlend.dll");
  mixers.Config(100, "", 16, 8, VrkTbx::VS_PAL);
  mixers.Process(a.get(), b.get(), 50);
  const int pool = fxtesting::ProcessThreadCount() - before;
  EXPECT_GE(pool, 1);

  CMMEVideoFxProxy fade;
  fade.Load("TintFade.dll");
  fade.Config(4000, "<config><fade_in>1</fade_in><fade_out>1</fade_out></config>", 16, 8, VrkTbx::VS_PAL);
  fade.Process(a.get(), 100);
  CMMEVideoTransitionFxProxy dip;
  dip.Load("TintDip.dll");
  dip.Config(2000, "<config/>", 16, 8, VrkTbx::VS_PAL);
  dip.Process(a.get(), b.get(), 100);
  EXPECT_EQ(fxtesting::ProcessThreadCount() - before, pool);
}

TEST(TintDipPlugin, BannerOnItsLogger) {
  fxtesting::CUseBuildPlugins plugins;
  // The capture must exist before Load, since the banner is written while the effect is being
  // created.
  fxtesting::CLogCapture log("vrkedit.videofx.tintdip");
  CMMEVideoTransitionFxProxy dip;
  dip.Load("TintDip.dll");
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>{"TintDip Library Version : TintDip.so v.05.02.07.87 VrkTbx v.03.02.47"});
}

TEST(TintDipBox, FrameCountsAndTheirLimits) {
  CTintDipConfigBox box;
  std::vector<unsigned> posted;
  box.SetPost([&](HWND, unsigned message) { posted.push_back(message); });
  // No window is made for a null parent, yet the model works without one.
  EXPECT_EQ(box.InitConfigBox(nullptr), nullptr);
  // Before any configuration string: the defaults, not validated.
  EXPECT_EQ(box.GetConfigString(), CTintDipConfig().SaveToXML());

  box.SetConfigString("<config><part_in>0.6</part_in><part_out>0.6</part_out></config>", 25);
  EXPECT_EQ(box.GetConfig().inFrames, 15);
  EXPECT_EQ(box.GetConfig().outFrames, 10);  // 15 lowered until the sum fits

  // In is now the larger count, 20 against 10, so it is checked and may be at most 25 - 10 = 15.
  box.SetInFrames(20);
  std::string error;
  EXPECT_FALSE(box.Ok(error));
  EXPECT_EQ(error, "Please enter an integer between 0 and 15");
  EXPECT_THROW(box.GetConfigString(), std::runtime_error);
  box.SetInFrames(5);
  // Now out is the larger one, and its limit is 25 - 5 = 20.
  box.SetOutFrames(30);
  EXPECT_FALSE(box.Ok(error));
  EXPECT_EQ(error, "Please enter an integer between 0 and 20");
  // Neither the new configuration, the edits nor the refused Ok calls may post a change.
  EXPECT_TRUE(posted.empty());

  box.SetOutFrames(20);
  ASSERT_TRUE(box.Ok(error));
  box.SetColor(255);
  // One message comes from the accepted Ok and one from SetColor, which posts without validating.
  EXPECT_EQ(posted, std::vector<unsigned>(2, 1281u));
  // 5 and 20 of 25 frames come back as 0.2 and 0.8, replacing the 0.6 and 0.6 that were read.
  EXPECT_EQ(box.GetConfigString(),
            "<config><part_in>0.200000000000</part_in><part_out>0.800000000000</part_out><color>255</color></config>");
}

}  // namespace
