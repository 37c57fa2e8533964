#include "qvn_lib/gui/QuorvaneDlg.h"

#include <log4cxx/logger.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QVBoxLayout>

#include "qvn_lib/settings/Settings.h"
#include "reporting/settings/ReportingSettings.h"

namespace {

log4cxx::LoggerPtr GuiLog() { return log4cxx::Logger::getLogger("quorvane.gui"); }

const char* const kColumns[] = {"Job Type",   "Source",     "Clip / File",   "Destination",  "Status",     "FrameRate",
                                "ByteRate",   "Start Time", "End Time",      "Quadrel JobID", "XML job file"};

}  // namespace

CQuorvaneDlg::CQuorvaneDlg(qvn::CQuorvaneApp& app, bool noGui, bool minimize,
                           std::function<bool(const std::string&)> askYesNo)
    : m_app(app), m_noGui(noGui), m_minimize(minimize), m_logic(noGui, std::move(askYesNo)) {
  setMinimumSize(750, 200);
  auto* layout = new QVBoxLayout(this);
  m_menu = new QMenuBar(this);
  layout->setMenuBar(m_menu);
  m_list = new QTableWidget(0, qvn::Settings::IsTestMode() ? 11 : 10, this);
  for (int i = 0; i < m_list->columnCount(); ++i) m_list->setHorizontalHeaderItem(i, new QTableWidgetItem(kColumns[i]));
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->verticalHeader()->hide();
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

  BuildMenu();
  m_app.onStatusChanged = [this] { Redraw(); };
}

CQuorvaneDlg::~CQuorvaneDlg() { m_app.onStatusChanged = nullptr; }

void CQuorvaneDlg::BuildMenu() {
  m_menu->clear();
  QMenu* menu = m_menu->addMenu("&Quorvane");
  m_autoUpdate = menu->addAction("Disp. AutoUpdate");
  m_autoUpdate->setCheckable(true);
  connect(m_autoUpdate, &QAction::triggered, this, [this] {
    m_logic.ToggleAutoUpdate();
    Redraw();
  });
  menu->addSeparator();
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
  menu->addAction("&About Quorvane...", this, [this] {
    QMessageBox::about(this, "About Quorvane", "Quorvane Version 3.2.7.119");
  });
  menu->addSeparator();
  menu->addAction("Exit", this, [this] { close(); });
}

void CQuorvaneDlg::Initialize() {
  m_logic.LoadRegistryValues();
  for (int i = 0; i < qvn::kJobListColumns; ++i) m_list->setColumnWidth(i, m_logic.columns[i]);
  // The stored rectangle: the window's outer top-left corner and its size.
  if (auto r = m_logic.StoredPosition()) {
    move(r->left, r->top);
    resize(std::max(r->Width(), 750), std::max(r->Height(), 200));
  }
  Redraw();
  if (!m_noGui && QSystemTrayIcon::isSystemTrayAvailable()) {
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    m_tray->setToolTip(QString::fromStdString(
        ("Quorvane v3.2.7.119 [ SN: " + std::to_string(qvn::Settings::GetGlobalSerialNumber()) + " ]").substr(0, 127)));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Context) {
        showNormal();
        raise();
        activateWindow();
      }
    });
    m_tray->show();
  }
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
  if (const auto& status = m_app.LastReportingStatus(); status.seen) {
    reporting::ReportingSettings settings;
    settings.LoadCurrent();
    std::string text = status.text;
    if (text.empty() && !status.connected && !settings.SOAPBonjourEnabed) text = settings.GetManualServerHost();
    m_logic.OnReportingStatus(text, status.connected, settings.Nickname, settings.Group, settings.ReportMode);
  }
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
  const QPoint p = frameGeometry().topLeft();
  m_logic.rect = {p.x(), p.y(), p.x() + width(), p.y() + height()};
}

void CQuorvaneDlg::StoreLayout() {
  for (int i = 0; i < qvn::kJobListColumns; ++i) m_logic.columns[i] = m_list->columnWidth(i);
  m_logic.StoreRegistryValues(qvn::CQuorvaneDlgLogic::kLayout);
}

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
