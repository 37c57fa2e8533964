#include "qvn_lib/gui/NLEConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <log4cxx/logger.h>

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A cell of the dialog's answers as the list's cell record: left- and
// top-aligned unless centred, push buttons highlighted with their row.
void FillCell(const qvn::nledlg::Cell& c, QuickListCellInfo& info) {
  info.text = c.text;
  info.noSelection = c.noSelection;
  info.editable = c.editable;
  info.textFormat = c.centred ? 0x1 : 0;
  if (c.hasBox) {
    info.hasBox = true;
    info.boxState = 0x10;
    info.boxCaption = c.boxCaption;
    info.centreBox = c.centred;
    info.boxNotHighlighted = false;
  }
}

// The entry list tells the dialog when it drops down.
class DropDownList : public QComboBox {
 public:
  std::function<void()> onDropDown;
  void showPopup() override {
    if (onDropDown) onDropDown();
    QComboBox::showPopup();
  }
};

}  // namespace

CNLEConfigDlg::CNLEConfigDlg(std::vector<NLEEntry>& entries, NLEConfigCommands commands, QWidget* parent)
    : QDialog(parent), m_entries(entries), m_commands(std::move(commands)) {
  setWindowTitle("NLE Config");
  auto* form = new QFormLayout;
  auto* list = new DropDownList;
  list->onDropDown = [this] { OnDropDown(); };
  for (const NLEEntry& e : m_entries) list->addItem(Q(e.name));
  form->addRow("NLE", Add(1117, list));
  auto check = [&](int id, const char* text) { return Add(id, new QCheckBox(text)); };
  auto labelled = [&](int labelId, const char* label, int id) {
    auto* edit = new QLineEdit;
    Add(id, edit);
    form->addRow(static_cast<QLabel*>(Add(labelId, new QLabel(label))), edit);
  };
  form->addRow(check(1115, "Active"));
  form->addRow(check(1118, "Save EDL to disk"));
  auto* edlLabel = new QWidget;
  auto* edlLabels = new QVBoxLayout(edlLabel);
  edlLabels->addWidget(Add(1181, new QLabel("EDL Path")));
  edlLabels->addWidget(Add(1219, new QLabel("TOLVO DB User")));
  auto* edit1120 = new QLineEdit;
  form->addRow(edlLabel, Add(1120, edit1120));
  auto* qtLabel = new QWidget;
  auto* qtLabels = new QVBoxLayout(qtLabel);
  qtLabels->addWidget(Add(1183, new QLabel("QT Movie Local Path")));
  qtLabels->addWidget(Add(1220, new QLabel("TOLVO DB Password")));
  form->addRow(qtLabel, Add(1182, new QLineEdit));
  labelled(1218, "TOLVO DB DSN", 1217);
  form->addRow(check(1119, "Interplay Check In"));
  labelled(1184, "Interplay User", 1096);
  labelled(1185, "Interplay Password", 1097);
  static_cast<QLineEdit*>(Control(1097))->setEchoMode(QLineEdit::Password);
  labelled(1186, "Web Services Host", 1098);
  labelled(1187, "Interplay URI", 1095);
  form->addRow(Add(1238, new QLabel("Multiple resolutions")));
  form->addRow(Add(1239, new QRadioButton("Single Master Clip")), Add(1240, new QRadioButton("Multiple Master Clip")));
  form->addRow(Add(1099, new QPushButton("Test connection")));

  // The two lists ask the entry shown for their cells.
  CQuickList::Owner mappings;
  mappings.getCellInfo = [this](QuickListCellInfo& info) {
    const NLEFieldToMap* field = Mapping(info.row);
    info.tooltip.clear();
    if (field == nullptr) return;
    FillCell(qvn::nledlg::FieldCell(*field, info.column), info);
    if (info.column == 1) info.tooltip = field->xpath;
  };
  CQuickList::Owner targets;
  targets.getCellInfo = [this](QuickListCellInfo& info) {
    const NLESelectiveTranscodeTarget* target = Target(info.row);
    info.tooltip.clear();
    info.boxCaption.clear();
    if (target == nullptr) return;
    FillCell(qvn::nledlg::TargetCell(*target, info.column), info);
    if (info.column == 1) info.tooltip = target->target;
    if (info.column == 2) info.tooltip = "Choose the transcoding profile";
  };
  targets.cellClick = [this](int row, int column, bool, bool onBox) {
    if (onBox) OnCellClick(row, column);
  };
  targets.beginLabelEdit = [this](int row, int column, std::string& text) {
    if (const NLESelectiveTranscodeTarget* target = Target(row)) text = qvn::nledlg::TargetEditStart(*target, column);
    return false;  // every edit may begin
  };
  targets.endLabelEdit = [this](int row, int column, const std::string* text) {
    NLESelectiveTranscodeTarget* target = Target(row);
    if (target == nullptr) return;
    qvn::nledlg::TargetEditEnd(*target, column, text != nullptr ? std::optional<std::string>(*text) : std::nullopt);
  };
  m_mappings = new CQuickListView(std::move(mappings), {"NLE Metadata", "Vrk Metadata    (right-click to edit)"});
  m_targets = new CQuickListView(std::move(targets), {"Source Codec", "Transcoding Profile", ""});
  for (auto [id, view] : {std::pair<int, CQuickListView*>{1227, m_mappings}, {1228, m_targets}}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    form->addRow(Add(id, view));
  }
  m_mappings->setShowGrid(false);
  m_targets->horizontalHeader()->setMinimumSectionSize(20);
  m_targets->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
  SizeColumns();

  // Interplay tools.
  auto* folders = new QComboBox;
  folders->setEditable(true);
  form->addRow(static_cast<QLabel*>(Add(1128, new QLabel("Folders"))), Add(1101, folders));
  form->addRow(Add(1100, new QPushButton("Get folders")), Add(1103, new QLineEdit));
  form->addRow(Add(1102, new QPushButton("New folder")));
  form->addRow(static_cast<QLabel*>(Add(1129, new QLabel("AAF filepath"))), Add(1093, new QLineEdit));
  form->addRow(Add(1094, new QPushButton("Pick AAF")), Add(1092, new QPushButton("CheckIn AAF")));
  for (int id : {1101, 1103, 1093, 1100, 1102, 1094, 1092, 1128, 1129}) {
    Control(id)->setVisible(m_commands.tools);
    Control(id)->setEnabled(m_commands.tools);
  }
  connect(static_cast<QPushButton*>(Control(1100)), &QPushButton::clicked, this, [this] { OnBnClickedGetFolders(); });
  connect(static_cast<QPushButton*>(Control(1102)), &QPushButton::clicked, this, [this] { OnNewFolder(); });
  connect(static_cast<QPushButton*>(Control(1092)), &QPushButton::clicked, this, [this] { OnCheckInAaf(); });
  connect(static_cast<QPushButton*>(Control(1094)), &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), "AAF (*.aaf);;All Files (*.*)",
                                                      nullptr, QFileDialog::ReadOnly);
    if (!file.isEmpty()) static_cast<QLineEdit*>(Control(1093))->setText(file);
  });
  connect(m_mappings, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = m_mappings->indexAt(at);
    if (index.isValid()) OnMappingRightClick(index.row());
  });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNLEConfigDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CNLEConfigDlg::reject);

  m_selected = m_entries.empty() ? -1 : static_cast<int>(qvn::nledlg::InitialSelection(m_entries));
  list->setCurrentIndex(m_selected);
  LoadEntryToControls();
  connect(list, &QComboBox::currentIndexChanged, this, [this](int index) { OnSelectionChanged(index); });
  connect(static_cast<QCheckBox*>(Control(1115)), &QCheckBox::clicked, this, [this] { OnActiveClicked(); });
  connect(static_cast<QPushButton*>(Control(1099)), &QPushButton::clicked, this, [this] { OnTestConnection(); });
}

