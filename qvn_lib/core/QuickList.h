#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// An owner-data list whose rows hold nothing: every cell's text and look is
// asked from the owner when the view paints, searches, edits or shows a
// tooltip. This is the list's behaviour without its painting: the cell
// requests, in-place editing, the keyboard navigation column, clicks,
// type-ahead search and tooltips.

inline constexpr uint32_t kClrDefault = 0xFF000000;

struct QuickListCellInfo {
  std::string text;
  std::string tooltip;     // kept between requests
  std::string boxCaption;  // kept between requests
  bool noSelection = false;
  bool editable = false;
  bool bold = false;
  bool italic = false;
  uint32_t textFormat = 0x8024;  // end ellipsis, single line, vertically centred
  int imageIndex = -1;
  bool imageNotHighlighted = true;
  bool centreImage = false;
  uint32_t imageBlendStyle = 4;
  uint32_t boxState = 0;  // 0x400 checked, 0x10 push button
  bool hasBox = false;
  bool centreBox = false;
  bool boxNotHighlighted = true;
  int progressMaximum = -1;
  int progressValue = 0;
  uint32_t progressColour = kClrDefault;
  uint32_t progressTextColour = kClrDefault;
  uint32_t progressEdge = 10;
  uint32_t textColour = kClrDefault;
  uint32_t backgroundColour = kClrDefault;
  uint32_t hotTextColour = kClrDefault;
  uint32_t selectedTextColour = kClrDefault;
  uint32_t selectedBackgroundFocused = kClrDefault;
  uint32_t selectedBackgroundUnfocused = kClrDefault;
  uint32_t navigationTextColour = kClrDefault;
  uint32_t navigationBackgroundColour = kClrDefault;
  int row = 0;
  int column = 0;
  bool selected = false;
  bool hot = false;

  // Back to the defaults, keeping the tooltip and the box caption.
  void Reset();
};

enum class ColumnAlign { Left, Centre, Right };

class CQuickList {
 public:
  // What the owner answers. Unset functions answer with the defaults.
  struct Owner {
    std::function<void(QuickListCellInfo&)> getCellInfo;
    // Before the navigation column moves: false refuses; the new column may
    // be changed.
    std::function<bool(int oldColumn, int& newColumn)> columnChanging;
    std::function<void(int row, int column, bool onImage, bool onBox)> cellClick;
    // Before an edit: may replace the text; true cancels.
    std::function<bool(int row, int column, std::string& text)> beginLabelEdit;
    // After an edit: the text, or nullptr when cancelled.
    std::function<void(int row, int column, const std::string* text)> endLabelEdit;
    std::function<void()> editKillFocus;
    // Right click on the header: the column under the cursor (-1: none) and
    // the cursor in screen coordinates.
    std::function<void(int column, int screenX, int screenY)> headerRightClick;
  };

  struct OpenEdit {
    int row = 0;
    int column = 0;
    std::string text;
    ColumnAlign align = ColumnAlign::Left;
  };

  enum Key : int { kEnter = 13, kEscape = 27, kF2 = 113, kLeft = 37, kRight = 39 };

  explicit CQuickList(Owner owner) : m_owner(std::move(owner)) {}

  // The view's shape: row count, column widths and header alignments.
  void SetRowCount(int rows) { m_rows = rows; }
  int RowCount() const { return m_rows; }
  void SetColumns(std::vector<int> widths, std::vector<ColumnAlign> aligns = {});
  int ColumnCount() const { return static_cast<int>(m_widths.size()); }
  // Focus state and the focused / hot / selected rows, as the view has them.
  void SetFocus(bool focused) { m_focused = focused; }
  void SetFocusedRow(int row) { m_focusedRow = row; }
  void SetHotRow(int row) { m_hotRow = row; }
  void SetSelectedRows(std::vector<int> rows) { m_selected = std::move(rows); }
  void SetFullRowSelect(bool on) { m_fullRowSelect = on; }

  // The cell record: reset, filled with what the list knows, then the owner's.
  virtual const QuickListCellInfo& GetCellInfo(int row, int column);
  virtual ~CQuickList() = default;

  // Opens the edit box on a cell; false when the cell cannot be edited (row
  // out of range, column missing or 4 pixels wide or less, not editable) or
  // the owner refuses. An open edit is ended first, keeping its text.
  bool StartEdit(int row, int column, const std::string& initial = {});
  const std::optional<OpenEdit>& Edit() const { return m_edit; }
  void SetEditText(std::string text);
  // Ends the open edit: Enter (13) and focus loss (0) keep the text, Escape
  // (27) cancels.
  void EndEdit(bool cancelled, int key);
  void EditLostFocus();
  int LastEndKey() const { return m_lastEndKey; }

  bool TryNavigateToColumn(int column);
  void SetNavigationColumn(int column) { NavigationColumn = column; }

  // Keys and characters of the list; true when consumed.
  bool KeyDown(int key);
  bool Char(char c, int repeat = 1);
  // Mouse on a cell (row -1: no cell).
  void Click(int row, int column, bool onImage, bool onBox);
  bool DoubleClick(int row, int column, bool onImage, bool onBox);
  // Scrolling ends an open edit, keeping its text.
  void Scrolled();
  void HeaderRightClick(int column, int screenX, int screenY) {
    if (m_owner.headerRightClick) m_owner.headerRightClick(column, screenX, screenY);
  }

  // Type-ahead: first row from `start` (wrapping) whose searched column begins
  // with `text` without regard to case; -1 when none.
  int FindItem(int start, const std::string& text);

  // Tooltip of the cell under the mouse: tool id row × 1000 + column + 1 (0:
  // none, while editing) and its text, at most 80 characters.
  int ToolId(int row, int column) const;
  std::string ToolText(int toolId);

  // Options, set by the owner before use.
  std::string EmptyListText;
  int FindColumn = -1;
  bool EditOnEnter = true;
  bool EditOnF2 = true;
  bool EditOnDblClick = true;
  bool EditOnWriting = false;
  bool EndEditOnKillFocus = true;
  bool KeyboardNavigation = true;
  int NavigationColumn = 0;

 private:
  Owner m_owner;
  QuickListCellInfo m_info;
  std::optional<OpenEdit> m_edit;
  std::vector<int> m_widths;
  std::vector<ColumnAlign> m_aligns;
  std::vector<int> m_selected;
  int m_rows = 0;
  int m_focusedRow = -1;
  int m_hotRow = -1;
  int m_lastEndKey = 0;
  bool m_focused = false;
  bool m_fullRowSelect = false;
};
