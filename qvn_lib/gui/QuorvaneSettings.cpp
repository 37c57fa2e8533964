/*
 * Builds the settings dialog from numbered controls and moves values between the settings record,
 * the form m_form and the widgets. Add registers a control under its number and Control finds it
 * again, so the casts at each use rely on the type the control was created with. Load fills the
 * form and the widgets before the signals are connected. After that the wrapper choice and three
 * code lists write to the form as they change, while Read collects the other fields on OK.
 * UpdateControls applies the rules for what is visible and enabled, and accept settles the
 * duration before it stores the form in the record.
 */
#include "qvn_lib/gui/QuorvaneSettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using qvn::settingsdlg::ListItem;

// Each entry carries its code as item data, because the position in the list need not equal the
// code. The entries keep the order of the table, which Load relies on when it turns a code into an
// index.
QComboBox* CodeList(const std::vector<ListItem>& items) {
  auto* box = new QComboBox;
  for (const ListItem& item : items) box->addItem(item.text, item.code);
  return box;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Keeps its full path while the box shows the file name.
class PathBox : public QLineEdit {
 public:
  // The text is for display only and has lost the folder, so the path has to be set here and read
  // through Path(), not through setText and text().
  void SetPath(const std::string& path) {
    m_path = path;
    setText(Q(qvn::settingsdlg::FileNameOf(path)));
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The Destination box tells the dialog when it loses the focus.
class FocusOutEdit : public QLineEdit {
 public:
  std::function<void()> onFocusOut;

 protected:
  void focusOutEvent(QFocusEvent* event) override {
    // The base class finishes its own focus handling first, since the callback may replace the
    // text.
    QLineEdit::focusOutEvent(event);
    if (onFocusOut) onFocusOut();
  }
};

}  // namespace

// The steps depend on each other: the widgets must exist before the button groups, the groups
// before Load, and Load before the signals are connected.
CQuorvaneSettings::CQuorvaneSettings(DropJobSettings& record, bool testMode, SettingsDialogCommands commands,
                                     QWidget* parent)
    : QDialog(parent), m_record(record), m_testMode(testMode), m_commands(std::move(commands)) {
  setWindowTitle(QString("Quorvane Settings") + qvn::settingsdlg::CaptionSuffix(record.vrk8MBBlocks).c_str());
  auto* columns = new QHBoxLayout;
  auto* left = new QFormLayout;
  auto* right = new QFormLayout;
  // Add returns the widget it was given, so the cast only restores the type created on the same
  // line.
  auto check = [&](int id, const char* text) { return static_cast<QCheckBox*>(Add(id, new QCheckBox(text))); };
  auto radio = [&](int id, const char* text) { return static_cast<QRadioButton*>(Add(id, new QRadioButton(text))); };
  auto edit = [&](int id) { return static_cast<QLineEdit*>(Add(id, new QLineEdit)); };
  // Boxes made here are really PathBox objects. Load, Read and BrowseFile cast them back to that
  // type, so their numbers must not be created with edit instead.
  auto path = [&](int id) { return static_cast<QLineEdit*>(Add(id, new PathBox)); };
  // A box with its "..." browse button beside it.
  auto browse = [&](QWidget* box, int button) {
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(box);
    rowLayout->addWidget(Add(button, new QPushButton("...")));
    return row;
  };

  // Left column.
  auto* wrapperGroup = new QGroupBox("To File (Backup - Rewrap)");
  auto* wrapper = new QVBoxLayout(wrapperGroup);
  // The three wrapper buttons need consecutive numbers, because the stored choice is the number
  // minus 1158.
  wrapper->addWidget(radio(1158, "Keep"));
  wrapper->addWidget(radio(1159, "Force the wrapper format to:"));
  wrapper->addWidget(Add(1005, CodeList(qvn::settingsdlg::kWrapperFormats)));
  wrapper->addWidget(radio(1160, "Transcode the source media using the \u2018Default File Transcoding Profile\u2019"));
  wrapper->addWidget(Add(1126, new QPushButton("NLE Config")));
  left->addRow(wrapperGroup);
  auto* audio = new QGroupBox("Audio Format");
  auto* audioRows = new QVBoxLayout(audio);
  audioRows->addWidget(check(1006, "Stereo "));
  auto* bits = new QWidget;
  auto* bitsRow = new QHBoxLayout(bits);
  bitsRow->addWidget(radio(1007, "16 bits"));
  bitsRow->addWidget(radio(1008, "24 bits"));
  audioRows->addWidget(bits);
  auto* endian = new QWidget;
  auto* endianRow = new QHBoxLayout(endian);
  endianRow->addWidget(radio(1013, "Little Endian"));
  endianRow->addWidget(radio(1014, "Big Endian"));
  audioRows->addWidget(endian);
  left->addRow(audio);
  auto* motion = new QGroupBox("SuperMotion Mode");
  auto* motionRows = new QVBoxLayout(motion);
  motionRows->addWidget(radio(1109, "Real Time [1/2 or 1/3 frames with audio]"));
  motionRows->addWidget(radio(1138, "All Frame [with unsynchronized / without audio]"));
  left->addRow(motion);
  left->addRow("Audio Channels Map", edit(1175));
  // This list has no codes; the position of an entry is itself the value kept in the form.
  auto* timecodes = new QComboBox;
  for (const std::string& t : qvn::settingsdlg::kTimecodeSources) timecodes->addItem(Q(t));
  left->addRow("Destination file's native TimeCode:", Add(1226, timecodes));
  left->addRow("Default File Transcoding Profile", browse(path(1086), 1087));
  left->addRow(check(1118, "Transcode the source media using the \u2018Default Ovx Transcoding Profile\u2019"));
  left->addRow(check(1072, "Remove source file if Restore/Copy is successful"));
  left->addRow("Default Ovx Transcoding Profile", browse(path(1071), 1011));
  left->addRow(check(1234, "Enable Multi Dests"));
  left->addRow("Destinations Template:", browse(path(1076), 1012));
  left->addRow(check(1066, "Create Additional Codec File (Backup - Rewrap - Restore - Copy - Transcode Jobs)"));
  left->addRow("Target Path:", browse(edit(1067), 1010));
  left->addRow("Transcoding Profile:", browse(path(1084), 1085));
  left->addRow(check(1119, "Create Metadata XML"));
  left->addRow("Path:", browse(edit(1155), 1156));
  left->addRow(check(1242, "Keep Closed Caption (QT and QT Ref)"));
  left->addRow(check(1023, "Show Settings Dialog ONLY if SHIFT Key is pressed while dropping file"));

  // Right column (test mode).
  right->addRow("Default job:", Add(1157, CodeList(qvn::settingsdlg::kDefaultJobTypes)));
  right->addRow("Max duration: hour(s)", edit(1074));
  right->addRow("min (*)", edit(1073));
  right->addRow("Target Path:", browse(edit(1002), 1003));
  right->addRow(check(1054, "Create Metadata XML"));
  right->addRow(check(1214, "Overwrite Target File if the target file already exists instead of add (1), (2) etc (*)"));
  right->addRow(Add(1069, new QPushButton("Reset")), edit(1004));
  auto* items = new QListWidget;
  for (const std::string& item : qvn::settingsdlg::kFileNameItems) items->addItem(Q(item));
  right->addRow("Available Items", Add(1068, items));
  right->addRow(Add(1070, new QPushButton("Append")));
  right->addRow(check(1174, "Broadcast Wave Headers (*)"));
  right->addRow("Backup essence type", Add(1178, CodeList(qvn::settingsdlg::kEssenceTypes)));
  right->addRow("Server IP:", edit(1025));
  auto* destination = new FocusOutEdit;
  // Runs each time the box loses the focus, so the text is already processed when the user moves
  // on to the next field.
  destination->onFocusOut = [this] { CommitDestination(); };
  right->addRow("Destination:", Add(1026, destination));
  right->addRow("User:", edit(1049));
  right->addRow("Password:", edit(1050));
  // This hides the characters on screen only; text() still returns what was typed.
  static_cast<QLineEdit*>(Control(1050))->setEchoMode(QLineEdit::Password);
  auto* modes = new QComboBox;
  for (const std::string& m : qvn::settingsdlg::kRestoreModes) modes->addItem(Q(m));
  // Qt selects the first entry when a list is filled, so the selection is cleared to start with
  // none.
  modes->setCurrentIndex(-1);
  right->addRow("Mode:", Add(1116, modes));
  right->addRow("Avid Ingest Device:", edit(1016));
  right->addRow(radio(1057, "OMF"), radio(1058, "Mxf (*)"));
  auto* rightWidget = new QWidget;
  rightWidget->setLayout(right);
  // The column is built outside test mode as well and only hidden, because Load, Read and accept
  // use its controls without checking for null.
  rightWidget->setVisible(m_testMode);
  // The whole column is registered like a single control, so UpdateControls can address it by
  // number too.
  Add(kRightColumn, rightWidget);
  auto* leftWidget = new QWidget;
  leftWidget->setLayout(left);
  columns->addWidget(leftWidget);
  columns->addWidget(rightWidget);
  // Radio groups: each pair exclusive on its own.
  for (auto [a, b] : {std::pair{1007, 1008}, {1013, 1014}, {1109, 1138}, {1057, 1058}}) {
    // Radio buttons under the same parent would otherwise exclude each other as one set, so that
    // ticking a format could clear an unrelated choice. A group of its own limits the effect to
    // the pair.
    auto* group = new QButtonGroup(this);
    group->addButton(static_cast<QRadioButton*>(Control(a)));
    group->addButton(static_cast<QRadioButton*>(Control(b)));
  }
  auto* wrappers = new QButtonGroup(this);
  // The group ids become 0, 1 and 2, so a click delivers the wrapper choice directly: button 1160
  // gives 2.
  for (int id : {1158, 1159, 1160}) wrappers->addButton(static_cast<QRadioButton*>(Control(id)), id - 1158);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CQuorvaneSettings::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CQuorvaneSettings::reject);

  // Loading comes before the connections because setting a list or a check box in code also emits
  // its change signal. UpdateControls would then run again and again on a half-filled dialog;
  // instead it runs once at the end.
  Load();
  // idClicked reports clicks by the user only, not changes made by setChecked.
  connect(wrappers, &QButtonGroup::idClicked, this, [this](int id) {
    m_form.wrapperChoice = static_cast<uint32_t>(id);
    UpdateControls();
  });
  // The handler keeps a reference to a member of m_form, which lives as long as the dialog. The
  // box is captured by value because the local variable ends with this call.
  auto onCode = [this](int id, uint32_t& target) {
    auto* box = static_cast<QComboBox*>(Control(id));
    connect(box, &QComboBox::currentIndexChanged, this, [this, box, &target](int index) {
      // An index of -1 means that nothing is selected, and the form then keeps the code it has.
      if (index >= 0) target = box->itemData(index).toUInt();
      UpdateControls();
    });
  };
  onCode(1005, m_form.targetFormat);
  onCode(1157, m_form.defaultJobType);
  onCode(1178, m_form.backupEssenceType);
  // These three boxes are inputs to the rules in UpdateControls, so a change to any of them must
  // run the rules again.
  for (int id : {1066, 1119, 1234})
    connect(static_cast<QCheckBox*>(Control(id)), &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(static_cast<QPushButton*>(Control(1069)), &QPushButton::clicked, this, [this] {
    // The default mask goes into the box only; the form takes it over when OK is pressed.
    if (m_commands.defaultNameMask) static_cast<QLineEdit*>(Control(1004))->setText(Q(m_commands.defaultNameMask()));
  });
  connect(static_cast<QPushButton*>(Control(1070)), &QPushButton::clicked, this, [this] {
    auto* list = static_cast<QListWidget*>(Control(1068));
    // Nothing is appended until an item has been picked in the list.
    if (list->currentItem() == nullptr) return;
    auto* format = static_cast<QLineEdit*>(Control(1004));
    // The macro goes to the end of the mask, wherever the cursor stands.
    format->setText(format->text() + Q(qvn::settingsdlg::MacroOf(list->currentItem()->text().toStdString())));
  });
  // Browse buttons: folders into their edit boxes, profiles and the template
  // into their path boxes.
  const struct {
    int button, box;
    const char* title;
  } folders[] = {{1003, 1002, "Select Backup Target Path"},
                 {1010, 1067, "Select Transcode Target Path"},
                 {1156, 1155, "Select Metadatas Target Path"}};
  for (const auto& f : folders) {
    // The box number and the title are copied into the handler, because the table is local and
    // gone when the button is clicked.
    connect(static_cast<QPushButton*>(Control(f.button)), &QPushButton::clicked, this,
            [this, box = f.box, title = QString(f.title)] { BrowseFolder(box, title); });
  }
  const QStringList profileFilters{"Xml Encoder Profile (*.xml)", "All Files (*)"};
  // Each pair names the button first and the path box it fills second.
  for (const auto& ids : {std::pair{1087, 1086}, {1011, 1071}, {1085, 1084}}) {
    connect(static_cast<QPushButton*>(Control(ids.first)), &QPushButton::clicked, this,
            [this, box = ids.second, profileFilters] { BrowseFile(box, profileFilters, "xml"); });
  }
  connect(static_cast<QPushButton*>(Control(1012)), &QPushButton::clicked, this, [this] {
    BrowseFile(1076, {"Xml Dests Template (*.dst.xml)", "All Files (*)"}, "xml");
  });
  connect(static_cast<QPushButton*>(Control(1126)), &QPushButton::clicked, this, [this] {
    // The handler receives the state of the Control key at the moment of the click.
    if (m_commands.nleConfig)
      m_commands.nleConfig(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
  });
  // Tooltips, as rich text so that long ones wrap.
  const QString profileHelp =
      "Search for the default transcoding profile.\nYou can find some default profiles in C:\\Program Files\\Vrk "
      "Systems\\Quorvane\\Encoder Profiles\\Default Vrk Profiles 2.0\\";
  // Each number listed here must belong to a control added above, since the loop below uses the
  // result of Control without a null check.
  const std::pair<int, QString> tips[] = {
      {1159, "Use to force the wrapper of the file"},
      {1160, "Use to transcode a clip or file to file.\nDon\u2019t forget to set the profile in the \"Default File "
             "Transcoding Profile\" box below"},
      {1109, "Quorvane will keep only one frame over 2 or 3 (following the Super Motion Rec mode) and keep the audio. "
             "Audio & TC will be consistent"},
      {1138, "Quorvane will keep the entire frame of the Super Motion Clip"},
      {1175, "Use to define how the output audio channels will be distributed to the generated audio files:\n"
             "  - Use \";\" to separate the content of the various audio files to generate\n"
             "  - Use a space between each audio channel to be included in an audio file\n"
             "  - Use \"-1\" to mute a channel (EDL rendering only)\n"
             "  - Audio channel are between 0 and 7\n\n"
             "Example : 0 1 3 4; 7 2; 4 5 ; 4 6 will create 4 BWAV files\n\n"
             "Use also this field in playlist rendering to specify the audio channels you want to include in the "
             "generated file.\nExample : 0 4 will create a rendering file with two audio channels."},
      {1086, profileHelp},
      {1071, profileHelp},
      {1118, "Use to transcode a clip or file to Ovx clip.\nDon\u2019t forget to set the profile in the \"Default Ovx "
             "Transcoding Profile\" box below."},
      {1072, "!! WARNING !! The source file will be removed if you tick this check box"},
      {1234, "Enable Multi Dests Profil"},
      {1066, "An additional file will be created for each job processed (could be useful to create low res)"},
      {1074, "Max duration of a backup train"},
      {1073, "Max duration of a backup train"},
      {1002, "Target path for the generated file (if not present in the XML file)"},
      {1214, "!! WARNING !! The target file will be overwritten if you tick this check box"},
      {1242, "Keep Closed Caption in the target file"},
      {1174, "Ticking this check box will add broadcast metadata in the header of the WAV file. If the box is not "
             "selected Quorvane will create a standard WAV file."},
      {1057, "The OMF format is only used with WG4 version of Avid"},
  };
  for (const auto& [id, text] : tips) {
    // Line breaks, indents and markup characters kept as typed.
    QString html = text.toHtmlEscaped();
    // Escaping has to come before this step, or the inserted break tags would be escaped as well
    // and show up as text.
    html.replace('\n', "<br>");
    Control(id)->setToolTip("<p style='white-space:pre-wrap'>" + html + "</p>");
  }
  // The first run of the rules, now that the widgets show the loaded values.
  UpdateControls();
}

// The number also becomes the object name, so a control can be found through Qt's own child
// lookup. Numbers have to be unique: a second widget under the same one would replace the first in
// the map.
QWidget* CQuorvaneSettings::Add(int id, QWidget* widget) {
  widget->setObjectName(QString::number(id));
  m_controls[id] = widget;
  return widget;
}

// Returns null for an unknown number. UpdateControls checks for that, while the other callers use
// the result directly and so depend on the control having been added before.
QWidget* CQuorvaneSettings::Control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

// Fills the form from the record and then the widgets from the form. It needs the controls and the
// radio groups to exist already.
void CQuorvaneSettings::Load() {
  m_form = qvn::settingsdlg::LoadForm(m_record);
  const auto& f = m_form;
  // QAbstractButton is the common base of check boxes and radio buttons, so one helper serves
  // both.
  auto setCheck = [&](int id, bool on) { static_cast<QAbstractButton*>(Control(id))->setChecked(on); };
  auto setText = [&](int id, const std::string& text) { static_cast<QLineEdit*>(Control(id))->setText(Q(text)); };
  auto setPath = [&](int id, const std::string& path) { static_cast<PathBox*>(Control(id))->SetPath(path); };
  auto select = [&](int id, const std::vector<ListItem>& list, uint32_t code) {
    const auto index = qvn::settingsdlg::IndexOfCode(list, code);
    // A code missing from the list leaves the box without a selection, so no wrong entry is shown.
    // The code itself stays in the form until the user picks another one.
    static_cast<QComboBox*>(Control(id))->setCurrentIndex(index ? static_cast<int>(*index) : -1);
  };
  // Choices above 2 tick the last button: 7 is limited to 2 and gives 1158 + 2 = 1160.
  setCheck(1158 + static_cast<int>(std::min<uint32_t>(f.wrapperChoice, 2)), true);
  select(1005, qvn::settingsdlg::kWrapperFormats, f.targetFormat);
  select(1157, qvn::settingsdlg::kDefaultJobTypes, f.defaultJobType);
  select(1178, qvn::settingsdlg::kEssenceTypes, f.backupEssenceType);
  setCheck(1006, f.stereo);
  // Only the button to be ticked is set; its group clears the other one. The same holds for the
  // other radio pairs.
  setCheck(f.audio24 ? 1008 : 1007, true);
  setCheck(f.bigEndian ? 1014 : 1013, true);
  setCheck(f.allFrames ? 1138 : 1109, true);
  setText(1175, f.audioChannelsMap);
  // There are three valid positions, 0 to 2. For anything else the box stays empty, and Read then
  // leaves the form's value alone.
  static_cast<QComboBox*>(Control(1226))->setCurrentIndex(f.timecodeSource < 3 ? static_cast<int>(f.timecodeSource) : -1);
  setPath(1086, f.rewrapJobProfile);
  setCheck(1118, f.restoreJobTranscode);
  setCheck(1072, f.removeSource);
  setPath(1071, f.restoreJobProfile);
  setCheck(1234, f.enableMultiDests);
  setPath(1076, f.multiDestsPath);
  setCheck(1066, f.backupTranscode);
  setText(1067, f.transcodePath);
  setPath(1084, f.transcoderJobProfile);
  setCheck(1119, f.transcodeXmlMetadata);
  setText(1155, f.transcodeMetadatasPath);
  setCheck(1242, f.keepClosedCaptions);
  setCheck(1023, f.showOnlyWithShift);
  setText(1074, f.hours);
  setText(1073, f.minutes);
  setText(1002, f.targetPath);
  setCheck(1054, f.xmlMetadata);
  setCheck(1214, f.overwriteTargetFile);
  setText(1004, f.targetFormatString);
  setCheck(1174, f.broadcastWaveHeaders);
  setText(1025, f.serverIp);
  setText(1049, f.user);
  setText(1050, f.password);
  setText(1026, f.destination);
  setText(1016, f.avidHost);
  setCheck(f.avidMxf ? 1058 : 1057, true);
}

// Copies the widgets into the form. The wrapper choice and the codes of the lists 1005, 1157 and
// 1178 are left out because their handlers have already put them there.
void CQuorvaneSettings::Read() {
  auto& f = m_form;
  auto checked = [&](int id) { return static_cast<QAbstractButton*>(Control(id))->isChecked(); };
  auto text = [&](int id) { return static_cast<QLineEdit*>(Control(id))->text().toStdString(); };
  // The full path is needed here, as the box's text is only the file name.
  auto path = [&](int id) { return static_cast<PathBox*>(Control(id))->Path(); };
  f.stereo = checked(1006);
  // One button of a pair is enough: 24 bits unticked means 16 bits. The other pairs are read the
  // same way.
  f.audio24 = checked(1008);
  f.bigEndian = checked(1014);
  f.allFrames = checked(1138);
  f.audioChannelsMap = text(1175);
  const int timecode = static_cast<QComboBox*>(Control(1226))->currentIndex();
  // Without a selection the loaded value survives: a 5 from the record shows as an empty box and
  // is still 5 after this.
  if (timecode >= 0) f.timecodeSource = static_cast<uint32_t>(timecode);
  f.rewrapJobProfile = path(1086);
  f.restoreJobTranscode = checked(1118);
  f.removeSource = checked(1072);
  f.restoreJobProfile = path(1071);
  f.enableMultiDests = checked(1234);
  f.multiDestsPath = path(1076);
  f.backupTranscode = checked(1066);
  f.transcodePath = text(1067);
  f.transcoderJobProfile = path(1084);
  f.transcodeXmlMetadata = checked(1119);
  f.transcodeMetadatasPath = text(1155);
  f.keepClosedCaptions = checked(1242);
  f.showOnlyWithShift = checked(1023);
  f.hours = text(1074);
  f.minutes = text(1073);
  f.targetPath = text(1002);
  f.xmlMetadata = checked(1054);
  f.overwriteTargetFile = checked(1214);
  f.targetFormatString = text(1004);
  f.broadcastWaveHeaders = checked(1174);
  f.serverIp = text(1025);
  f.user = text(1049);
  f.password = text(1050);
  f.destination = text(1026);
  f.avidHost = text(1016);
  f.avidMxf = checked(1058);
}

// Gathers the inputs for the rules, lets the function of the same name in qvn::settingsdlg decide
// and applies its answer to the widgets.
void CQuorvaneSettings::UpdateControls() {
  qvn::settingsdlg::ControlInputs in;
  in.wrapperChoice = m_form.wrapperChoice;
  in.format = m_form.targetFormat;
  in.job = m_form.defaultJobType;
  // The check boxes are asked directly because the form gets their values only in Read. The three
  // values above come from the form, which their handlers keep current.
  in.additionalFile = static_cast<QCheckBox*>(Control(1066))->isChecked();
  in.additionalXml = static_cast<QCheckBox*>(Control(1119))->isChecked();
  in.testMode = m_testMode;
  in.multiDests = static_cast<QCheckBox*>(Control(1234))->isChecked();
  const auto states = qvn::settingsdlg::UpdateControls(in);
  for (const auto& [id, state] : states.controls) {
    QWidget* w = Control(id);
    // A rule may name a number for which this dialog has no control; it is then skipped.
    if (w == nullptr) continue;
    // Both settings are optional, and one that is not given leaves the widget as it is.
    if (state.visible) w->setVisible(*state.visible);
    if (state.enabled) w->setEnabled(*state.enabled);
  }
  // Narrowed as far as the left column allows.
  if (states.narrow) resize(std::max(qvn::settingsdlg::kNarrowWidth, minimumSizeHint().width()), height());
}

// Qt's own dialogs, not the desktop's: they look the same on every desktop
// and run on the offscreen platform.
void CQuorvaneSettings::BrowseFolder(int box, const QString& title) {
  // The folder now in the box is where the dialog starts.
  auto* edit = static_cast<QLineEdit*>(Control(box));
  QFileDialog dialog(this, title, edit->text());
  dialog.setObjectName("browse");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // After a cancel the box keeps its text.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string folder = dialog.selectedFiles().first().toStdString();
  if (folder.empty()) return;
  edit->setText(Q(qvn::settingsdlg::WithFolderSeparator(folder)));
}

void CQuorvaneSettings::BrowseFile(int box, const QStringList& filters, const QString& suffix) {
  auto* pathBox = static_cast<PathBox*>(Control(box));
  // The starting point is the stored full path, since the visible text would not tell the dialog
  // which folder to open.
  const std::string current = pathBox->Path();
  QFileDialog dialog(this);
  dialog.setObjectName("browse");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(suffix);
  if (!current.empty()) dialog.selectFile(Q(current));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // SetPath changes the stored path and the visible name together.
  pathBox->SetPath(dialog.selectedFiles().first().toStdString());
}

void CQuorvaneSettings::CommitDestination() {
  auto* box = static_cast<QLineEdit*>(Control(1026));
  // The box shows whatever the shared function returns for the typed text and the record. Setting
  // the text does not move the focus, so the handler does not trigger itself.
  box->setText(Q(qvn::settingsdlg::CommitDestination(box->text().toStdString(), m_record)));
}

// Runs on OK. The widgets are read first, then the duration is settled, and the record is written
// before the base class closes the dialog, so a caller waiting in exec finds the record complete.
void CQuorvaneSettings::accept() {
  Read();
  qvn::settingsdlg::Duration d = qvn::settingsdlg::NormaliseDuration(m_form.hours, m_form.minutes);
  // The question comes up only when the normalised duration asks for it. On No, the values stay as
  // NormaliseDuration returned them and the dialog closes all the same.
  if (d.askDefault) {
    const std::string question = "The duration is null ! Do you want to assign it the default value (5 hours) ?";
    const bool yes = m_commands.askYesNo
                         ? m_commands.askYesNo(question)
                         : QMessageBox::question(this, "Warning", Q(question)) == QMessageBox::Yes;
    // Yes sets the hours to the text 5 and leaves the minutes as they are.
    if (yes) d.hours.assign(1, '5');  // a literal here trips g++ 12's false -Wrestrict
  }
  // The settled values go back into the boxes and into the form, since Read put the unprocessed
  // text there.
  static_cast<QLineEdit*>(Control(1074))->setText(Q(d.hours));
  static_cast<QLineEdit*>(Control(1073))->setText(Q(d.minutes));
  m_form.hours = d.hours;
  m_form.minutes = d.minutes;
  // StoreForm is called nowhere else here, so pressing Cancel drops what has been gathered in
  // m_form.
  qvn::settingsdlg::StoreForm(m_form, m_record);
  QDialog::accept();
}
