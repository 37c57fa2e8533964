/*
 * Builds the main window and connects its widgets to the job list, the application object and the
 * window logic. Job updates are queued onto this window's thread, and the list shows them through
 * a colour proxy. The job commands read the selected rows, ask m_jobs what those rows stand for
 * and act through the callbacks in JobListCommands, several of which have a Qt default when unset.
 * Redraw copies the state of the logic and the application into the widgets and runs after menu
 * toggles and status changes. Initialize has to follow construction, since it loads the stored
 * values, creates the tray icon and decides how the window appears.
 */
#include "qvn_lib/gui/QuorvaneDlg.h"

#include <log4cxx/logger.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDesktopServices>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QUrl>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "qvn_lib/core/DropTexts.h"
#include "qvn_lib/gui/StatusDialogs.h"
#include "qvn_lib/settings/Settings.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"
#include "toolbox/log/Loggers.h"

namespace {

using VrkTbx::Log::GuiLog;

using qvn::CListCtrlWithCustomDraw;

// Red sits in the lowest byte, then green, then blue: 0x0080FF gives red 255, green 128 and blue
// 0.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The list's colour roles as brushes.
class JobListColours : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  // The view asks for Qt's standard colour roles, which are answered here from the list's own
  // numeric roles. Other roles pass through unchanged.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
      const int source = role == Qt::BackgroundRole ? CListCtrlWithCustomDraw::kBackgroundColourRole
                                                    : CListCtrlWithCustomDraw::kTextColourRole;
      const uint32_t colour = QIdentityProxyModel::data(index, source).toUInt();
      // An empty variant makes the view fall back to its palette, so rows without a colour of
      // their own follow the desktop style.
      if (colour == CListCtrlWithCustomDraw::kDefaultColour) return {};
      return QBrush(FromColorRef(colour));
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

// Creates everything but shows nothing; Initialize does that. The host callbacks capture this and
// read m_list only when they are called, which is why they can be set up before the list exists.
CQuorvaneDlg::CQuorvaneDlg(qvn::CQuorvaneApp& app, bool noGui, bool minimize,
                           std::function<bool(const std::string&)> askYesNo)
    : m_app(app), m_noGui(noGui), m_minimize(minimize), m_logic(noGui, std::move(askYesNo)) {
  setMinimumSize(750, 200);
  auto* layout = new QVBoxLayout(this);
  m_menu = new QMenuBar(this);
  layout->setMenuBar(m_menu);
  qvn::JobListHost host = qvn::DefaultJobListHost();
  host.autoUpdate = [this] { return m_logic.AutoUpdate(); };
  host.maxListJobs = [this] { return m_logic.MaxListJobs(); };
  host.reporterStopped = [this] { m_app.OnNotificationStatus("", false); };
  host.scrollTo = [this](int row) { m_list->scrollTo(m_list->model()->index(row, 0)); };
  // Job threads post; the update runs on this window's thread.
  m_jobs = std::make_unique<qvn::CJobList>(std::move(host), [this](int32_t jobId, uint32_t mask) {
    // The id and mask are copied because the call runs later. With this as the context object, Qt
    // drops calls that are still queued when the window is destroyed.
    QMetaObject::invokeMethod(
        this, [this, jobId, mask] { m_jobs->OnJobUpdate(jobId, mask); }, Qt::QueuedConnection);
  });
  m_list = new QTreeView(this);
  // The proxy belongs to the view, while its source model belongs to m_jobs. An identity proxy
  // keeps row numbers equal on both sides, so a selected row can be handed to m_jobs without
  // mapping.
  auto* colours = new JobListColours(m_list);
  colours->setSourceModel(&m_jobs->List());
  m_list->setModel(colours);
  m_list->setRootIsDecorated(false);
  m_list->setItemsExpandable(false);
  m_list->setExpandsOnDoubleClick(false);
  m_list->setUniformRowHeights(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  m_list->setColumnWidth(qvn::kColJobType, 95);
  m_list->setColumnWidth(qvn::kColSource, 190);
  m_list->setColumnWidth(qvn::kColFile, 90);
  // These widths are defaults; Initialize replaces the first kJobListColumns of them with the
  // stored ones. The XML job file column exists only in some lists, hence the count check before
  // it gets its wider value.
  for (int c = qvn::kColStatus; c < m_jobs->List().columnCount(); ++c) m_list->setColumnWidth(c, 100);
  if (m_jobs->List().columnCount() > qvn::kColXmlJobFile) m_list->setColumnWidth(qvn::kColXmlJobFile, 200);
  connect(m_list, &QTreeView::doubleClicked, this, [this](const QModelIndex&) {
    // The clicked index is ignored in favour of the topmost selected row, with -1 standing for no
    // selection.
    const auto rows = SelectedRows();
    m_jobs->List().OnNMDblclk(rows.empty() ? -1 : rows.front());
  });
  connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu is built afresh for each request because its items are enabled from the selection
    // at that moment. exec blocks until the menu closes, so the local pointer keeps it alive long
    // enough.
    auto menu = BuildContextMenu();
    menu->exec(m_list->viewport()->mapToGlobal(at));
  });
  layout->addWidget(m_list, 1);

