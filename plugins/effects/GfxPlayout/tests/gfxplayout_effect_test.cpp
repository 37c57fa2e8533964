#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/GfxPlayout.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/OradItemTools.h"
#include "plugins/effects/GfxPlayout/core/tests/FakeGamma.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxServerPeer.h"
#include "plugins/effects/GfxPlayout/tests/FakeNle.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "testsupport/testsupport.h"
#include "toolbox/text/WException.h"

namespace {

using namespace mmeVideoFx::Orad;
using Mme::Internal::CEffectSeams;
using Mme::Internal::CGfxPlayout_586;
using Strings = std::vector<std::string>;

const Strings kLoad = {"595CD5F7315C5C0D0A", "595C31323334F85C5C0D0A"};
const std::string kPlay = "565C365C315C5C0D0A";
const std::string kUnload = "565C355C335C315C315C313233345C325C5C0D0A";
const char* kPlayoutXml = "<config><app_mode>2</app_mode><pageId>1234</pageId></config>";

struct CEffectDeleter {
  void operator()(IMMEVideoFx* fx) const { fx->SelfDelete(); }
};
using EffectPtr = std::unique_ptr<IMMEVideoFx, CEffectDeleter>;

std::vector<uint8_t> Bytes(CVideoTarget& t) {
  return std::vector<uint8_t>(t.GetFrame()->buffer, t.GetFrame()->buffer + t.GetFrame()->TotalSize());
}

class GfxPlayoutEffect : public ::testing::Test {
 protected:
  GfxPlayoutEffect() { gamma->durations[L"1234"] = 100; }
  EffectPtr Effect(CEffectSeams seams = {}) {
    seams.database = gfxtest::CreatorOf(gamma);
    return EffectPtr(Mme::Internal::CreateEffect(std::move(seams)));
  }
  // Fields from START ms in steps of 20 up to the duration; true when every
  // picture came back unchanged.
  bool Run(IMMEVideoFx& fx, double start, double duration = 5000, int width = 720, int height = 288) {
    bool unchanged = true;
    for (double ms = start; ms < duration; ms += 20) {
      auto target = gfxtest::Picture(width, height, 60, 90);
      const auto before = Bytes(*target);
      fx.Process(target.get(), ms);
      unchanged = unchanged && Bytes(*target) == before;
    }
    return unchanged;
  }

  gfxtest::CLogLines log;
  std::shared_ptr<gfxtest::CFakeGamma> gamma = std::make_shared<gfxtest::CFakeGamma>();
};

TEST_F(GfxPlayoutEffect, PlayoutLoadsAtConfigPlaysAtTheStartAndUnloadsAtTheLastField) {
  gfxtest::CGfxServer server;
  auto fx = Effect();
  fx->Config(5000, kPlayoutXml, 720, 288, VrkTbx::VideoSystem(3));
  EXPECT_EQ(gamma->durations[L"1234"], 250);
  EXPECT_EQ(server.Commands(), kLoad);
  EXPECT_TRUE(log.Contains("The 'Load' command has been treated Successfully (Id=1234)"));
  EXPECT_TRUE(Run(*fx, 0));
  // The last field again (a host may repeat a position): nothing more.
  auto last = gfxtest::Picture(720, 288);
  fx->Process(last.get(), 4980);
  fx->Process(last.get(), 0);
  Strings all = kLoad;
  all.push_back(kPlay);
  all.push_back(kUnload);
  EXPECT_EQ(server.Commands(), all);
  EXPECT_TRUE(log.Contains("config take "));
}

TEST_F(GfxPlayoutEffect, AStartAtFiveMillisecondsOrLaterSendsNoPlay) {
  gfxtest::CGfxServer server;
  auto fx = Effect();
  fx->Config(5000, kPlayoutXml, 720, 288, VrkTbx::VideoSystem(3));
  EXPECT_TRUE(Run(*fx, 5));
  Strings expected = kLoad;
  expected.push_back(kUnload);  // 4985 + 20 reaches 5000
  EXPECT_EQ(server.Commands(), expected);
}

TEST_F(GfxPlayoutEffect, ASilentServerRefusesEveryCommandAndTheVideoPasses) {
  gfxtest::CGfxServer server({"--answer", "silent"});
  auto fx = Effect({.timeouts = {std::chrono::milliseconds(500), std::chrono::milliseconds(50)}});
  fx->Config(200, kPlayoutXml, 720, 288, VrkTbx::VideoSystem(3));
  EXPECT_TRUE(Run(*fx, 0, 200));
  EXPECT_TRUE(log.Contains("The 'Load' command has been treated UNsuccessfully (Id=1234)"));
  EXPECT_TRUE(log.Contains("The 'Play' command has been treated UNsuccessfully (Id=1234)("));
  EXPECT_TRUE(log.Contains("The 'Unload' command has been treated UNsuccessfully (Id=1234)("));
}

TEST_F(GfxPlayoutEffect, NoApplicationModeWarnsThenStopsAtTheCheckersText) {
  auto fx = Effect();
  try {
    fx->Config(5000, "<config><pageId>1234</pageId></config>", 720, 288, VrkTbx::VideoSystem(3));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    const std::wstring text = VrkTbx::GetExceptionWideText(e);
    EXPECT_EQ(text.rfind(NleClient::kHiresMissingText, 0), 0u);
    EXPECT_NE(text.find(L"Maestro NLE Client not installed,\nMaestro GAMAccess not installed."), std::wstring::npos);
  }
  const Strings warnings = log.At("WARN");
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "No Application mode defined : using NLE mode"),
            warnings.end());
  EXPECT_FALSE(static_cast<CGfxPlayout_586&>(*fx).HasMode());
  EXPECT_TRUE(Run(*fx, 0, 100));
}

