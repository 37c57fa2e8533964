// The NLE configuration dialog on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "GuiTestApp.h"
#include "qvn_lib/gui/NLEConfigDlg.h"
#include "testsupport/testsupport.h"

namespace {

class NLEConfigDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    entries = {NLEEntry::MakeDefault("Avid"), NLEEntry::MakeDefault("FinalCutPro"), NLEEntry::MakeDefault("Tolvo")};
    for (auto& e : entries) e.isActive = false;
    entries[1].isActive = true;
    commands.dataFolder = root.Root().string();
    commands.open = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
    commands.showError = [this](const std::string& text) { errors.push_back(text); };
  }
  QLineEdit* Edit(CNLEConfigDlg& d, int id) { return static_cast<QLineEdit*>(d.Control(id)); }
  QComboBox* List(CNLEConfigDlg& d) { return static_cast<QComboBox*>(d.Control(1117)); }

  qvn::testsupport::ScopedRoot root;
  std::vector<NLEEntry> entries;
  NLEConfigCommands commands;
  std::vector<std::string> opened, errors;
};

TEST_F(NLEConfigDialog, OpensOnTheActiveEntryAndStoresOnlyOnDropDownOrOk) {
  CNLEConfigDlg dlg(entries, commands);
  dlg.show();
  EXPECT_EQ(dlg.Selected(), 1);
  EXPECT_TRUE(dlg.Control(1227)->isVisible());   // FinalCutPro mappings
  EXPECT_FALSE(dlg.Control(1099)->isVisible());  // no Interplay

  // A keyboard change stores nothing of the entry shown before.
  const std::string localPath = entries[1].QTLocalPath;
  Edit(dlg, 1182)->setText("/srv/qt/");
  List(dlg)->setCurrentIndex(0);
  EXPECT_EQ(entries[1].QTLocalPath, localPath);
  EXPECT_TRUE(dlg.Control(1099)->isVisible());
  Edit(dlg, 1098)->setText("http://10.0.0.2:8080/services/Assets");
  dlg.OnTestConnection();
  Edit(dlg, 1098)->setText("https://h/a?wsdl");
  dlg.OnTestConnection();
  Edit(dlg, 1098)->setText("file:///etc/passwd");
  dlg.OnTestConnection();
  EXPECT_EQ(opened, (std::vector<std::string>{"http://10.0.0.2:8080/services/Assets?wsdl", "https://h/a?wsdl"}));
  EXPECT_EQ(errors.size(), 1u);

  // Dropping the list down stores the entry shown; OK stores the selected one.
  Edit(dlg, 1096)->setText("ip-user");
  dlg.OnDropDown();
  EXPECT_EQ(entries[0].CheckIn->username, "ip-user");
  List(dlg)->setCurrentIndex(2);
  EXPECT_EQ(Edit(dlg, 1182)->echoMode(), QLineEdit::Password);
  Edit(dlg, 1217)->setText("tolvo-db");
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(entries[2].Referencing->dsn, "tolvo-db");
}

TEST_F(NLEConfigDialog, ActiveIsExclusiveAndTargetsEditTheFullPath) {
  CNLEConfigDlg dlg(entries, commands);
  List(dlg)->setCurrentIndex(0);
  static_cast<QCheckBox*>(dlg.Control(1115))->click();
  EXPECT_TRUE(entries[0].isActive);
  EXPECT_FALSE(entries[1].isActive);

  ASSERT_FALSE(entries[0].SelectiveTranscodeTargets.empty());
  entries[0].SelectiveTranscodeTargets[0].target = "C:\\Profiles\\low.xml";
  dlg.show();
  CQuickListView* targets = dlg.Targets();
  targets->RefreshRows();
  QAbstractItemModel* cells = targets->model();
  const QModelIndex profile = cells->index(0, 1);
  EXPECT_EQ(cells->data(profile, Qt::DisplayRole).toString().toStdString(), "low.xml");
  EXPECT_EQ(cells->data(profile, Qt::ToolTipRole).toString().toStdString(), "C:\\Profiles\\low.xml");
  EXPECT_EQ(targets->List().GetCellInfo(0, 2).boxCaption, "...");
  // F2 on the profile cell edits the full path; Enter keeps what was typed.
  targets->setFocus();
  QTest::keyClick(targets, Qt::Key_Down);
  QTest::keyClick(targets, Qt::Key_Right);
  QTest::keyClick(targets, Qt::Key_F2);
  ASSERT_NE(targets->Editor(), nullptr);
  EXPECT_EQ(targets->Editor()->text().toStdString(), "C:\\Profiles\\low.xml");
  targets->Editor()->clear();
  QTest::keyClicks(targets->Editor(), "/srv/p.xml");
  QTest::keyClick(targets->Editor(), Qt::Key_Return);
  EXPECT_EQ(targets->Editor(), nullptr);
  EXPECT_EQ(entries[0].SelectiveTranscodeTargets[0].target, "/srv/p.xml");
  // The codec column is not editable.
  QTest::keyClick(targets, Qt::Key_Left);
  QTest::keyClick(targets, Qt::Key_F2);
  EXPECT_EQ(targets->Editor(), nullptr);

  // The button picks a profile; a cancelled pick or a click beside the button changes nothing.
  std::string picked;
  int picks = 0;
  commands.pickProfile = [&] {
    ++picks;
    return picked;
  };
  CNLEConfigDlg withPicker(entries, commands);
  List(withPicker)->setCurrentIndex(0);
  withPicker.OnCellClick(0, 2);
  EXPECT_EQ(entries[0].SelectiveTranscodeTargets[0].target, "/srv/p.xml");
  picked = "/srv/profiles/hi.xml";
  withPicker.OnCellClick(0, 1);
  EXPECT_EQ(picks, 1);
  withPicker.OnCellClick(0, 2);
  EXPECT_EQ(entries[0].SelectiveTranscodeTargets[0].target, "/srv/profiles/hi.xml");
}