QWidget* CNLEConfigDlg::Add(int id, QWidget* widget) {
  widget->setObjectName(QString::number(id));
  m_controls[id] = widget;
  return widget;
}

QWidget* CNLEConfigDlg::Control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

CNLEConfigDlg::~CNLEConfigDlg() {
  // The lists outlive this part of the dialog (QDialog deletes them) and may
  // still ask for cells.
  m_mappings->SetRowCount(0);
  m_targets->SetRowCount(0);
}

void CNLEConfigDlg::SizeColumns() {
  // Names take 30 % of a list and paths 69 %; the target list keeps 30
  // pixels for its 20-pixel button column.
  const int mapWidth = m_mappings->viewport()->width();
  m_mappings->SetColumns({mapWidth * 30 / 100, mapWidth * 69 / 100});
  const int targetWidth = m_targets->viewport()->width() - 30;
  m_targets->SetColumns({targetWidth * 30 / 100, targetWidth * 69 / 100, 20},
                        {ColumnAlign::Left, ColumnAlign::Left, ColumnAlign::Centre});
}

void CNLEConfigDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  SizeColumns();
}

void CNLEConfigDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SizeColumns();
}

NLEFieldToMap* CNLEConfigDlg::Mapping(int row) {
  if (m_selected < 0 || row < 0) return nullptr;
  auto& fields = m_entries[static_cast<size_t>(m_selected)].FieldsToMap;
  return static_cast<size_t>(row) < fields.size() ? &fields[static_cast<size_t>(row)] : nullptr;
}

