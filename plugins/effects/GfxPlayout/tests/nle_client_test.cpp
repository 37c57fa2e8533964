#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/GfxPlayout/NleClient.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "plugins/effects/GfxPlayout/tests/FakeNle.h"
#include "toolbox/text/WException.h"

namespace {

using namespace mmeVideoFx::Orad;
using namespace mmeVideoFx::Orad::NleClient;
using gfxtest::CFakeNle;
using Strings = std::vector<std::string>;

struct CReceived {
  unsigned frame;
  int width, height;
  std::vector<uint8_t> pixels;
};

class CReceiver : public Imager::IRGBFrameImage {
 public:
  void StoreRGBFrame(unsigned frame, const uint8_t* pixels, int width, int height) override {
    frames.push_back({frame, width, height, std::vector<uint8_t>(pixels, pixels + std::size_t(width) * height * 4)});
  }
  std::vector<CReceived> frames;
};

class NleClientTest : public ::testing::Test {
 protected:
  NleClientTest() { client = Factory::CMaestroNleClientFactory::Create(EffectLogger(), gfxtest::CreatorOf(fake)); }
  void Configure(int width = 8, int height = 4, const std::string& page = "1234") {
    NleRenderingParameters p;
    p.frameWidth = width;
    p.frameHeight = height;
    p.samplesPerSecond = 25;
    p.autoScaleTimeLine = 1;
    p.effectDuration = 125;
    client->SetRenderingParameters(p, false);
    if (!page.empty()) client->SetPageId(page);
    client->SetFrameReceiver(&receiver);
    fake->calls.clear();
  }
  std::wstring Failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return VrkTbx::GetExceptionWideText(e);
    }
    return L"(nothing thrown)";
  }

  gfxtest::CLogLines log;
  std::shared_ptr<CFakeNle> fake = std::make_shared<CFakeNle>();
  std::shared_ptr<IMaestroNLEClient> client;
  CReceiver receiver;
};

TEST_F(NleClientTest, WithoutAComponentInitializeFails) {
  EXPECT_EQ(Failure([] { Factory::CMaestroNleClientFactory::Create(EffectLogger()); }),
            L"Failed to Create COM Interface");
  EXPECT_EQ(Failure([] { Factory::CMaestroNleClientFactory::Create(EffectLogger(), [] { return nullptr; }); }),
            L"Failed to Create COM Interface");
}

TEST_F(NleClientTest, InitializeSendsTheAddressAndOnlyASetPort) {
  EXPECT_EQ(fake->calls, Strings{"address"});
  auto other = std::make_shared<CFakeNle>();
  Internal::CMaestroNLEClient withPort(EffectLogger(), gfxtest::CreatorOf(other));
  withPort.SetServerPort(5100);
  withPort.Initialize();
  EXPECT_EQ(other->calls, (Strings{"address", "port 5100"}));
  auto failing = std::make_shared<CFakeNle>();
  failing->failSetter = "port";
  Internal::CMaestroNLEClient refused(EffectLogger(), gfxtest::CreatorOf(failing));
  refused.SetServerPort(5100);
  EXPECT_EQ(Failure([&] { refused.Initialize(); }), L"Failed to Set Server Port");
}

TEST_F(NleClientTest, RunsOfFramesAreAllButTheLastThenTheLast) {
  Configure();
  client->RenderFrames(10, 5);
  EXPECT_EQ(fake->calls, (Strings{"page 1234", "width 8", "height 4", "aspect 0", "samples 25", "autoscale 1",
                                  "duration 125", "render 10 4", "render 14 1"}));
  fake->calls.clear();
  client->RenderFrames(10, 1);
  EXPECT_EQ(fake->calls, Strings{"render 10 1"});
  ASSERT_EQ(receiver.frames.size(), 6u);
  EXPECT_EQ(receiver.frames[4].frame, 14u);
  EXPECT_EQ(receiver.frames[4].width, 8);
  EXPECT_EQ(receiver.frames[4].pixels, gfxtest::ServerFrame(14, 8, 4));
}

