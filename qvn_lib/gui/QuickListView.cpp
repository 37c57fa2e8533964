#include "qvn_lib/gui/QuickListView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// DrawText flags of a cell as Qt alignment: centred (1) or right (2), and
// vertically centred (4) or top.
Qt::Alignment AlignmentOf(uint32_t format) {
  Qt::Alignment a = (format & 0x1) ? Qt::AlignHCenter : (format & 0x2) ? Qt::AlignRight : Qt::AlignLeft;
  a |= (format & 0x4) ? Qt::AlignVCenter : Qt::AlignTop;
  return a;
}

constexpr uint32_t kBoxChecked = 0x400;
constexpr uint32_t kBoxPushButton = 0x10;

}  // namespace

// Every cell is the list's answer for it; nothing is kept here.
class CQuickListView::Model : public QAbstractTableModel {
 public:
  Model(CQuickList& list, QStringList headers, QObject* parent)
      : QAbstractTableModel(parent), m_list(list), m_headers(std::move(headers)) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_list.RowCount(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_headers.size(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::ToolTipRole) {
      const std::string tip = m_list.ToolText(m_list.ToolId(index.row(), index.column()));
      return tip.empty() ? QVariant() : QVariant(Q(tip));
    }
    const QuickListCellInfo info = m_list.GetCellInfo(index.row(), index.column());
    switch (role) {
      case Qt::DisplayRole:
        return Q(info.text);
      case Qt::TextAlignmentRole:
        return static_cast<int>(AlignmentOf(info.textFormat));
      case Qt::FontRole: {
        if (!info.bold && !info.italic) return {};
        QFont font;
        font.setBold(info.bold);
        font.setItalic(info.italic);
        return font;
      }
      case Qt::ForegroundRole:
        return info.textColour == kClrDefault ? QVariant() : QVariant(QBrush(FromColorRef(info.textColour)));
      case Qt::BackgroundRole:
        return info.backgroundColour == kClrDefault || info.backgroundColour == 0xFFFFFFFFu
                   ? QVariant()
                   : QVariant(QBrush(FromColorRef(info.backgroundColour)));
      default:
        return {};
    }
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (!m_list.GetCellInfo(index.row(), index.column()).noSelection) f |= Qt::ItemIsSelectable;
    return f;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size()) return m_headers[section];
    return {};
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void Changed() {
    if (rowCount() > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }

 private:
  CQuickList& m_list;
  QStringList m_headers;
};

// Draws a cell's box (check box or push button) at its left edge or
// centred, and its text beside it.
class CQuickListView::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(CQuickListView& view) : QStyledItemDelegate(&view), m_view(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QuickListCellInfo info = m_view.List().GetCellInfo(index.row(), index.column());
    if (!info.hasBox) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QRect box = BoxIn(option.rect, info);
    QStyleOptionViewItem rest = option;
    rest.rect.setLeft(info.centreBox ? option.rect.left() : box.right() + 1);
    if (info.centreBox) rest.text.clear();
    QStyledItemDelegate::paint(painter, rest, index);
    QStyle* style = m_view.style();
    QStyleOptionButton button;
    button.rect = box;
    button.state = QStyle::State_Enabled;
    if (info.boxState & kBoxPushButton) {
      button.text = Q(info.boxCaption);
      style->drawControl(QStyle::CE_PushButton, &button, painter, &m_view);
    } else {
      button.state |= (info.boxState & kBoxChecked) ? QStyle::State_On : QStyle::State_Off;
      style->drawControl(QStyle::CE_CheckBox, &button, painter, &m_view);
      if (!info.boxCaption.empty()) painter->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, Q(info.boxCaption));
    }
  }
  // A square as high as the row, at the cell's left edge or centred.
  static QRect BoxIn(const QRect& cell, const QuickListCellInfo& info) {
    const int side = std::min(cell.height(), cell.width());
    const int left = info.centreBox ? cell.left() + (cell.width() - side) / 2 : cell.left();
    return QRect(left, cell.top(), side, side);
  }

 private:
  CQuickListView& m_view;
};

