// The editable owner-data list as a widget, driven by keys and the mouse.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

#include "GuiTestApp.h"
#include "qvn_lib/gui/QuickListView.h"

namespace {

// An owner with a check box and a name per row, as a parent keeps them.
struct Rows {
  std::vector<bool> on{false, true, false};
  std::vector<std::string> names{"alpha", "beta", "gamma"};
  std::vector<std::string> heard;  // the owner's side of the list's events

  CQuickList::Owner Owner() {
    CQuickList::Owner o;
    o.getCellInfo = [this](QuickListCellInfo& info) {
      const size_t r = static_cast<size_t>(info.row);
      info.tooltip = info.column == 1 ? "name of row " + std::to_string(info.row) : std::string();
      if (info.column == 0) {
        info.hasBox = true;
        info.boxState = on[r] ? 0x400 : 0;
      } else {
        info.text = names[r];
        info.editable = true;
      }
    };
    o.cellClick = [this](int row, int column, bool, bool onBox) {
      heard.push_back("click " + std::to_string(row) + "," + std::to_string(column) + (onBox ? " box" : ""));
      if (onBox && column == 0) on[static_cast<size_t>(row)] = !on[static_cast<size_t>(row)];
    };
    o.endLabelEdit = [this](int row, int, const std::string* text) {
      heard.push_back(text != nullptr ? "end " + *text : "cancelled");
      if (text != nullptr) names[static_cast<size_t>(row)] = *text;
    };
    o.editKillFocus = [this] { heard.push_back("kill focus"); };
    o.headerRightClick = [this](int column, int, int) { heard.push_back("header " + std::to_string(column)); };
    return o;
  }
};

TEST(QuickListView, CheckBoxesToggleByKeyAndByClickOnTheBoxOnly) {
  GuiTestApp();
  Rows rows;
  CQuickListView view(rows.Owner(), {"On", "Name"});
  view.SetColumns({40, 200});
  view.SetRowCount(3);
  view.resize(300, 200);
  view.show();
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Down);  // row 0, the box column
  QTest::keyClick(&view, Qt::Key_Space);
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_EQ(rows.on, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(view.List().GetCellInfo(0, 0).boxState, 0x400u);

  // A click on row 2's box toggles it; a click on its name does not, and
  // moves the navigation column there.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.BoxRect(2, 0).center());
  EXPECT_TRUE(rows.on[2]);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(2, 1)).center());
  EXPECT_TRUE(rows.on[2]);
  EXPECT_EQ(view.List().NavigationColumn, 1);
  EXPECT_EQ(rows.heard, (std::vector<std::string>{"click 0,0 box", "click 1,0 box", "click 2,0 box", "click 2,1"}));
  // Space away from a box is no toggle either.
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_EQ(rows.on, (std::vector<bool>{true, false, true}));
  // A double-click on a box edits nothing.
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.BoxRect(1, 0).center());
  EXPECT_EQ(view.Editor(), nullptr);
  EXPECT_EQ(view.model()->data(view.model()->index(1, 1), Qt::ToolTipRole).toString().toStdString(), "name of row 1");
  EXPECT_FALSE(view.model()->data(view.model()->index(1, 0), Qt::ToolTipRole).isValid());

  // A right click on the header names the column under the cursor.
  QHeaderView* header = view.horizontalHeader();
  emit header->customContextMenuRequested(QPoint(header->sectionPosition(1) + 5, 3));
  emit header->customContextMenuRequested(QPoint(header->length() + 20, 3));
  EXPECT_EQ(std::vector<std::string>(rows.heard.end() - 2, rows.heard.end()),
            (std::vector<std::string>{"header 1", "header -1"}));
}

TEST(QuickListView, WritingStartsAnEditAndFocusLossEndsItAsTheOptionsSay) {
  GuiTestApp();
  Rows rows;
  CQuickListView view(rows.Owner(), {"On", "Name"});
  view.SetColumns({40, 200});
  view.SetRowCount(3);
  view.List().EditOnWriting = true;
  view.resize(300, view.horizontalHeader()->height() + 2 * view.rowHeight(0));  // one row hidden
  view.show();
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Right);
  // The typed character starts the edit after the cell's text.
  QTest::keyClick(&view, Qt::Key_X);
  ASSERT_NE(view.Editor(), nullptr);
  EXPECT_EQ(view.Editor()->text().toStdString(), "alphax");
  QTest::keyClick(view.Editor(), Qt::Key_Return);
  EXPECT_EQ(rows.names[0], "alphax");
  EXPECT_EQ(view.List().LastEndKey(), CQuickList::kEnter);

  // Scrolling ends an edit keeping its text.
  ASSERT_TRUE(view.StartCellEdit(1, 1));
  view.Editor()->setText("b2");
  view.scrollToBottom();
  EXPECT_EQ(view.Editor(), nullptr);
  EXPECT_EQ(rows.names[1], "b2");
  // A new edit ends the open one first, keeping its text.
  ASSERT_TRUE(view.StartCellEdit(1, 1));
  view.Editor()->setText("b3");
  ASSERT_TRUE(view.StartCellEdit(2, 1));
  EXPECT_EQ(rows.names[1], "b3");
  QTest::keyClick(view.Editor(), Qt::Key_Escape);
  EXPECT_EQ(rows.names[2], "gamma");
  EXPECT_EQ(rows.heard.back(), "cancelled");

  // Without ending on focus loss the owner hears of it and the box stays.
  view.List().EndEditOnKillFocus = false;
  ASSERT_TRUE(view.StartCellEdit(2, 1));
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(view.Editor(), &out);
  EXPECT_EQ(rows.heard.back(), "kill focus");
  EXPECT_NE(view.Editor(), nullptr);
  view.List().EndEditOnKillFocus = true;
  QApplication::sendEvent(view.Editor(), &out);
  EXPECT_EQ(view.Editor(), nullptr);
  EXPECT_EQ(rows.names[2], "gamma");
  EXPECT_EQ(rows.heard.back(), "end gamma");
}

}  // namespace