TEST_F(NleClientTest, NoPageIdRaisesAndSendsNothing) {
  Configure(8, 4, "");
  EXPECT_EQ(Failure([&] { client->RenderFrame(3); }), L"Page Id empty");
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(NleClientTest, SettingsAreSentAgainOnlyAfterAChangeOrAFailure) {
  Configure();
  client->RenderFrame(1);
  client->RenderFrame(2);
  EXPECT_EQ(fake->Settings().size(), 7u);
  client->SetPageId("1234");
  client->RenderFrame(3);
  EXPECT_EQ(fake->Settings().size(), 14u);
  fake->calls.clear();
  fake->failSetter = "height";
  EXPECT_EQ(Failure([&] {
              client->SetPageId("99");
              client->RenderFrame(4);
            }),
            L"Failed to Set Frame Height");
  EXPECT_EQ(fake->calls, (Strings{"page 99", "width 8", "height 4"}));
  fake->failSetter.clear();
  fake->calls.clear();
  client->RenderFrame(4);
  EXPECT_EQ(fake->Settings().size(), 7u);
  EXPECT_EQ(fake->calls.back(), "render 4 1");
}

TEST_F(NleClientTest, EachSettersFailureHasItsText) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"page", L"Failed to Set Current Page Id"},      {"width", L"Failed to Set Frame Width"},
      {"aspect", L"Failed to Set Rendering Aspect"},   {"samples", L"Failed to Set Sample per Second"},
      {"autoscale", L"Failed to Set Auto Scale TimeLine"}, {"duration", L"Failed to Set Effect Duration"}};
  for (const auto& [setter, text] : cases) {
    Configure();
    fake->failSetter = setter;
    EXPECT_EQ(Failure([&] { client->RenderFrame(0); }), text) << setter;
    EXPECT_EQ(fake->rendered.size(), 0u) << setter;
  }
}

TEST_F(NleClientTest, RenderFailuresAreTimeOutsOrTheServersLastError) {
  const std::pair<CFakeNle::EAnswer, const wchar_t*> cases[] = {
      {CFakeNle::EAnswer::Throw, L"Maestro NLE Client COM TimeOut : server timed out"},
      {CFakeNle::EAnswer::Fail, L"Maestro NLE Client COM TimeOut : HRESULT 0x80004005"},
      {CFakeNle::EAnswer::Remark, L"page not found"}};
  Configure();
  for (const auto& [answer, text] : cases) {
    fake->answer = answer;
    EXPECT_EQ(Failure([&] { client->RenderFrame(0); }), text);
  }
  fake->answer = CFakeNle::EAnswer::Remark;
  EXPECT_EQ(Failure([&] { client->RunServerCommand(); }), L"page not found");
}

TEST_F(NleClientTest, AFrameOfAnotherByteCountIsRefusedAndLogged) {
  Configure(8, 4);
  fake->answer = CFakeNle::EAnswer::WrongSize;
  client->RenderFrame(7);
  EXPECT_TRUE(receiver.frames.empty());
  EXPECT_TRUE(log.Contains("Frame 7 refused: 124 bytes for a 8 x 4 frame (128 expected)"));
}