  auto* bottom = new QHBoxLayout;
  auto* lines = new QVBoxLayout;
  m_configLine = new QLabel(this);
  m_bonjourLine = new QLabel("Not connected to Bonjour", this);
  lines->addWidget(m_configLine);
  lines->addWidget(m_bonjourLine);
  bottom->addLayout(lines, 1);
  m_dragAndDrop = new QPushButton("Drag And Drop", this);
  m_abort = new QPushButton("Abort job", this);
  m_exit = new QPushButton("Exit", this);
  bottom->addWidget(m_dragAndDrop);
  bottom->addWidget(m_abort);
  bottom->addWidget(m_exit);
  layout->addLayout(bottom);
  connect(m_exit, &QPushButton::clicked, this, [this] { close(); });
  connect(m_abort, &QPushButton::clicked, this, [this] { OnAbortButton(); });
  connect(m_dragAndDrop, &QPushButton::clicked, this, [this] {
    if (m_drop.openSettings) m_drop.openSettings();
  });

  BuildMenu();
  // The application calls back into this window from here on, so the destructor has to clear the
  // callback.
  m_app.onStatusChanged = [this] { Redraw(); };
}

// The order matters. The application must stop calling Redraw first, and the view must let go of
// its model before m_jobs is freed, because members are destroyed before the child widgets that
// the QWidget base deletes.
CQuorvaneDlg::~CQuorvaneDlg() {
  m_app.onStatusChanged = nullptr;
  m_list->setModel(nullptr);
  m_jobs->Clear();
}

void CQuorvaneDlg::SetJobListCommands(JobListCommands commands) { m_commands = std::move(commands); }

// Dropping follows the handler: a set without a drop function turns it off again.
void CQuorvaneDlg::SetDropTargetCommands(DropTargetCommands commands) {
  m_drop = std::move(commands);
  setAcceptDrops(static_cast<bool>(m_drop.drop));
}

// A drag often carries both formats, so the uri-list is looked for first and plain text counts
// only without one. Text becomes a single item however many lines it has. Other data gives an
// empty list, which HandleDrop refuses.
std::vector<std::string> CQuorvaneDlg::DroppedItems(const QMimeData& data) {
  if (data.hasFormat("text/uri-list"))
    return qvn::drop::UriListItems(data.data("text/uri-list").toStdString());
  if (data.hasText()) return {data.text().toStdString()};
  return {};
}