NLESelectiveTranscodeTarget* CNLEConfigDlg::Target(int row) {
  if (m_selected < 0 || row < 0) return nullptr;
  auto& targets = m_entries[static_cast<size_t>(m_selected)].SelectiveTranscodeTargets;
  return static_cast<size_t>(row) < targets.size() ? &targets[static_cast<size_t>(row)] : nullptr;
}

void CNLEConfigDlg::LoadEntryToControls() {
  if (m_selected < 0) return;
  NLEEntry& e = m_entries[static_cast<size_t>(m_selected)];
  const qvn::nledlg::NLEForm f = qvn::nledlg::LoadEntryToForm(e);
  auto setCheck = [&](int id, bool on) { static_cast<QAbstractButton*>(Control(id))->setChecked(on); };
  auto setText = [&](int id, const std::string& t) { static_cast<QLineEdit*>(Control(id))->setText(Q(t)); };
  setCheck(1115, f.active);
  setCheck(1118, f.saveEdl);
  setText(1120, f.edlPathOrDbUser);
  setText(1182, f.localPathOrDbPassword);
  setText(1217, f.dsn);
  setCheck(1119, f.checkIn);
  setText(1096, f.interplayUser);
  setText(1097, f.interplayPassword);
  setText(1098, f.webServicesHost);
  setText(1095, f.interplayUri);
  setCheck(f.singleMasterClip ? 1239 : 1240, true);
  for (const auto& [id, v] : qvn::nledlg::EntryControls(e)) {
    if (QWidget* w = Control(id)) {
      w->setVisible(v.visible);
      w->setEnabled(v.enabled);
    }
  }
  static_cast<QLineEdit*>(Control(1182))->setEchoMode(e.IsTolvo() ? QLineEdit::Password : QLineEdit::Normal);
  m_mappings->SetRowCount(static_cast<int>(e.FieldsToMap.size()));
  m_targets->SetRowCount(static_cast<int>(e.SelectiveTranscodeTargets.size()));
}

void CNLEConfigDlg::StoreControlsToEntry(size_t index) {
  qvn::nledlg::NLEForm f;
  auto checked = [&](int id) { return static_cast<QAbstractButton*>(Control(id))->isChecked(); };
  auto text = [&](int id) { return static_cast<QLineEdit*>(Control(id))->text().toStdString(); };
  f.active = checked(1115);
  f.saveEdl = checked(1118);
  f.edlPathOrDbUser = text(1120);
  f.localPathOrDbPassword = text(1182);
  f.dsn = text(1217);
  f.checkIn = checked(1119);
  f.interplayUser = text(1096);
  f.interplayPassword = text(1097);
  f.webServicesHost = text(1098);
  f.interplayUri = text(1095);
  f.singleMasterClip = checked(1239);
  qvn::nledlg::StoreFormToEntry(f, m_entries[index]);
}

void CNLEConfigDlg::OnDropDown() {
  if (m_selected >= 0) StoreControlsToEntry(static_cast<size_t>(m_selected));
}

void CNLEConfigDlg::OnSelectionChanged(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return;
  m_selected = index;
  LoadEntryToControls();
}

void CNLEConfigDlg::OnActiveClicked() {
  if (m_selected >= 0 && static_cast<QCheckBox*>(Control(1115))->isChecked())
    qvn::nledlg::ActivateOnly(m_entries, static_cast<size_t>(m_selected));
}

void CNLEConfigDlg::ShowError(const std::string& text) {
  if (m_commands.showError) {
    m_commands.showError(text);
  } else {
    QMessageBox::critical(this, windowTitle(), Q(text));
  }
}

void CNLEConfigDlg::OnTestConnection() {
  const auto url = qvn::nledlg::TestConnectionUrl(static_cast<QLineEdit*>(Control(1098))->text().toStdString());
  if (!url) {
    ShowError("The web services host is not an http or https address");
    return;
  }
  const QUrl address(Q(*url));
  if (m_commands.open) {
    m_commands.open(address);
  } else {
    QDesktopServices::openUrl(address);
  }
}

