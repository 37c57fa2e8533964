// The dialogs of Aspect4.so and Aspect2.so on the Qt host.

#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "plugins/effects/fxviews/tests/DialogTesting.h"

namespace {

// Opens the configuration boxes of Aspect4 and Aspect2 with a given XML, acts on their Qt widgets,
// and checks the sliders, the visible controls, the messages sent to the host and the XML read
// back. Open has to come first, since it sets the window handle through which controls are looked
// up. Tests that loop over cases rebuild the whole fixture in each round, so no box sees another's
// state. The ids are consecutive, and the visibility checks depend on that.
enum : int {
  kButton0 = 21000,
  kButton1 = 21001,
  kButton2 = 21002,
  kVSlider = 21003,
  kVGroup = 21004,
  kHGroup = 21005,
  kHSlider = 21006,
  kButton3 = 21007,
};

class AspectDialog : public fxviewstest::CDialogTest {
 protected:
  // Collects the visible controls in ascending id order, so an expected list must be written in
  // that order too. An id without a control is skipped just like a hidden one; the result does not
  // tell the two apart.
  std::vector<int> Shown() {
    std::vector<int> shown;
    for (int id = kButton0; id <= kButton3; ++id)
      if (Host().Control(m_hWnd, id) != nullptr && Host().IsShown(m_hWnd, id)) shown.push_back(id);
    return shown;
  }
};

TEST_F(AspectDialog, TrackbarsOfBothConverters) {
  for (const char* plugin : {"Aspect4", "Aspect2"}) {
    // The framework has already run SetUp once, so each round first discards what stands. TearDown
    // deletes the box before the host, the window and the plug-in, and does nothing to a box that
    // was never opened.
    TearDown();
    SetUp();
    ASSERT_NE(Open(plugin, "<config><cvt>0</cvt><voffs>20</voffs></config>"), nullptr) << plugin;
    auto* v = Control<QSlider>(kVSlider);
    auto* h = Control<QSlider>(kHSlider);
    ASSERT_TRUE(v != nullptr && h != nullptr) << plugin;
    EXPECT_EQ(v->orientation(), Qt::Vertical);
    // A page is a quarter of the range and the ticks stand one page apart: 72 / 4 = 18 here, 180 /
    // 4 = 45 for the horizontal slider.
    EXPECT_EQ(std::vector<int>({v->minimum(), v->maximum(), v->pageStep(), v->tickInterval()}),
              std::vector<int>({0, 72, 18, 18}))
        << plugin;
    EXPECT_EQ(std::vector<int>({h->minimum(), h->maximum(), h->pageStep(), h->tickInterval()}),
              std::vector<int>({0, 180, 45, 45}))
        << plugin;
    // 20 is no multiple of the page of 18, so this also shows that a position from the XML is not
    // snapped to a tick.
    EXPECT_EQ(v->value(), 20) << plugin;
  }
}

TEST_F(AspectDialog, VisibilityOfTheFourConversions) {
  struct Case {
    const char* xml;
    std::vector<int> shown;
  };
  const std::vector<int> all{kButton0, kButton1, kButton2, kVSlider, kVGroup, kHGroup, kHSlider, kButton3};
  for (const Case& c : {
           Case{"<config><gui_no_cvt_chng>1</gui_no_cvt_chng><cvt>1</cvt></config>", {kButton1, kButton2}},
           Case{"<config><gui_no_cvt_chng>1</gui_no_cvt_chng><cvt>0</cvt></config>",
                {kButton0, kVSlider, kVGroup, kButton3}},
           Case{"<config><gui_no_cvt_chng>1</gui_no_cvt_chng><cvt>3</cvt></config>", {kButton0, kButton3}},
           Case{"<config><cvt>2</cvt><hoffs>30</hoffs></config>",
                {kButton0, kButton1, kButton2, kHGroup, kHSlider, kButton3}},
       }) {
    TearDown();
    SetUp();
    ASSERT_NE(Open("Aspect4", c.xml), nullptr);
    // The lists are compared whole, so a control that is visible but not listed fails as well.
    EXPECT_EQ(Shown(), c.shown) << c.xml;
  }
}

TEST_F(AspectDialog, Aspect2HidesAllButtonsAndKeepsPanScanHidden) {
  struct Case {
    const char* xml;
    // Whether the XML is set before InitConfigBox or after it; the same XML gives different
    // visible controls in the first two cases.
    bool xmlFirst;
    std::vector<int> shown;
  };
  for (const Case& c : {
           // Bound before the window: the window's set-up hides the buttons.
           Case{"<config><gui_no_cvt_chng>1</gui_no_cvt_chng><cvt>0</cvt></config>", true, {kVSlider, kVGroup}},
           // Bound afterwards: no update of the controls yet.
           Case{"<config><gui_no_cvt_chng>1</gui_no_cvt_chng><cvt>0</cvt></config>", false,
                {kButton0, kButton1, kVSlider, kVGroup, kHGroup, kHSlider}},
           Case{"<config><cvt>1</cvt></config>", true, {kButton0, kButton1}},
       }) {
    TearDown();
    SetUp();
    ASSERT_NE(Open("Aspect2", c.xml, c.xmlFirst), nullptr);
    EXPECT_EQ(Shown(), c.shown) << c.xml << " first " << c.xmlFirst;
  }
}

TEST_F(AspectDialog, ClicksAndVerticalScrollsNotify) {
  for (const char* plugin : {"Aspect4", "Aspect2"}) {
    TearDown();
    SetUp();
    ASSERT_NE(Open(plugin, "<config><cvt>1</cvt></config>"), nullptr) << plugin;
    Control<QRadioButton>(kButton0)->click();
    // TakeReceived delivers the queued posts itself and counts from SetUp on its first call, so
    // this also shows that opening the box left no message behind. It then moves its mark, and the
    // check after the key press sees the scroll's messages alone.
    EXPECT_EQ(TakeReceived(), std::vector<unsigned>{1280}) << plugin;
    EXPECT_TRUE(Host().IsShown(m_hWnd, kVSlider)) << plugin;
    EXPECT_FALSE(Host().IsShown(m_hWnd, kHSlider)) << plugin;
    auto* v = Control<QSlider>(kVSlider);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_PageUp);  // one page: 18 rows
    EXPECT_FALSE(TakeReceived().empty()) << plugin;
    const std::string xml = m_pBox->GetConfigString();
    // The conversion chosen by the click, 0 instead of the 1 from the XML, must outlast the
    // scroll.
    EXPECT_NE(xml.find("<cvt>0</cvt>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<voffs>" + std::to_string(v->value()) + "</voffs>"), std::string::npos) << xml;
    EXPECT_NE(v->value(), 36) << plugin;
  }
}

