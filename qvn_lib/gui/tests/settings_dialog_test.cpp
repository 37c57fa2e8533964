// The drag-and-drop settings dialog on the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "GuiTestApp.h"
#include "qvn_lib/gui/QuorvaneSettings.h"
#include "testsupport/testsupport.h"

namespace {

class SettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    record.restoreSrv.SetText("ftp://vrk:p%40ss@10.0.0.9/Seq/");
    record.restoreDest = "000012B";
    record.targetFormat = 99;
    record.defaultBackupDurationMinutes = 300;
    record.avidHost = "avid-1";
  }
  QLineEdit* Edit(CQuorvaneSettings& d, int id) { return static_cast<QLineEdit*>(d.Control(id)); }

  qvn::testsupport::ScopedRoot root;
  DropJobSettings record;
  SettingsDialogCommands commands;
};

TEST_F(SettingsDialog, TestModeRoundTripWithTheNormalisedDuration) {
  CQuorvaneSettings dlg(record, true, commands);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Quorvane Settings [ 2MB Blocks Vrk Mxf ]");
  EXPECT_EQ(Edit(dlg, 1049)->text().toStdString(), "vrk");
  EXPECT_EQ(Edit(dlg, 1050)->text().toStdString(), "p@ss");
  EXPECT_EQ(Edit(dlg, 1050)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Edit(dlg, 1026)->text().toStdString(), "012B");
  EXPECT_EQ(static_cast<QComboBox*>(dlg.Control(1005))->currentIndex(), -1);  // unknown "Target Format"
  EXPECT_TRUE(dlg.Control(1025)->isVisible());

  Edit(dlg, 1074)->setText("1");
  Edit(dlg, 1073)->setText("135");
  Edit(dlg, 1050)->setText("a:b/c");
  Edit(dlg, 1002)->setText("D:\\out");
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(Edit(dlg, 1074)->text().toStdString(), "3");
  EXPECT_EQ(Edit(dlg, 1073)->text().toStdString(), "15");
  EXPECT_EQ(record.defaultBackupDurationMinutes, 195u);
  EXPECT_EQ(record.targetFormat, 99u);
  EXPECT_EQ(record.restoreSrv.Text(), "ftp://vrk:a%3Ab%2Fc@10.0.0.9/Seq/");
  EXPECT_EQ(record.targetPath, "D:\\out\\");
  EXPECT_EQ(record.restoreDest, "000012B");
}

TEST_F(SettingsDialog, OutsideTestModeTheRightHalfIsHiddenAndPassesThrough) {
  record.defaultJobType = 7;
  record.targetPath = "/kept/";
  CQuorvaneSettings dlg(record, false, commands);
  dlg.show();
  EXPECT_FALSE(dlg.Control(1025)->isVisible());
  EXPECT_FALSE(dlg.Control(1157)->isVisible());
  EXPECT_FALSE(dlg.Control(CQuorvaneSettings::kRightColumn)->isVisible());
  CQuorvaneSettings wide(record, true, commands);
  wide.show();
  EXPECT_LT(dlg.width(), wide.width());
  EXPECT_TRUE(dlg.Control(1086)->isVisible());
  static_cast<QCheckBox*>(dlg.Control(1006))->setChecked(false);
  dlg.accept();
  EXPECT_EQ(record.defaultJobType, 7u);
  EXPECT_EQ(record.targetPath, "/kept/");
  EXPECT_EQ(record.avidHost, "avid-1");
  EXPECT_FALSE(record.stereo);
}

TEST_F(SettingsDialog, CancelKeepsTheRecordButsTheDestinationCommitsAtOnce) {
  CQuorvaneSettings dlg(record, true, commands);
  Edit(dlg, 1002)->setText("/changed/");
  Edit(dlg, 1026)->setText("5");
  dlg.CommitDestination();
  EXPECT_EQ(Edit(dlg, 1026)->text().toStdString(), "010?");
  dlg.reject();
  EXPECT_EQ(record.targetPath, "");
  EXPECT_EQ(record.restoreDest, "000010?");
}

TEST_F(SettingsDialog, ButtonsAndControlStates) {
  int asked = 0;
  commands.defaultNameMask = [] { return std::string("Vrk-%NAME-%CNB%CAM"); };
  commands.askYesNo = [&](const std::string&) {
    ++asked;
    return true;
  };
  CQuorvaneSettings dlg(record, true, commands);
  Edit(dlg, 1004)->setText("x");
  static_cast<QPushButton*>(dlg.Control(1069))->click();
  EXPECT_EQ(Edit(dlg, 1004)->text().toStdString(), "Vrk-%NAME-%CNB%CAM");
  auto* items = static_cast<QListWidget*>(dlg.Control(1068));
  items->setCurrentRow(2);
  static_cast<QPushButton*>(dlg.Control(1070))->click();
  EXPECT_EQ(Edit(dlg, 1004)->text().toStdString(), "Vrk-%NAME-%CNB%CAM%CNB");

  EXPECT_FALSE(dlg.Control(1067)->isEnabled());
  static_cast<QCheckBox*>(dlg.Control(1066))->setChecked(true);
  EXPECT_TRUE(dlg.Control(1067)->isEnabled());
  EXPECT_FALSE(dlg.Control(1016)->isEnabled());
  static_cast<QComboBox*>(dlg.Control(1157))->setCurrentIndex(4);  // "To Avid"
  EXPECT_TRUE(dlg.Control(1016)->isEnabled());
  EXPECT_TRUE(dlg.Control(1007)->isEnabled());

  Edit(dlg, 1074)->setText("0");
  Edit(dlg, 1073)->setText("0");
  dlg.accept();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(record.defaultBackupDurationMinutes, 300u);
  EXPECT_EQ(record.defaultJobType, 2u);
}

}  // namespace
