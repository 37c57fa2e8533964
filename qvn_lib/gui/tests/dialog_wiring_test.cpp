// Dialogs reached from where the program opens them, driven by keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "GuiTestApp.h"
#include "ModalDriver.h"
#include "platform/registry/registry.h"
#include "qvn_lib/gui/QuorvaneDlg.h"
#include "qvn_lib/gui/QuorvaneSettings.h"
#include "qvn_lib/gui/StatusDialogs.h"
#include "qvn_lib/settings/Settings.h"
#include "testsupport/testsupport.h"

using qvn::platform::RegHive;
using qvn::platform::Registry;

namespace {

std::optional<uint32_t> StoredSerial() {
  Registry reg;
  auto key = reg.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  if (!key) return std::nullopt;
  auto value = key->GetDword("Global Serial Number");
  if (!value) return std::nullopt;
  return *value;
}

// Types the number into the dialog's box and ends it with the key.
void TypeSerial(CSerialNumberDlg& d, const char* number, Qt::Key end) {
  QLineEdit* edit = d.Edit();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, number);
  QTest::keyClick(edit, end);
}

TEST(SerialNumberCommand, TheWindowMenuOpensTheDialogAndKeepsTheNumberForTheNextStart) {
  GuiTestApp();
  qvn::testsupport::ScopedRoot root;
  qvn::Settings::Initialize(true);
  qvn::CQuorvaneApp app(qvn::AppWiring{}, root.Root().string());
  CQuorvaneDlg window(app, false, false);
  window.Initialize();
  std::vector<std::string> told;
  JobListCommands commands;
  commands.inform = [&](const std::string& text) { told.push_back(text); };
  window.SetJobListCommands(commands);
  ASSERT_NE(window.SerialNumberAction(), nullptr);

  // Escape: nothing kept.
  ASSERT_TRUE(DriveModal<CSerialNumberDlg>([&] { window.SerialNumberAction()->trigger(); },
                                           [](CSerialNumberDlg& d) { TypeSerial(d, "12340", Qt::Key_Escape); }));
  EXPECT_FALSE(StoredSerial());
  EXPECT_TRUE(told.empty());

  // Enter on a valid number: kept in the shared key, read by the next start.
  ASSERT_TRUE(DriveModal<CSerialNumberDlg>([&] { window.SerialNumberAction()->trigger(); },
                                           [](CSerialNumberDlg& d) { TypeSerial(d, "12340", Qt::Key_Return); }));
  EXPECT_EQ(StoredSerial(), 12340u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("12340"), std::string::npos);
  ASSERT_TRUE(Registry().CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane"));
  qvn::Settings::Initialize(true);
  EXPECT_EQ(qvn::Settings::GetGlobalSerialNumber(), 12340);
}

// The destinations template is picked in the settings dialog, behind the
// multi-destination switch, and OK keeps both for the next drop.
TEST(DestinationsTemplatePicker, TheSettingsDialogPicksTheTemplateBehindItsSwitch) {
  GuiTestApp();
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  const std::string dests = dir.WriteFile("two.dst.xml", "<Dests><Dest Path=\"/srv/a/\"/></Dests>").string();
  DropJobSettings record;
  CQuorvaneSettings dlg(record, false, {});
  dlg.show();
  auto* multi = static_cast<QCheckBox*>(dlg.Control(1234));
  auto* pick = static_cast<QPushButton*>(dlg.Control(1012));
  ASSERT_TRUE(multi->isVisible());
  EXPECT_NE(multi->toolTip().toStdString().find("Enable Multi Dests Profil"), std::string::npos);
  ASSERT_TRUE(pick->isVisible());
  EXPECT_FALSE(pick->isEnabled());
  QTest::mouseClick(multi, Qt::LeftButton, {}, QPoint(8, multi->height() / 2));  // on its box
  ASSERT_TRUE(multi->isChecked());
  ASSERT_TRUE(pick->isEnabled());
  ASSERT_TRUE(DriveModal<QFileDialog>([&] { QTest::mouseClick(pick, Qt::LeftButton); }, [&](QFileDialog& d) {
    EXPECT_EQ(d.nameFilters().front().toStdString(), "Xml Dests Template (*.dst.xml)");
    auto* name = d.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(dests));
    QTest::keyClick(name, Qt::Key_Return);
  }));
  EXPECT_EQ(static_cast<QLineEdit*>(dlg.Control(1076))->text().toStdString(), "two.dst.xml");
  EXPECT_TRUE(record.multiDestsPath.empty());  // nothing before OK
  dlg.accept();
  EXPECT_TRUE(record.enableMultiDests);
  EXPECT_EQ(record.multiDestsPath, dests);
}

}  // namespace
