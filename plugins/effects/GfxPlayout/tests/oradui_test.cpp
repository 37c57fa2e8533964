// The playout effect's dialog on the Qt window host, over fakes: a valid or
// invalid installation, the preview over the fake NLE client, and the
// scripted page browser.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/OradUI.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "plugins/effects/GfxPlayout/tests/FakeBrowser.h"
#include "plugins/effects/GfxPlayout/tests/FakeNle.h"
#include "plugins/effects/fxviews/QtTesting.h"
#include "plugins/effects/fxviews/QtWindowHost.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mmeVideoFx::Orad;
namespace fs = std::filesystem;

// Reference id that Xml writes into the configuration; the key-frame files belonging to it start
// with this text.
constexpr const char* kRef = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kOtherRef = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// One flag answers all four questions, so an installation is valid or invalid as a whole. The UI
// message alone has text, because the dialog is expected to show it.
class CFakeChecker : public NleClient::IMaestroInstallationChecker {
 public:
  bool valid = true;
  bool IsValidForUI() override { return valid; }
  std::wstring GetErrorMessageForUI() override { return L"The NLE server is not installed."; }
  bool IsValidForNle() override { return valid; }
  std::wstring GetErrorMessageForNle() override { return L""; }
  bool IsValidForRendering() override { return valid; }
  std::wstring GetErrorMessageForRendering() override { return L""; }
  bool IsValidForPlayout() override { return valid; }
  std::wstring GetErrorMessageForPlayout() override { return L""; }
};

// The preview cache, with what it was asked.
class CRecordingCache : public Imager::IOradFrameCache {
 public:
  explicit CRecordingCache(std::shared_ptr<Imager::IOradFrameCache> inner) : m_pInner(std::move(inner)) {}
  uint8_t* GetFrame(unsigned frameIndex) override {
    // Noted before the call is passed on, so the request is on record whatever the inner cache
    // does with it.
    frames.push_back(frameIndex);
    return m_pInner->GetFrame(frameIndex);
  }
  void Configure(const std::string& pageId, unsigned duration, unsigned framesPerSecond) override {
    configured.emplace_back(pageId, duration, framesPerSecond);
    m_pInner->Configure(pageId, duration, framesPerSecond);
  }
  std::vector<std::tuple<std::string, unsigned, unsigned>> configured;
  std::vector<unsigned> frames;

 private:
  std::shared_ptr<Imager::IOradFrameCache> m_pInner;
};

// An empty page id leaves the pageId element out altogether instead of writing an empty one. The
// default cache path is a Windows path that the scoped root maps to its C/kf folder.
std::string Xml(const std::string& pageId, int durationMs, const std::string& cachePath = "C:\\kf\\") {
  return "<config>" + (pageId.empty() ? std::string() : "<pageId>" + pageId + "</pageId>") + "<effectDuration>" +
         std::to_string(durationMs) + "</effectDuration><cache><refId>" + kRef + "</refId><path>" + cachePath +
         "</path></cache></config>";
}

