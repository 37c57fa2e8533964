#include "qvn_lib/core/ListCtrlWithCustomDraw.h"

#include <algorithm>
#include <numeric>

namespace qvn {

CListCtrlWithCustomDraw::CListCtrlWithCustomDraw(std::vector<std::string> headers, PostToOwner postToOwner,
                                                 QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers)), m_post(std::move(postToOwner)) {}

int CListCtrlWithCustomDraw::InsertItem(int index, const std::string& text) {
  index = std::clamp(index, 0, GetItemCount());
  beginInsertRows(QModelIndex(), index, index);
  Row row;
  row.texts.resize(m_headers.size());
  if (!row.texts.empty()) row.texts[0] = text;
  m_rows.insert(m_rows.begin() + index, std::move(row));
  endInsertRows();
  return index;
}

bool CListCtrlWithCustomDraw::DeleteItem(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  beginRemoveRows(QModelIndex(), index, index);
  m_rows.erase(m_rows.begin() + index);
  endRemoveRows();
  return true;
}

bool CListCtrlWithCustomDraw::SetItemText(int index, int column, const std::string& text) {
  if (index < 0 || index >= GetItemCount() || column < 0 || column >= static_cast<int>(m_headers.size())) return false;
  auto& cell = m_rows[static_cast<size_t>(index)].texts[static_cast<size_t>(column)];
  if (cell == text) return true;
  cell = text;
  const QModelIndex at = this->index(index, column);
  emit dataChanged(at, at, {Qt::DisplayRole});
  return true;
}

std::string CListCtrlWithCustomDraw::GetItemText(int index, int column) const {
  if (index < 0 || index >= GetItemCount() || column < 0 || column >= static_cast<int>(m_headers.size())) return {};
  return m_rows[static_cast<size_t>(index)].texts[static_cast<size_t>(column)];
}

bool CListCtrlWithCustomDraw::SetItemData(int index, int32_t itemData) {
  if (index < 0 || index >= GetItemCount()) return false;
  m_rows[static_cast<size_t>(index)].itemData = itemData;
  emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
  return true;
}

int32_t CListCtrlWithCustomDraw::GetItemData(int index) const {
  if (index < 0 || index >= GetItemCount()) return 0;
  return m_rows[static_cast<size_t>(index)].itemData;
}

int CListCtrlWithCustomDraw::FindItem(int32_t itemData) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (m_rows[static_cast<size_t>(i)].itemData == itemData) return i;
  }
  return -1;
}