// The bits add up, so Shift with Control gives kShift | kControl. Modifiers other than these three
// are ignored.
uint32_t CQuorvaneDlg::DropKeys(Qt::KeyboardModifiers modifiers) {
  uint32_t keys = 0;
  if (modifiers.testFlag(Qt::ShiftModifier)) keys |= qvn::drop::kShift;
  if (modifiers.testFlag(Qt::ControlModifier)) keys |= qvn::drop::kControl;
  if (modifiers.testFlag(Qt::AltModifier)) keys |= qvn::drop::kAlt;
  return keys;
}

// The handler is not called for an empty item list; otherwise its own answer decides whether the
// drop counts as accepted.
bool CQuorvaneDlg::HandleDrop(const QMimeData& data, Qt::KeyboardModifiers modifiers) {
  if (!m_drop.drop) return false;
  const std::vector<std::string> items = DroppedItems(data);
  return !items.empty() && m_drop.drop(items, DropKeys(modifiers));
}

// Only the offered formats are checked here; the items are first read on the drop.
void CQuorvaneDlg::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (m_drop.drop && data != nullptr && (data->hasFormat("text/uri-list") || data->hasText())) {
    // Forcing a copy tells the drag source that it must not remove its originals, even if it
    // proposed a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// Qt sends move events only after the enter event was accepted, so the formats need no second
// check.
void CQuorvaneDlg::dragMoveEvent(QDragMoveEvent* event) {
  if (m_drop.drop) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CQuorvaneDlg::dropEvent(QDropEvent* event) {
  // Acceptance waits for the handler's result, so a refused drop is also reported as refused to
  // the drag source.
  if (event->mimeData() != nullptr && HandleDrop(*event->mimeData(), event->modifiers())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// The selection model gives no guarantee of row order, so the rows are sorted. Commands for a
// single job take front(), which is then the topmost selected row.
std::vector<int> CQuorvaneDlg::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CQuorvaneDlg::Inform(const std::string& text) {
  if (m_commands.inform) {
    m_commands.inform(text);
  } else {
    QMessageBox::information(this, "Quorvane", QString::fromStdString(text));
  }
}

void CQuorvaneDlg::Open(const QUrl& url) {
  if (m_commands.open) {
    m_commands.open(url);
  } else {
    QDesktopServices::openUrl(url);  // failures are not reported
  }
}

// Enabled states are fixed at the time of the call, so the menu is out of date once the selection
// changes. The destination folder item stays enabled without a selection; its command then returns
// without doing anything.
std::unique_ptr<QMenu> CQuorvaneDlg::BuildContextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  const bool selected = !SelectedRows().empty();
  const bool testMode = qvn::Settings::IsTestMode();
  const bool dragAndDrop = qvn::Settings::IsDragAndDropMode();
  QAction* abort = menu->addAction("Abort job", this, [this] { AbortSelected(); });
  abort->setEnabled(selected);
  menu->addSeparator();
  QAction* details = menu->addAction("Status Details...", this, [this] { ShowStatusDetails(); });
  details->setEnabled(selected);
  menu->addAction("Open Destination folder...", this, [this] { OpenDestinationFolder(); });
  // The XML item appears in drag-and-drop mode only, and there it can be chosen only in test mode.
  if (dragAndDrop) {
    QAction* xml = menu->addAction("Open XML Job file...", this, [this] { OpenXmlJobFile(); });
    xml->setEnabled(testMode);
  }
  menu->addSeparator();
  menu->addAction("Clear list", this, [this] { ClearList(); });
  if (dragAndDrop) {
    menu->addSeparator();
    QAction* settings = menu->addAction("Drag And Drop Settings", this, [this] {
      if (m_drop.openSettings) m_drop.openSettings();
    });
    settings->setEnabled(static_cast<bool>(m_drop.openSettings));
  }
  return menu;
}

void CQuorvaneDlg::AbortSelected() {
  if (!m_commands.cancelJob) return;
  // The targets are worked out once, before the first cancel, and the loop then goes by job id and
  // not by row.
  for (int32_t id : m_jobs->AbortTargets(SelectedRows())) m_commands.cancelJob(id);
}

// A plain press aborts the selected jobs. With Control held it stops the job handler as a whole
// and disables the list, the abort button and the drag-and-drop button; Redraw changes only the
// visibility of those buttons, so it does not enable them again.
void CQuorvaneDlg::OnAbortButton() {
  // Without a callback the keyboard is queried directly, which gives the state at this moment and
  // not that of the last event Qt handled.
  const bool control = m_commands.controlHeld ? m_commands.controlHeld()
                                              : QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
  if (!control) {
    AbortSelected();
    return;
  }
  if (m_commands.stopJobHandler) m_commands.stopJobHandler();
  m_list->setEnabled(false);
  m_abort->setEnabled(false);
  m_dragAndDrop->setEnabled(false);
}

// Shows details for the topmost selected row only. m_jobs decides whether there is nothing to
// show, only a message, a full status or a bare code that has to be looked up.
void CQuorvaneDlg::ShowStatusDetails() {
  const auto rows = SelectedRows();
  if (rows.empty()) return;
  const qvn::StatusDetailsAction action = m_jobs->StatusDetailsFor(rows.front());
  qvn::StatusDetailsText text;
  switch (action.kind) {
    case qvn::StatusDetailsAction::kNothing:
      return;
    case qvn::StatusDetailsAction::kInProgress:
      Inform(action.message);
      return;
    case qvn::StatusDetailsAction::kShowStatus:
      text = qvn::MakeStatusDetails(action.status);
      break;
    case qvn::StatusDetailsAction::kShowCode:
      text = qvn::MakeStatusDetails(action.code, m_commands.statusLookup);
      break;
  }
  // The prepared text serves only this callback. The built-in dialogs below take the status or the
  // code itself.
  if (m_commands.showStatusDetails) {
    m_commands.showStatusDetails(text);
    return;
  }
  if (action.kind == qvn::StatusDetailsAction::kShowStatus) {
    COvxStatusInfoDetails dialog(action.status, this);
    dialog.exec();
  } else {
    COvxStatusInfoDetails dialog(action.code, m_commands.statusLookup, this);
    dialog.exec();
  }
}

// m_jobs sorts the destination into one of four kinds, and only the URL and local folder kinds
// lead to Open.
void CQuorvaneDlg::OpenDestinationFolder() {
  const auto rows = SelectedRows();
  if (rows.empty()) return;
  const qvn::FolderToOpen folder = m_jobs->DestinationFolderFor(rows.front());
  switch (folder.kind) {
    case qvn::FolderToOpen::kNothing:
      return;
    case qvn::FolderToOpen::kRefused:
      Inform("You can only open FTP or file destination folders.");
      return;
    case qvn::FolderToOpen::kUrl:
      Open(QUrl(QString::fromStdString(folder.target)));
      return;
    case qvn::FolderToOpen::kLocalFolder:
      // fromLocalFile is needed for paths because parsing one as a URL would give characters such
      // as # or % a special meaning.
      Open(QUrl::fromLocalFile(QString::fromStdString(folder.target)));
      return;
  }
}

void CQuorvaneDlg::OpenXmlJobFile() {
  const auto rows = SelectedRows();
  if (rows.empty()) return;
  const std::string file = m_jobs->XmlJobFileFor(rows.front());
  // An empty name means that the row has no file to open, and the command ends silently.
  if (!file.empty()) Open(QUrl::fromLocalFile(QString::fromStdString(file)));
}

void CQuorvaneDlg::ClearList() { m_jobs->ClearList(); }

void CQuorvaneDlg::OpenSerialNumberDialog() {
  CSerialNumberDlg dialog(this);
  if (dialog.exec() != QDialog::Accepted) return;
  const uint32_t number = dialog.Number();
  // A failed store ends here after the log entry and the message, so the confirmation below
  // appears only for a number that was kept.
  if (!qvn::CQuorvaneDlgLogic::StoreSerialNumber(number)) {
    LOG4CXX_ERROR(GuiLog(), "The node serial number " << number << " could not be stored");
    Inform("The serial number could not be stored.");
    return;
  }
  LOG4CXX_INFO(GuiLog(), "Node serial number set to " << number << "; it is used from the next start");
  Inform("The serial number " + std::to_string(number) + " is used from the next start of Quorvane.");
}

void CQuorvaneDlg::WarnMissingStatusTable(const std::function<void(const std::string&)>& show) {
  // The log entry comes before both checks, so it is written in every mode. With NoGUI the show
  // callback is skipped as well as the box.
  LOG4CXX_WARN(GuiLog(), qvn::kMissingStatusTableWarning);
  if (m_noGui) return;
  if (show) {
    show(qvn::kMissingStatusTableWarning);
  } else {
    QMessageBox::warning(this, "Quorvane", QString::fromUtf8(qvn::kMissingStatusTableWarning));
  }
}

void CQuorvaneDlg::BuildMenu() {
  m_menu->clear();
  QMenu* menu = m_menu->addMenu("&Quorvane");
  m_autoUpdate = menu->addAction("Disp. AutoUpdate");
  m_autoUpdate->setCheckable(true);
  // Qt has already flipped the tick when triggered arrives. Redraw sets it again from the logic,
  // so the tick follows the real state even if the toggle had no effect. setChecked does not emit
  // triggered, so this cannot loop.
  connect(m_autoUpdate, &QAction::triggered, this, [this] {
    m_logic.ToggleAutoUpdate();
    Redraw();
  });
  menu->addSeparator();
  // Both stay null when the logic leaves the test items out, and Redraw checks for that before
  // setting their ticks.
  m_showButtons = nullptr;
  m_testMode = nullptr;
  if (m_logic.ShowsTestMenuItems()) {
    m_showButtons = menu->addAction("Show Buttons");
    m_showButtons->setCheckable(true);
    connect(m_showButtons, &QAction::triggered, this, [this] {
      m_logic.ToggleShowButtons();
      Redraw();
    });
    m_testMode = menu->addAction("Enable Test Mode");
    m_testMode->setCheckable(true);
    connect(m_testMode, &QAction::triggered, this, [this] {
      m_logic.ToggleTestMode();
      Redraw();
    });
    menu->addSeparator();
  }
  m_serialNumber = menu->addAction("Serial Number...", this, [this] { OpenSerialNumberDialog(); });
  menu->addAction("&About Quorvane...", this, [this] {
    CAboutDlg about(this);
    about.exec();
  });
  menu->addSeparator();
  menu->addAction("Exit", this, [this] { close(); });
}

// The stored values come first because the column widths, the rectangle and Redraw use them. The
// tray icon is created before the window is shown because the minimised start depends on whether
// it exists.
void CQuorvaneDlg::Initialize() {
  m_logic.LoadRegistryValues();
  for (int i = 0; i < qvn::kJobListColumns; ++i) m_list->setColumnWidth(i, m_logic.columns[i]);
  // The stored rectangle: the window's outer top-left corner and its size.
  if (auto r = m_logic.StoredPosition()) {
    move(r->left, r->top);
    // A smaller stored size is raised to the window's minimum: 600 by 150 becomes 750 by 200.
    resize(std::max(r->Width(), 750), std::max(r->Height(), 200));
  }
  Redraw();
  if (!m_noGui && QSystemTrayIcon::isSystemTrayAvailable()) {
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    // The finished text is cut to 127 characters at most.
    m_tray->setToolTip(QString::fromStdString(
        ("Quorvane v3.2.7.119 [ SN: " + std::to_string(qvn::Settings::GetGlobalSerialNumber()) + " ]").substr(0, 127)));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Context) {
        // showNormal brings the window back from both the hidden and the minimised state; the two
        // calls after it put it in front and give it the focus.
        showNormal();
        raise();
        activateWindow();
      }
    });
    m_tray->show();
  }
  // NoGUI takes precedence over the minimise option.
  if (m_noGui) {
    hide();
  } else if (m_minimize) {
    // Without a tray the window stays reachable: minimised, never hidden.
    if (m_tray) hide(); else showMinimized();
  } else {
    show();
  }
}