// Builds the dialog over fakes and embeds it in a Qt host window. Open must come before Set, since
// it creates the box. The seams capture the fixture, so the fakes can be scripted or inspected
// while the dialog is running.
class OradDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fxviews::EnsureOffscreenApplication(); }
  void TearDown() override {
    // The box is a raw pointer that deletes itself on request. A test that calls TearDown on its
    // own must null the pointer afterwards, because the framework calls TearDown again at the end.
    if (m_pBox != nullptr) m_pBox->SelfDelete();
  }

  void Open(bool valid = true) {
    // Set before the dialog is built, so the checker already gives the wanted answer when it is
    // first asked.
    m_Checker->valid = valid;
    UI::Builder::COradUISeams seams;
    seams.checker = [this](const log4cxx::LoggerPtr&) { return m_Checker; };
    seams.frameCache = [this](const log4cxx::LoggerPtr& logger) {
      auto client = NleClient::Factory::CMaestroNleClientFactory::Create(logger, gfxtest::CreatorOf(m_Nle));
      // Assigned inside the seam, so m_Cache stays null unless the dialog really asks for a
      // preview cache. Tests use that to see whether a preview was made.
      m_Cache = std::make_shared<CRecordingCache>(Imager::Factory::COradFrameCacheFactory::CreatePreview(logger, 1, client));
      return m_Cache;
    };
    seams.browserControl = gfxtest::CreatorOf(m_Browser);
    seams.settings = nullptr;
    m_pBox = UI::BuildOradUI("G:", seams);
    // A failed ASSERT here leaves Open but not the test that called it.
    ASSERT_NE(m_pBox, nullptr);
    m_hWnd = m_pBox->InitConfigBox(m_Host.Handle());
    ASSERT_NE(m_hWnd, nullptr);
    m_Host.Show(m_hWnd, fxframe::kFxNoId, true);  // the host shows what it embeds
    // Runs the work that was posted during creation, so a test starts from a settled dialog.
    fxviews::DeliverPosts();
  }
  void Set(const std::string& xml) {
    m_pBox->SetConfigString(xml.c_str());
    fxviews::DeliverPosts();
  }
  QSlider* Slider() { return dynamic_cast<QSlider*>(m_Host.Control(m_hWnd, UI::View::Internal::kSlider)); }
  std::vector<unsigned> Received() {
    // Posted notices have to be delivered first, otherwise the list could be read before they
    // reach the host.
    fxviews::DeliverPosts();
    return m_Host.Received();
  }

  qvn::testsupport::ScopedRoot m_Root;
  gfxtest::CLogLines m_Log;
  QWidget m_Window;
  fxviews::CQtWindowHost m_Host{&m_Window};
  std::shared_ptr<gfxtest::CFakeNle> m_Nle = std::make_shared<gfxtest::CFakeNle>();
  std::shared_ptr<CFakeChecker> m_Checker = std::make_shared<CFakeChecker>();
  std::shared_ptr<gfxtest::CFakeBrowserControl> m_Browser = std::make_shared<gfxtest::CFakeBrowserControl>();
  std::shared_ptr<CRecordingCache> m_Cache;
  IMMEVideoFxConfigBox* m_pBox = nullptr;
  HWND m_hWnd = nullptr;
};

// The slider runs from 0 to 100 over the configured 400 frames: its starting position 50 asks for
// frame 200, position 100 for frame 400 and position 0 for frame 0.
TEST_F(OradDialog, PreviewFollowsTheSliderThroughTheDuration) {
  Open();
  Set(Xml("PAGE-1", 10000));
  ASSERT_NE(m_Cache, nullptr);
  EXPECT_EQ(m_Cache->configured, (std::vector<std::tuple<std::string, unsigned, unsigned>>{{"PAGE-1", 400, 25}}));
  EXPECT_EQ(Slider()->toolTip(), "Unique Id: PAGE-1 duration: 10000");
  Slider()->setValue(100);
  // Ends on 0 so that the picture examined below is frame 0, with a known colour.
  Slider()->setValue(0);
  EXPECT_EQ(m_Cache->frames, (std::vector<unsigned>{200, 400, 0}));  // 50 at the start
  // The frame of position 0 shows: R is the frame number, G the row.
  m_Window.resize(400, 300);
  const QImage shot = m_Host.Control(m_hWnd, UI::View::Internal::kFrameDisplay)->grab().toImage();
  const QColor top = shot.pixelColor(0, 0);
  EXPECT_EQ(std::make_tuple(top.blue(), top.green()), std::make_tuple(0, 0));  // B G R A bytes read as B, G, R
  const QColor low = shot.pixelColor(0, shot.height() - 1);
  // Green carries the picture row, so a value above 140 in the control's last line shows that the
  // picture reaches down to the bottom edge.
  EXPECT_GT(low.green(), 140);
  // Saves a screenshot for viewing when the variable is set; nothing is asserted on it.
  if (const char* dir = std::getenv("QVN_SHOT_DIR")) m_Window.grab().save(QString(dir) + "/gfxplayout.png");
}