TEST_F(NLEConfigDialog, KeysSearchMoveEditAndPressTheTargetCells) {
  // Typed letters count as one search however slowly this machine runs.
  const int interval = QApplication::keyboardInputInterval();
  QApplication::setKeyboardInputInterval(24 * 3600 * 1000);
  entries[0].SelectiveTranscodeTargets = {{2, "", "HD MJPEG Vrk"}, {1, "", "MJPEG"}, {20, "/p/dv.xml", "DV"},
                                          {21, "/p/dvcpro.xml", "DVCPRO"}, {31, "", "XDCAM HD"}};
  int picks = 0;
  commands.pickProfile = [&] {
    ++picks;
    return std::string("/srv/profiles/xd.xml");
  };
  CNLEConfigDlg dlg(entries, commands);
  dlg.show();
  List(dlg)->setCurrentIndex(0);
  CQuickListView* targets = dlg.Targets();
  targets->setFocus();
  // The profile column takes 69 % of the list less the button's 30 pixels.
  const int width = targets->viewport()->width() - 30;
  EXPECT_EQ(targets->horizontalHeader()->sectionSize(0), width * 30 / 100);
  EXPECT_EQ(targets->horizontalHeader()->sectionSize(1), width * 69 / 100);
  EXPECT_EQ(targets->horizontalHeader()->sectionSize(2), 20);

  // Type-ahead searches the codec column without regard to case.
  QTest::keyClicks(targets, "dvc");
  EXPECT_EQ(targets->FocusedRow(), 3);
  // Left and right move the navigation column within the row, no further.
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}) QTest::keyClick(targets, key);
  EXPECT_EQ(targets->List().NavigationColumn, 2);
  QTest::keyClick(targets, Qt::Key_Left);
  EXPECT_EQ(targets->List().NavigationColumn, 1);
  EXPECT_EQ(targets->currentIndex().column(), 1);

  // Escape in the edit box cancels the edit, not the dialog.
  QTest::keyClick(targets, Qt::Key_Return);
  ASSERT_NE(targets->Editor(), nullptr);
  EXPECT_EQ(targets->Editor()->text().toStdString(), "/p/dvcpro.xml");
  QTest::keyClicks(targets->Editor(), "-typed");
  QTest::keyClick(targets->Editor(), Qt::Key_Escape);
  EXPECT_EQ(targets->Editor(), nullptr);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(entries[0].SelectiveTranscodeTargets[3].target, "/p/dvcpro.xml");

  // Space on the button cell picks the profile of the focused row.
  QTest::keyClick(targets, Qt::Key_Down);
  QTest::keyClick(targets, Qt::Key_Right);
  QTest::keyClick(targets, Qt::Key_Space);
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(entries[0].SelectiveTranscodeTargets[4].target, "/srv/profiles/xd.xml");
  EXPECT_EQ(targets->model()->data(targets->model()->index(4, 1), Qt::ToolTipRole).toString().toStdString(),
            "/srv/profiles/xd.xml");
  EXPECT_EQ(targets->model()->data(targets->model()->index(4, 1), Qt::DisplayRole).toString().toStdString(),
            "xd.xml");
  // Space beside the button does nothing.
  QTest::keyClick(targets, Qt::Key_Left);
  QTest::keyClick(targets, Qt::Key_Space);
  EXPECT_EQ(picks, 1);
  QApplication::setKeyboardInputInterval(interval);
}