void CListCtrlWithCustomDraw::SortItems(const std::function<int(int32_t, int32_t)>& compare) {
  std::vector<int> order(m_rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return compare(m_rows[static_cast<size_t>(a)].itemData, m_rows[static_cast<size_t>(b)].itemData) < 0;
  });
  if (std::is_sorted(order.begin(), order.end())) return;
  emit layoutAboutToBeChanged();
  std::vector<int> newRowOf(order.size());
  std::vector<Row> sorted;
  sorted.reserve(m_rows.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(m_rows[static_cast<size_t>(order[i])]));
  }
  m_rows = std::move(sorted);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& old : before) {
    after.push_back(old.isValid() ? index(newRowOf[static_cast<size_t>(old.row())], old.column()) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

int CListCtrlWithCustomDraw::AddItemInfo(int32_t itemData, int32_t parentItemData, bool group) {
  ItemDrawInfo info;
  info.itemData = itemData;
  info.parentItemData = parentItemData;
  info.group = group;
  info.background = group ? kGroupColour : (parentItemData != -1 ? kChildColour : kPlainColour);
  m_info.emplace(itemData, info);  // a record made earlier stays as it is
  if (group) CollapseGroup(itemData);
  if (parentItemData != -1) {
    auto hidden = m_hidden.find(parentItemData);
    if (hidden != m_hidden.end()) {
      hidden->second.push_back(itemData);
      const int at = FindItem(itemData);
      if (at >= 0) DeleteItem(at);
    }
  }
  return 0;
}

bool CListCtrlWithCustomDraw::DeleteItemAndInfo(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  const int32_t itemData = GetItemData(index);
  const bool deleted = DeleteItem(index);
  m_info.erase(itemData);
  auto hidden = m_hidden.find(itemData);
  if (hidden != m_hidden.end()) {
    for (int32_t child : hidden->second) m_info.erase(child);
    m_hidden.erase(hidden);
  }
  return deleted;
}

bool CListCtrlWithCustomDraw::IsHiddenOrCollapsed(int32_t itemData, bool groupsCount) const {
  for (const auto& [group, children] : m_hidden) {
    if (groupsCount && group == itemData) return true;
    if (std::find(children.begin(), children.end(), itemData) != children.end()) return true;
  }
  return false;
}

int32_t CListCtrlWithCustomDraw::GetParentItemData(int32_t itemData) const {
  auto it = m_info.find(itemData);
  return it == m_info.end() ? -1 : it->second.parentItemData;
}

bool CListCtrlWithCustomDraw::IsGroupItem(int32_t itemData) const {
  auto it = m_info.find(itemData);
  return it != m_info.end() && it->second.group;
}

int CListCtrlWithCustomDraw::CollapseGroup(int32_t group) {
  std::vector<int32_t> taken;
  for (int i = 0; i < GetItemCount();) {
    const int32_t itemData = GetItemData(i);
    auto info = m_info.find(itemData);
    if (info != m_info.end()) {
      if (info->second.parentItemData == group) {
        taken.push_back(itemData);
        DeleteItem(i);
        continue;  // the next row now sits at i
      }
      if (itemData == group) info->second.collapsed = true;
    }
    ++i;
  }
  m_hidden.emplace(group, std::move(taken));  // an entry made earlier stays with its list
  return 0;
}

int CListCtrlWithCustomDraw::ExpandGroup(int32_t group) {
  auto hidden = m_hidden.find(group);
  if (hidden == m_hidden.end()) return -1;
  std::vector<int32_t> children = std::move(hidden->second);
  m_hidden.erase(hidden);
  for (int32_t child : children) {
    if (m_post) m_post(child, kReinsertMask);
  }
  return 0;
}

void CListCtrlWithCustomDraw::OnNMDblclk(int firstSelected) {
  if (firstSelected < 0 || firstSelected >= GetItemCount()) return;
  auto info = m_info.find(GetItemData(firstSelected));
  if (info == m_info.end() || !info->second.group) return;
  const int32_t group = info->first;
  if (info->second.collapsed) {
    if (ExpandGroup(group) == 0) m_info[group].collapsed = false;
  } else {
    if (CollapseGroup(group) == 0) m_info[group].collapsed = true;
  }
  const int at = FindItem(group);
  if (at >= 0) emit dataChanged(index(at, 0), index(at, columnCount() - 1));
}

CListCtrlWithCustomDraw::DrawColours CListCtrlWithCustomDraw::OnNMCustomdraw(int32_t itemData,
                                                                         uint32_t proposedText) const {
  auto info = m_info.find(itemData);
  if (info == m_info.end()) return {};
  DrawColours colours;
  colours.background = info->second.background;
  colours.text = info->second.background < 0x878787 ? kWhiteText : proposedText;
  return colours;
}

std::vector<int32_t> CListCtrlWithCustomDraw::HiddenChildren(int32_t group) const {
  auto it = m_hidden.find(group);
  return it == m_hidden.end() ? std::vector<int32_t>{} : it->second;
}

int CListCtrlWithCustomDraw::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : GetItemCount();
}

int CListCtrlWithCustomDraw::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant CListCtrlWithCustomDraw::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= GetItemCount()) return {};
  const Row& row = m_rows[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(row.texts[static_cast<size_t>(index.column())]);
    case kItemDataRole:
      return row.itemData;
    case kBackgroundColourRole:
      return OnNMCustomdraw(row.itemData).background;
    case kTextColourRole:
      return OnNMCustomdraw(row.itemData).text;
    default:
      return {};
  }
}

QVariant CListCtrlWithCustomDraw::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(m_headers.size())) {
    return {};
  }
  return QString::fromStdString(m_headers[static_cast<size_t>(section)]);
}

}  // namespace qvn
