#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qvn_lib/core/NLEConfigForm.h"
#include "qvn_lib/core/NLEEntry.h"
#include "qvn_lib/gui/QuickListView.h"

class QComboBox;
class QUrl;

// What the NLE configuration dialog reaches outside itself.
struct NLEConfigCommands {
  // The program's data folder (where the metadata template lies).
  std::string dataFolder;
  // Opens an address; QDesktopServices unless set.
  std::function<void(const QUrl&)> open;
  // Error box; a QMessageBox unless set.
  std::function<void(const std::string&)> showError;
  // The metadata field chosen for a mapping from the offered ones (a popup
  // menu unless set); -1 for none.
  std::function<int(const std::vector<qvn::nledlg::TemplateField>&)> chooseField;
  // The encoder profile picked for a transcode target ("" when cancelled); a
  // file dialog unless set.
  std::function<std::string()> pickProfile;
  // The Interplay tools are shown (Ctrl held at the opening) and reached here.
  bool tools = false;
  qvn::nledlg::InterplayTools interplay;
};

// The "NLE Config" dialog: edits the configuration's NLE entries in place,
// one entry at a time; keeping or dropping the edits is the opener's
// business. Controls are reached by their numbers.
class CNLEConfigDlg : public QDialog {
 public:
  CNLEConfigDlg(std::vector<NLEEntry>& entries, NLEConfigCommands commands, QWidget* parent = nullptr);
  ~CNLEConfigDlg() override;

  QWidget* Control(int id) const;
  // The entry list dropped down: the boxes go into the entry shown.
  void OnDropDown();
  void OnSelectionChanged(int index);
  void OnActiveClicked();
  void OnTestConnection();
  // A click on the box of a cell of the target list: its button picks the
  // profile.
  void OnCellClick(int row, int column);
  CQuickListView* Mappings() const { return m_mappings; }
  CQuickListView* Targets() const { return m_targets; }
  // Right click on a row of the mapping list.
  void OnMappingRightClick(int row);
  int Selected() const { return m_selected; }
  // The Interplay tools.
  void OnBnClickedGetFolders();
  void OnNewFolder();
  void OnCheckInAaf();
  void accept() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The columns' shares of the lists' widths.
  void SizeColumns();
  void LoadEntryToControls();
  void StoreControlsToEntry(size_t index);
  void ShowError(const std::string& text);
  qvn::nledlg::InterplayLogin Login() const;
  std::string Text(int id) const;
  QWidget* Add(int id, QWidget* widget);

  std::vector<NLEEntry>& m_entries;
  NLEConfigCommands m_commands;
  std::map<int, QWidget*> m_controls;
  int m_selected = -1;
  // The row of the entry shown; null outside its rows.
  NLEFieldToMap* Mapping(int row);
  NLESelectiveTranscodeTarget* Target(int row);

  CQuickListView* m_mappings = nullptr;  // 1227
  CQuickListView* m_targets = nullptr;   // 1228
};