void CQuorvaneDlg::Redraw() {
  // Until a first reporting status has been seen, the logic keeps the values it has. After that
  // the settings are loaded again on each redraw, so name, group and mode are current.
  if (const auto& status = m_app.LastReportingStatus(); status.seen) {
    reporting::ReportingSettings settings;
    settings.LoadCurrent();
    std::string text = status.text;
    // The manually set host fills in only when there is no text, no connection and Bonjour is
    // switched off.
    if (text.empty() && !status.connected && !settings.SOAPBonjourEnabed) text = settings.GetManualServerHost();
    m_logic.OnReportingStatus(text, status.connected, settings.Nickname, settings.Group, settings.ReportMode);
  }
  // The title is updated after the reporting status has been handed over, so that it can take the
  // new values into account.
  m_logic.UpdateTitle();
  setWindowTitle(QString::fromStdString(m_logic.Title()));
  const std::string& config = m_app.ConfigStatusLine();
  m_configLine->setText(QString::fromStdString(config));
  m_configLine->setVisible(!config.empty());
  m_bonjourLine->setText(QString::fromStdString(qvn::CQuorvaneDlgLogic::BonjourLine(m_app.BonjourRegistered())));
  m_bonjourLine->setVisible(m_logic.BonjourLineVisible());
  m_exit->setVisible(m_logic.ExitVisible());
  m_abort->setVisible(m_logic.AbortVisible());
  m_dragAndDrop->setVisible(m_logic.DragAndDropVisible());
  m_autoUpdate->setChecked(m_logic.AutoUpdate());
  if (m_showButtons) m_showButtons->setChecked(m_logic.ShowButtons());
  if (m_testMode) m_testMode->setChecked(qvn::Settings::GetTestModeFlag());
}