TEST(RenderingAspect, ByHeightAndWidth) {
  struct CCase {
    int height, width, code;
  };
  const CCase cases[] = {{144, 256, 6}, {240, 352, 1}, {288, 352, 0}, {480, 720, 1}, {576, 720, 0},
                         {720, 1280, 6}, {1080, 1920, 6}, {480, 640, 0}, {1080, 1440, 6}, {150, 256, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetRenderingAspect(c.height, c.width), c.code) << c.width << "x" << c.height;
}

TEST_F(NleClientTest, AWideRequestForcesAspectSix) {
  NleRenderingParameters p;
  p.frameWidth = 720;
  p.frameHeight = 576;
  client->SetRenderingParameters(p, true);
  client->SetPageId("1");
  fake->calls.clear();
  client->RenderFrame(0);
  EXPECT_EQ(fake->calls[3], "aspect 6");
}

// ---- installation checker ----------------------------------------------------

class CServer : public IApplicationRunningChecker {
 public:
  explicit CServer(bool running) : m_bRunning(running) {}
  bool IsRunning() override { return m_bRunning; }

 private:
  bool m_bRunning;
};

struct CInstall {
  bool server, client, browser, gamm;
};

Internal::CMaestroInstallationChecker Checker(const CInstall& i) {
  std::set<std::string> installed;
  if (i.client) installed.insert(kNleClientClassId);
  if (i.browser) installed.insert(kPageBrowserClassId);
  if (i.gamm) installed.insert(kGammAccessClassId);
  return Internal::CMaestroInstallationChecker(EffectLogger(), std::make_shared<CServer>(i.server),
                                               [installed](const std::string& id) { return installed.count(id) > 0; });
}

const std::wstring kUI = kGraphicsMissingText;
const std::wstring kHires = kHiresMissingText;

TEST(InstallationChecker, ValidityAndTextsOfEveryCombination) {
  struct CCase {
    CInstall install;
    bool ui, nle, playout;
    std::wstring uiDetails, nleDetails;
  };
  const CCase cases[] = {
      {{true, true, true, true}, true, true, true, L".", L"."},
      {{false, true, false, true}, false, false, true,
       L"\n\nDetails:\nMaestro NLE Server not running,\nMaestro Page Browser not installed.",
       L"\n\nDetails:\nMaestro NLE Server not running."},
      // The NLE details name the database access component it needs.
      {{true, true, true, false}, true, false, false, L".", L"\n\nDetails:\nMaestro GAMAccess not installed."},
      {{true, false, true, true}, false, false, true, L"\n\nDetails:\nMaestro NLE Client not installed.",
       L"\n\nDetails:\nMaestro NLE Client not installed."},
      {{false, false, false, false}, false, false, false,
       L"\n\nDetails:\nMaestro NLE Server not running,\nMaestro NLE Client not installed,\nMaestro Page Browser not "
       L"installed.",
       L"\n\nDetails:\nMaestro NLE Server not running,\nMaestro NLE Client not installed,\nMaestro GAMAccess not "
       L"installed."},
  };
  for (const auto& c : cases) {
    auto checker = Checker(c.install);
    const auto at = ::testing::Message() << c.install.server << c.install.client << c.install.browser
                                         << c.install.gamm;
    EXPECT_EQ(checker.IsValidForUI(), c.ui) << at;
    EXPECT_EQ(checker.IsValidForNle(), c.nle) << at;
    EXPECT_EQ(checker.IsValidForRendering(), c.nle) << at;
    EXPECT_EQ(checker.IsValidForPlayout(), c.playout) << at;
    EXPECT_EQ(checker.GetErrorDetailsForUI(), c.uiDetails) << at;
    EXPECT_EQ(checker.GetErrorMessageForUI(), kUI + c.uiDetails) << at;
    EXPECT_EQ(checker.GetErrorMessageForNle(), kHires + c.nleDetails) << at;
    EXPECT_EQ(checker.GetErrorMessageForRendering(), kHires) << at;
    EXPECT_EQ(checker.GetErrorMessageForPlayout(), kHires) << at;
  }
}

TEST(InstallationChecker, FailedChecksAreLogged) {
  gfxtest::CLogLines log;
  Checker({false, false, true, false}).IsValidForNle();
  EXPECT_EQ(log.At("ERROR"), (Strings{"Maestro NLE Server not running", "Maestro NLE Client not installed",
                                      "Maestro GAMAccess not installed"}));
}

TEST(InstallationChecker, OnThisSystemNothingIsInstalled) {
  auto checker = CreateInstallationChecker(EffectLogger());
  EXPECT_FALSE(checker->IsValidForPlayout());
  EXPECT_FALSE(checker->IsValidForNle());
  const std::wstring nle = checker->GetErrorMessageForNle();
  EXPECT_NE(nle.find(L"Maestro NLE Client not installed,\nMaestro GAMAccess not installed."), std::wstring::npos);
  EXPECT_EQ(nle.rfind(kHires, 0), 0u);
}

}  // namespace
