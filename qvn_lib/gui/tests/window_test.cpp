// The window on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>

#include "GuiTestApp.h"
#include "platform/registry/registry.h"
#include "qvn_lib/core/DropTexts.h"
#include "qvn_lib/gui/QuorvaneDlg.h"
#include "qvn_lib/settings/Settings.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using qvn::platform::RegHive;
using qvn::platform::Registry;

namespace {

constexpr const char* kProductKey = "Software\\Vrk Systems\\Quorvane";

QApplication& App() { return GuiTestApp(); }

class Window : public ::testing::Test {
 protected:
  void SetUp() override { App(); }

  void Start(bool dnd, bool noGui = false) {
    qvn::Settings::Initialize(dnd);
    qvn::AppWiring wiring;
    wiring.askYesNo = [this](const std::string&) { return answer; };
    app = std::make_unique<qvn::CQuorvaneApp>(std::move(wiring), root.Root().string());
    dlg = std::make_unique<CQuorvaneDlg>(*app, noGui, false, [this](const std::string&) { return answer; });
    dlg->Initialize();
    QApplication::processEvents();
  }

  void TearDown() override {
    dlg.reset();
    app.reset();
  }

  qvn::platform::RegistryKey Key() {
    Registry reg;
    auto key = reg.CreateKey(RegHive::CurrentUser, kProductKey);
    EXPECT_TRUE(key);
    return *key;
  }

  qvn::testsupport::ScopedRoot root;
  bool answer = true;
  std::unique_ptr<qvn::CQuorvaneApp> app;
  std::unique_ptr<CQuorvaneDlg> dlg;
};

TEST_F(Window, DragAndDropModeShowsButtonsAndTestModeMenu) {
  Start(true);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->windowTitle().toStdString(), dlg->Logic().Title());
  EXPECT_EQ(dlg->windowTitle().toStdString().rfind("Quorvane v3.2.7.119 (+jobsV2) [SN: ", 0), 0u);
  EXPECT_TRUE(dlg->ExitButton()->isVisible());
  EXPECT_TRUE(dlg->AbortButton()->isVisible());
  EXPECT_FALSE(dlg->DragAndDropButton()->isVisible());
  EXPECT_FALSE(dlg->BonjourLine()->isVisible());
  EXPECT_FALSE(dlg->ConfigLine()->isVisible());
  ASSERT_NE(dlg->TestModeAction(), nullptr);
  ASSERT_NE(dlg->ShowButtonsAction(), nullptr);
  EXPECT_TRUE(dlg->ShowButtonsAction()->isChecked());
  EXPECT_FALSE(dlg->TestModeAction()->isChecked());
  EXPECT_EQ(dlg->List()->model()->headerData(2, Qt::Horizontal).toString().toStdString(), "Clip / File");
  EXPECT_EQ(dlg->List()->model()->columnCount(), 10);

  // Test mode on: check mark, suffix in the title, the drop button appears.
  dlg->TestModeAction()->trigger();
  EXPECT_TRUE(dlg->TestModeAction()->isChecked());
  EXPECT_NE(dlg->windowTitle().toStdString().find("[TEST MODE (+jobsV2)]"), std::string::npos);
  EXPECT_TRUE(dlg->DragAndDropButton()->isVisible());
  // Buttons off hides all three.
  dlg->ShowButtonsAction()->trigger();
  EXPECT_FALSE(dlg->ShowButtonsAction()->isChecked());
  EXPECT_FALSE(dlg->ExitButton()->isVisible());
  EXPECT_FALSE(dlg->DragAndDropButton()->isVisible());
}

TEST_F(Window, MonitoringModeShowsStatusLinesWithoutButtons) {
  Start(false);
  EXPECT_EQ(dlg->ShowButtonsAction(), nullptr);
  EXPECT_EQ(dlg->TestModeAction(), nullptr);
  EXPECT_FALSE(dlg->ExitButton()->isVisible());
  EXPECT_TRUE(dlg->BonjourLine()->isVisible());
  EXPECT_EQ(dlg->BonjourLine()->text().toStdString(), "Can't connect to Bonjour !");
  EXPECT_NE(dlg->windowTitle().toStdString().find("[MONITORING MODE]"), std::string::npos);

  app->OnBonjourStatus(true);
  qvn::Settings::ApplyRemoteConfiguration("http://center/n", false, false, false, 0, 3, 2000, "N", "G", 60,
                                          "quadrel-a", 0, std::nullopt, std::nullopt);
  app->OnConfigurationApplied();
  EXPECT_FALSE(dlg->ConfigLine()->isVisible());  // queued: drawn by the loop
  QApplication::processEvents();
  EXPECT_EQ(dlg->BonjourLine()->text().toStdString(), "Connected to Bonjour !");
  EXPECT_TRUE(dlg->ConfigLine()->isVisible());
  EXPECT_EQ(dlg->ConfigLine()->text().toStdString(), "Connected to Quadrel [ quadrel-a ]");
  qvn::Settings::ReleaseRemoteConfiguration("quadrel-a");
  app->OnConfigurationApplied();
  QApplication::processEvents();
  EXPECT_FALSE(dlg->ConfigLine()->isVisible());
}

