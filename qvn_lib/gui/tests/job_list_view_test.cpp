// The job list of the window on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

#include <chrono>
#include <thread>

#include "GuiTestApp.h"
#include "platform/registry/registry.h"
#include "qvn_lib/gui/QuorvaneDlg.h"
#include "qvn_lib/gui/StatusDialogs.h"
#include "qvn_lib/settings/Settings.h"
#include "testsupport/testsupport.h"

namespace {

qvn::JobInfo Job(int32_t id, int32_t type, std::string source, std::string dest = {}, int32_t parent = -1) {
  qvn::JobInfo job;
  job.id = id;
  job.type = QvnJobTypeOf(type);
  job.parentId = parent;
  job.sourcePath = std::move(source);
  if (!dest.empty()) job.destinations.push_back({dest, dest, false, 0, {}});
  return job;
}

class JobListView : public ::testing::Test {
 protected:
  void SetUp() override { GuiTestApp(); }
  void TearDown() override {
    dlg.reset();
    app.reset();
  }

  void Start(bool dnd) {
    qvn::Settings::Initialize(dnd);
    app = std::make_unique<qvn::CQuorvaneApp>(qvn::AppWiring{}, root.Root().string());
    dlg = std::make_unique<CQuorvaneDlg>(*app, false, false, [](const std::string&) { return true; });
    JobListCommands commands;
    commands.cancelJob = [this](int32_t id) { cancelled.push_back(id); };
    commands.stopJobHandler = [this] { ++stops; };
    commands.open = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
    commands.inform = [this](const std::string& text) { informed.push_back(text); };
    commands.showStatusDetails = [this](const qvn::StatusDetailsText& text) { details.push_back(text.title); };
    commands.statusLookup = [](int32_t) { return std::nullopt; };
    commands.controlHeld = [this] { return control; };
    dlg->SetJobListCommands(std::move(commands));
    dlg->Initialize();
  }

  // Runs the job events on a thread of their own, as the job handler does,
  // and lets the window handle what they posted.
  void FromJobThread(const std::function<void(qvn::CJobList&)>& events, int expectedRows) {
    std::thread thread([&] { events(dlg->Jobs()); });
    thread.join();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      QApplication::processEvents();
    } while (dlg->List()->model()->rowCount() != expectedRows && std::chrono::steady_clock::now() < until);
    QApplication::processEvents();
    ASSERT_EQ(dlg->List()->model()->rowCount(), expectedRows);
  }