TEST_F(NLEConfigDialog, MappingFromTheTemplate) {
  CNLEConfigDlg dlg(entries, commands);
  ASSERT_FALSE(entries[1].FieldsToMap.empty());
  const std::string before = entries[1].FieldsToMap[0].xpath;
  dlg.OnMappingRightClick(0);  // no template yet
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Vrk_Metadatas_template.vrk.xml"), std::string::npos);

  std::ofstream(root.Root() / qvn::nledlg::kMetadataTemplateName)
      << "<Vrk_Metadatas><Other_Clip_Infos><Keywords><Keyword/><Keyword/></Keywords></Other_Clip_Infos>"
         "</Vrk_Metadatas>";
  int choice = -1;
  std::vector<std::string> offered;
  commands.chooseField = [&](const std::vector<qvn::nledlg::TemplateField>& fields) {
    offered.clear();
    for (const auto& f : fields) offered.push_back(f.label);
    return choice;
  };
  CNLEConfigDlg again(entries, commands);
  again.OnMappingRightClick(0);  // nothing chosen
  EXPECT_EQ(entries[1].FieldsToMap[0].xpath, before);
  EXPECT_EQ(offered, (std::vector<std::string>{"Keyword[1]", "Keyword[2]"}));
  choice = 1;
  again.OnMappingRightClick(0);
  EXPECT_EQ(entries[1].FieldsToMap[0].xpath, "/Vrk_Metadatas/Other_Clip_Infos/Keywords/Keyword[2]");
  QAbstractItemModel* mappings = again.Mappings()->model();
  EXPECT_EQ(mappings->data(mappings->index(0, 1), Qt::DisplayRole).toString().toStdString(),
            "/Vrk_Metadatas/Other_Clip_Infos/Keywords/Keyword[2]");
}

TEST_F(NLEConfigDialog, InterplayToolsJoinTheUriAndShowFailures) {
  {
    CNLEConfigDlg hidden(entries, commands);
    hidden.show();
    EXPECT_FALSE(hidden.Control(1100)->isVisible());
  }
  std::vector<std::string> calls;
  commands.tools = true;
  commands.interplay.getSubFolders = [&](const qvn::nledlg::InterplayLogin& l, const std::string& uri,
                                         std::vector<std::string>& folders) {
    calls.push_back(l.host + "|" + l.user + "|" + l.password + "|" + uri);
    folders = {"interplay://WG/A", "interplay://WG/B"};
    return std::string("Status [25500] - refused");
  };
  commands.interplay.createFolder = [&](const qvn::nledlg::InterplayLogin&, const std::string& uri) {
    calls.push_back("new " + uri);
    return std::string();
  };
  commands.interplay.checkInAaf = [&](const qvn::nledlg::InterplayLogin&, const std::string& aaf,
                                      const std::string& uri) {
    calls.push_back("aaf " + aaf + " " + uri);
    return std::string("Status [25535] - no file");
  };
  CNLEConfigDlg dlg(entries, commands);
  dlg.show();
  List(dlg)->setCurrentIndex(0);
  EXPECT_TRUE(dlg.Control(1100)->isVisible());
  Edit(dlg, 1098)->setText("http://ip:8080/services/Assets");
  Edit(dlg, 1096)->setText("u");
  Edit(dlg, 1097)->setText("p");
  Edit(dlg, 1095)->setText("interplay://WG/In");
  Edit(dlg, 1103)->setText("Sub");
  Edit(dlg, 1093)->setText("/srv/a.aaf");
  dlg.OnBnClickedGetFolders();
  dlg.OnNewFolder();
  dlg.OnCheckInAaf();
  EXPECT_EQ(calls, (std::vector<std::string>{"http://ip:8080/services/Assets|u|p|interplay://WG/In",
                                             "new interplay://WG/InSub", "aaf /srv/a.aaf interplay://WG/InSub"}));
  EXPECT_EQ(static_cast<QComboBox*>(dlg.Control(1101))->count(), 2);  // kept despite the failure
  EXPECT_EQ(errors, (std::vector<std::string>{"Exception! ", "Exception! "}));
}

TEST_F(NLEConfigDialog, OkWithoutAnEntryIsRefused) {
  std::vector<NLEEntry> none;
  CNLEConfigDlg dlg(none, commands);
  dlg.accept();
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(errors, (std::vector<std::string>{"Unexpected error while saving NLE settings !"}));
}

}  // namespace
