// The Qt window host itself: templates to widgets, events, posts, modal
// dialogs and pictures.

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "plugins/effects/fxviews/tests/DialogTesting.h"

namespace {

using fxframe::FxControlKind;
using fxframe::FxEvent;
using fxframe::FxEventKind;

// Records the events; can destroy its window from within one.
class CRecorder : public fxframe::IFxWindowEvents {
 public:
  // The event is stored before the hook runs, so it is on record even if the hook destroys the
  // window. The hook is tested first because calling an empty std::function throws.
  void OnFxEvent(HWND window, const FxEvent& event) override {
    events.push_back(event);
    if (onEvent) onEvent(window, event);
  }
  // Show is left out unless asked for, so that tests of user actions need not count the one sent
  // when the window appears.
  std::vector<FxEventKind> Kinds(bool withShow = false) const {
    std::vector<FxEventKind> kinds;
    for (const FxEvent& e : events)
      if (withShow || e.kind != FxEventKind::Show) kinds.push_back(e.kind);
    return kinds;
  }
  // Holds every event, Show included, so its indexes can be ahead of those of Kinds().
  std::vector<FxEvent> events;
  std::function<void(HWND, const FxEvent&)> onEvent;
};

// One control of each kind the tests need. The edit starts disabled and the trackbar hidden, and
// the frame is listed after controls it encloses, so that the stacking order can be checked.
const fxframe::FxDialogTemplate& Sample() {
  static const fxframe::FxDialogTemplate dialog{
      100, 40, "MS Shell Dlg", 8, "Sample",
      {
          {1, FxControlKind::CheckBox, "Check", 4, 8, 40, 10, 0, "a tip"},
          {2, FxControlKind::Edit, "x", 50, 8, 30, 12, fxframe::kFxDisabled, ""},
          {3, FxControlKind::Trackbar, "", 4, 20, 80, 14, fxframe::kFxHidden, ""},
          {fxframe::kFxNoId, FxControlKind::GroupBox, "Frame", 2, 2, 96, 36, 0, ""},
          {4, FxControlKind::Picture, "", 84, 20, 12, 12, 0, ""},
      }};
  return dialog;
}

class QtWindowHost : public fxviewstest::CDialogTest {
 protected:
  // Keeps the handle in the fixture's member, which the inherited Control<T>(id) looks controls up
  // by.
  HWND Make() {
    m_hWnd = Host().CreateChild(Sample(), &m_Recorder);
    return m_hWnd;
  }
  // The host is given a plain pointer to this. TearDown resets the host before the fixture's
  // members are destroyed, so the recorder outlives it.
  CRecorder m_Recorder;
};

TEST_F(QtWindowHost, TemplateInDialogUnits) {
  ASSERT_NE(Make(), nullptr);
  QWidget* dialog = Host().Dialog(m_hWnd);
  EXPECT_EQ(dialog->size(), QSize(150, 65));  // 100 x 40 units
  // 4 x 1.5 = 6, 8 x 1.625 = 13, 40 x 1.5 = 60, and 10 x 1.625 = 16.25 becomes 16.
  EXPECT_EQ(Control<QCheckBox>(1)->geometry(), QRect(6, 13, 60, 16));
  EXPECT_EQ(Control<QCheckBox>(1)->toolTip(), "a tip");
  EXPECT_EQ(dialog->font().family(), "MS Shell Dlg");
  EXPECT_EQ(dialog->font().pointSize(), 8);
  EXPECT_FALSE(Host().IsEnabled(m_hWnd, 2));
  EXPECT_FALSE(Host().IsShown(m_hWnd, 3));
  EXPECT_TRUE(Host().IsShown(m_hWnd, 1));
  // The frame lies behind the controls it frames.
  EXPECT_EQ(dialog->childAt(QPoint(20, 20)), Control<QCheckBox>(1));
  EXPECT_EQ(m_Recorder.Kinds(true), std::vector<FxEventKind>{FxEventKind::Show});
}

TEST_F(QtWindowHost, UserActionsAreEventsSetValuesAreNot) {
  ASSERT_NE(Make(), nullptr);
  Host().SetText(m_hWnd, 2, "12");
  Host().SetCheck(m_hWnd, 1, true);
  // The range comes before the position because a QSlider clamps its value to the range it has at
  // that moment.
  Host().SetRange(m_hWnd, 3, 0, 10);
  Host().SetPos(m_hWnd, 3, 4);
  EXPECT_EQ(m_Recorder.Kinds(), std::vector<FxEventKind>{});
  EXPECT_EQ(Host().GetText(m_hWnd, 2), "12");
  EXPECT_TRUE(Host().GetCheck(m_hWnd, 1));
  EXPECT_EQ(Host().GetPos(m_hWnd, 3), 4);

  // The template made the edit disabled, and a disabled widget takes no keys.
  Host().Enable(m_hWnd, 2, true);
  Control<QCheckBox>(1)->click();
  QTest::keyClicks(Control<QLineEdit>(2), "3");
  Control<QSlider>(3)->triggerAction(QSlider::SliderSingleStepAdd);
  QTest::keyClick(Host().Dialog(m_hWnd), Qt::Key_Return);
  QTest::keyClick(Host().Dialog(m_hWnd), Qt::Key_Escape);
  ASSERT_EQ(m_Recorder.Kinds(), (std::vector<FxEventKind>{FxEventKind::Command, FxEventKind::EditChange,
                                                          FxEventKind::HScroll, FxEventKind::Ok,
                                                          FxEventKind::Escape}));
  // Index 0 is the Show event, so the click is at 1 and the scroll at 3. The scroll carries the
  // new position, 4 + 1 = 5.
  EXPECT_EQ(m_Recorder.events[1].id, 1);
  EXPECT_EQ(m_Recorder.events[3].position, 5);
  // The box was ticked by SetCheck, so the click has cleared it.
  EXPECT_FALSE(Host().GetCheck(m_hWnd, 1));
  // Return and Escape are only reported; the window stays until its owner destroys it.
  EXPECT_TRUE(Host().IsWindow(m_hWnd));
}

TEST_F(QtWindowHost, PostsAreQueuedAndLostForAGoneWindow) {
  ASSERT_NE(Make(), nullptr);
  Host().Post(m_hWnd, 1026, 7, -3);
  // A post to the host's own handle ends up in Received() and not with the dialog's recorder.
  Host().Post(Host().Handle(), 1280);
  EXPECT_EQ(m_Recorder.Kinds(), std::vector<FxEventKind>{});  // not yet
  EXPECT_TRUE(Host().Received().empty());
  fxviewstest::DeliverPosts();
  ASSERT_EQ(m_Recorder.Kinds(), std::vector<FxEventKind>{FxEventKind::Message});
  EXPECT_EQ(m_Recorder.events.back().message, 1026u);
  EXPECT_EQ(m_Recorder.events.back().wParam, 7u);
  EXPECT_EQ(m_Recorder.events.back().lParam, -3);
  EXPECT_EQ(Host().Received(), std::vector<unsigned>{1280});

  Host().Post(m_hWnd, 1027);
  // One message is already queued at this point and another is posted to the dead handle below.
  // Neither may arrive, so 1026 stays the last one recorded.
  Host().Destroy(m_hWnd);
  Host().Post(m_hWnd, 1028);
  fxviewstest::DeliverPosts();
  EXPECT_FALSE(Host().IsWindow(m_hWnd));
  EXPECT_EQ(m_Recorder.events.back().message, 1026u);
}

TEST_F(QtWindowHost, WindowDestroyedFromItsOwnEvent) {
  ASSERT_NE(Make(), nullptr);
  m_Recorder.onEvent = [this](HWND window, const FxEvent& e) {
    // The check box is still inside its own click here. The handle becomes invalid at once, but
    // the widgets have to live until the click has returned.
    if (e.kind == FxEventKind::Command) Host().Destroy(window);
  };
  Control<QCheckBox>(1)->click();
  EXPECT_FALSE(Host().IsWindow(m_hWnd));
  fxviewstest::DeliverPosts();
  // Deferred deletions normally wait for an event loop, and none runs in this test, so they are
  // sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(m_pWindow->findChildren<QCheckBox*>().isEmpty());
}

TEST_F(QtWindowHost, RegisteredMessagesAreOneTable) {
  const unsigned a = Host().RegisterMessage("ORAD_SELECTION_UPDATE");
  const unsigned b = Host().RegisterMessage("ANOTHER_NAME");
  EXPECT_GE(a, 0xC000u);
  EXPECT_NE(a, b);
  // A second host has its own dialogs and listener, so an equal number can only come from a table
  // outside the hosts.
  fxviews::CQtWindowHost other(m_pWindow.get());
  EXPECT_EQ(other.RegisterMessage("ORAD_SELECTION_UPDATE"), a);
}

TEST_F(QtWindowHost, ModalDialogAnswersItsBoxAndEndsWithItsResult) {
  // RunModal gives back the result and not the handle, so the hook has to catch the handle while
  // the dialog is open.
  HWND modal = nullptr;
  m_Recorder.onEvent = [&](HWND window, const FxEvent& e) {
    modal = window;
    if (e.kind == FxEventKind::Show) {
      QWidget* dialog = Host().Dialog(window);
      // RunModal blocks, so the user's part is queued from within Show and runs once the dialog's
      // event loop turns. With the dialog as context, the call is dropped if the dialog goes
      // first.
      QTimer::singleShot(0, dialog, [this, dialog, window] {
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();  // the close box
        EXPECT_TRUE(Host().IsWindow(window));  // neither ended it
        Host().EndModal(window, 42);
      });
    }
  };
  EXPECT_EQ(Host().RunModal(Sample(), &m_Recorder), 42);
  EXPECT_EQ(m_Recorder.Kinds(), (std::vector<FxEventKind>{FxEventKind::Escape, FxEventKind::Close}));
  // The handle is stale by now and serves only to ask whether the window is gone.
  EXPECT_FALSE(Host().IsWindow(modal));
}

TEST_F(QtWindowHost, PictureIsPaintedScaledIntoItsControl) {
  ASSERT_NE(Make(), nullptr);
  std::vector<uint32_t> pixels(4 * 2, 0xFF0000FFu);  // blue
  pixels[0] = 0xFFFF0000u;                           // red top-left
  // Four pixels wide, two high, and 16 bytes from row to row (4 pixels of 4 bytes).
  Host().SetPicture(m_hWnd, 4, {reinterpret_cast<const uint8_t*>(pixels.data()), 4, 2, 16});
  pixels.assign(pixels.size(), 0);  // the host keeps its own copy
  QWidget* picture = Host().Control(m_hWnd, 4);
  QImage shot = picture->grab().toImage();
  // 12 x 1.5 = 18 and 12 x 1.625 = 19.5, rounded to 20.
  ASSERT_EQ(shot.size(), QSize(18, 20));
  // Scaled up, one source pixel covers about 4.5 x 10 pixels, so the points tested lie well inside
  // the first pixel and the last one, away from the edges.
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(16, 18), QColor(0, 0, 255));
  // Rows stored bottom first: the red pixel is the bottom-left one.
  pixels.assign(pixels.size(), 0xFF0000FFu);
  pixels[0] = 0xFFFF0000u;
  // The same memory layout with the last field set: the first row now fills the lower half, rows
  // 10 to 19, and the red pixel moves from (1, 1) to (1, 18).
  Host().SetPicture(m_hWnd, 4, {reinterpret_cast<const uint8_t*>(pixels.data()), 4, 2, 16, true});
  shot = picture->grab().toImage();
  EXPECT_EQ(shot.pixelColor(1, 18), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 255));
  Host().SetTooltip(m_hWnd, 4, "preview");
  EXPECT_EQ(picture->toolTip(), "preview");
}

}  // namespace