  int RowOf(int32_t id) const { return dlg->Jobs().List().FindItem(id); }
  void Select(std::initializer_list<int32_t> ids) {
    dlg->List()->selectionModel()->clearSelection();
    for (int32_t id : ids) {
      dlg->List()->selectionModel()->select(dlg->List()->model()->index(RowOf(id), 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  std::vector<std::pair<std::string, bool>> MenuItems() {
    std::vector<std::pair<std::string, bool>> items;
    auto menu = dlg->BuildContextMenu();
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator()) items.emplace_back(a->text().toStdString(), a->isEnabled());
    }
    return items;
  }
  QAction* MenuAction(QMenu& menu, const std::string& text) {
    for (QAction* a : menu.actions()) {
      if (a->text().toStdString() == text) return a;
    }
    return nullptr;
  }

  qvn::testsupport::ScopedRoot root;
  std::unique_ptr<qvn::CQuorvaneApp> app;
  std::unique_ptr<CQuorvaneDlg> dlg;
  std::vector<int32_t> cancelled;
  int stops = 0;
  bool control = false;
  std::vector<std::string> opened, informed, details;
};

TEST_F(JobListView, ContextMenuGreysWhatCannotApply) {
  using Items = std::vector<std::pair<std::string, bool>>;
  Start(true);
  EXPECT_EQ(MenuItems(), (Items{{"Abort job", false},
                                {"Status Details...", false},
                                {"Open Destination folder...", true},
                                {"Open XML Job file...", false},
                                {"Clear list", true},
                                {"Drag And Drop Settings", false}}));
  FromJobThread([](qvn::CJobList& jobs) { jobs.OnNewJob(Job(1, 3, "a", "b")); }, 1);
  Select({1});
  dlg->TestModeAction()->trigger();  // the menu's switch; the dialog's question is answered yes
  EXPECT_EQ(MenuItems(), (Items{{"Abort job", true},
                                {"Status Details...", true},
                                {"Open Destination folder...", true},
                                {"Open XML Job file...", true},
                                {"Clear list", true},
                                {"Drag And Drop Settings", false}}));
  dlg.reset();
  Start(false);  // monitoring mode
  EXPECT_EQ(MenuItems(), (Items{{"Abort job", false},
                                {"Status Details...", false},
                                {"Open Destination folder...", true},
                                {"Clear list", true}}));
}

TEST_F(JobListView, CommandsReachTheJobHandlerAndTheOpener) {
  Start(true);
  FromJobThread(
      [](qvn::CJobList& jobs) {
        jobs.OnNewJob(Job(1, 3, "D:\\in\\a.mxf", "ftp://user:secret@10.1.2.3/Seq/000123A.CLP"));
        jobs.OnNewJob(Job(2, 3, "D:\\in\\b.mxf", "out\\b.mxf"));
        qvn::JobInfo ended = Job(3, 3, "D:\\in\\c.mxf", "x");
        ended.status = {7, "Clip not found", "long", "", ""};
        jobs.OnNewJob(ended);
        jobs.OnJobFinished(ended);
        jobs.OnJobEnded(3);
      },
      3);
  Select({3, 1});
  auto menu = dlg->BuildContextMenu();
  MenuAction(*menu, "Abort job")->trigger();
  EXPECT_EQ(cancelled, (std::vector<int32_t>{3, 1}));  // list order: newest on top

  Select({1});
  dlg->OpenDestinationFolder();
  Select({2});
  dlg->OpenDestinationFolder();
  EXPECT_EQ(opened, (std::vector<std::string>{"ftp://10.1.2.3/Seq/"}));
  EXPECT_EQ(informed, (std::vector<std::string>{"You can only open FTP or file destination folders."}));

  dlg->ShowStatusDetails();
  EXPECT_EQ(informed.back(), "Job is still in progress !");
  Select({3});
  dlg->ShowStatusDetails();
  EXPECT_EQ(details, (std::vector<std::string>{"Status [00007] - Clip not found"}));

  dlg->ClearList();
  EXPECT_EQ(dlg->List()->model()->rowCount(), 2);

  // CTRL held: the handler stops and the list is closed for good.
  control = true;
  dlg->AbortButton()->click();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(cancelled.size(), 2u);
  EXPECT_FALSE(dlg->List()->isEnabled());
  EXPECT_FALSE(dlg->AbortButton()->isEnabled());
  EXPECT_FALSE(dlg->DragAndDropButton()->isEnabled());
}

TEST_F(JobListView, GroupRowsAreColouredAndFoldOnDoubleClick) {
  Start(true);
  FromJobThread(
      [](qvn::CJobList& jobs) {
        jobs.OnNewJob(Job(10, 12, "ftp://h/edl/list.edl"));
        jobs.OnNewJob(Job(11, 1, "ftp://h/Seq/000011A.CLP", "D:\\o", 10));
        jobs.OnNewJob(Job(12, 1, "ftp://h/Seq/000012A.CLP", "D:\\o", 10));
      },
      1);
  QAbstractItemModel* model = dlg->List()->model();
  const QModelIndex group = model->index(0, 2);
  EXPECT_EQ(model->data(group, Qt::BackgroundRole).value<QBrush>().color(), QColor(130, 130, 130));
  EXPECT_EQ(model->data(group, Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 255, 255));

  Select({10});
  emit dlg->List()->doubleClicked(model->index(0, 0));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (model->rowCount() != 3 && std::chrono::steady_clock::now() < until) QApplication::processEvents();
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->data(model->index(1, 2)).toString().toStdString(), "000012A.CLP");
  EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(215, 215, 215));
  EXPECT_FALSE(model->data(model->index(1, 0), Qt::ForegroundRole).isValid());

