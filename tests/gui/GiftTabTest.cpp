#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "ui/ReportList.h"
#include "ui/GiftTab.h"
#include "support/qt/FormCheck.h"
#include "support/qt/TestApplication.h"

namespace {

using namespace ravo::test::form;
using ravo::GiftTab;

// x, y, width, height: printed readably when a place is wrong.
std::array<int, 4> Edges(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The form as it opens: list mode, with the exhaustive-mode controls hidden on the same place.
const Control<GiftTab> kControls[] = {
    {FORM_CONTROL(GiftTab, 单选框_列表模式), Kind::Radio, {534, 228, 79, 25}, "列表模式", kChecked},
    {FORM_CONTROL(GiftTab, 单选框_穷举模式), Kind::Radio, {617, 228, 79, 25}, "穷举模式", kPlain},
    {FORM_CONTROL(GiftTab, 标签6), Kind::Line, {534, 247, 161, 24}, nullptr, kPlain},
    {FORM_CONTROL(GiftTab, 标签5), Kind::Label, {574, 256, 85, 16}, "软件内封装数据", kPlain},
    {FORM_CONTROL(GiftTab, 标签_封装数据), Kind::Label, {543, 274, 154, 16}, "论坛每日更新京东店铺数据", kPlain},
    {FORM_CONTROL(GiftTab, 标签_封装数据1), Kind::Label, {543, 294, 154, 16}, "每天可以到论坛下载哦！", kPlain},
    {FORM_CONTROL(GiftTab, 按钮_导入本地封装数据), Kind::Button, {533, 316, 163, 26}, "导入软件封装数据", kPlain},
    {FORM_CONTROL(GiftTab, 标签9), Kind::Line, {535, 335, 161, 24}, nullptr, kPlain},
    {FORM_CONTROL(GiftTab, 标签8), Kind::Label, {591, 344, 50, 16}, "其它方式", kPlain},
    {FORM_CONTROL(GiftTab, 按钮_剪辑板导入), Kind::Button, {533, 365, 80, 26}, "剪辑板导入", kPlain},
    {FORM_CONTROL(GiftTab, 按钮_文件导入), Kind::Button, {616, 365, 80, 26}, "从文件导入", kPlain},
    {FORM_CONTROL(GiftTab, 标签33), Kind::Line, {536, 391, 161, 16}, nullptr, kPlain},
    {FORM_CONTROL(GiftTab, 标签2), Kind::Label, {591, 395, 50, 16}, "其它设置", kPlain},
    {FORM_CONTROL(GiftTab, 选择框_指定领取初始ID), Kind::Check, {536, 417, 111, 16}, "指定初始领取ID", kPlain},
    {FORM_CONTROL(GiftTab, 编辑框_初始ID), Kind::Edit, {647, 414, 48, 20}, "1", kDisabled},
    {FORM_CONTROL(GiftTab, 按钮_清空本地记录), Kind::Button, {534, 441, 162, 26}, "清空本地领取记录", kPlain},
    {FORM_CONTROL(GiftTab, 标签_穷举开始ID), Kind::Label, {535, 260, 66, 16}, "起始店铺ID：", kHidden},
    {FORM_CONTROL(GiftTab, 编辑框_穷举开始ID), Kind::Edit, {603, 258, 93, 22}, "", kHidden},
    {FORM_CONTROL(GiftTab, 标签_穷举次数), Kind::Label, {536, 290, 66, 16}, "穷 举 次 数：", kHidden},
    {FORM_CONTROL(GiftTab, 编辑框_穷举数量), Kind::Edit, {603, 288, 93, 22}, "1000", kHidden},
    {FORM_CONTROL(GiftTab, 标签_穷举功能说明), Kind::Label, {536, 317, 162, 168},
     "穷举功能说明：\n本功能类似扫号，挨个店\n铺测试是否有店铺礼包，\n有礼包则自动领取\n"
     "起始店铺ID推荐设置：\n10000、50000、1000000000\n亲测比较容易扫到",
     kHidden},
    {FORM_CONTROL(GiftTab, 标签10), Kind::Line, {536, 461, 161, 16}, nullptr, kPlain},
    {FORM_CONTROL(GiftTab, 选择框_启用关注领取间隔), Kind::Check, {536, 482, 68, 16}, "领取间隔", kPlain},
    {FORM_CONTROL(GiftTab, 编辑框_关注领取间隔起始), Kind::Edit, {608, 479, 34, 21}, "1", kDisabled},
    {FORM_CONTROL(GiftTab, 标签11), Kind::Label, {645, 481, 16, 16}, "至", kPlain},
    {FORM_CONTROL(GiftTab, 编辑框_关注领取间隔结束), Kind::Edit, {661, 479, 34, 21}, "5", kDisabled},
    {FORM_CONTROL(GiftTab, 选择框_不领取无京豆礼包), Kind::Check, {536, 501, 152, 16}, "", kChecked},
    {FORM_CONTROL(GiftTab, 标签12), Kind::Label, {554, 497, 144, 24}, "只领取包含京豆的礼包", kPlain},
    {FORM_CONTROL(GiftTab, 按钮_开始领取), Kind::Button, {534, 520, 78, 24}, "开始领取", kPlain},
    {FORM_CONTROL(GiftTab, 按钮_清空列表), Kind::Button, {619, 520, 78, 24}, "清空列表", kPlain},
};

TEST(GiftTab, EveryControlOpensAtItsPlaceWithItsCaptionAndState) {
  ravo::test::TestApplication();
  GiftTab tab;
  ExpectForm(tab, std::span<const Control<GiftTab>>(kControls), {QStringLiteral("超级列表框_京豆")});
}

TEST(GiftTab, GiftListHasItsFiveColumnsAndNoRowCheckBoxes) {
  ravo::test::TestApplication();
  GiftTab tab;
  ravo::ReportListView* list = tab.超级列表框_京豆;
  ASSERT_EQ(tab.findChild<ravo::ReportListView*>(QStringLiteral("超级列表框_京豆")), list);
  EXPECT_EQ(Edges(list->geometry()), Edges(QRect(0, 22, 529, 522)));

  const std::pair<const char*, int> columns[] = {
      {"ID", 40}, {"店铺ID", 80}, {"礼包内容", 150}, {"状态", 100}, {"时间", 158}};
  ravo::ReportListModel* model = list->Model();
  ASSERT_EQ(model->ColumnCount(), int(std::size(columns)));
  for (int i = 0; i < model->ColumnCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), columns[i].first);
    EXPECT_EQ(list->header()->sectionSize(i), columns[i].second);
  }
  EXPECT_EQ(model->RowCount(), 0);
  model->AddRow({QStringLiteral("1"), QStringLiteral("1000003886")});
  EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model->data(model->index(0, 0), Qt::CheckStateRole).isValid());
}

}  // namespace
