/*
 * Checks the access to the graphics database against a fake component that records each dispatch
 * call by its id. An object opened by the factory connects at once, throws when an operation fails
 * and disconnects when released. CMaestroGammAccess wraps that for a single duration change and
 * turns failures into log lines. The expected id lists fix the order of the calls, from connect
 * (52) to disconnect (53).
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/MaestroGamma.h"
#include "plugins/effects/GfxPlayout/core/tests/FakeGamma.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "toolbox/crypto/Protector.h"

using namespace mmeVideoFx::Orad::MaestroGamma;
using gfxtest::CFakeGamma;

namespace {

namespace GammaFactory = mmeVideoFx::Orad::MaestroGamma::Factory;

class GraphicsDatabase : public ::testing::Test {
 protected:
  // The settings file holds the password in protected form, and the connect call must receive it
  // in clear. A failed ASSERT here makes the framework skip the test body.
  void SetUp() override {
    const auto password = qvn::protect::Protect("Gfx-Db-Pass-9");
    ASSERT_TRUE(password);
    m_Root.Write("databasename=GFXSQL\\MAESTRO\r\nuser=editor\r\npassword=" + *password + "\r\n");
    fake->durations[L"PAGE1"] = 100;
  }
  std::shared_ptr<IMaestroGamma> Open() {
    return GammaFactory::CMaestroGammaFactory::Create(mmeVideoFx::Orad::EffectLogger(), gfxtest::CreatorOf(fake));
  }
  // Gives a new object for each use, so one statement covers the whole run from connecting to
  // disconnecting.
  CMaestroGammAccess Access() { return CMaestroGammAccess(mmeVideoFx::Orad::EffectLogger(), gfxtest::CreatorOf(fake)); }

  gfxtest::CSettingsRoot m_Root;
  gfxtest::CLogLines log;
  std::shared_ptr<CFakeGamma> fake = std::make_shared<CFakeGamma>();
};

TEST_F(GraphicsDatabase, ConnectsWithTheSettingsLoginAndDisconnectsAtTheEnd) {
  {
    auto gamma = Open();
    ASSERT_TRUE(gamma);
    ASSERT_EQ(fake->calls.size(), 1u);
    const auto& args = fake->calls[0].args;
    EXPECT_EQ(fake->calls[0].id, 52);
    EXPECT_EQ(args[0].i4, 0);
    EXPECT_EQ(args[1].bstr, L"GFXSQL\\MAESTRO");
    EXPECT_EQ(args[2].i4, 1);
    EXPECT_EQ(args[3].bstr, L"editor");
    EXPECT_EQ(args[4].bstr, L"Gfx-Db-Pass-9");
    EXPECT_TRUE(log.Contains("Maestro Gamma Access loaded and connected to database"));
  }
  // The inner block has released the object, and that release is what sends the 53.
  EXPECT_EQ(fake->Ids(), (std::vector<int>{52, 53}));
  EXPECT_TRUE(fake->faults.empty());
  for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find("Gfx-Db-Pass-9"), std::string::npos) << line.text;
}

TEST_F(GraphicsDatabase, SetDurationReplacesAKnownItemsDuration) {
  Access().SetDuration(L"PAGE1", 250);
  EXPECT_EQ(fake->durations[L"PAGE1"], 250);
  // After connecting, the item is looked up (62), its old duration is read for the log line (71),
  // and only then is the new one set (70).
  EXPECT_EQ(fake->Ids(), (std::vector<int>{52, 62, 71, 70, 53}));
  EXPECT_TRUE(log.Contains("Unique Id: PAGE1Previous Duration: 100 New Duration 250"));
  EXPECT_TRUE(fake->faults.empty());
}

// An unknown item is no error: the run stops after the lookup, still disconnects, and leaves no
// trace in the log.
TEST_F(GraphicsDatabase, SetDurationOfAnUnknownItemChangesAndLogsNothing) {
  Access().SetDuration(L"NOPAGE", 250);
  EXPECT_EQ(fake->Ids(), (std::vector<int>{52, 62, 53}));
  EXPECT_EQ(fake->durations.size(), 1u);
  EXPECT_TRUE(log.At("ERROR").empty());
  EXPECT_TRUE(log.At("WARN").empty());
  EXPECT_FALSE(log.Contains("NOPAGE"));
}

TEST_F(GraphicsDatabase, SetDurationWithTheDatabaseUnreachableLogsOneErrorLine) {
  fake->connectAnswer = false;
  Access().SetDuration(L"PAGE1", 250);
  EXPECT_EQ(log.At("ERROR"),
            std::vector<std::string>{"Failed to connect to database GFXSQL\\MAESTRO Com Error: database said no"});
  // The failed connect is followed by 63 and not by 53: there is no connection to close.
  EXPECT_EQ(fake->Ids(), (std::vector<int>{52, 63}));
  EXPECT_EQ(fake->durations[L"PAGE1"], 100);
}

TEST_F(GraphicsDatabase, FailedCallsCarryTheComponentsErrorText) {
  struct Case {
    // Points to the flag of the fake that makes this row's call fail, so that one loop can switch
    // on a different failure each time.
    bool CFakeGamma::*failure;
    std::function<void(IMaestroGamma&)> call;
    const char* text;
  } cases[] = {
      {&CFakeGamma::getFails, [](IMaestroGamma& g) { g.GetItemDuration(L"PAGE1"); },
       "Fail to get unique ID duration for unique Id PAGE1 Com Error: database said no"},
      {&CFakeGamma::setFails, [](IMaestroGamma& g) { g.SetItemDuration(L"PAGE1", 5); },
       "Failed to set duration for unique Id PAGE1 Com Error: database said no"},
      {&CFakeGamma::duplicateEmpty, [](IMaestroGamma& g) { g.DuplicateItem(L"PAGE1"); },
       "Failed to connect to copy ItemPAGE1"},
  };
  for (const auto& c : cases) {
    fake = std::make_shared<CFakeGamma>();
    fake->durations[L"PAGE1"] = 100;
    (*fake).*c.failure = true;
    auto gamma = Open();
    ASSERT_TRUE(gamma);
    try {
      c.call(*gamma);
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const std::exception& e) {
      // The whole message is compared. A refused copy is an empty answer and not a failed call, so
      // its text has no "Com Error" part.
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(fake->durations[L"PAGE1"], 100);
    EXPECT_TRUE(fake->faults.empty());
  }
}

TEST_F(GraphicsDatabase, SetDurationLetsNoFailureOut) {
  // Each step after connecting throws once, and each time exactly one ERROR line may remain and no
  // exception may come out.
  for (int member : {62, 70, 71}) {
    fake->throwOn = member;
    log.Clear();
    Access().SetDuration(L"PAGE1", 250);
    EXPECT_EQ(log.At("ERROR").size(), 1u) << member;
  }
  // No call has the id -1, so this switches the throwing off and leaves the failing read as the
  // only fault. The set is then not reached and the duration stays 100.
  fake->throwOn = -1;
  fake->getFails = true;
  log.Clear();
  Access().SetDuration(L"PAGE1", 250);
  EXPECT_EQ(log.At("ERROR"),
            std::vector<std::string>{"Fail to get unique ID duration for unique Id PAGE1 Com Error: database said no"});
  EXPECT_EQ(fake->durations[L"PAGE1"], 100);
}

TEST_F(GraphicsDatabase, SettingsAreReadAfreshByEveryOperation) {
  Access().SetDuration(L"PAGE1", 1);
  m_Root.Write("databasename=OTHERDB\r\nuser=u2\r\n");
  Access().SetDuration(L"PAGE1", 2);
  std::vector<std::wstring> databases;
  // Argument 1 of each connect call is the database name, so the list shows which settings each
  // operation used. The second one must see the rewritten file.
  for (const auto& c : fake->calls)
    if (c.id == 52) databases.push_back(c.args[1].bstr);
  EXPECT_EQ(databases, (std::vector<std::wstring>{L"GFXSQL\\MAESTRO", L"OTHERDB"}));
}

TEST_F(GraphicsDatabase, WithoutTheComponentTheFactoryGivesNothing) {
  EXPECT_EQ(GammaFactory::CMaestroGammaFactory::Create(mmeVideoFx::Orad::EffectLogger()), nullptr);
  EXPECT_EQ(log.At("ERROR"), std::vector<std::string>{"Failed to Create COM Interface"});
  // The wrapper copes with the factory's null result: it returns normally and adds one more ERROR
  // line to the one above.
  CMaestroGammAccess(mmeVideoFx::Orad::EffectLogger()).SetDuration(L"PAGE1", 3);
  EXPECT_EQ(log.At("ERROR").size(), 2u);
}

}  // namespace
