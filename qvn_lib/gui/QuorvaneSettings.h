#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

#include "qvn_lib/core/DropJobSettings.h"
#include "qvn_lib/core/SettingsForm.h"

class QWidget;

// What the settings dialog reaches outside itself.
struct SettingsDialogCommands {
  // The Reset button's default destination name mask.
  std::function<std::string()> defaultNameMask;
  // Yes/No question; a QMessageBox unless set.
  std::function<bool(const std::string&)> askYesNo;
  // The "NLE Config" button (true while Ctrl is held).
  std::function<void(bool tools)> nleConfig;
};

// The drag-and-drop settings dialog: edits a copy of the record's values and
// writes them back only on OK. Controls are reached by their numbers.
class CQuorvaneSettings : public QDialog {
 public:
  CQuorvaneSettings(DropJobSettings& record, bool testMode, SettingsDialogCommands commands,
                    QWidget* parent = nullptr);

  // The right-hand column as a whole, shown in test mode only.
  static constexpr int kRightColumn = 0;
  QWidget* Control(int id) const;
  // Applies the control states for the working values.
  void UpdateControls();
  // The Destination box lost the focus: its code goes into the record.
  void CommitDestination();
  void accept() override;

 private:
  void Load();
  void Read();
  // The "..." buttons: a folder into an edit box, a file into a path box.
  void BrowseFolder(int box, const QString& title);
  void BrowseFile(int box, const QStringList& filters, const QString& suffix);
  QWidget* Add(int id, QWidget* widget);

  DropJobSettings& m_record;
  bool m_testMode;
  SettingsDialogCommands m_commands;
  qvn::settingsdlg::SettingsForm m_form;
  std::map<int, QWidget*> m_controls;
};
