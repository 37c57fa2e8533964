/*
 * Runs the configuration dialogs of the effect boxes on Qt widgets. Build turns a template into
 * widgets and enters the dialog in m_Dialogs under its root widget's address, which is also the
 * window handle. User actions go from Qt signals through Deliver to the box's OnFxEvent, while the
 * box's calls look up a control by handle and id and do nothing when it is absent. Setters are
 * silent: they raise no user event. Posts wait in Qt's event queue, so they check m_pAlive before
 * they touch the host.
 */
#include "plugins/effects/fxviews/QtWindowHost.h"

#include <cmath>
#include <mutex>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QWidget>

namespace fxviews {

using fxframe::FxControl;
using fxframe::FxControlKind;
using fxframe::FxDialogTemplate;
using fxframe::FxEvent;
using fxframe::FxEventKind;

// Position and size are scaled and rounded separately, each to the nearest pixel, so the right
// edge may differ by a pixel from a rounded x + cx.
QRect DialogRect(int x, int y, int cx, int cy) {
  auto px = [](int units, double scale) { return static_cast<int>(std::lround(units * scale)); };
  return QRect(px(x, kDialogUnitX), px(y, kDialogUnitY), px(cx, kDialogUnitX), px(cy, kDialogUnitY));
}

unsigned RegisteredMessage(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, unsigned> table;
  std::lock_guard<std::mutex> guard(lock);
  // The number comes from the table's size before the insertion: the first name gets 0xC000, the
  // second 0xC001. For a known name emplace inserts nothing and the stored number is returned.
  auto [it, added] = table.emplace(name, 0xC000u + static_cast<unsigned>(table.size()));
  return it->second;
}

namespace {

// A picture control: the image scaled into the control.
class CPictureWidget : public QWidget {
 public:
  using QWidget::QWidget;
  void SetImage(QImage image) {
    m_Image = std::move(image);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A null image clears the control: the parent's background shows through, as nothing is drawn.
    if (m_Image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(rect(), m_Image);
  }

 private:
  QImage m_Image;
};

}  // namespace

// Enter and Escape of a dialog reach its box; neither closes the dialog.
class CDialogWidget : public QWidget {
 public:
  CDialogWidget(CQtWindowHost* host, QWidget* parent) : QWidget(parent), m_pHost(host) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (KeyEvent(m_pHost, this, event)) return;
    QWidget::keyPressEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // If the parent window is already visible, this runs inside CreateChild's show(), before the
    // caller has the returned handle. A box must therefore use the window passed with the event.
    m_pHost->Deliver(this, {FxEventKind::Show});
  }

 public:
  // Shared by both dialog classes. True means the key was delivered and must not reach the Qt base
  // class, whose default for a QDialog would be to act on Enter or Escape itself.
  static bool KeyEvent(CQtWindowHost* host, QWidget* root, QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      host->Deliver(root, {FxEventKind::Ok});
    } else if (key == Qt::Key_Escape) {
      host->Deliver(root, {FxEventKind::Escape});
    } else {
      return false;
    }
    // An accepted key stops here instead of travelling on to the parent widget.
    event->accept();
    return true;
  }

 private:
  CQtWindowHost* m_pHost;
};

// A modal dialog: its close box and Escape are the box's to answer.
class CModalWidget : public QDialog {
 public:
  CModalWidget(CQtWindowHost* host, QWidget* parent) : QDialog(parent), m_pHost(host) {}
  // Neither override calls QDialog, so the modal loop goes on until the box calls EndModal.
  void reject() override { m_pHost->Deliver(this, {FxEventKind::Escape}); }
  void accept() override { m_pHost->Deliver(this, {FxEventKind::Ok}); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (CDialogWidget::KeyEvent(m_pHost, this, event)) return;
    QDialog::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps the dialog open; the box decides what Close means.
    event->ignore();
    m_pHost->Deliver(this, {FxEventKind::Close});
  }
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    m_pHost->Deliver(this, {FxEventKind::Show});
  }

 private:
  CQtWindowHost* m_pHost;
};

// m_pAlive is shared with queued lambdas and the destroyed handler, which can run after this host
// is gone; they read the flag through their own copy of the pointer.
CQtWindowHost::CQtWindowHost(QWidget* window) : m_pWindow(window), m_pAlive(std::make_shared<bool>(true)) {
  // The dialogs' face where it is missing: the nearest in width first.
  static const bool substituted = [] {
    QFont::insertSubstitutions("MS Shell Dlg", {"Microsoft Sans Serif", "Liberation Sans", "Arial"});
    return true;
  }();
  (void)substituted;
}

