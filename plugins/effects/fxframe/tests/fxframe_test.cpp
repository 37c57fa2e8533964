/*
 * Checks the plug-in frame: version texts, the path of a toolbox line to the plug-in's logger, the
 * feature mask, the choice of processor variant and the resolution codes. Most tests run a table
 * of cases and print the failing input. The logger and variant tests change toolbox state outside
 * their own objects.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugins/effects/fxframe/FxModule.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/log/MultiLogFile.h"
#include "testsupport/testsupport.h"
#include "toolbox/toolbox_version.h"

namespace {

TEST(FxFrame, VersionTexts) {
  EXPECT_EQ(fxframe::VersionText(), "05.02.07.87");
  // The text has 8 characters, yet a length of 10 is still too short and 11 is enough; a short
  // buffer gets an empty string, not a cut one.
  struct {
    unsigned length;
    const char* text;
  } cases[] = {{15, "03.02.47"}, {11, "03.02.47"}, {10, ""}, {1, ""}};
  for (const auto& c : cases) {
    char buffer[16] = "untouched";
    EXPECT_STREQ(TbxGetVersionString(buffer, c.length), c.text) << c.length;
  }
}

TEST(FxFrame, ToolboxLogLinesGoToThePluginsLogger) {
  constexpr fxframe::CFxModule module("Probe", "vrkedit.videofx.fxframetest");
  fxtesting::CLogCapture log("vrkedit.videofx.fxframetest");
  module.RedirectToolboxLog();
  module.RedirectToolboxLog();  // twice changes nothing
  qvn::testsupport::TempDir dir;
  g_TbxLog->OpenChannel(dir.FileString("tbx.log").c_str(), 1u << 20, "default");
  g_TbxLog->Write("a toolbox line");
  g_TbxLog->CloseChannel("default");
  // Starting at size() means "not found", which the ASSERT_LT below turns into a failure before
  // Locations() is indexed.
  size_t found = log.Messages().size();
  for (size_t i = 0; i < log.Messages().size(); ++i)
    if (log.Messages()[i].find("a toolbox line") != std::string::npos) found = i;
  ASSERT_LT(found, log.Messages().size());
  EXPECT_EQ(log.Locations()[found], "log4cxx/vrk/tbxLog:TbxLog:13");
  // The module file here is the test program, because dladdr looks up code that is linked into it.
  EXPECT_EQ(module.Banner(), "Probe Library Version : fxframe_tests v.05.02.07.87 VrkTbx v.03.02.47");
}

// One bit outside the mask is enough to refuse: 0x4 is missing from 0xB (binary 1011) and fails,
// but is part of 0x7 (0111) and passes.
TEST(FxFrame, DoesSupportIsASubsetOfTheMask) {
  struct {
    unsigned features, mask;
    bool supported;
  } cases[] = {{0, 0, true}, {0, 0xB, true}, {0x4, 0xB, false}, {0x4, 0x7, true}, {0x1, 0xE, false}, {0xB, 0xB, true}};
  for (const auto& c : cases)
    EXPECT_EQ(fxframe::SupportsFeatures(c.features, c.mask), c.supported) << c.features << " of " << c.mask;
}

// The variants differ only in Name(). Both others derive from C586, so the test can cast whichever
// object the factory returns to it.
struct C586 : IMMEVideoFx {
  void SelfDelete() override { delete this; }
  void Config(double, const char*, int, int, VrkTbx::VideoSystem) override {}
  void Process(CVideoTarget*, double) override {}
  virtual ~C586() = default;
  virtual const char* Name() const { return "_586"; }
};
struct CMmx : C586 {
  const char* Name() const override { return "_mmx"; }
};
struct CSse2 : C586 {
  const char* Name() const override { return "_sse2"; }
};

TEST(FxFrame, ForcedFeaturesPickTheVariant) {
  // CPUID leaf 1 reports MMX in bit 23 of EDX and SSE2 in bit 26.
  constexpr uint32_t kMmx = 1u << 23, kSse2 = 1u << 26;
  struct {
    uint32_t edx;
    const char* all;     // with all three variants
    const char* noMmx;   // _sse2 and _586 only
  } cases[] = {{kMmx | kSse2, "_sse2", "_sse2"}, {kMmx, "_mmx", "_586"}, {0, "_586", "_586"}};
  for (const auto& c : cases) {
    TbxOverrideFeatures(c.edx);
    auto* all = static_cast<C586*>(fxframe::CreateBestVariant<IMMEVideoFx, C586, CMmx, CSse2>());
    // With void in the MMX place, a processor with MMX alone falls through to the portable
    // variant.
    auto* noMmx = static_cast<C586*>(fxframe::CreateBestVariant<IMMEVideoFx, C586, void, CSse2>());
    EXPECT_STREQ(all->Name(), c.all);
    EXPECT_STREQ(noMmx->Name(), c.noMmx);
    all->SelfDelete();
    noMmx->SelfDelete();
  }
  // The forced features are not local to this test, so they are dropped before other tests run.
  TbxClearFeatureOverride();
}

}  // namespace

TEST(FxFrame, ResolutionCodesOfTheFrameHeights) {
  const struct {
    int height, code;
  } cases[] = {{240, 17}, {288, 18}, {480, 1}, {576, 2}, {720, 3}, {1080, 4}, {2160, 5}, {486, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(fxframe::VideoResolutionFromHeight(c.height), c.code) << c.height;
}
