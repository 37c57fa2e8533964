// The drag-and-drop settings dialog on the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "GuiTestApp.h"
#include "qvn_lib/gui/QuorvaneSettings.h"
#include "testsupport/testsupport.h"

namespace {

// Clicks the button and hands the file dialog it opens to `drive`, which
// ends it; false when no file dialog came up (one that would not end is
// closed after a few seconds).
bool DriveFileDialog(QPushButton* button, const std::function<void(QFileDialog&)>& drive) {
  QObject context;  // pending polls end with it
  bool driven = false;
  std::function<void(int)> poll = [&](int left) {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
      driven = true;
      drive(*dialog);
      if (dialog->isVisible()) QTimer::singleShot(5000, dialog, &QDialog::reject);
      return;
    }
    if (left > 0) QTimer::singleShot(10, &context, [&poll, left] { poll(left - 1); });
  };
  QTimer::singleShot(0, &context, [&poll] { poll(300); });
  button->click();
  return driven;
}

// Puts the text into the dialog's file-name box, as a paste does (typed
// keys would meet the box's inline completion), and presses Enter.
void PasteAndEnter(QFileDialog& dialog, const std::string& text) {
  auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(text));
  QTest::keyClick(name, Qt::Key_Return);
}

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

TEST_F(SettingsDialog, BrowseButtonsFillTheirBoxes) {
  qvn::testsupport::TempDir dir;
  const std::string folder = dir.MakeDir("out").string();
  const std::string profile = dir.WriteFile("low.xml", "<Profile/>").string();
  const std::string dests = dir.WriteFile("three.dst.xml", "<Dests/>").string();
  CQuorvaneSettings dlg(record, true, commands);
  for (int id : {1066, 1119, 1234}) static_cast<QCheckBox*>(dlg.Control(id))->setChecked(true);

  const struct {
    int button, box;
    const char* title;
  } folders[] = {{1003, 1002, "Select Backup Target Path"},
                 {1010, 1067, "Select Transcode Target Path"},
                 {1156, 1155, "Select Metadatas Target Path"}};
  for (const auto& c : folders) {
    SCOPED_TRACE(c.button);
    ASSERT_TRUE(DriveFileDialog(static_cast<QPushButton*>(dlg.Control(c.button)), [&](QFileDialog& d) {
      EXPECT_EQ(d.windowTitle().toStdString(), c.title);
      EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
      PasteAndEnter(d, folder);
    }));
    EXPECT_EQ(Edit(dlg, c.box)->text().toStdString(), folder + "/");
  }

  const struct {
    int button, box;
    std::string typed, chosen, filter;
  } files[] = {{1087, 1086, profile, profile, "Xml Encoder Profile (*.xml)"},
               {1011, 1071, dir.FileString("low"), profile, "Xml Encoder Profile (*.xml)"},  // named without its suffix
               {1085, 1084, profile, profile, "Xml Encoder Profile (*.xml)"},
               {1012, 1076, dests, dests, "Xml Dests Template (*.dst.xml)"}};
  for (const auto& c : files) {
    SCOPED_TRACE(c.button);
    ASSERT_TRUE(DriveFileDialog(static_cast<QPushButton*>(dlg.Control(c.button)), [&](QFileDialog& d) {
      EXPECT_EQ(d.nameFilters().front().toStdString(), c.filter);
      EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
      PasteAndEnter(d, c.typed);
    }));
    EXPECT_EQ(Edit(dlg, c.box)->text().toStdString(), qvn::settingsdlg::FileNameOf(c.chosen));
  }

  // A cancelled browser changes nothing.
  ASSERT_TRUE(DriveFileDialog(static_cast<QPushButton*>(dlg.Control(1003)), [](QFileDialog& d) { d.reject(); }));
  ASSERT_TRUE(DriveFileDialog(static_cast<QPushButton*>(dlg.Control(1087)), [](QFileDialog& d) { d.reject(); }));
  EXPECT_EQ(Edit(dlg, 1002)->text().toStdString(), folder + "/");
  EXPECT_EQ(Edit(dlg, 1086)->text().toStdString(), "low.xml");
  EXPECT_TRUE(record.rewrapJobProfile.empty());  // nothing reaches the record before OK

  dlg.accept();
  EXPECT_EQ(record.targetPath, folder + "/");
  EXPECT_EQ(record.transcodePath, folder + "/");
  EXPECT_EQ(record.transcodeMetadatasPath, folder + "/");
  EXPECT_EQ(record.rewrapJobProfile, profile);
  EXPECT_EQ(record.restoreJobProfile, profile);
  EXPECT_EQ(record.transcoderJobProfile, profile);
  EXPECT_EQ(record.multiDestsPath, dests);
}

}  // namespace
