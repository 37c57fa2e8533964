#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvn_lib/core/JobList.h"
#include "qvn_lib/core/MainWindowLogic.h"
#include "qvn_lib/core/QuorvaneApp.h"
#include "qvn_lib/core/StatusDetails.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSystemTrayIcon;
class QTreeView;
class QMimeData;
class QUrl;

// What the window's job commands act on: the job handler and the desktop.
struct JobListCommands {
  std::function<void(int32_t jobId)> cancelJob;
  std::function<void()> stopJobHandler;
  // Opens a folder, an ftp:// address or a file; QDesktopServices unless set.
  std::function<void(const QUrl&)> open;
  // Information box; a QMessageBox unless set.
  std::function<void(const std::string&)> inform;
  // Shows the status details dialog; modal COvxStatusInfoDetails unless set.
  std::function<void(const qvn::StatusDetailsText&)> showStatusDetails;
  // The status table for bare codes.
  qvn::StatusLookup statusLookup;
  std::function<bool()> controlHeld;
};

// What the window's drop target and drag-and-drop settings reach: the
// program's drop handling, handed in by the program.
struct DropTargetCommands {
  // Handles the dropped items in order with the modifier keys (qvn::drop
  // key bits); true when the last item was accepted.
  std::function<bool(const std::vector<std::string>& items, uint32_t keys)> drop;
  // The "Drag And Drop" button and menu item: the settings dialog.
  std::function<void()> openSettings;
};

// The program's window: the job list, the buttons, the configurator and
// DNS-SD lines, the window menu and the tray icon. Its rules live in
// CQuorvaneDlgLogic; this class only shows them.
class CQuorvaneDlg : public QWidget {
 public:
  CQuorvaneDlg(qvn::CQuorvaneApp& app, bool noGui, bool minimize,
               std::function<bool(const std::string&)> askYesNo = {});
  ~CQuorvaneDlg() override;

  // Loads the stored values and shows the window (unless NoGUI or
  // Minimize); adds the tray icon unless NoGUI.
  void Initialize();
  void Redraw();
  // The layout part of the registry, as the exit stores it.
  void StoreLayout();

  qvn::CQuorvaneDlgLogic& Logic() { return m_logic; }
  QTreeView* List() const { return m_list; }
  // The job table: the job handler's observer calls go here.
  qvn::CJobList& Jobs() { return *m_jobs; }
  void SetJobListCommands(JobListCommands commands);
  // Accepts drops once set.
  void SetDropTargetCommands(DropTargetCommands commands);
  // The items of dropped data: a uri-list's items, else its text.
  static std::vector<std::string> DroppedItems(const QMimeData& data);
  // The drop keys of Qt's modifiers.
  static uint32_t DropKeys(Qt::KeyboardModifiers modifiers);
  // Handles dropped data as a drop on the window does; true when accepted.
  bool HandleDrop(const QMimeData& data, Qt::KeyboardModifiers modifiers);

  // The list's context menu as it would pop up now.
  std::unique_ptr<QMenu> BuildContextMenu();
  // Commands of the list.
  void AbortSelected();
  void OnAbortButton();
  void ShowStatusDetails();
  void OpenDestinationFolder();
  void OpenXmlJobFile();
  void ClearList();
  // Command 32772: the node serial number dialog, modal; OK keeps the
  // number for the next start.
  void OpenSerialNumberDialog();
  // "Vrk_Status.xml" could not be loaded: a warning box (only logged with
  // NoGUI); `show` replaces the box.
  void WarnMissingStatusTable(const std::function<void(const std::string&)>& show = {});
  // Selected rows in list order.
  std::vector<int> SelectedRows() const;
  QLabel* ConfigLine() const { return m_configLine; }
  QLabel* BonjourLine() const { return m_bonjourLine; }
  QPushButton* ExitButton() const { return m_exit; }
  QPushButton* AbortButton() const { return m_abort; }
  QPushButton* DragAndDropButton() const { return m_dragAndDrop; }
  QAction* AutoUpdateAction() const { return m_autoUpdate; }
  QAction* ShowButtonsAction() const { return m_showButtons; }
  QAction* TestModeAction() const { return m_testMode; }
  QAction* SerialNumberAction() const { return m_serialNumber; }
  QSystemTrayIcon* Tray() const { return m_tray; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenu();
  void RememberRect();
  void Inform(const std::string& text);
  void Open(const QUrl& url);

  qvn::CQuorvaneApp& m_app;
  bool m_noGui;
  bool m_minimize;
  qvn::CQuorvaneDlgLogic m_logic;
  QMenuBar* m_menu = nullptr;
  std::unique_ptr<qvn::CJobList> m_jobs;
  JobListCommands m_commands;
  DropTargetCommands m_drop;
  QTreeView* m_list = nullptr;
  QPushButton* m_exit = nullptr;
  QPushButton* m_abort = nullptr;
  QPushButton* m_dragAndDrop = nullptr;
  QLabel* m_configLine = nullptr;
  QLabel* m_bonjourLine = nullptr;
  QAction* m_autoUpdate = nullptr;
  QAction* m_showButtons = nullptr;
  QAction* m_testMode = nullptr;
  QAction* m_serialNumber = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
};