CQuickListView::CQuickListView(CQuickList::Owner owner, QStringList headers, QWidget* parent)
    : QTableView(parent), m_list(std::make_unique<CQuickList>(std::move(owner))) {
  m_list->SetFullRowSelect(true);
  m_model = new Model(*m_list, headers, this);
  setModel(m_model);
  setItemDelegate(new Delegate(*this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(false);
  verticalHeader()->hide();
  std::vector<int> widths;
  for (int c = 0; c < headers.size(); ++c) widths.push_back(horizontalHeader()->sectionSize(c));
  m_list->SetColumns(widths);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int) {
    std::vector<int> now;
    for (int c = 0; c < m_model->columnCount(); ++c) now.push_back(horizontalHeader()->sectionSize(c));
    m_list->SetColumns(now, m_aligns);
  });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SyncState(); });
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QPoint screen = horizontalHeader()->mapToGlobal(at);
    m_list->HeaderRightClick(horizontalHeader()->logicalIndexAt(at), screen.x(), screen.y());
  });
}

CQuickListView::~CQuickListView() {
  if (m_editor != nullptr) m_editor->removeEventFilter(this);
  // The owner's rows may be gone before the view: ask for none. The cells
  // are the list's, so the model goes before the list does.
  m_list->SetRowCount(0);
  disconnect(selectionModel(), nullptr, this, nullptr);
  setModel(nullptr);
  delete m_model;
  m_model = nullptr;
}

void CQuickListView::SetRowCount(int rows) {
  CloseEditor();
  m_list->SetRowCount(rows);
  m_model->Reset();
  SyncState();
}

void CQuickListView::RefreshRows() {
  m_model->Changed();
  viewport()->update();
}

void CQuickListView::SetColumns(const std::vector<int>& widths, const std::vector<ColumnAlign>& aligns) {
  m_aligns = aligns;
  for (size_t c = 0; c < widths.size() && static_cast<int>(c) < m_model->columnCount(); ++c)
    horizontalHeader()->resizeSection(static_cast<int>(c), widths[c]);
  std::vector<int> now;
  for (int c = 0; c < m_model->columnCount(); ++c) now.push_back(horizontalHeader()->sectionSize(c));
  m_list->SetColumns(now, m_aligns);
}

int CQuickListView::FocusedRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

QRect CQuickListView::BoxRect(int row, int column) {
  const QuickListCellInfo info = m_list->GetCellInfo(row, column);
  if (!info.hasBox) return {};
  return Delegate::BoxIn(visualRect(m_model->index(row, column)), info);
}

void CQuickListView::SyncState() {
  m_list->SetFocus(hasFocus() || (m_editor != nullptr && m_editor->hasFocus()));
  m_list->SetFocusedRow(FocusedRow());
  std::vector<int> selected;
  if (selectionModel() != nullptr)
    for (const QModelIndex& index : selectionModel()->selectedRows()) selected.push_back(index.row());
  m_list->SetSelectedRows(std::move(selected));
}

void CQuickListView::ShowNavigationCell(int row) {
  if (row < 0 || row >= m_list->RowCount()) return;
  const QModelIndex cell = m_model->index(row, m_list->NavigationColumn);
  selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(cell);
  SyncState();
  viewport()->update();
}

void CQuickListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  SyncState();
}

void CQuickListView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  SyncState();
}

void CQuickListView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  SyncState();
}

bool CQuickListView::StartCellEdit(int row, int column, const std::string& initial) {
  EndCellEdit(false, 0);
  if (row >= 0 && row < m_list->RowCount()) scrollTo(m_model->index(row, 0));
  if (!m_list->StartEdit(row, column, initial)) return false;
  OpenEditor();
  return true;
}

void CQuickListView::OpenEditor() {
  if (!m_list->Edit() || m_editor != nullptr) return;
  const CQuickList::OpenEdit& e = *m_list->Edit();
  const QModelIndex cell = m_model->index(e.row, e.column);
  QRect area = visualRect(cell);
  const QRect box = BoxRect(e.row, e.column);
  if (!box.isNull()) area.setLeft(box.right() + 1);
  area.setRight(std::min(area.right(), viewport()->rect().right()));
  area.adjust(0, -1, 0, 2);
  m_editor = new QLineEdit(viewport());
  m_editor->setObjectName("1001");
  m_editor->setFont(font());
  m_editor->setAlignment(e.align == ColumnAlign::Centre  ? Qt::AlignHCenter
                         : e.align == ColumnAlign::Right ? Qt::AlignRight
                                                         : Qt::AlignLeft);
  m_editor->setText(Q(e.text));
  m_editor->setGeometry(area);
  m_editor->installEventFilter(this);
  m_editor->show();
  m_editor->setFocus();
  m_editor->selectAll();
  m_editor->setCursorPosition(static_cast<int>(m_editor->text().size()));
}

