#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "qvn_lib/core/MainWindowLogic.h"
#include "qvn_lib/core/tests/WindowFixture.h"
#include "toolbox/crypto/Protector.h"
#include "qvn_lib/settings/Settings.h"
#include "testsupport/testsupport.h"

using namespace qvn;
using qvn::platform::RegHive;
using qvn::platform::Registry;

namespace {

TEST(DlgColumns, NumbersFillColumnsInOrder) {
  struct Case {
    const char* text;
    ColumnWidths expected;
  } cases[] = {
      {"95;190;", {95, 190, 3, 4, 5, 6}},
      {"95;190", {95, 190, 190, 190, 190, 190}},
      {"1;2;3;4;5;6;7;8;", {1, 2, 3, 4, 5, 6}},
      {"", {1, 2, 3, 4, 5, 6}},
      {"x;5;", {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    ColumnWidths widths{1, 2, 3, 4, 5, 6};
    ParseDlgColumns(c.text, widths);
    EXPECT_EQ(widths, c.expected) << c.text;
  }
  EXPECT_EQ(FormatDlgColumns({95, 190, 3, 4, 5, 6}), "95;190;3;4;5;6;");
}

TEST(DlgPosition, LeftAndTopOutsideTheScreenRangeBecomeZero) {
  auto r = ParseDlgPosition("-50;10;900;600");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (WindowRect{0, 10, 900, 600}));
  EXPECT_EQ(r->Width(), 900);
  EXPECT_EQ(r->Height(), 590);
  EXPECT_EQ(ParseDlgPosition("10;2001;900;2600")->top, 0);
  EXPECT_FALSE(ParseDlgPosition("10;20;30"));
  EXPECT_FALSE(ParseDlgPosition("a;b;c;d"));
  EXPECT_EQ(ParseDlgPosition(FormatDlgPosition({5, 6, 800, 500})), (WindowRect{5, 6, 800, 500}));
}

TEST(DatabaseConnection, SplitsAtFirstColonAndLastAt) {
  std::string u, p, d;
  ASSERT_TRUE(SplitDatabaseConnection("vrk:pa:ss@word@VelmacutDB", u, p, d));
  EXPECT_EQ(u, "vrk");
  EXPECT_EQ(p, "pa:ss@word");
  EXPECT_EQ(d, "VelmacutDB");
  EXPECT_FALSE(SplitDatabaseConnection("no-separators", u, p, d));
}

class WindowLogic : public ::testing::Test {
 protected:
  void Init(bool dnd) {
    qvn::Settings::Initialize(dnd);
  }
  qvn::testsupport::ScopedRoot root;
};

TEST_F(WindowLogic, RegistryValuesRoundTripAndNoGuiIgnoresThePosition) {
  Init(true);
  Registry reg;
  auto key = reg.CreateKey(RegHive::CurrentUser, kProductKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetString("Dlg Position", "-50;10;900;600"));
  ASSERT_TRUE(key->SetString("Dlg Columns", "95;190;"));
  ASSERT_TRUE(key->SetDword("Show Buttons", 0));
  ASSERT_TRUE(key->SetDword("Max List Jobs", 12));
  ASSERT_TRUE(key->SetDword("Serial Number", 7));
  ASSERT_TRUE(key->SetString("VelmacutDB", "u:p@q@db"));

  CQuorvaneDlgLogic logic(false);
  logic.LoadRegistryValues();
  EXPECT_EQ(logic.rect, (WindowRect{0, 10, 900, 600}));
  EXPECT_EQ(logic.columns[0], 95);
  EXPECT_EQ(logic.columns[1], 190);
  EXPECT_FALSE(logic.ShowButtons());
  EXPECT_FALSE(logic.ExitVisible());
  EXPECT_EQ(logic.MaxListJobs(), 12);
  EXPECT_FALSE(key->GetDword("Serial Number"));
  EXPECT_EQ(logic.DatabasePassword(), "p@q");

  CQuorvaneDlgLogic headless(true);
  headless.LoadRegistryValues();
  EXPECT_FALSE(headless.StoredPosition());

  logic.rect = {1, 2, 801, 402};
  ASSERT_TRUE(logic.StoreRegistryValues(CQuorvaneDlgLogic::kAll));
  EXPECT_EQ(*key->GetString("Dlg Position"), "1;2;801;402");
  const std::string stored = *key->GetString("VelmacutDB");
  EXPECT_TRUE(qvn::protect::IsProtected(stored));
  EXPECT_EQ(stored.find("p@q"), std::string::npos);
  CQuorvaneDlgLogic reread(false);
  reread.LoadRegistryValues();
  EXPECT_EQ(reread.DatabaseUser(), "u");
  EXPECT_EQ(reread.DatabasePassword(), "p@q");
  EXPECT_EQ(reread.DatabaseName(), "db");
}

TEST_F(WindowLogic, ShowButtonsOnlyInDragAndDropMode) {
  Init(false);
  CQuorvaneDlgLogic monitoring(false);
  monitoring.ToggleShowButtons();  // on -> off
  monitoring.ToggleShowButtons();  // stays off outside drag-and-drop mode
  EXPECT_FALSE(monitoring.ShowButtons());
  EXPECT_TRUE(monitoring.BonjourLineVisible());
  Init(true);
  CQuorvaneDlgLogic dnd(false);
  dnd.ToggleShowButtons();
  dnd.ToggleShowButtons();
  EXPECT_TRUE(dnd.ShowButtons());
  EXPECT_TRUE(dnd.ExitVisible());
  EXPECT_FALSE(dnd.DragAndDropVisible());
  EXPECT_FALSE(dnd.BonjourLineVisible());
}

TEST_F(WindowLogic, TestModeAsksBeforeSwitchingOnAndMarksTheTitle) {
  Init(true);
  std::vector<std::string> asked;
  bool answer = false;
  CQuorvaneDlgLogic logic(false, [&](const std::string& q) {
    asked.push_back(q);
    return answer;
  });
  const std::string plain = logic.Title();
  EXPECT_EQ(plain.rfind("Quorvane v3.2.7.119 (+jobsV2) [SN: ", 0), 0u) << plain;
  EXPECT_NE(plain.find("] [ZOK v.5.2.7.135]"), std::string::npos);
  EXPECT_FALSE(logic.ToggleTestMode());
  EXPECT_FALSE(qvn::Settings::GetTestModeFlag());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("Test Mode should only be used for test purposes !", 0), 0u);
  answer = true;
  EXPECT_TRUE(logic.ToggleTestMode());
  EXPECT_TRUE(qvn::Settings::GetTestModeFlag());
  EXPECT_NE(logic.Title(), plain);
  EXPECT_EQ(logic.Title().rfind("Quorvane v3.2.7.119 [TEST MODE (+jobsV2)]  [SN: ", 0), 0u) << logic.Title();
  EXPECT_TRUE(logic.DragAndDropVisible());
  // Switching off asks nothing.
  EXPECT_TRUE(logic.ToggleTestMode());
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(logic.Title(), plain);
}

TEST_F(WindowLogic, ReportingSuffixChangesOnlyWithTheStatus) {
  Init(true);
  CQuorvaneDlgLogic logic(false);
  EXPECT_TRUE(logic.OnReportingStatus("center", true, "N", "G", 2));
  EXPECT_NE(logic.Title().find(" [Reporting: Connected (center) NickName=N Group=G]"), std::string::npos);
  EXPECT_FALSE(logic.OnReportingStatus("center", true, "N", "G", 2));
  EXPECT_TRUE(logic.OnReportingStatus("center", false, "N", "G", 2));
  EXPECT_NE(logic.Title().find(" [Reporting: Not Connected (center)"), std::string::npos);
  EXPECT_TRUE(logic.OnReportingStatus("center", false, "N", "G", 0));
  EXPECT_EQ(logic.Title().find("Reporting"), std::string::npos);
  EXPECT_EQ(CQuorvaneDlgLogic::BonjourLine(true), "Connected to Bonjour !");
  EXPECT_EQ(CQuorvaneDlgLogic::BonjourLine(false), "Can't connect to Bonjour !");
}

}  // namespace
