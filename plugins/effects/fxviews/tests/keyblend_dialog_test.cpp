// The key-mix dialog of Keyblend.so on the Qt host.

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "plugins/effects/fxviews/tests/DialogTesting.h"

namespace {

// Ids by which the tests find the controls: kIn and kOut are looked up as line edits, kFades and
// kLink as check boxes.
enum : int { kIn = 21000, kOut = 21001, kFades = 21002, kLink = 21003 };

// No link state is written here, so the dialog has only the two fade values to set its link box
// from.
std::string Xml(int fadeenable, int in, int out) {
  return "<config><filename>a.km</filename><fadeenable>" + std::to_string(fadeenable) + "</fadeenable><fadein>" +
         std::to_string(in) + "</fadein><fadeout>" + std::to_string(out) + "</fadeout></config>";
}

// Matches the element with its exact text: "fadein" and 12 need <fadein>12</fadein>, so blanks or
// a leading zero would not match.
bool Has(const std::string& xml, const std::string& element, int value) {
  return xml.find("<" + element + ">" + std::to_string(value) + "</" + element + ">") != std::string::npos;
}

class KeyblendDialog : public fxviewstest::CDialogTest {
 protected:
  // The old text is selected first so that the keys replace it instead of being added to it. A
  // failed assertion leaves only this helper, not the calling test.
  void Type(int id, const QString& text) {
    QLineEdit* edit = Control<QLineEdit>(id);
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
};

TEST_F(KeyblendDialog, LinkFollowsEqualFadesAndCarriesTypedFrames) {
  struct Case {
    int in, out;
    bool link;
    int outAfterTypingIn12;
  };
  // Equal fades 5 and 5 turn the link on, so typing 12 into the in box also sets out to 12. With 5
  // and 7 the link is off and out stays 7.
  for (const Case& c : {Case{5, 5, true, 12}, Case{5, 7, false, 7}}) {
    // Each case needs its own window and box, so the fixture is restarted by hand; the framework's
    // final TearDown closes the last one.
    TearDown();
    SetUp();
    const std::string xml = Xml(1, c.in, c.out);
    ASSERT_NE(Open("Keyblend", xml.c_str()), nullptr);
    EXPECT_EQ(Control<QCheckBox>(kLink)->isChecked(), c.link) << xml;
    EXPECT_EQ(Control<QLineEdit>(kOut)->text().toInt(), c.out);
    Type(kIn, "12");
    EXPECT_EQ(Control<QLineEdit>(kOut)->text().toInt(), c.outAfterTypingIn12) << xml;
    const std::string back = m_pBox->GetConfigString();
    EXPECT_TRUE(Has(back, "fadein", 12)) << back;
    EXPECT_TRUE(Has(back, "fadeout", c.outAfterTypingIn12)) << back;
    // Typing is no notice; only the fades and Enter are.
    EXPECT_TRUE(TakeReceived().empty());
  }
}

TEST_F(KeyblendDialog, OutTypedWithTheLinkSetsIn) {
  ASSERT_NE(Open("Keyblend", Xml(1, 3, 3).c_str()), nullptr);
  Type(kOut, "40");
  EXPECT_EQ(Control<QLineEdit>(kIn)->text(), "40");
  EXPECT_TRUE(Has(m_pBox->GetConfigString(), "fadein", 40));
}

TEST_F(KeyblendDialog, FadesEnablesTheFadeControlsAndNotifies) {
  ASSERT_NE(Open("Keyblend"), nullptr);
  // No parameters yet: the fade controls stay off.
  for (int id : {kIn, kOut, kLink}) EXPECT_FALSE(Host().IsEnabled(m_hWnd, id)) << id;
  // With fadeenable 0 the controls must stay off even though parameters are now present. The click
  // below is what turns them on.
  m_pBox->SetConfigString(Xml(0, 4, 4).c_str());
  fxviewstest::DeliverPosts();
  for (int id : {kIn, kOut, kLink}) EXPECT_FALSE(Host().IsEnabled(m_hWnd, id)) << id;
  QTest::mouseClick(Control<QCheckBox>(kFades), Qt::LeftButton);
  for (int id : {kIn, kOut, kLink}) EXPECT_TRUE(Host().IsEnabled(m_hWnd, id)) << id;
  // Comparing with a list of one demands exactly one notice from the click.
  EXPECT_EQ(TakeReceived(), std::vector<unsigned>{1280});
  EXPECT_TRUE(Has(m_pBox->GetConfigString(), "fadeenable", 1));
}

TEST_F(KeyblendDialog, EnterNotifiesEscapeDoesNothing) {
  ASSERT_NE(Open("Keyblend", Xml(1, 2, 2).c_str()), nullptr);
  QWidget* dialog = Host().Dialog(m_hWnd);
  // A plain QDialog hides on Escape; this one has to stay visible, as the last check confirms.
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_TRUE(TakeReceived().empty());
  QTest::keyClick(Control<QLineEdit>(kIn), Qt::Key_Return);  // from within an edit box too
  EXPECT_EQ(TakeReceived(), std::vector<unsigned>{1280});
  EXPECT_TRUE(Host().IsWindow(m_hWnd));
  EXPECT_FALSE(dialog->isHidden());
}

TEST_F(KeyblendDialog, WindowComesAndGoesWithTheBox) {
  ASSERT_NE(Open("Keyblend", Xml(1, 6, 6).c_str()), nullptr);
  EXPECT_EQ(m_pBox->GetWindowHandle(), m_hWnd);
  m_pBox->EndConfigBox();
  EXPECT_FALSE(Host().IsWindow(m_hWnd));
  EXPECT_EQ(m_pBox->GetWindowHandle(), nullptr);
  // The parameters outlive the window and fill the next one.
  m_hWnd = m_pBox->InitConfigBox(Host().Handle());
  ASSERT_NE(m_hWnd, nullptr);
  fxviewstest::DeliverPosts();
  // m_hWnd now names the new window, so this looks at the new edit box, filled from the 6 set
  // before the first window closed.
  EXPECT_EQ(Control<QLineEdit>(kIn)->text(), "6");
  EXPECT_TRUE(Host().IsEnabled(m_hWnd, kIn));
}

}  // namespace