CQtWindowHost::~CQtWindowHost() {
  *m_pAlive = false;
  // The entry goes before the widget, so an event raised during deletion finds no dialog and
  // reaches no box.
  while (!m_Dialogs.empty()) {
    QWidget* root = m_Dialogs.begin()->second.root;
    m_Dialogs.erase(m_Dialogs.begin());
    delete root;
  }
}

// Null for a handle this host does not know, including one already forgotten. The pointer is good
// only until the entry is erased.
CQtWindowHost::CDialog* CQtWindowHost::Find(HWND window) const {
  auto it = m_Dialogs.find(window);
  return it == m_Dialogs.end() ? nullptr : const_cast<CDialog*>(&it->second);
}

QWidget* CQtWindowHost::Dialog(HWND window) const {
  const CDialog* d = Find(window);
  return d != nullptr ? d->root : nullptr;
}

QWidget* CQtWindowHost::Control(HWND window, int id) const {
  const CDialog* d = Find(window);
  if (d == nullptr) return nullptr;
  // kFxNoId names the dialog itself, so Show, Enable and SetText also work on the whole window.
  if (id == fxframe::kFxNoId) return d->root;
  auto it = d->controls.find(id);
  return it == d->controls.end() ? nullptr : it->second;
}

// Null when the control is absent or of another kind, which is how the typed setters ignore a
// wrong id.
template <class T>
T* CQtWindowHost::ControlAs(HWND window, int id) const {
  return qobject_cast<T*>(Control(window, id));
}

// The root serves only as a lookup key and is not dereferenced, so a late event for a forgotten
// dialog is dropped. The handler may destroy the dialog, hence d must not be used after the call.
void CQtWindowHost::Deliver(QWidget* root, const FxEvent& event) {
  const HWND window = static_cast<HWND>(root);
  const CDialog* d = Find(window);
  if (d != nullptr && d->events != nullptr) d->events->OnFxEvent(window, event);
}

void CQtWindowHost::Forget(QWidget* root) { m_Dialogs.erase(static_cast<HWND>(root)); }

void CQtWindowHost::Build(QWidget* root, const FxDialogTemplate& dialog, fxframe::IFxWindowEvents* events) {
  const HWND window = static_cast<HWND>(root);
  // The entry is made before the controls, and the dialog is shown only after Build, so its Show
  // event finds the box.
  CDialog& d = m_Dialogs[window];
  d.root = root;
  d.events = events;
  root->setFont(QFont(QString::fromStdString(dialog.font), dialog.pointSize));
  root->setWindowTitle(QString::fromStdString(dialog.caption));
  root->resize(DialogRect(0, 0, dialog.cx, dialog.cy).size());
  std::vector<QWidget*> frames;
  for (const FxControl& c : dialog.controls) {
    const QString text = QString::fromStdString(c.text);
    const int id = c.id;
    // This lambda is copied into the signal connections and outlives Build, so it captures root
    // and id by value and never the loop's control record.
    auto deliver = [this, root, id](FxEventKind kind, int position = 0) {
      FxEvent e;
      e.kind = kind;
      e.id = id;
      e.position = position;
      Deliver(root, e);
    };
    QWidget* w = nullptr;
    switch (c.kind) {
      case FxControlKind::Static: {
        auto* label = new QLabel(text, root);
        // A static control of more than one line (8 units each) wraps its text.
        label->setWordWrap(c.cy >= 16);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if ((c.style & fxframe::kFxCentred) != 0) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        w = label;
        break;
      }
      case FxControlKind::GroupBox: {
        auto* group = new QGroupBox(text, root);
        if ((c.style & fxframe::kFxCentred) != 0) group->setAlignment(Qt::AlignHCenter);
        frames.push_back(group);
        w = group;
        break;
      }
      case FxControlKind::CheckBox: {
        auto* box = new QCheckBox(text, root);
        // clicked, unlike toggled, is not emitted by setChecked, so SetCheck causes no Command
        // event.
        QObject::connect(box, &QCheckBox::clicked, root, [deliver] { deliver(FxEventKind::Command); });
        w = box;
        break;
      }
      case FxControlKind::RadioButton: {
        auto* radio = new QRadioButton(text, root);
        QObject::connect(radio, &QRadioButton::clicked, root, [deliver] { deliver(FxEventKind::Command); });
        w = radio;
        break;
      }
      case FxControlKind::PushButton: {
        auto* button = new QPushButton(text, root);
        button->setDefault((c.style & fxframe::kFxDefaultButton) != 0);
        QObject::connect(button, &QPushButton::clicked, root, [deliver] { deliver(FxEventKind::Command); });
        w = button;
        break;
      }
      case FxControlKind::Edit: {
        auto* edit = new QLineEdit(text, root);
        edit->setReadOnly((c.style & fxframe::kFxReadOnly) != 0);
        if ((c.style & fxframe::kFxAlignRight) != 0) edit->setAlignment(Qt::AlignRight);
        // textEdited fires for typing but not for setText, so a box can fill its fields without
        // getting EditChange back.
        QObject::connect(edit, &QLineEdit::textEdited, root, [deliver] { deliver(FxEventKind::EditChange); });
        w = edit;
        break;
      }
      case FxControlKind::Trackbar: {
        const bool vertical = (c.style & fxframe::kFxVertical) != 0;
        auto* slider = new QSlider(vertical ? Qt::Vertical : Qt::Horizontal, root);
        // A vertical trackbar has its minimum at the top.
        slider->setInvertedAppearance(vertical);
        if ((c.style & fxframe::kFxTicksBoth) != 0) slider->setTickPosition(QSlider::TicksBothSides);
        const FxEventKind kind = vertical ? FxEventKind::VScroll : FxEventKind::HScroll;
        // Moves by the user (set positions are silent) and the end of a drag.
        QObject::connect(slider, &QSlider::valueChanged, root, [deliver, kind](int v) { deliver(kind, v); });
        // The release repeats the last position, so a box may get the same value twice and must
        // accept that.
        QObject::connect(slider, &QSlider::sliderReleased, root,
                         [deliver, kind, slider] { deliver(kind, slider->value()); });
        w = slider;
        break;
      }
      case FxControlKind::Picture:
        w = new CPictureWidget(root);
        break;
    }
    w->setGeometry(DialogRect(c.x, c.y, c.cx, c.cy));
    if (!c.tooltip.empty()) w->setToolTip(QString::fromStdString(c.tooltip));
    // An explicit hide survives the later show() of the dialog; the other controls appear together
    // with it.
    if ((c.style & fxframe::kFxHidden) != 0) w->setVisible(false);
    if ((c.style & fxframe::kFxDisabled) != 0) w->setEnabled(false);
    // Controls without an id cannot be reached later. If two share an id, the later one is found.
    if (id != fxframe::kFxNoId) d.controls[id] = w;
  }
  // Frames sit behind the controls they frame.
  for (QWidget* frame : frames) frame->lower();
}