  Select({10});
  emit dlg->List()->doubleClicked(model->index(0, 0));
  EXPECT_EQ(model->rowCount(), 1);
}

TEST(StatusDialogs, DetailsShowTheStatusTexts) {
  GuiTestApp();
  COvxStatusInfoDetails fromStatus(qvn::JobStatusInfo{7, "Clip not found", "Long", "Tip", ""}, nullptr);
  EXPECT_EQ(fromStatus.windowTitle().toStdString(), "Status [00007] - Clip not found");
  EXPECT_EQ(fromStatus.Body()->toPlainText().toStdString(),
            "----- Status Details ----- \nLong\n\n----- Tips ----- \nTip\n\n");
  EXPECT_TRUE(fromStatus.Body()->isReadOnly());
  COvxStatusInfoDetails fromCode(99, [](int32_t) { return std::nullopt; }, nullptr);
  EXPECT_EQ(fromCode.windowTitle().toStdString(), "Status [00099] - Unknown status");
}

TEST(StatusDialogs, SerialNumberIsRoundedOnlyWhenConfirmed) {
  GuiTestApp();
  bool answer = true;
  std::vector<std::string> asked, refused;
  CSerialNumberDlg dialog(
      nullptr,
      [&](const std::string& caption, const std::string& text) {
        asked.push_back(caption + "|" + text);
        return answer;
      },
      [&](const std::string& text) { refused.push_back(text); });
  for (const char* bad : {"9", "163340", "x"}) {
    dialog.Edit()->setText(bad);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << bad;
  }
  EXPECT_EQ(refused.size(), 3u);
  EXPECT_TRUE(asked.empty());

  answer = false;
  dialog.Edit()->setText("15");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Number(), 15u);
  EXPECT_EQ(dialog.Edit()->text().toStdString(), "15");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Wrong Serial Number|Serial Number MUST be a multiple of 10 !!\n\nSelected Serial will be: 10");

  answer = true;
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Number(), 10u);

  CSerialNumberDlg exact(nullptr, [](const std::string&, const std::string&) { return false; }, {});
  exact.Edit()->setText("163330");
  exact.accept();
  EXPECT_EQ(exact.result(), QDialog::Accepted);
  EXPECT_EQ(exact.Number(), 163330u);
}

}  // namespace

namespace {

TEST(AboutBox, ShowsBufferingAndEncodingOfTheProcess) {
  GuiTestApp();
  struct Case {
    uint32_t writer, reader, encoding;
    const char* buffering;
    const char* naming;
  } cases[] = {
      {0, 0, 0, "FileWriter NoBuffering DISABLED [-]", "Filename encoding mode LOCAL "},
      {1, 1, 1, "FileWriter NoBuffering ACTIVATED [+]", "Filename encoding mode ASCII "},
  };
  for (const auto& c : cases) {
    qvn::testsupport::ScopedRoot root;
    qvn::platform::Registry reg;
    ASSERT_TRUE(reg.CreateKey(qvn::platform::RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane")
                    ->SetDword("FilenameEncodingMode", c.encoding));
    ASSERT_TRUE(reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common")
                    ->SetDword("FileWriter NoBuffering", c.writer));
    ASSERT_TRUE(reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\VrkEdit FrameWork")
                    ->SetDword("UseTbxReader", c.reader));
    qvn::Settings::Initialize(true);
    CAboutDlg about(nullptr);
    EXPECT_EQ(about.Lines(), (std::vector<std::string>{"Quorvane Version 3.2.7.119", c.buffering, c.naming}));
  }
}

TEST_F(JobListView, MissingStatusTableIsWarnedAbout) {
  Start(true);
  std::vector<std::string> shown;
  dlg->WarnMissingStatusTable([&](const std::string& text) { shown.push_back(text); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Vrk_Status.xml file was not found.  You can run the software without this file but the "
                           "Jobs' Status will be all \"unknown\".\nPlease check",
                           0),
            0u);
}

}  // namespace