TEST_F(GfxPlayoutEffect, ANullFieldThrowsWithOrWithoutAMode) {
  gfxtest::CGfxServer server;
  auto fx = Effect();
  for (int configured = 0; configured < 2; ++configured) {
    try {
      fx->Process(nullptr, 0);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Process - field NULL");
    }
    fx->Config(5000, kPlayoutXml, 720, 288, VrkTbx::VideoSystem(3));
  }
}

class CRunning : public NleClient::IApplicationRunningChecker {
 public:
  bool IsRunning() override { return true; }
};

TEST_F(GfxPlayoutEffect, NleModeKeysTheMiddleFrameFromTheNleServer) {
  gfxtest::CSettingsRoot root;
  auto fake = std::make_shared<gfxtest::CFakeNle>();
  CEffectSeams seams;
  seams.nleComponent = gfxtest::CreatorOf(fake);
  seams.checker = [](const log4cxx::LoggerPtr& logger) {
    return std::make_shared<NleClient::Internal::CMaestroInstallationChecker>(
        logger, std::make_shared<CRunning>(),
        [](const std::string&) { return true; });
  };
  auto fx = Effect(seams);
  fx->Config(1000, "<config><app_mode>0</app_mode><pageId>1234</pageId></config>", 64, 16, VrkTbx::VideoSystem(3));
  EXPECT_FALSE(Run(*fx, 0, 60, 64, 16));
  EXPECT_EQ(fake->rendered, std::vector<int>{12});
  EXPECT_EQ(fake->width, 64);
  EXPECT_EQ(fake->height, 32);
  // A new Config makes a new mode object, cued again at its first field
  // (no cache ref id in these parameters: the key frame is rendered again).
  fx->Config(1000, "<config><app_mode>0</app_mode><pageId>1234</pageId></config>", 64, 16, VrkTbx::VideoSystem(3));
  EXPECT_FALSE(Run(*fx, 0, 40, 64, 16));
  EXPECT_EQ(fake->rendered, (std::vector<int>{12, 12}));
}

// ---- the library as the host loads it -------------------------------------------

TEST(GfxPlayoutLibrary, ExportsTheContractRowAndNothingElse) {
  const auto listed = qvn::testsupport::RunCommand({"nm", "-D", "--defined-only", QVN_GFXPLAYOUT_SO});
  ASSERT_TRUE(listed.Ok()) << listed.err;
  std::set<std::string> exported;
  std::istringstream lines(listed.out);
  for (std::string address, type, name; lines >> address >> type >> name;)
    if (type == "T" || type == "W") exported.insert(name);
  EXPECT_EQ(exported, (std::set<std::string>{"CreateFxConfig", "CreateMaestroInstallationChecker",
                                             "CreateOradConfigIdModifier", "CreateVideoFx",
                                             "CreateVideoFxConfigBox", "UseKeyframeOnly"}));
}

TEST(GfxPlayoutLibrary, TheExportsMakeTheirObjects) {
  gfxtest::CLogLines log;
  fxtesting::CPlugin library("GfxPlayout");
  ASSERT_TRUE(library.IsOpen());
  auto* fx = library.Entry<CreateVideoFxFn>("CreateVideoFx")(nullptr);
  ASSERT_NE(fx, nullptr);
  fx->SelfDelete();
  EXPECT_EQ(log.At("INFO"), (Strings{std::string(40, '-'), "Version  [GfxPlayout.so] [04.50.01]",
                                     std::string(40, '-')}));
  auto useKeyframeOnly = library.Entry<bool (*)(bool)>("UseKeyframeOnly");
  EXPECT_FALSE(useKeyframeOnly(false));
  EXPECT_TRUE(useKeyframeOnly(true));
  auto* box = library.Entry<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox")(nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->InitConfigBox(nullptr), nullptr);
  box->SetConfigString(kPlayoutXml);
  EXPECT_NE(box->GetConfigString().find("<pageId>1234</pageId>"), std::string::npos);  // the dialog's parameters
  box->SelfDelete();
  auto* config = library.Entry<CreateFxConfigFn>("CreateFxConfig")(nullptr);
  ASSERT_NE(config, nullptr);
  config->ReadFromXML(kPlayoutXml);
  EXPECT_NE(config->SaveToXML().find("<pageId>1234</pageId>"), std::string::npos);
  config->SelfDelete();
  auto* checker =
      library.Entry<NleClient::IMaestroInstallationChecker* (*)(void*)>("CreateMaestroInstallationChecker")(nullptr);
  ASSERT_NE(checker, nullptr);
  EXPECT_FALSE(checker->IsValidForUI());
  delete checker;
  auto* modifier = library.Entry<ItemTools::IOradConfigIdModifier* (*)(void*)>("CreateOradConfigIdModifier")(nullptr);
  ASSERT_NE(modifier, nullptr);
  EXPECT_EQ(modifier->DuplicatePageId("not xml"), "");
  delete modifier;
}

}  // namespace
