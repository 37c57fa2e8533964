#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qvn_lib/core/ListCtrlWithCustomDraw.h"

namespace {

using qvn::CListCtrlWithCustomDraw;

struct ListFixture : ::testing::Test {
  std::vector<std::pair<int32_t, uint32_t>> posts;
  CListCtrlWithCustomDraw list{{"A", "B"}, [this](int32_t d, uint32_t m) { posts.emplace_back(d, m); }};

  // Appends a row at the bottom with its item data.
  void Append(int32_t data) {
    const int at = list.InsertItem(list.GetItemCount(), std::to_string(data));
    list.SetItemData(at, data);
  }
  std::vector<int32_t> Order() const {
    std::vector<int32_t> out;
    for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(list.GetItemData(i));
    return out;
  }
};

TEST_F(ListFixture, ColoursFollowTheRecordMadeFirst) {
  list.AddItemInfo(1, -1, false);
  list.AddItemInfo(2, 7, false);
  list.AddItemInfo(3, -1, true);
  struct Case {
    int32_t data;
    uint32_t background, text;
  } cases[] = {
      {1, 0xFFFFFF, 0x123456},  // plain: the view's text colour stays
      {2, 0xD7D7D7, 0x123456},  // child
      {3, 0x828282, 0xFFFFFF},  // group: white text
      {9, CListCtrlWithCustomDraw::kDefaultColour, CListCtrlWithCustomDraw::kDefaultColour},  // no record
  };
  for (const auto& c : cases) {
    const auto colours = list.OnNMCustomdraw(c.data, 0x123456);
    EXPECT_EQ(colours.background, c.background) << c.data;
    EXPECT_EQ(colours.text, c.text) << c.data;
  }
  // A second registration keeps the first record, colour and flags.
  list.AddItemInfo(1, 3, true);
  EXPECT_EQ(list.OnNMCustomdraw(1).background, 0xFFFFFFu);
  EXPECT_EQ(list.GetParentItemData(1), -1);
  EXPECT_FALSE(list.IsGroupItem(1));
  // The model hands the colours out as roles.
  Append(3);
  EXPECT_EQ(list.data(list.index(0, 1), CListCtrlWithCustomDraw::kBackgroundColourRole).toUInt(), 0x828282u);
  EXPECT_EQ(list.data(list.index(0, 0), CListCtrlWithCustomDraw::kItemDataRole).toInt(), 3);
}

TEST_F(ListFixture, CollapsingTakesConsecutiveChildrenAndExpandingPostsThemInOrder) {
  Append(10);
  list.AddItemInfo(10, -1, false);
  Append(20);  // the group, registered once its children sit below it
  for (int32_t child : {21, 22, 23}) {
    Append(child);
    list.AddItemInfo(child, 20, false);
  }
  Append(30);
  list.AddItemInfo(30, -1, false);
  list.AddItemInfo(20, -1, true);  // a new group collapses at once
  EXPECT_EQ(Order(), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(list.HiddenChildren(20), (std::vector<int32_t>{21, 22, 23}));
  EXPECT_TRUE(list.IsHiddenOrCollapsed(20, true));
  EXPECT_FALSE(list.IsHiddenOrCollapsed(20, false));
  EXPECT_TRUE(list.IsHiddenOrCollapsed(22, false));

  // A child registered while its group is collapsed leaves the list.
  list.InsertItem(0, "24");
  list.SetItemData(0, 24);
  list.AddItemInfo(24, 20, false);
  EXPECT_EQ(Order(), (std::vector<int32_t>{10, 20, 30}));

  list.OnNMDblclk(1);  // the group row
  EXPECT_EQ(posts, (std::vector<std::pair<int32_t, uint32_t>>{{21, 0x10FFF}, {22, 0x10FFF}, {23, 0x10FFF}, {24, 0x10FFF}}));
  EXPECT_FALSE(list.IsHiddenOrCollapsed(22, false));
  EXPECT_EQ(list.ExpandGroup(20), -1);  // no longer collapsed

  // Collapsing again by double-click.
  Append(21);
  list.OnNMDblclk(1);
  EXPECT_EQ(list.HiddenChildren(20), (std::vector<int32_t>{21}));
  EXPECT_EQ(Order(), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(ListFixture, DoubleClickOnPlainRowOrWithoutSelectionChangesNothing) {
  Append(1);
  list.AddItemInfo(1, -1, false);
  Append(2);
  list.AddItemInfo(2, 1, false);
  list.OnNMDblclk(0);
  list.OnNMDblclk(-1);
  list.OnNMDblclk(5);
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(posts.empty());
}

TEST_F(ListFixture, DeletingCollapsedGroupForgetsItsHiddenChildren) {
  Append(20);
  Append(21);
  list.AddItemInfo(21, 20, false);
  list.AddItemInfo(20, -1, true);
  ASSERT_TRUE(list.IsHiddenOrCollapsed(21, false));
  EXPECT_TRUE(list.DeleteItemAndInfo(0));
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_FALSE(list.IsHiddenOrCollapsed(21, false));
  EXPECT_FALSE(list.HasRecord(21));
  EXPECT_FALSE(list.HasRecord(20));
  EXPECT_EQ(list.ExpandGroup(20), -1);
  EXPECT_TRUE(posts.empty());
  EXPECT_FALSE(list.DeleteItemAndInfo(0));
}

}  // namespace