void CQuickListView::CloseEditor() {
  if (m_editor == nullptr) return;
  QLineEdit* editor = m_editor;
  m_editor = nullptr;
  editor->removeEventFilter(this);
  editor->hide();
  editor->deleteLater();
}

void CQuickListView::EndCellEdit(bool cancelled, int key) {
  if (m_ending || !m_list->Edit()) {
    CloseEditor();
    return;
  }
  m_ending = true;
  if (m_editor != nullptr) m_list->SetEditText(m_editor->text().toStdString());
  CloseEditor();
  m_list->EndEdit(cancelled, key);
  setFocus();
  m_ending = false;
  SyncState();
  RefreshRows();
}

bool CQuickListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_editor || m_editor == nullptr) return QTableView::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      EndCellEdit(false, CQuickList::kEnter);
      return true;
    }
    if (key == Qt::Key_Escape) {
      EndCellEdit(true, CQuickList::kEscape);
      return true;
    }
  } else if (event->type() == QEvent::ShortcutOverride) {
    // Enter and Escape belong to the edit box, not the dialog's buttons.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      event->accept();
      return true;
    }
  } else if (event->type() == QEvent::FocusOut && !m_ending) {
    if (m_list->EndEditOnKillFocus) {
      EndCellEdit(false, 0);
    } else {
      m_list->EditLostFocus();  // the owner hears of it; the box stays open
    }
  }
  return QTableView::eventFilter(watched, event);
}

void CQuickListView::PressBox(int row, int column) {
  if (row < 0 || !m_list->GetCellInfo(row, column).hasBox) return;
  m_list->Click(row, column, false, true);
  ShowNavigationCell(row);
  RefreshRows();
}

void CQuickListView::keyPressEvent(QKeyEvent* event) {
  SyncState();
  const int row = FocusedRow();
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (m_list->KeyDown(event->key() == Qt::Key_Left ? CQuickList::kLeft : CQuickList::kRight)) {
        ShowNavigationCell(row);
        return;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2: {
      EndCellEdit(false, 0);
      const bool consumed = m_list->KeyDown(event->key() == Qt::Key_F2 ? CQuickList::kF2 : CQuickList::kEnter);
      OpenEditor();
      if (consumed) {
        event->accept();
        return;
      }
      break;
    }
    case Qt::Key_Space:
      if (m_list->KeyboardNavigation && row >= 0 && m_list->GetCellInfo(row, m_list->NavigationColumn).hasBox) {
        PressBox(row, m_list->NavigationColumn);
        return;
      }
      break;
    default: {
      const QString text = event->text();
      if (text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const QByteArray bytes = text.toLatin1();
        if (m_list->Char(bytes.isEmpty() ? '\0' : bytes[0], event->isAutoRepeat() ? event->count() : 1)) {
          OpenEditor();
          return;
        }
      }
      break;
    }
  }
  QTableView::keyPressEvent(event);
}

void CQuickListView::keyboardSearch(const QString& search) {
  if (!m_typed.isValid() || m_typed.elapsed() > QApplication::keyboardInputInterval()) m_search.clear();
  m_typed.restart();
  m_search += search;
  if (m_search.isEmpty() || m_list->RowCount() == 0) return;
  const int current = FocusedRow();
  // A new search starts after the focused row; a longer one from it.
  const int start = m_search.size() == 1 ? current + 1 : std::max(current, 0);
  const int found = m_list->FindItem(start, m_search.toStdString());
  if (found >= 0) ShowNavigationCell(found);
}

void CQuickListView::scrollContentsBy(int dx, int dy) {
  if (m_editor != nullptr) EndCellEdit(false, 0);
  QTableView::scrollContentsBy(dx, dy);
}

void CQuickListView::mousePressEvent(QMouseEvent* event) {
  QTableView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex cell = indexAt(event->position().toPoint());
  if (!cell.isValid()) return;
  SyncState();
  const bool onBox = BoxRect(cell.row(), cell.column()).contains(event->position().toPoint());
  m_list->Click(cell.row(), cell.column(), false, onBox);
  ShowNavigationCell(cell.row());
  RefreshRows();
}

void CQuickListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex cell = indexAt(event->position().toPoint());
  if (!cell.isValid() || event->button() != Qt::LeftButton) {
    QTableView::mouseDoubleClickEvent(event);
    return;
  }
  EndCellEdit(false, 0);
  const bool onBox = BoxRect(cell.row(), cell.column()).contains(event->position().toPoint());
  if (m_list->DoubleClick(cell.row(), cell.column(), false, onBox)) OpenEditor();
}
