/*
 * Drives a list that stores no cell contents: painting data, editing, search and tooltips go
 * through GetCellInfo, which refills one shared record and lets the owner complete it. Keyboard,
 * typing and double-click input lead to StartEdit, and an edit closes through EndEdit, which hands
 * the text back to the owner. Clicks and arrow keys move the navigation column, which editing and
 * the default search then use.
 */
#include "qvn_lib/core/QuickList.h"

#include <algorithm>
#include <cctype>

// The two kept strings are moved into the fresh record first, because the final assignment
// overwrites each field.
void QuickListCellInfo::Reset() {
  QuickListCellInfo fresh;
  fresh.tooltip = std::move(tooltip);
  fresh.boxCaption = std::move(boxCaption);
  *this = std::move(fresh);
}

void CQuickList::SetColumns(std::vector<int> widths, std::vector<ColumnAlign> aligns) {
  m_widths = std::move(widths);
  aligns.resize(m_widths.size(), ColumnAlign::Left);
  m_aligns = std::move(aligns);
}

// The returned reference points at the shared record, so the next request overwrites it; copy what
// must last longer.
const QuickListCellInfo& CQuickList::GetCellInfo(int row, int column) {
  m_info.Reset();
  m_info.row = row;
  m_info.column = column;
  const bool rowSelected = std::find(m_selected.begin(), m_selected.end(), row) != m_selected.end();
  m_info.selected = rowSelected && (column == 0 || m_fullRowSelect) && m_focused;
  m_info.hot = row == m_hotRow;
  if (column >= 0 && column < ColumnCount()) {
    if (m_aligns[column] == ColumnAlign::Centre) m_info.textFormat = 0x8025;
    if (m_aligns[column] == ColumnAlign::Right) m_info.textFormat = 0x8026;
  }
  if (m_owner.getCellInfo) m_owner.getCellInfo(m_info);
  return m_info;
}

// The text is copied out of the shared record before the owner is asked. An edit already open is
// ended only after the new cell has been accepted, so a refusal leaves it open. `initial` is
// appended: "ab" with "c" opens as "abc".
bool CQuickList::StartEdit(int row, int column, const std::string& initial) {
  if (row < 0 || row >= m_rows || column < 0 || column >= ColumnCount() || m_widths[column] <= 4) return false;
  if (!GetCellInfo(row, column).editable) return false;
  std::string text = m_info.text;
  if (m_owner.beginLabelEdit && m_owner.beginLabelEdit(row, column, text)) return false;
  if (m_edit) EndEdit(false, 0);
  m_edit = OpenEdit{row, column, text + initial, m_aligns[column]};
  return true;
}

void CQuickList::SetEditText(std::string text) {
  if (m_edit) m_edit->text = std::move(text);
}

void CQuickList::EndEdit(bool cancelled, int key) {
  if (!m_edit) return;
  // The edit is moved out and closed before the owner is called, so the callback finds no open
  // edit. Its text pointer is valid only during that call.
  const OpenEdit ended = std::move(*m_edit);
  m_edit.reset();
  m_lastEndKey = key;
  m_focused = true;
  if (m_owner.endLabelEdit) m_owner.endLabelEdit(ended.row, ended.column, cancelled ? nullptr : &ended.text);
}

void CQuickList::EditLostFocus() {
  if (!m_edit) return;
  if (EndEditOnKillFocus) {
    EndEdit(false, 0);
  } else if (m_owner.editKillFocus) {
    m_owner.editKillFocus();
  }
}

bool CQuickList::TryNavigateToColumn(int column) {
  if (column < 0 || column >= ColumnCount()) return false;
  int next = column;
  if (m_owner.columnChanging && !m_owner.columnChanging(NavigationColumn, next)) return false;
  SetNavigationColumn(next);
  return true;
}

bool CQuickList::KeyDown(int key) {
  if (m_edit) {
    if (key == kEnter) EndEdit(false, kEnter);
    if (key == kEscape) EndEdit(true, kEscape);
    return key == kEnter || key == kEscape;
  }
  if (!KeyboardNavigation) return false;
  if (key == kLeft || key == kRight) {
    // An arrow at the edge is still consumed: Left in column 0 asks for -1, which is refused.
    TryNavigateToColumn(NavigationColumn + (key == kLeft ? -1 : 1));
    return true;
  }
  if ((key == kEnter && EditOnEnter) || (key == kF2 && EditOnF2)) {
    StartEdit(m_focusedRow, NavigationColumn);
    return true;
  }
  return false;
}

bool CQuickList::Char(char c, int repeat) {
  // The cast keeps bytes above 127 from counting as negative, and thus as control characters.
  if (m_edit || !KeyboardNavigation || !EditOnWriting || static_cast<unsigned char>(c) <= ' ') return false;
  StartEdit(m_focusedRow, NavigationColumn, std::string(static_cast<size_t>(std::max(repeat, 1)), c));
  return true;
}

void CQuickList::Click(int row, int column, bool onImage, bool onBox) {
  if (row < 0 || row >= m_rows || column < 0 || column >= ColumnCount()) return;
  TryNavigateToColumn(column);
  if (m_owner.cellClick) m_owner.cellClick(row, column, onImage, onBox);
}

bool CQuickList::DoubleClick(int row, int column, bool onImage, bool onBox) {
  if (!EditOnDblClick || onImage || onBox) return false;
  return StartEdit(row, column);
}

void CQuickList::Scrolled() {
  if (m_edit) EndEdit(false, 0);
}

int CQuickList::FindItem(int start, const std::string& text) {
  if (FindColumn == -2 || m_rows <= 0) return -1;
  const int column = FindColumn == -1 ? NavigationColumn : FindColumn;
  if (start < 0 || start >= m_rows) start = 0;
  auto matches = [&](const std::string& cell) {
    if (cell.size() < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(cell[i])) != std::tolower(static_cast<unsigned char>(text[i])))
        return false;
    return true;
  };
  int row = start;
  // Starting at row 3 of 5, the order is 3, 4, 0, 1, 2. An empty text matches the first row tried.
  do {
    if (matches(GetCellInfo(row, column).text)) return row;
    row = (row + 1) % m_rows;
  } while (row != start);
  return -1;
}

int CQuickList::ToolId(int row, int column) const {
  if (m_edit || row < 0 || column < 0) return 0;
  // Row 2, column 3 gives 2004; ToolText takes off the 1 and splits 2003 back into 2 and 3. The
  // added 1 keeps 0 free for no tool.
  return row * 1000 + column + 1;
}

std::string CQuickList::ToolText(int toolId) {
  if (toolId <= 0) return {};
  const int row = (toolId - 1) / 1000;
  const int column = (toolId - 1) % 1000;
  return GetCellInfo(row, column).tooltip.substr(0, 80);
}