void CQuorvaneDlg::RememberRect() {
  // Position is that of the outer frame, but width and height are those of the inside. A frame
  // corner at 100,50 with an 800 by 400 inside is kept as 100, 50, 900, 450. move and resize in
  // Initialize expect just this mix, so the window does not grow by its frame at each start.
  const QPoint p = frameGeometry().topLeft();
  m_logic.rect = {p.x(), p.y(), p.x() + width(), p.y() + height()};
}

void CQuorvaneDlg::StoreLayout() {
  // Only the widths are collected here, because the move and resize handlers keep the rectangle up
  // to date.
  for (int i = 0; i < qvn::kJobListColumns; ++i) m_logic.columns[i] = m_list->columnWidth(i);
  m_logic.StoreRegistryValues(qvn::CQuorvaneDlgLogic::kLayout);
}

// The Exit button and the Exit menu item call close() and so pass through here too. When the
// application declines, ignoring the event keeps the window open and nothing is stored.
void CQuorvaneDlg::closeEvent(QCloseEvent* event) {
  if (m_app.ConfirmExit(false)) {
    StoreLayout();
    hide();
    event->accept();
  } else {
    event->ignore();
  }
}

void CQuorvaneDlg::changeEvent(QEvent* event) {
  // With a tray icon a minimised window disappears completely and comes back through the icon.
  // Without one it stays minimised, as hiding it would leave no way to reach it.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray) hide();
  QWidget::changeEvent(event);
}

void CQuorvaneDlg::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  RememberRect();
}

void CQuorvaneDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LOG4CXX_INFO(GuiLog(), "OnSize(nType=0, cx=" << width() << ", cy= " << height() << ")");
  RememberRect();
}