TEST_F(AspectDialog, HorizontalScrollNotifiesOnlyOnAspect4) {
  struct Case {
    const char* plugin;
    bool notifies;
  };
  for (const Case& c : {Case{"Aspect4", true}, Case{"Aspect2", false}}) {
    TearDown();
    SetUp();
    // Starting at 90, in the middle of 0 to 180, leaves room for a whole page of 45 in either
    // direction.
    ASSERT_NE(Open(c.plugin, "<config><cvt>2</cvt><hoffs>90</hoffs></config>"), nullptr);
    auto* h = Control<QSlider>(kHSlider);
    h->setFocus();
    QTest::keyClick(h, Qt::Key_PageUp);
    EXPECT_EQ(!TakeReceived().empty(), c.notifies) << c.plugin;
    // Either way the next full read takes the slider's position.
    const std::string xml = m_pBox->GetConfigString();
    EXPECT_NE(xml.find("<hoffs>" + std::to_string(h->value()) + "</hoffs>"), std::string::npos) << xml;
    // Without this, the comparison above would also pass if the key had not moved the slider at
    // all.
    EXPECT_NE(h->value(), 90);
  }
}

TEST_F(AspectDialog, EnterNotifiesEscapeDoesNothing) {
  ASSERT_NE(Open("Aspect4", "<config><cvt>0</cvt></config>"), nullptr);
  QTest::keyClick(Host().Dialog(m_hWnd), Qt::Key_Escape);
  // This call also moves the mark of seen messages, so the check below counts what Enter alone has
  // sent.
  EXPECT_TRUE(TakeReceived().empty());
  QTest::keyClick(Host().Dialog(m_hWnd), Qt::Key_Enter);
  EXPECT_EQ(TakeReceived(), std::vector<unsigned>{1280});
}

}  // namespace
