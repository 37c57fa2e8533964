// The blur dialog of Blur.so on the Qt host.

#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include "plugins/effects/fxviews/tests/DialogTesting.h"

namespace {

// Checks the blur box in both directions: XML to sliders and text fields, and user actions back to
// XML. The amount's slider counts tenths while its text and XML show decimals, so 2.5 stands at
// position 25. Most tests open the box on the host and read the result with GetConfigString; one
// runs it without a window. Element cuts single values out of the XML, so the tests do not depend
// on the rest of its layout.
enum : int { kAmount = 7001, kFeather = 7002, kAmountText = 7004, kFeatherText = 7005 };

// The two entries carry different numbers, so a value found later can be traced to its own entry.
const char* const kRegions =
    "<regions2><regionmap2 rgntype=\"1\" canvwidth=\"1920\" canvheight=\"1080\">"
    "<refp tc=\"0\" x=\"11\" y=\"22\" w=\"33\" h=\"44\"/><refp tc=\"100000\" x=\"55\" y=\"66\" w=\"77\" "
    "h=\"88\"/></regionmap2></regions2>";

class BlurDialog : public fxviewstest::CDialogTest {};

// Returns the text between the first opening and the first closing tag, or "?" if either is
// missing, which keeps a missing element apart from an empty one. In "<size>61</size>" the text
// starts at 0 + 4 + 2 = 6 and is 8 - 0 - 4 - 2 = 2 long. An opening tag with attributes is not
// found.
std::string Element(const std::string& xml, const std::string& name) {
  const size_t open = xml.find("<" + name + ">");
  const size_t close = xml.find("</" + name + ">");
  if (open == std::string::npos || close == std::string::npos) return "?";
  return xml.substr(open + name.size() + 2, close - open - name.size() - 2);
}

TEST_F(BlurDialog, AmountInTenthsAndItsBlockSize) {
  struct Case {
    const char* amount;
    const char* text;
    const char* written;
    const char* size;
  };
  // Amounts are rounded to the nearest tenth: 12.34 gives 12.3 and 0.07 gives 0.1. The text keeps
  // its decimal where the XML drops it, "30.0" against "30". An amount of 30 also lies beyond the
  // slider's end of 12.0 and must still come back whole.
  for (const Case& c : {Case{"12.34", "12.3", "12.3", "61"}, Case{"0.4", "0.4", "0.4", "3"},
                        Case{"30", "30.0", "30", "127"}, Case{"0.07", "0.1", "0.1", "3"}}) {
    TearDown();
    SetUp();
    const std::string xml = std::string("<config><amount>") + c.amount + "</amount><feather>9</feather></config>";
    ASSERT_NE(Open("Blur", xml.c_str()), nullptr);
    EXPECT_EQ(Control<QLineEdit>(kAmountText)->text().toStdString(), c.text) << c.amount;
    EXPECT_EQ(Control<QLineEdit>(kFeatherText)->text(), "9");
    const std::string back = m_pBox->GetConfigString();
    EXPECT_EQ(Element(back, "amount"), c.written) << back;
    // The XML passed in has no size element, so this value comes from the box itself.
    EXPECT_EQ(Element(back, "size"), c.size) << back;
    EXPECT_EQ(Element(back, "feather"), "9") << back;
  }
}

TEST_F(BlurDialog, SlidersRunToTheMaximaAndMoveTheModel) {
  ASSERT_NE(Open("Blur", "<config><amount>2.5</amount><feather>10</feather></config>"), nullptr);
  auto* amount = Control<QSlider>(kAmount);
  auto* feather = Control<QSlider>(kFeather);
  EXPECT_EQ(std::make_pair(amount->minimum(), amount->maximum()), std::make_pair(0, 120));
  EXPECT_EQ(std::make_pair(feather->minimum(), feather->maximum()), std::make_pair(0, 50));
  EXPECT_EQ(amount->value(), 25);
  amount->setFocus();
  // End goes to position 120, which is 12.0 in the text and 12 in the XML.
  QTest::keyClick(amount, Qt::Key_End);
  EXPECT_EQ(Control<QLineEdit>(kAmountText)->text(), "12.0");
  feather->setFocus();
  QTest::keyClick(feather, Qt::Key_Home);
  EXPECT_EQ(Control<QLineEdit>(kFeatherText)->text(), "0");
  const std::string back = m_pBox->GetConfigString();
  EXPECT_EQ(Element(back, "amount"), "12");
  EXPECT_EQ(Element(back, "feather"), "0");
}

TEST_F(BlurDialog, ScrollToTheSamePositionNotifiesNothing) {
  ASSERT_NE(Open("Blur", "<config><amount>4.2</amount></config>"), nullptr);
  auto* amount = Control<QSlider>(kAmount);
  auto* text = Control<QLineEdit>(kAmountText);
  // A text the model would not write: a notice of the model would replace it.
  text->setText("marker");
  emit amount->sliderReleased();  // the end of a drag that left it at 42
  EXPECT_EQ(text->text(), "marker");
  // The counterpart to the check above: a real step from 42 to 43 does replace the marker, so the
  // text field is still tied to the slider.
  amount->triggerAction(QSlider::SliderSingleStepAdd);
  EXPECT_EQ(text->text(), "4.3");
}

TEST_F(BlurDialog, RegionsComeBackUnchanged) {
  const std::string xml = std::string("<config><amount>3</amount><feather>5</feather>") + kRegions + "</config>";
  ASSERT_NE(Open("Blur", xml.c_str()), nullptr);
  // Changing the feather from 5 to 6 makes sure that the XML read back holds an edit and is not
  // just the input returned.
  Control<QSlider>(kFeather)->triggerAction(QSlider::SliderSingleStepAdd);
  const std::string back = m_pBox->GetConfigString();
  EXPECT_EQ(Element(back, "feather"), "6");
  const std::string regions = Element(back, "regions2");
  // Attributes are looked for one by one, so their order and spacing may differ from the input.
  for (const char* value : {"tc=\"0\"", "tc=\"100000\"", "x=\"11\"", "h=\"44\"", "w=\"77\"", "canvwidth=\"1920\""})
    EXPECT_NE(regions.find(value), std::string::npos) << value << " in " << back;
  // And they stay so through another round.
  m_pBox->SetConfigString(back.c_str());
  // The box's own output must be stable: read in again, it gives the same string to the last
  // character.
  EXPECT_EQ(m_pBox->GetConfigString(), back);
}

TEST_F(BlurDialog, WindowlessBoxKeepsTheModel) {
  // Open always passes the host's handle, so the box is made by hand here. It goes into the
  // fixture's members so that TearDown deletes the box before it lets go of the plug-in.
  m_pPlugin = std::make_unique<fxtesting::CPlugin>("Blur");
  ASSERT_TRUE(m_pPlugin->IsOpen());
  m_pBox = m_pPlugin->Entry<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox")(nullptr);
  ASSERT_NE(m_pBox, nullptr);
  EXPECT_EQ(m_pBox->InitConfigBox(nullptr), nullptr);
  m_pBox->SetConfigString("<config><amount>12.34</amount></config>");
  // The same size as for 12.34 with a window, so the calculation needs no controls.
  EXPECT_EQ(Element(m_pBox->GetConfigString(), "size"), "61");
}

}  // namespace