HWND CQtWindowHost::CreateChild(const FxDialogTemplate& dialog, fxframe::IFxWindowEvents* events) {
  auto* root = new CDialogWidget(this, m_pWindow);
  Build(root, dialog, events);
  // Covers a dialog deleted by Qt along with its parent window: its entry must not stay behind.
  // After Destroy the entry is already gone and Forget finds nothing to erase.
  QObject::connect(root, &QObject::destroyed, [this, alive = m_pAlive, root] {
    if (*alive) Forget(root);
  });
  root->show();
  // The handle must be the QWidget address, because that is the key under which Build stored the
  // dialog.
  return static_cast<HWND>(static_cast<QWidget*>(root));
}

// Blocks in a nested event loop until EndModal, while the box keeps receiving events. The dialog
// lives on this stack frame, so its entry is erased before the function returns.
int CQtWindowHost::RunModal(const FxDialogTemplate& dialog, fxframe::IFxWindowEvents* events) {
  CModalWidget modal(this, m_pWindow);
  Build(&modal, dialog, events);
  const int result = modal.exec();
  Forget(&modal);
  return result;
}

void CQtWindowHost::EndModal(HWND window, int result) {
  if (auto* modal = qobject_cast<QDialog*>(Dialog(window))) modal->done(result);
}

void CQtWindowHost::Destroy(HWND window) {
  QWidget* root = Dialog(window);
  // A modal dialog belongs to RunModal's stack frame and must not be deleted here; EndModal is the
  // way to finish it.
  if (root == nullptr || qobject_cast<QDialog*>(root) != nullptr) return;
  // Forgetting comes first: the box may be deleted right after this call, and neither hide() nor a
  // pending post may reach it.
  Forget(root);
  root->hide();
  // The window may be destroyed from one of its own events.
  root->deleteLater();
}

bool CQtWindowHost::IsWindow(HWND window) const { return Find(window) != nullptr; }

void CQtWindowHost::SetText(HWND window, int id, const std::string& text) {
  QWidget* w = Control(window, id);
  const QString t = QString::fromStdString(text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // setText moves the cursor and drops the selection, so an unchanged text is left alone while
    // the user is typing.
    if (edit->text() != t) edit->setText(t);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(t);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(t);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(t);
  } else if (w != nullptr) {
    w->setWindowTitle(t);
  }
}

