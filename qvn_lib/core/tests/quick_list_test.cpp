#include "qvn_lib/core/QuickList.h"

#include <gtest/gtest.h>

namespace {

// An owner with three rows of names and an editable second column holding a
// box in the third.
class QuickListTest : public ::testing::Test {
 protected:
  std::vector<std::string> names_ = {"Alpha", "beta", "Bravo"};
  std::vector<std::string> values_ = {"a.xml", "b.xml", "c.xml"};
  std::vector<std::string> ended_;
  std::vector<std::string> clicks_;
  bool refuseBegin_ = false;
  CQuickList list_{{
      .getCellInfo =
          [this](QuickListCellInfo& c) {
            c.text = c.column == 0 ? names_[c.row] : c.column == 1 ? values_[c.row] : "";
            c.editable = c.column >= 1;
            c.hasBox = c.column == 2;
          },
      .columnChanging = {},
      .cellClick =
          [this](int row, int column, bool onImage, bool onBox) {
            clicks_.push_back(std::to_string(row) + ":" + std::to_string(column) + (onImage ? " image" : "") +
                              (onBox ? " box" : ""));
          },
      .beginLabelEdit =
          [this](int row, int, std::string& text) {
            text = "/full/" + values_[row];
            return refuseBegin_;
          },
      .endLabelEdit =
          [this](int row, int, const std::string* text) {
            ended_.push_back(text ? *text : "<cancelled>");
            if (text) values_[row] = *text;
          },
      .editKillFocus = {},
      .headerRightClick = {},
  }};

