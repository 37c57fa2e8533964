// The modal page browser on the Qt window host, over a scripted control.

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/PageBrowser.h"
#include "plugins/effects/GfxPlayout/tests/FakeBrowser.h"
#include "plugins/effects/fxviews/QtTesting.h"
#include "plugins/effects/fxviews/QtWindowHost.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

using namespace mmeVideoFx::Orad::MaestroPageBrowser;

// Builds a fresh browser and scripted control for each test. SelectPage and ModifyPage are modal,
// so whatever should happen while the dialog is open is put into the control's onOpened callback
// beforehand.
class PageBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fxviews::EnsureOffscreenApplication(); }
  void SetUp() override {
    m_Fake = std::make_shared<gfxtest::CFakeBrowserControl>();
    m_pBrowser = Builder::CMaestroPageBrowserBuilder::CreateMaestroPageBrowser(
        log4cxx::Logger::getLogger("test.pagebrowser"), m_Host.Handle(), gfxtest::CreatorOf(m_Fake));
  }
  // The browser's dialog while it is open.
  QWidget* Dialog() const {
    // The visibility check matters because a closed dialog may still be listed among the top-level
    // widgets; null therefore means that no browser is open.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "Maestro Page Browser" && w->isVisible()) return w;
    return nullptr;
  }

  // Declared before the host, which holds its address, so the window is destroyed after the host.
  QWidget m_Window;
  fxviews::CQtWindowHost m_Host{&m_Window};
  std::shared_ptr<gfxtest::CFakeBrowserControl> m_Fake;
  std::shared_ptr<IMaestroPageBrowser> m_pBrowser;
};

// A page that cannot be opened must leave the dialog usable, with an empty id, until the user
// saves something. The saved duration of 250 is then reported as 250 x 20 = 5000.
TEST_F(PageBrowser, UnopenablePageStaysOpenEmptyThenASaveGivesTwentyTimesItsDuration) {
  fxtesting::CLogCapture log("test.pagebrowser");
  m_Fake->unopenable = {"gone-page"};
  bool openAfterFailure = false;
  // Starts as a question mark so that the empty string expected later can only come from the
  // callback.
  std::string idAfterFailure = "?";
  m_Fake->onOpened = [&] {
    openAfterFailure = Dialog() != nullptr;
    idAfterFailure = m_pBrowser->GetUniqueId();
    m_Fake->Save("new-page", "Lower third", 250);
  };
  EXPECT_TRUE(m_pBrowser->ModifyPage("gone-page"));
  EXPECT_EQ(m_Fake->opened, std::vector<std::string>{"gone-page"});
  EXPECT_TRUE(openAfterFailure);
  EXPECT_EQ(idAfterFailure, "");
  EXPECT_EQ(m_pBrowser->GetUniqueId(), "new-page");
  EXPECT_EQ(m_pBrowser->GetDuration(), 5000);
  EXPECT_EQ(m_pBrowser->GetTitle(), "Lower third");
  // Compared as a list, so the order in which the options are set is fixed too.
  EXPECT_EQ(m_Fake->options, (std::vector<int>{6, 2, 7, 3, 8, 5, 4}));
  const auto& m = log.Messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "Failed to Open Item: gone-page"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Maestro Page Browser: User Saved Item:Lower third duration: 250"), m.end());
  // The model keeps the saved page: the next browse opens it.
  m_Fake->onOpened = [&] { m_Fake->Save("new-page", "Lower third", 10); };
  EXPECT_TRUE(m_pBrowser->SelectPage());
  EXPECT_EQ(m_Fake->opened, (std::vector<std::string>{"gone-page", "new-page"}));
  // The second save replaces the first result: 10 x 20 = 200.
  EXPECT_EQ(m_pBrowser->GetDuration(), 200);
}

TEST_F(PageBrowser, EscapeDoesNotCloseTheCloseBoxCancels) {
  bool openAfterEscape = false;
  m_Fake->onOpened = [&] {
    QWidget* dialog = Dialog();
    // On failure this leaves the lambda, not the test.
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    openAfterEscape = Dialog() != nullptr;
    dialog->close();
  };
  EXPECT_FALSE(m_pBrowser->ModifyPage("page-1"));
  EXPECT_TRUE(openAfterEscape);
  // A cancelled browse gives no id, although page-1 was passed in and opened.
  EXPECT_EQ(m_pBrowser->GetUniqueId(), "");
  EXPECT_EQ(m_Fake->opened, std::vector<std::string>{"page-1"});
}

// Two separate reasons to refuse: no creator for the control, and no parent window. In the second
// case the control is available, and its empty option list shows that it was not set up.
TEST_F(PageBrowser, WithoutTheControlNothingOpens) {
  auto browser = Builder::CMaestroPageBrowserBuilder::CreateMaestroPageBrowser(
      log4cxx::Logger::getLogger("test.pagebrowser"), m_Host.Handle());
  EXPECT_FALSE(browser->SelectPage());
  auto windowless = Builder::CMaestroPageBrowserBuilder::CreateMaestroPageBrowser(
      log4cxx::Logger::getLogger("test.pagebrowser"), nullptr, gfxtest::CreatorOf(m_Fake));
  EXPECT_FALSE(windowless->ModifyPage("page-1"));
  EXPECT_TRUE(m_Fake->options.empty());
}

// Counts the notices and keeps the ids, so a listener that is registered twice or removed shows up
// in the numbers.
struct CCounting : IMaestroPageBrowserModelListener {
  int initialized = 0;
  std::vector<std::string> opened;
  void OnInitialize() override { ++initialized; }
  void OpenUniqueId(const std::string& id) override { opened.push_back(id); }
  void Close(bool) override {}
};

TEST(PageBrowserModel, ListenersOnceEachInOrder) {
  Model::Internal::CMaestroPageBrowserModel model(log4cxx::Logger::getLogger("test.pagebrowser"));
  CCounting a, b, never;
  model.AddListener(&a);
  model.AddListener(&b);
  // Adding the same listener again must not double its notices: a.initialized is 1 after the first
  // Initialize.
  model.AddListener(&a);
  // Removing a listener that was never added has no effect on the others.
  model.RemoveListener(&never);
  model.SetUniqueId("p");
  model.Initialize();
  EXPECT_EQ(a.initialized, 1);
  // Setting the id and initializing together ask the listener to open the page once, not twice.
  EXPECT_EQ(b.opened, std::vector<std::string>{"p"});
  model.RemoveListener(&a);
  model.Initialize();
  EXPECT_EQ(a.initialized, 1);
  EXPECT_EQ(b.initialized, 2);
}

}  // namespace