void CNLEConfigDlg::OnCellClick(int row, int column) {
  if (m_selected < 0) return;
  NLEEntry& e = m_entries[static_cast<size_t>(m_selected)];
  if (row < 0 || static_cast<size_t>(row) >= e.SelectiveTranscodeTargets.size()) return;
  NLESelectiveTranscodeTarget& target = e.SelectiveTranscodeTargets[static_cast<size_t>(row)];
  if (!qvn::nledlg::TargetCell(target, column).hasBox) return;
  const std::string path =
      m_commands.pickProfile
          ? m_commands.pickProfile()
          : QFileDialog::getOpenFileName(this, QString(), QString(),
                                         "Xml Encoder Profile (*.xml);;All Files (*.*)", nullptr,
                                         QFileDialog::ReadOnly)
                .toStdString();
  if (path.empty()) return;
  target.target = path;
  m_targets->RefreshRows();
}

void CNLEConfigDlg::OnMappingRightClick(int row) {
  if (m_selected < 0) return;
  NLEEntry& e = m_entries[static_cast<size_t>(m_selected)];
  if (row < 0 || static_cast<size_t>(row) >= e.FieldsToMap.size()) return;
  const auto fields = qvn::nledlg::LoadTemplateFields(m_commands.dataFolder);
  if (!fields) {
    ShowError(std::string("Failed to load metadatas template ; ensure the file [") +
              qvn::nledlg::kMetadataTemplateName + "] is located close to [Quorvane.exe]");
    LOG4CXX_ERROR(log4cxx::Logger::getLogger("quorvane.gui"), "Failed to load Vrk Metadatas template !");
    return;
  }
  int chosen = -1;
  if (m_commands.chooseField) {
    chosen = m_commands.chooseField(*fields);
  } else {
    QMenu menu(this);
    for (size_t i = 0; i < fields->size(); ++i) menu.addAction(Q((*fields)[i].label))->setData(static_cast<int>(i));
    menu.addAction(QString());  // the empty placeholder item
    if (QAction* a = menu.exec(QCursor::pos()); a != nullptr && a->data().isValid()) chosen = a->data().toInt();
  }
  // The placeholder, or a field outside "Vrk_Metadatas", leaves the mapping as it was.
  if (chosen < 0 || static_cast<size_t>(chosen) >= fields->size() || !(*fields)[static_cast<size_t>(chosen)].xpath)
    return;
  e.FieldsToMap[static_cast<size_t>(row)].xpath = *(*fields)[static_cast<size_t>(chosen)].xpath;
  m_mappings->RefreshRows();
}

std::string CNLEConfigDlg::Text(int id) const {
  return static_cast<QLineEdit*>(Control(id))->text().toStdString();
}

qvn::nledlg::InterplayLogin CNLEConfigDlg::Login() const { return {Text(1098), Text(1096), Text(1097)}; }

void CNLEConfigDlg::OnBnClickedGetFolders() {
  if (!m_commands.interplay.getSubFolders) return;
  auto* list = static_cast<QComboBox*>(Control(1101));
  list->clear();
  std::vector<std::string> folders;
  const std::string failure = m_commands.interplay.getSubFolders(Login(), Text(1095), folders);
  for (const std::string& f : folders) list->addItem(Q(f));
  if (!failure.empty()) {
    LOG4CXX_ERROR(log4cxx::Logger::getLogger("quorvane.gui"),
                  "nleAvidProcessor.GetSubFolders() returned " << failure);
    ShowError("Exception! ");
  }
}

void CNLEConfigDlg::OnNewFolder() {
  if (!m_commands.interplay.createFolder) return;
  if (!m_commands.interplay.createFolder(Login(), Text(1095) + Text(1103)).empty()) ShowError("Exception! ");
}

void CNLEConfigDlg::OnCheckInAaf() {
  if (!m_commands.interplay.checkInAaf) return;
  if (!m_commands.interplay.checkInAaf(Login(), Text(1093), Text(1095) + Text(1103)).empty())
    ShowError("Exception! ");
}

void CNLEConfigDlg::accept() {
  if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_entries.size()) {
    ShowError("Unexpected error while saving NLE settings !");
    return;
  }
  StoreControlsToEntry(static_cast<size_t>(m_selected));
  QDialog::accept();
}
