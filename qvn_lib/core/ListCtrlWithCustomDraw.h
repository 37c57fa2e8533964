#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qvn {

// The job list's rows as a flat table: each row carries item data (the job
// id) and one text per column. Rows may carry a draw record that fixes their
// background, and form at most two levels: a group row whose children are
// taken out of the table while it is collapsed and handed back to the owner,
// one by one, when it is expanded. The class knows nothing about jobs.
// GUI thread only.
class CListCtrlWithCustomDraw : public QAbstractTableModel {
 public:
  // 0x00BBGGRR colours.
  static constexpr uint32_t kGroupColour = 0x828282;
  static constexpr uint32_t kChildColour = 0xD7D7D7;
  static constexpr uint32_t kPlainColour = 0xFFFFFF;
  static constexpr uint32_t kWhiteText = 0xFFFFFF;
  static constexpr uint32_t kDefaultColour = 0xFF000000;  // the view's own colour
  // Asks the owner to insert a child row again and fill every column.
  static constexpr uint32_t kReinsertMask = 0x10FFF;

  enum Role : int {
    kItemDataRole = Qt::UserRole + 1,
    kBackgroundColourRole,  // uint 0x00BBGGRR or kDefaultColour
    kTextColourRole,        // uint, kDefaultColour leaves the view's colour
  };

  struct DrawColours {
    uint32_t background = kDefaultColour;
    uint32_t text = kDefaultColour;
  };

  // `postToOwner` (item data, mask) must queue, not call back at once: the
  // owner inserts the rows after the double-click was handled.
  using PostToOwner = std::function<void(int32_t itemData, uint32_t mask)>;

  CListCtrlWithCustomDraw(std::vector<std::string> headers, PostToOwner postToOwner, QObject* parent = nullptr);

  // Table primitives.
  int GetItemCount() const { return static_cast<int>(m_rows.size()); }
  // Inserts a row with `text` in column 0 at `index` (clamped); its index.
  int InsertItem(int index, const std::string& text);
  bool DeleteItem(int index);
  bool SetItemText(int index, int column, const std::string& text);
  std::string GetItemText(int index, int column) const;
  bool SetItemData(int index, int32_t itemData);
  int32_t GetItemData(int index) const;
  // The first row from index 0 with this item data, -1 when none.
  int FindItem(int32_t itemData) const;
  // Stable sort; `compare` (a, b) > 0 puts a after b.
  void SortItems(const std::function<int(int32_t, int32_t)>& compare);

  // Draw records and groups.
  int AddItemInfo(int32_t itemData, int32_t parentItemData, bool group);
  bool DeleteItemAndInfo(int index);
  bool IsHiddenOrCollapsed(int32_t itemData, bool groupsCount) const;
  int32_t GetParentItemData(int32_t itemData) const;
  bool IsGroupItem(int32_t itemData) const;
  int CollapseGroup(int32_t group);
  int ExpandGroup(int32_t group);
  // Double-click with `firstSelected` the first selected row (-1 none): a
  // group row is collapsed or expanded; anything else changes nothing.
  void OnNMDblclk(int firstSelected);
  // The colours of a row at its item pre-paint; `proposedText` is the
  // view's text colour.
  DrawColours OnNMCustomdraw(int32_t itemData, uint32_t proposedText = kDefaultColour) const;
  // The children of a collapsed group, in the order they were taken out.
  std::vector<int32_t> HiddenChildren(int32_t group) const;
  bool HasRecord(int32_t itemData) const { return m_info.count(itemData) != 0; }

  // QAbstractItemModel
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct ItemDrawInfo {
    int32_t itemData = 0;
    int32_t parentItemData = -1;
    bool group = false;
    bool collapsed = false;
    uint32_t background = kPlainColour;
  };
  struct Row {
    int32_t itemData = 0;
    std::vector<std::string> texts;
  };

  std::vector<std::string> m_headers;
  PostToOwner m_post;
  std::vector<Row> m_rows;
  std::map<int32_t, ItemDrawInfo> m_info;
  std::map<int32_t, std::vector<int32_t>> m_hidden;  // collapsed group -> its children out of the table
};

}  // namespace qvn
