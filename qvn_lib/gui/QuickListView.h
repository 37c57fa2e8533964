#pragma once

#include <QElapsedTimer>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

#include "qvn_lib/core/QuickList.h"

class QLineEdit;

// The editable owner-data list as a widget: rows hold nothing, every cell is
// asked from the owner through the list's cell requests; the keyboard moves
// a navigation column within the focused row, Enter or F2 edits its cell in
// place, Space presses its box, typed text searches the navigation column,
// and each cell shows the tooltip its owner gives.
class CQuickListView : public QTableView {
 public:
  CQuickListView(CQuickList::Owner owner, QStringList headers, QWidget* parent = nullptr);
  ~CQuickListView() override;

  CQuickList& List() { return *m_list; }
  // The owner's rows changed: the row count and every visible cell.
  void SetRowCount(int rows);
  void RefreshRows();
  // Column widths in pixels and header alignments.
  void SetColumns(const std::vector<int>& widths, const std::vector<ColumnAlign>& aligns = {});
  // The edit box while a cell is being edited.
  QLineEdit* Editor() const { return m_editor; }
  // Starts an edit on a cell as the list allows it; false when refused.
  bool StartCellEdit(int row, int column, const std::string& initial = {});
  // The focused row (-1: none).
  int FocusedRow() const;
  // Where the box of a cell lies (empty when it has none).
  QRect BoxRect(int row, int column);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyboardSearch(const QString& search) override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Model;
  class Delegate;
  void SyncState();
  void ShowNavigationCell(int row);
  void OpenEditor();
  void EndCellEdit(bool cancelled, int key);
  void CloseEditor();
  void PressBox(int row, int column);

  std::unique_ptr<CQuickList> m_list;
  Model* m_model = nullptr;
  QLineEdit* m_editor = nullptr;
  bool m_ending = false;
  std::vector<ColumnAlign> m_aligns;
  // Type-ahead: what was typed within the keyboard input interval.
  QString m_search;
  QElapsedTimer m_typed;
};