// The same page twice configures the cache once. An empty id on a fresh dialog equals the id held
// at the start, so it counts as already loaded, which explains the two spaces in that message. An
// empty id after PAGE-1 differs from the held one, yet loads nothing.
TEST_F(OradDialog, CacheConfiguredOncePerPage) {
  struct Case {
    std::vector<std::string> pages;
    size_t configured;
    const char* logged;
  };
  for (const Case& c : {Case{{"PAGE-1", "PAGE-1"}, 1, "Frame Cache for unique ID PAGE-1 Already Loaded"},
                        Case{{""}, 0, "Frame Cache for unique ID  Already Loaded"},
                        Case{{"PAGE-1", ""}, 1, "No Load Frame Cache for empty unique ID "}}) {
    // Removes the box of the previous case; in the first pass there is none and this does nothing.
    // The last box is left to the framework's own TearDown.
    TearDown();
    m_pBox = nullptr;
    // Messages of an earlier case would otherwise satisfy the check of a later one.
    m_Log.Clear();
    Open();
    for (const auto& page : c.pages) Set(Xml(page, 10000));
    EXPECT_EQ(m_Cache->configured.size(), c.configured) << c.logged;
    EXPECT_TRUE(m_Log.Contains(c.logged)) << c.logged;
  }
}

// Saving another page must delete the key frames of the old one, and nothing else: regular files
// named with this reference, an underscore, width x height and .km. The folder therefore also
// holds near misses that have to survive: a further suffix, a name without numbers, another
// reference, a directory and a symbolic link.
TEST_F(OradDialog, BrowseTakesTheSavedPageDropsItsKeyFramesAndTellsTheParent) {
  const fs::path folder = m_Root.Root() / "C" / "kf";
  fs::create_directories(folder);
  const std::string ref = kRef;
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next step.
  auto touch = [](const fs::path& p) { std::ofstream(p) << "km"; };
  for (const char* name : {"_352x288.km", "_720x576.km", "_352x288.km.bak", "_x.km"}) touch(folder / (ref + name));
  touch(folder / (std::string(kOtherRef) + "_352x288.km"));
  fs::create_directory(folder / (ref + "_1x1.km"));
  touch(m_Root.Root() / "outside.km");
  // The link's name fits the pattern but its target lies outside the folder; both link and target
  // must remain.
  fs::create_symlink(m_Root.Root() / "outside.km", folder / (ref + "_2x2.km"));

  Open();
  Set(Xml("PAGE-1", 10000));
  // Has to be set before the click, because the browser is modal and the save must happen while it
  // is open.
  m_Browser->onOpened = [this] { m_Browser->Save("PAGE-2", "Score", 100); };
  dynamic_cast<QPushButton*>(m_Host.Control(m_hWnd, UI::View::Internal::kBrowseButton))->click();
  fxviews::DeliverPosts();

  EXPECT_EQ(m_Browser->opened, std::vector<std::string>{"PAGE-1"});
  const std::string xml = m_pBox->GetConfigString();
  EXPECT_NE(xml.find("<pageId>PAGE-2</pageId>"), std::string::npos) << xml;
  // The saved duration of 100 becomes 100 x 20 = 2000 ms in the configuration.
  EXPECT_NE(xml.find("<effectDuration>2000"), std::string::npos) << xml;
  ASSERT_EQ(m_Cache->configured.size(), 2u);
  EXPECT_EQ(m_Cache->configured[1], std::make_tuple(std::string("PAGE-2"), 80u, 25u));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept{ref + "_1x1.km", ref + "_2x2.km", ref + "_352x288.km.bak", ref + "_x.km",
                                std::string(kOtherRef) + "_352x288.km"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_TRUE(fs::exists(m_Root.Root() / "outside.km"));
  EXPECT_TRUE(m_Log.Contains("File " + ref + "_720x576.km deleted"));
  // The whole list is compared, so the parent must get this message once and no other.
  EXPECT_EQ(Received(), std::vector<unsigned>{m_Host.RegisterMessage("ORAD_SELECTION_UPDATE")});
}

TEST_F(OradDialog, CancelledBrowseChangesNothing) {
  Open();
  Set(Xml("PAGE-1", 10000));
  // The modal browser is found by its title among the visible top-level windows and closed without
  // a save, which counts as cancelling.
  m_Browser->onOpened = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "Maestro Page Browser" && w->isVisible()) w->close();
  };
  dynamic_cast<QPushButton*>(m_Host.Control(m_hWnd, UI::View::Internal::kBrowseButton))->click();
  EXPECT_NE(m_pBox->GetConfigString().find("<pageId>PAGE-1</pageId>"), std::string::npos);
  EXPECT_EQ(m_Cache->configured.size(), 1u);
  EXPECT_TRUE(Received().empty());
}

