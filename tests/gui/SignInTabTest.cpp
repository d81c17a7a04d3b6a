/*
 * Opens the sign-in tab by itself, without a main window or a store, and compares it with the
 * layout written down here. The controls are checked in one pass over a table, and the list, which
 * that table leaves out, has a test of its own for place, columns and check boxes. Both tests
 * create the application object first, because Qt widgets cannot exist without one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "ui/ReportList.h"
#include "ui/SignInTab.h"
#include "support/qt/FormCheck.h"
#include "support/qt/TestApplication.h"

namespace {

using namespace ravo::test::form;
using ravo::SignInTab;

// x, y, width, height: printed readably when a place is wrong.
std::array<int, 4> Edges(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Each row gives the control, its kind, its place as x, y, width and height, its caption and its
// state. Lines carry no text, so their caption is null.
const Control<SignInTab> kControls[] = {
    {FORM_CONTROL(SignInTab, 标签15), Kind::Line, {535, 222, 161, 24}, nullptr, kPlain},
    {FORM_CONTROL(SignInTab, 标签14), Kind::Label, {568, 231, 97, 16}, "导入签到店铺列表", kPlain},
    {FORM_CONTROL(SignInTab, 按钮_签到剪辑板导入), Kind::Button, {533, 254, 80, 26}, "剪辑板导入", kPlain},
    {FORM_CONTROL(SignInTab, 按钮_签到文件导入), Kind::Button, {616, 254, 80, 26}, "从文件导入", kPlain},
    {FORM_CONTROL(SignInTab, 标签16), Kind::Line, {534, 277, 161, 24}, nullptr, kPlain},
    {FORM_CONTROL(SignInTab, 标签4), Kind::Label, {591, 286, 47, 16}, "导入说明", kPlain},
    {FORM_CONTROL(SignInTab, 标签3), Kind::Label, {537, 311, 144, 160},
     "导入文件格式不限，只\n要文本包含签到链接即可\n\n推荐使用剪辑板导入，\n"
     "将任意格式的文本CTRL+A\n全选后CTRL+C复制，点击\n->剪辑板导入<-即可",
     kPlain},
    {FORM_CONTROL(SignInTab, 标签22), Kind::Line, {536, 502, 161, 16}, nullptr, kPlain},
    {FORM_CONTROL(SignInTab, 按钮_签到开始领取), Kind::Button, {534, 520, 78, 24}, "开始领取", kPlain},
    {FORM_CONTROL(SignInTab, 按钮_签到清空列表), Kind::Button, {619, 520, 78, 24}, "清空列表", kPlain},
};

TEST(SignInTab, EveryControlOpensAtItsPlaceWithItsCaptionAndState) {
  ravo::test::TestApplication();
  SignInTab tab;
  // The list is named here because it has no row in the table; the next test covers it.
  ExpectForm(tab, std::span<const Control<SignInTab>>(kControls), {QStringLiteral("超级列表框_签到")});
}

TEST(SignInTab, SignInListHasItsThreeColumnsAndNoRowCheckBoxes) {
  ravo::test::TestApplication();
  SignInTab tab;
  ravo::ReportListView* list = tab.超级列表框_签到;
  ASSERT_EQ(tab.findChild<ravo::ReportListView*>(QStringLiteral("超级列表框_签到")), list);
  EXPECT_EQ(Edges(list->geometry()), Edges(QRect(0, 22, 529, 522)));

  // The widths add up to 528, one pixel less than the list's own 529.
  const std::pair<const char*, int> columns[] = {{"ID", 40}, {"店铺ID", 100}, {"签到结果", 388}};
  ravo::ReportListModel* model = list->Model();
  // Must stop the test on a mismatch, since the loop below uses the model's count to index this
  // array.
  ASSERT_EQ(model->ColumnCount(), int(std::size(columns)));
  for (int i = 0; i < model->ColumnCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), columns[i].first);
    EXPECT_EQ(list->header()->sectionSize(i), columns[i].second);
  }
  EXPECT_EQ(model->RowCount(), 0);
  model->AddRow({QStringLiteral("1"), QStringLiteral("1000003886")});
  // Flags and data belong to an existing row, so one is added first. Both are checked because a Qt
  // view draws a check box wherever the check state holds a value, even if the user cannot tick
  // it.
  EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model->data(model->index(0, 0), Qt::CheckStateRole).isValid());
}

}  // namespace
