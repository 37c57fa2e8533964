// Dialogs reached from where the program opens them, driven by keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include "GuiTestApp.h"
#include "ModalDriver.h"
#include "platform/registry/registry.h"
#include "qvn_lib/gui/QuorvaneDlg.h"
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

}  // namespace