std::string CQtWindowHost::GetText(HWND window, int id) const {
  QWidget* w = Control(window, id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title().toStdString();
  return w != nullptr ? w->windowTitle().toStdString() : std::string();
}

void CQtWindowHost::SetCheck(HWND window, int id, bool checked) {
  if (auto* button = ControlAs<QAbstractButton>(window, id)) {
    // With exclusiveness off, checking a radio button does not clear its neighbours, so the caller
    // has to set each button of a group.
    button->setAutoExclusive(false);  // lets a radio button go off
    button->setChecked(checked);
    button->setAutoExclusive(qobject_cast<QRadioButton*>(button) != nullptr);
  }
}

bool CQtWindowHost::GetCheck(HWND window, int id) const {
  auto* button = ControlAs<QAbstractButton>(window, id);
  return button != nullptr && button->isChecked();
}

void CQtWindowHost::SetRange(HWND window, int id, int min, int max) {
  if (auto* slider = ControlAs<QSlider>(window, id)) {
    // A narrower range can move the value: at 80, a range of 0 to 50 gives 50. Without the blocker
    // the box would take that for a move by the user.
    const QSignalBlocker quiet(slider);
    slider->setRange(min, max);
  }
}

void CQtWindowHost::SetSteps(HWND window, int id, int line, int page) {
  if (auto* slider = ControlAs<QSlider>(window, id)) {
    slider->setSingleStep(line);
    slider->setPageStep(page);
  }
}

void CQtWindowHost::SetTicks(HWND window, int id, int every) {
  if (auto* slider = ControlAs<QSlider>(window, id)) {
    slider->setTickInterval(every);
    // Gives ticks to a trackbar that has none, but keeps the two-sided ticks chosen by the
    // template.
    if (slider->tickPosition() == QSlider::NoTicks) slider->setTickPosition(QSlider::TicksBelow);
  }
}

void CQtWindowHost::SetPos(HWND window, int id, int position) {
  if (auto* slider = ControlAs<QSlider>(window, id)) {
    // The slider clamps the position to its present range, so SetRange has to come before SetPos.
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
  }
}

int CQtWindowHost::GetPos(HWND window, int id) const {
  auto* slider = ControlAs<QSlider>(window, id);
  return slider != nullptr ? slider->value() : 0;
}

void CQtWindowHost::Show(HWND window, int id, bool shown) {
  if (QWidget* w = Control(window, id)) w->setVisible(shown);
}

bool CQtWindowHost::IsShown(HWND window, int id) const {
  QWidget* w = Control(window, id);
  // isHidden() tells whether the control itself was hidden; isVisible() would also be false for a
  // control whose window is not on screen yet.
  return w != nullptr && !w->isHidden();
}

void CQtWindowHost::Enable(HWND window, int id, bool enabled) {
  if (QWidget* w = Control(window, id)) w->setEnabled(enabled);
}

bool CQtWindowHost::IsEnabled(HWND window, int id) const {
  QWidget* w = Control(window, id);
  // Also false while the dialog around the control is disabled.
  return w != nullptr && w->isEnabled();
}

void CQtWindowHost::SetPicture(HWND window, int id, const fxframe::FxImage& image) {
  auto* picture = dynamic_cast<CPictureWidget*>(Control(window, id));
  if (picture == nullptr) return;
  if (image.bits == nullptr || image.width <= 0 || image.height <= 0) {
    picture->SetImage(QImage());
    return;
  }
  // The view only wraps the caller's bytes, so copy() takes the pixels before the caller may free
  // them. For bottomUp, mirrored(false, true) reverses the rows and leaves left and right as they
  // are.
  const QImage view(image.bits, image.width, image.height, image.stride, QImage::Format_RGB32);
  picture->SetImage(image.bottomUp ? view.mirrored(false, true) : view.copy());
}

void CQtWindowHost::SetTooltip(HWND window, int id, const std::string& text) {
  if (QWidget* w = Control(window, id)) w->setToolTip(QString::fromStdString(text));
}

// Returns at once; the message arrives from the event loop. A post to Handle() is recorded and
// then passed to the listener, which is the path of the boxes' change notices. A post to a dialog
// becomes a Message event.
void CQtWindowHost::Post(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto alive = m_pAlive;
  if (window == Handle()) {
    QMetaObject::invokeMethod(
        m_pWindow,
        [this, alive, message, wParam, lParam] {
          if (!*alive) return;
          m_Received.push_back(message);
          if (m_Listener) m_Listener(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return;
  }
  QWidget* root = Dialog(window);
  if (root == nullptr) return;  // no such window: the post is lost
  // With root as context, Qt drops the queued call if the widget is deleted first. If the dialog
  // is only forgotten and awaits deletion, Deliver drops the event.
  QMetaObject::invokeMethod(
      root,
      [this, alive, root, message, wParam, lParam] {
        if (!*alive) return;
        FxEvent e;
        e.kind = FxEventKind::Message;
        e.message = message;
        e.wParam = wParam;
        e.lParam = lParam;
        Deliver(root, e);
      },
      Qt::QueuedConnection);
}

}  // namespace fxviews