// Neither key may close the embedded dialog: Return sends the parent message 1280, Escape sends
// nothing, and the window handle stays valid after both.
TEST_F(OradDialog, EnterNotifiesEscapeDoesNothingAndTheDialogStays) {
  Open();
  QWidget* dialog = m_Host.Dialog(m_hWnd);
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_TRUE(Received().empty());
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_EQ(Received(), std::vector<unsigned>{1280});
  EXPECT_TRUE(m_Host.IsWindow(m_hWnd));
  EXPECT_EQ(m_pBox->GetWindowHandle(), m_hWnd);
}

TEST_F(OradDialog, CallAfterTheWindowIsGoneIsDropped) {
  Open();
  m_Host.Destroy(m_hWnd);
  Set(Xml("PAGE-1", 10000));  // its notice wants the window
  EXPECT_TRUE(m_Log.Contains("NO Safe HWND"));
  // With the notice dropped, the preview never gets as far as fetching a frame.
  EXPECT_EQ(m_Cache->frames, std::vector<unsigned>{});
}

TEST_F(OradDialog, InvalidInstallationShowsItsText) {
  Open(false);
  EXPECT_EQ(m_Cache, nullptr);  // no preview made
  EXPECT_TRUE(m_Host.IsShown(m_hWnd, UI::View::Internal::kMessageText));
  EXPECT_EQ(m_Host.GetText(m_hWnd, UI::View::Internal::kMessageText), "The NLE server is not installed.");
  // The configuration must survive a round trip even without a preview, so opening the dialog on
  // such a machine does not lose the page.
  Set(Xml("PAGE-1", 10000));
  EXPECT_NE(m_pBox->GetConfigString().find("PAGE-1"), std::string::npos);
}

// The data path is the one value a test chooses. Login and password are filled in so that a test
// can check that the password stays out of the log.
class CSettings : public Configuration::IConfig {
 public:
  explicit CSettings(std::string dataPath) : m_sDataPath(std::move(dataPath)) {}
  std::string GetServerAddress() override { return ""; }
  int GetServerPort() override { return 0; }
  std::string GetOutput() override { return ""; }
  std::string GetDatabaseName() override { return ""; }
  std::string GetUser() override { return ""; }
  std::string GetPassword() override { return ""; }
  std::string GetOradDataPath() override { return m_sDataPath; }
  std::string GetOradComputerLogin() override { return "operator"; }
  std::string GetOradComputerPassword() override { return "s3cret"; }

 private:
  std::string m_sDataPath;
};

// A path that exists under the scoped root counts as connected; a missing or empty one is reported
// as not connected.
TEST(OradDataDrive, ReachablePathOrNotConnectedNeverAMount) {
  qvn::testsupport::ScopedRoot root;
  fs::create_directories(root.Root() / "D" / "orad");
  struct Case {
    const char* path;
    const char* logged;
  };
  for (const Case& c : {Case{"D:\\orad", "Drive \"G:\" already connected to \"D:\\orad\"."},
                        Case{"D:\\missing", "Drive \"G:\" not connected."},
                        Case{"", "Drive \"G:\" not connected."}}) {
    // A new log for each case, because the check below expects exactly one INFO line.
    gfxtest::CLogLines log;
    CSettings settings(c.path);
    UI::Builder::COradUIBuilder::MapNetworkConnection("G:", settings, EffectLogger());
    EXPECT_EQ(log.At("INFO"), std::vector<std::string>{c.logged}) << c.path;
    EXPECT_FALSE(log.Contains("s3cret"));
  }
}

}  // namespace
