/*
 * Checks that duplicating an effect gives it a database page and a cache of its own.
 * DuplicatePageId takes parameter XML, has the page copied through the dispatch component that the
 * creator supplies, and returns new XML, or an empty string when no copy was made. The tests
 * script a fake component, shared with the creator, and read the returned XML back to compare it
 * with the input.
 */
#include <string>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/OradItemTools.h"
#include "plugins/effects/GfxPlayout/core/tests/FakeGamma.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"

using namespace mmeVideoFx::Orad;
using ItemTools::Internal::COradConfigIdModifier;
using ItemTools::Internal::COradDuplicateItem;
using Mme::Internal::CGfxPlayoutConfig;

namespace {

const char* kEffect =
    "<config><app_mode>2</app_mode><cache><refId>0f8fad5b-d9cb-469f-a165-70867728950e</refId>"
    "<path>C:\\temp\\</path></cache><pageId>PAGE1</pageId><effectDuration>5000</effectDuration></config>";

class ItemTools : public ::testing::Test {
 protected:
  // The keys of durations are the pages the fake database knows, so a page has to be entered here
  // before it can be duplicated.
  void SetUp() override {
    m_Root.Write("databasename=db\r\n");
    fake->durations[L"PAGE1"] = 100;
    fake->durations[L"PAGE2"] = 200;
  }
  COradConfigIdModifier Modifier(MaestroGamma::DispatchCreator creator) {
    return COradConfigIdModifier(std::make_shared<CGfxPlayoutConfig>(),
                                 std::make_shared<COradDuplicateItem>(EffectLogger(), std::move(creator)));
  }
  static CGfxPlayoutConfig Read(const std::string& xml) {
    CGfxPlayoutConfig config;
    config.ReadFromXML(xml.c_str());
    return config;
  }

  gfxtest::CSettingsRoot m_Root;
  gfxtest::CLogLines log;
  std::shared_ptr<gfxtest::CFakeGamma> fake = std::make_shared<gfxtest::CFakeGamma>();
};

TEST_F(ItemTools, TheCopyNamesANewPageAndANewCacheAndKeepsTheRest) {
  auto modifier = Modifier(gfxtest::CreatorOf(fake));
  const std::string copy = modifier.DuplicatePageId(kEffect);
  ASSERT_FALSE(copy.empty());
  const CGfxPlayoutConfig before = Read(kEffect);
  const CGfxPlayoutConfig after = Read(copy);
  EXPECT_EQ(after.GetPageId(), "PAGE1-copy1");
  EXPECT_TRUE(Mme::IsGuidText(after.GetCacheRefId()));
  EXPECT_NE(after.GetCacheRefId(), before.GetCacheRefId());
  // Starts from the original record and takes over just the two fields that may differ, so a
  // change to another compared field, such as the mode or the cache path, fails the comparison.
  Mme::CGfxPlayoutData expected = *before.GetData();
  expected.m_sPageId = after.GetPageId();
  expected.m_sCacheRefId = after.GetCacheRefId();
  EXPECT_EQ(*after.GetData(), expected);
  EXPECT_EQ(fake->durations.count(L"PAGE1-copy1"), 1u);
  EXPECT_TRUE(fake->faults.empty());
}

// Both calls go through one modifier and its one config object. The second text has no mode and no
// duration, so 2 or 5000 showing up here would be left over from the first call. The fake numbers
// its copies across pages, hence "-copy2" for PAGE2.
TEST_F(ItemTools, TwoCallsDependOnlyOnTheirOwnInput) {
  auto modifier = Modifier(gfxtest::CreatorOf(fake));
  ASSERT_FALSE(modifier.DuplicatePageId(kEffect).empty());
  const CGfxPlayoutConfig second = Read(modifier.DuplicatePageId("<config><pageId>PAGE2</pageId></config>"));
  EXPECT_EQ(second.GetPageId(), "PAGE2-copy2");
  EXPECT_EQ(second.GetApplicationMode(), Mme::AppModeUndefined);
  EXPECT_EQ(second.GetDuration(), 0.0);
}

TEST_F(ItemTools, NoCopyGivesAnEmptyString) {
  struct Case {
    const char* what;
    const char* config;
    // Prepares the fake for the failure before the call; null where the config text alone causes
    // it.
    std::function<void(gfxtest::CFakeGamma&)> script;
    const char* logged;
  } cases[] = {
      {"empty page id", "<config><pageId></pageId></config>", nullptr, "Unique orad id  does not exist !\n"},
      {"unknown page", "<config><pageId>NOPAGE</pageId></config>", nullptr, "Unique orad id NOPAGE does not exist !\n"},
      {"duplicate refused", kEffect, [](gfxtest::CFakeGamma& f) { f.duplicateEmpty = true; },
       "Failed to connect to copy ItemPAGE1"},
      {"database unreachable", kEffect, [](gfxtest::CFakeGamma& f) { f.connectAnswer = false; },
       "Failed to Load MaestroGAMAccess and Connect to ORAD database!"},
      {"dispatch call fails", kEffect, [](gfxtest::CFakeGamma& f) { f.throwOn = 74; }, "dispatch call failed"},
      {"not parameter XML", "<other/>", nullptr, "No Result from xpath search"},
  };
  for (const auto& c : cases) {
    // A new fake for each row keeps one row's failure flags out of the next. It must be in place
    // before CreatorOf is called, which takes the pointer as it is then.
    fake = std::make_shared<gfxtest::CFakeGamma>();
    fake->durations[L"PAGE1"] = 100;
    if (c.script) c.script(*fake);
    log.Clear();
    EXPECT_EQ(Modifier(gfxtest::CreatorOf(fake)).DuplicatePageId(c.config), "") << c.what;
    EXPECT_TRUE(log.Contains(c.logged)) << c.what;
    // PAGE1 alone is left, so a failed attempt has added no page.
    EXPECT_EQ(fake->durations.size(), 1u) << c.what;
  }
}

TEST_F(ItemTools, WithoutTheDatabaseComponentNoCopyIsMade) {
  EXPECT_EQ(Modifier(MaestroGamma::SystemDispatchCreator()).DuplicatePageId(kEffect), "");
  EXPECT_TRUE(log.Contains("Failed to Load MaestroGAMAccess and Connect to ORAD database!"));
}

}  // namespace