  void SetUp() override {
    list_.SetRowCount(3);
    list_.SetColumns({120, 200, 20}, {ColumnAlign::Left, ColumnAlign::Left, ColumnAlign::Centre});
  }
};

TEST_F(QuickListTest, EditStartsFromTheOwnersTextAndEndsThreeWays) {
  ASSERT_TRUE(list_.StartEdit(1, 1, "x"));
  EXPECT_EQ(list_.Edit()->text, "/full/b.xmlx");
  list_.SetEditText("new.xml");
  EXPECT_TRUE(list_.KeyDown(CQuickList::kEnter));
  EXPECT_FALSE(list_.Edit());
  EXPECT_EQ(list_.LastEndKey(), 13);

  ASSERT_TRUE(list_.StartEdit(0, 1));
  list_.SetEditText("dropped");
  EXPECT_TRUE(list_.KeyDown(CQuickList::kEscape));
  EXPECT_EQ(list_.LastEndKey(), 27);

  ASSERT_TRUE(list_.StartEdit(2, 1));
  list_.SetEditText("kept");
  list_.EditLostFocus();
  EXPECT_EQ(list_.LastEndKey(), 0);

  EXPECT_EQ(ended_, (std::vector<std::string>{"new.xml", "<cancelled>", "kept"}));
  EXPECT_EQ(values_[1], "new.xml");
  EXPECT_EQ(values_[0], "a.xml");

  // A second edit ends the first, keeping its text; scrolling ends it too.
  ASSERT_TRUE(list_.StartEdit(0, 1));
  list_.SetEditText("first");
  ASSERT_TRUE(list_.StartEdit(1, 1));
  list_.Scrolled();
  EXPECT_EQ(values_[0], "first");
  EXPECT_FALSE(list_.Edit());
}

TEST_F(QuickListTest, CellsThatCannotBeEdited) {
  EXPECT_FALSE(list_.StartEdit(0, 0));  // not editable
  EXPECT_FALSE(list_.StartEdit(3, 1));  // no such row
  EXPECT_FALSE(list_.StartEdit(0, 3));  // no such column
  list_.SetColumns({120, 4, 20});
  EXPECT_FALSE(list_.StartEdit(0, 1));  // too narrow
  list_.SetColumns({120, 5, 20});
  refuseBegin_ = true;
  EXPECT_FALSE(list_.StartEdit(0, 1));  // owner refuses
  refuseBegin_ = false;
  EXPECT_TRUE(list_.StartEdit(0, 1));
  list_.EndEdit(true, 27);

  int killFocus = 0;
  CQuickList other{{.getCellInfo = [](QuickListCellInfo& c) { c.editable = true; },
                    .columnChanging = {},
                    .cellClick = {},
                    .beginLabelEdit = {},
                    .endLabelEdit = {},
                    .editKillFocus = [&] { ++killFocus; },
                    .headerRightClick = {}}};
  other.SetRowCount(1);
  other.SetColumns({50});
  other.EndEditOnKillFocus = false;
  ASSERT_TRUE(other.StartEdit(0, 0));
  other.EditLostFocus();
  EXPECT_EQ(killFocus, 1);
  EXPECT_TRUE(other.Edit());
}

TEST_F(QuickListTest, KeysClicksAndNavigation) {
  list_.SetFocusedRow(2);
  EXPECT_TRUE(list_.KeyDown(CQuickList::kRight));
  EXPECT_EQ(list_.NavigationColumn, 1);
  EXPECT_TRUE(list_.KeyDown(CQuickList::kF2));
  ASSERT_TRUE(list_.Edit());
  EXPECT_EQ(list_.Edit()->row, 2);
  list_.EndEdit(true, 27);

  // Typing starts no edit by default; with EditOnWriting it does, repeated.
  EXPECT_FALSE(list_.Char('q'));
  list_.EditOnWriting = true;
  EXPECT_TRUE(list_.Char('q', 2));
  EXPECT_EQ(list_.Edit()->text, "/full/c.xmlqq");
  list_.EndEdit(true, 27);

  list_.KeyDown(CQuickList::kRight);
  list_.KeyDown(CQuickList::kRight);  // past the last column: stays
  EXPECT_EQ(list_.NavigationColumn, 2);

  // Double-clicks on a box or image start nothing; the click is reported with its flags.
  EXPECT_FALSE(list_.DoubleClick(1, 2, false, true));
  EXPECT_FALSE(list_.DoubleClick(1, 1, true, false));
  EXPECT_FALSE(list_.Edit());
  list_.Click(1, 2, false, true);
  list_.Click(0, 0, true, false);
  list_.Click(-1, 0, false, false);
  EXPECT_EQ(clicks_, (std::vector<std::string>{"1:2 box", "0:0 image"}));
  EXPECT_EQ(list_.NavigationColumn, 0);

  CQuickList refusing{{.getCellInfo = {},
                       .columnChanging = [](int, int&) { return false; },
                       .cellClick = {},
                       .beginLabelEdit = {},
                       .endLabelEdit = {},
                       .editKillFocus = {},
                       .headerRightClick = {}}};
  refusing.SetColumns({10, 10});
  EXPECT_FALSE(refusing.TryNavigateToColumn(1));
  EXPECT_EQ(refusing.NavigationColumn, 0);
}

TEST_F(QuickListTest, TypeAheadAndTooltips) {
  EXPECT_EQ(list_.FindItem(0, "B"), 1);
  EXPECT_EQ(list_.FindItem(2, "b"), 2);
  EXPECT_EQ(list_.FindItem(2, "al"), 0);  // wraps
  EXPECT_EQ(list_.FindItem(9, "BR"), 2);  // start past the end
  EXPECT_EQ(list_.FindItem(0, "zulu"), -1);
  list_.FindColumn = 1;
  EXPECT_EQ(list_.FindItem(0, "c.x"), 2);
  list_.FindColumn = -2;
  EXPECT_EQ(list_.FindItem(0, "a"), -1);
  list_.SetRowCount(0);
  list_.FindColumn = -1;
  EXPECT_EQ(list_.FindItem(0, "a"), -1);

  list_.SetRowCount(3);
  EXPECT_EQ(list_.ToolId(2, 1), 2002);
  EXPECT_EQ(list_.ToolText(0), "");
  ASSERT_TRUE(list_.StartEdit(0, 1));
  EXPECT_EQ(list_.ToolId(2, 1), 0);
}

TEST(QuickListCellInfoTest, ResetKeepsTooltipAndCaptionAndAlignmentComesFromTheHeader) {
  QuickListCellInfo c;
  c.tooltip = "tip";
  c.boxCaption = "...";
  c.text = "t";
  c.editable = true;
  c.progressMaximum = 5;
  c.Reset();
  EXPECT_EQ(c.tooltip, "tip");
  EXPECT_EQ(c.boxCaption, "...");
  EXPECT_EQ(c.text, "");
  EXPECT_FALSE(c.editable);
  EXPECT_EQ(c.progressMaximum, -1);

  CQuickList list{{}};
  list.SetRowCount(1);
  list.SetColumns({10, 10, 10}, {ColumnAlign::Left, ColumnAlign::Centre, ColumnAlign::Right});
  list.SetSelectedRows({0});
  EXPECT_EQ(list.GetCellInfo(0, 0).textFormat, 0x8024u);
  EXPECT_FALSE(list.GetCellInfo(0, 0).selected);  // no focus
  list.SetFocus(true);
  EXPECT_TRUE(list.GetCellInfo(0, 0).selected);
  EXPECT_FALSE(list.GetCellInfo(0, 1).selected);  // not full-row
  EXPECT_EQ(list.GetCellInfo(0, 1).textFormat, 0x8025u);
  EXPECT_EQ(list.GetCellInfo(0, 2).textFormat, 0x8026u);
}

}  // namespace