// The notification engine's status reaches the title through the loop; an
// unchanged status leaves it as it is.
TEST_F(Window, ReportingStatusShowsInTheTitle) {
  reporting::ReportingSettings on;
  on.ReportMode = 2;
  on.Nickname = "Nick";
  on.Group = "Grp";
  on.SaveAsCurrent();
  Start(true);
  const std::string plain = dlg->windowTitle().toStdString();
  app->OnNotificationStatus("center-1", true);
  EXPECT_EQ(dlg->windowTitle().toStdString(), plain);
  QApplication::processEvents();
  EXPECT_EQ(dlg->windowTitle().toStdString(),
            plain + " [Reporting: Connected (center-1) NickName=Nick Group=Grp]");
  app->OnNotificationStatus("center-1", true);
  QApplication::processEvents();
  EXPECT_EQ(dlg->windowTitle().toStdString(),
            plain + " [Reporting: Connected (center-1) NickName=Nick Group=Grp]");
  app->OnNotificationStatus("center-1", false);
  QApplication::processEvents();
  EXPECT_NE(dlg->windowTitle().toStdString().find("[Reporting: Not Connected (center-1)"), std::string::npos);
}

TEST_F(Window, StoredLayoutIsAppliedAndStoredAgain) {
  auto key = Key();
  ASSERT_TRUE(key.SetString("Dlg Position", "-50;10;900;600"));
  ASSERT_TRUE(key.SetString("Dlg Columns", "95;190"));
  Start(true);
  EXPECT_EQ(dlg->frameGeometry().x(), 0);
  EXPECT_EQ(dlg->frameGeometry().y(), 10);
  EXPECT_EQ(dlg->width(), 900);
  EXPECT_EQ(dlg->height(), 590);
  EXPECT_EQ(dlg->List()->columnWidth(0), 95);
  for (int c = 1; c < 6; ++c) EXPECT_EQ(dlg->List()->columnWidth(c), 190) << c;

  dlg->List()->setColumnWidth(2, 77);
  dlg->setGeometry(20, 30, 800, 400);
  QApplication::processEvents();
  dlg->StoreLayout();
  EXPECT_EQ(*key.GetString("Dlg Columns"), "95;190;77;190;190;190;");
  const auto stored = qvn::ParseDlgPosition(*key.GetString("Dlg Position"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Width(), 800);
  EXPECT_EQ(stored->Height(), 400);
  EXPECT_EQ(stored->left, dlg->frameGeometry().left());
}

TEST_F(Window, NoGuiStaysHiddenWithoutTrayOrStoredPosition) {
  auto key = Key();
  ASSERT_TRUE(key.SetString("Dlg Position", "100;100;1000;700"));
  Start(true, true);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->Tray(), nullptr);
  EXPECT_FALSE(dlg->Logic().StoredPosition());
  EXPECT_NE(dlg->width(), 900);
}

TEST_F(Window, CloseAsksAndNoKeepsTheWindow) {
  Start(true);
  answer = false;
  dlg->close();
  EXPECT_TRUE(dlg->isVisible());
  answer = true;
  dlg->close();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(Key().GetString("Dlg Position"));
}

}  // namespace

namespace {

TEST_F(Window, DroppedDataReachesTheProgramAsItemsAndKeys) {
  Start(true);
  EXPECT_FALSE(dlg->acceptDrops());
  QMimeData uris;
  uris.setData("text/uri-list", "file:///srv/in/a%20b.mov\r\nftp://10.0.0.5/Seq/123A\r\n");
  EXPECT_FALSE(dlg->HandleDrop(uris, Qt::NoModifier));  // nothing handed in yet

  std::vector<std::string> items;
  uint32_t keys = 0;
  int settingsOpened = 0;
  dlg->SetDropTargetCommands({[&](const std::vector<std::string>& i, uint32_t k) {
                                items = i;
                                keys = k;
                                return true;
                              },
                              [&] { ++settingsOpened; }});
  EXPECT_TRUE(dlg->acceptDrops());
  EXPECT_TRUE(dlg->HandleDrop(uris, Qt::ShiftModifier | Qt::AltModifier));
  EXPECT_EQ(items, (std::vector<std::string>{"/srv/in/a b.mov", "ftp://10.0.0.5/Seq/123A"}));
  EXPECT_EQ(keys, qvn::drop::kShift | qvn::drop::kAlt);

  QMimeData text;
  text.setText("C:\\clips\\a.mov");
  EXPECT_TRUE(dlg->HandleDrop(text, Qt::ControlModifier));
  EXPECT_EQ(items, (std::vector<std::string>{"C:\\clips\\a.mov"}));
  EXPECT_EQ(keys, qvn::drop::kControl);
  QMimeData empty;
  EXPECT_FALSE(dlg->HandleDrop(empty, Qt::NoModifier));

  dlg->DragAndDropButton()->click();
  EXPECT_EQ(settingsOpened, 1);
  const auto menu = dlg->BuildContextMenu();
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "Drag And Drop Settings") item = a;
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  item->trigger();
  EXPECT_EQ(settingsOpened, 2);
}

}  // namespace
