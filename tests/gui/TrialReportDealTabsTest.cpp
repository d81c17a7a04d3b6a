// The forms of the trial, trial-report and deals tabs as they open: every control at its place with
// its caption and state, the lists' columns, the combo entries, the popup menus and the link box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <span>
#include <utility>
#include <vector>

#include "ui/ReportList.h"
#include "ui/DealsTab.h"
#include "ui/ReportsTab.h"
#include "ui/TrialTab.h"
#include "support/qt/FormCheck.h"
#include "support/qt/TestApplication.h"

namespace {

using namespace ravo::test::form;
using ravo::DealsTab;
using ravo::ReportsTab;
using ravo::TrialTab;

// The page as the window holds it: inside the tab control, polished, so that fonts and drawing
// are the ones the user sees.
template <class Tab>
Tab& Hosted(QTabWidget& host) {
  // The tab control takes ownership in addTab(), so there is no delete here and the returned
  // reference is valid only while the host lives.
  auto* tab = new Tab;
  host.addTab(tab, tab->objectName());
  host.ensurePolished();
  return *tab;
}

// The list's place, its columns (title and width as shown) and whether rows carry a check box.
void ExpectList(ravo::ReportListView* list, const QRect& place,
                const std::vector<std::pair<const char*, int>>& columns, bool checkable) {
  // A failed ASSERT leaves only this helper; the calling test carries on with its next statement.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->geometry(), place);
  ravo::ReportListModel* model = list->Model();
  // Must hold before the loop, which indexes the expected columns by the model's own count.
  ASSERT_EQ(model->ColumnCount(), int(columns.size()));
  for (int i = 0; i < model->ColumnCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8(columns[i].first));
    EXPECT_EQ(list->header()->sectionSize(i), columns[i].second);
  }
  EXPECT_EQ(model->RowCount(), 0);
  // Flags and check state can only be asked of an existing index, so one row is added for the
  // purpose and cleared again below. The list must be seen to be empty before that.
  model->AddRow({QStringLiteral("1")});
  // The flag lets the user toggle a row, and valid check-state data makes the view draw the box.
  // Both have to agree, or a box would be drawn that cannot be clicked, or the other way round.
  EXPECT_EQ(bool(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable), checkable);
  EXPECT_EQ(model->data(model->index(0, 0), Qt::CheckStateRole).isValid(), checkable);
  model->Clear();
}

// A popup menu: not shown, its commands in order with no separators, each held by its member.
void ExpectMenu(QMenu* menu, const char* name, const std::vector<std::pair<QAction*, const char*>>& commands) {
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), QString::fromUtf8(name));
  EXPECT_EQ(menu->title(), QString::fromUtf8(name));
  EXPECT_FALSE(menu->isVisible());
  const QList<QAction*> actions = menu->actions();
  // Stops here on a different count, since the loop indexes the menu's actions by the expected
  // list.
  ASSERT_EQ(actions.size(), qsizetype(commands.size()));
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i].second);
    // Compares pointers, not just texts: the member has to be the very action in the menu, so that
    // connecting or triggering the member is the same as choosing the entry. It also fixes the
    // order.
    EXPECT_EQ(actions[qsizetype(i)], commands[i].first);
    EXPECT_EQ(actions[qsizetype(i)]->text(), QString::fromUtf8(commands[i].second));
    EXPECT_FALSE(actions[qsizetype(i)]->isSeparator());
  }
}

// Rectangles are x, y, width and height within the tab. Some controls overlap on purpose: the
// copies box covers x 297 to 319 inside a label running from 223 to 359, and the days box covers
// 403 to 425 inside one from 377 to 487. The runs of blanks in those captions make room for the
// boxes, so caption, label and box have to change together. Only the two price boxes open
// disabled.
const Control<TrialTab> kTrialControls[] = {
    {FORM_CONTROL(TrialTab, 选择框_试用_试用全部), Kind::Check, {4, 30, 72, 18}, "全部分类", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_家用电器), Kind::Check, {79, 30, 72, 18}, "家用电器", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_手机数码), Kind::Check, {152, 30, 72, 18}, "手机数码", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_电脑办公), Kind::Check, {226, 30, 72, 18}, "电脑办公", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_家居家装), Kind::Check, {304, 30, 72, 18}, "家居家装", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_个护美妆), Kind::Check, {378, 30, 72, 18}, "个护美妆", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_服饰鞋包), Kind::Check, {450, 30, 72, 18}, "服饰鞋包", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_母婴玩具), Kind::Check, {4, 56, 72, 18}, "母婴玩具", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_生鲜美食), Kind::Check, {79, 56, 72, 18}, "生鲜美食", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_图书音像), Kind::Check, {151, 56, 72, 18}, "图书音像", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_钟表奢品), Kind::Check, {225, 56, 72, 18}, "钟表奢品", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_食品饮料), Kind::Check, {305, 56, 72, 18}, "食品饮料", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_试用_更多惊喜), Kind::Check, {379, 56, 72, 18}, "更多惊喜", kPlain},
    {FORM_CONTROL(TrialTab, 组合框_试用类型), Kind::Combo, {449, 51, 80, 25}, "免费试用", kPlain},
    {FORM_CONTROL(TrialTab, 标签17), Kind::Line, {3, 65, 523, 16}, nullptr, kPlain},
    {FORM_CONTROL(TrialTab, 选择框_关键词筛选), Kind::Check, {4, 81, 17, 18}, "", kPlain},
    {FORM_CONTROL(TrialTab, 组合框_关键词筛选), Kind::Combo, {23, 81, 47, 22}, "保留", kPlain},
    {FORM_CONTROL(TrialTab, 编辑框_试用过滤词), Kind::Edit, {72, 82, 132, 20}, "请输入要筛选的关键词", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_份数筛选), Kind::Check, {207, 81, 16, 18}, "", kPlain},
    {FORM_CONTROL(TrialTab, 标签37), Kind::Label, {223, 84, 136, 16}, "保留大于等于         份的", kPlain},
    {FORM_CONTROL(TrialTab, 编辑框_份数筛选), Kind::Edit, {297, 82, 22, 20}, "0", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_时间筛选), Kind::Check, {361, 81, 16, 18}, "", kPlain},
    {FORM_CONTROL(TrialTab, 标签40), Kind::Label, {377, 84, 110, 16}, "保留         天内结束", kPlain},
    {FORM_CONTROL(TrialTab, 编辑框_时间筛选), Kind::Edit, {403, 82, 22, 20}, "7", kPlain},
    {FORM_CONTROL(TrialTab, 按钮_试用过滤关键词), Kind::Button, {489, 80, 40, 24}, "过滤", kPlain},
    {FORM_CONTROL(TrialTab, 标签30), Kind::Link, {334, 219, 72, 16}, "京东试用中心", kPlain},
    {FORM_CONTROL(TrialTab, 标签29), Kind::Link, {431, 235, 72, 16}, "我申请的试用", kPlain},
    {FORM_CONTROL(TrialTab, 图片框_试用缩略图), Kind::Picture, {535, 205, 161, 161}, "", kPlain},
    {FORM_CONTROL(TrialTab, 标签23), Kind::Line, {535, 360, 161, 16}, nullptr, kPlain},
    {FORM_CONTROL(TrialTab, 标签24), Kind::Label, {590, 369, 52, 16}, "功能设置", kPlain},
    {FORM_CONTROL(TrialTab, 按钮_过滤已申请试用), Kind::Button, {535, 389, 72, 24}, "过滤已申请", kPlain},
    {FORM_CONTROL(TrialTab, 按钮_试用清除本地记录), Kind::Button, {612, 389, 84, 24}, "清空本地记录", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_申请成功关注商品), Kind::Check, {536, 420, 153, 18}, "申请成功后商品添加关注", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_是否显示试用商品价格), Kind::Check, {536, 440, 117, 18}, "是否显示商品价格", kPlain},
    {FORM_CONTROL(TrialTab, 标签25), Kind::Label, {537, 465, 57, 16}, "价格筛选：", kPlain},
    {FORM_CONTROL(TrialTab, 编辑框_试用价格最低), Kind::Edit, {594, 463, 38, 20}, "", kDisabled},
    {FORM_CONTROL(TrialTab, 标签27), Kind::Label, {634, 462, 15, 16}, "至", kPlain},
    {FORM_CONTROL(TrialTab, 编辑框_试用价格最高), Kind::Edit, {651, 463, 38, 20}, "", kDisabled},
    {FORM_CONTROL(TrialTab, 标签28), Kind::Label, {537, 493, 57, 16}, "申请间隔：", kPlain},
    {FORM_CONTROL(TrialTab, 编辑框_试用申请延迟), Kind::Edit, {595, 491, 32, 20}, "5", kPlain},
    {FORM_CONTROL(TrialTab, 选择框_随机试用间隔), Kind::Check, {630, 490, 66, 18}, "随机间隔", kPlain},
    {FORM_CONTROL(TrialTab, 标签31), Kind::Line, {535, 502, 161, 16}, nullptr, kPlain},
    {FORM_CONTROL(TrialTab, 按钮_开始获取试用商品), Kind::Button, {535, 520, 58, 24}, "开始获取", kPlain},
    {FORM_CONTROL(TrialTab, 按钮_试用全选), Kind::Button, {598, 519, 35, 24}, "全选", kPlain},
    {FORM_CONTROL(TrialTab, 按钮_开始申请试用), Kind::Button, {638, 519, 58, 24}, "开始申请", kPlain},
};

// These are the captions before any collecting has been done, so the progress and match counters
// read 0. The line breaks in the instructions are part of the compared caption.
const Control<ReportsTab> kReportControls[] = {
    {FORM_CONTROL(ReportsTab, 编辑框_报告采集关键词), Kind::Edit, {534, 270, 102, 22}, "输入搜索关键词", kPlain},
    {FORM_CONTROL(ReportsTab, 按钮_获取试用报告), Kind::Button, {639, 269, 58, 24}, "开始采集", kPlain},
    {FORM_CONTROL(ReportsTab, 标签_试用报告下载进度), Kind::Label, {534, 226, 152, 16}, "获取进度：0/0页", kPlain},
    {FORM_CONTROL(ReportsTab, 标签_试用相关条数), Kind::Label, {534, 248, 152, 16}, "相关条数：0条", kPlain},
    {FORM_CONTROL(ReportsTab, 标签_服务器试用报告数量), Kind::Label, {534, 202, 152, 20}, "总报告数：78203条", kPlain},
    {FORM_CONTROL(ReportsTab, 标签32), Kind::Label, {536, 306, 152, 176},
     "使用说明：\n\n输入关键词后进行采集，\n采集完成后右键点击商品\n名称选择->查看试用详情\n即可", kPlain},
};

// 标签36 has no caption here because its text is checked line by line in the test below, before and
// after the site address is set. The picture box opens with a picture, unlike the thumbnail box of
// the trial tab.
const Control<DealsTab> kDealControls[] = {
    {FORM_CONTROL(DealsTab, 标签_下次更新时间), Kind::Link, {424, 26, 97, 20}, "每10分钟自动更新", kPlain},
    {FORM_CONTROL(DealsTab, 标签35), Kind::Link, {355, 26, 54, 20}, "点击访问", kPlain},
    {FORM_CONTROL(DealsTab, 标签26), Kind::Label, {4, 26, 341, 20}, "此处仅为最新线报展示，线报内容请到青禾坊【全网线报】查看",
     kPlain},
    {FORM_CONTROL(DealsTab, 标签36), Kind::Label, {536, 282, 152, 208}, nullptr, kPlain},
    {FORM_CONTROL(DealsTab, 图片框1), Kind::Picture, {532, 229, 164, 51}, "", kHasPicture},
    {FORM_CONTROL(DealsTab, 标签34), Kind::Bars, {525, 23, 10, 519}, nullptr, kPlain},
};


TEST(TrialTab, EveryControlOpensAtItsPlaceWithItsCaptionAndState) {
  ravo::test::TestApplication();
  QTabWidget host;
  TrialTab& tab = Hosted<TrialTab>(host);
  ExpectForm<TrialTab>(tab, kTrialControls, {QStringLiteral("超级列表框_试用"), QStringLiteral("试用商品列表菜单")});

  ExpectList(tab.超级列表框_试用, {0, 107, 529, 438},
             {{"ID", 50}, {"商品名称", 228}, {"京东价格", 60}, {"份数", 60}, {"试用类型", 60}, {"申请状态", 70}},
             true);

  // The item value of a trial type is the activity type the list request sends.
  QComboBox* type = tab.组合框_试用类型;
  const std::pair<const char*, int> types[] = {{"免费试用", 1}, {"闪电试", 3}, {"30天试用", 5}};
  ASSERT_EQ(type->count(), int(std::size(types)));
  for (int i = 0; i < type->count(); ++i) {
    EXPECT_EQ(type->itemText(i), QString::fromUtf8(types[i].first));
    EXPECT_EQ(type->itemData(i), QVariant(types[i].second));
  }
  QComboBox* mode = tab.组合框_关键词筛选;
  ASSERT_EQ(mode->count(), 2);
  EXPECT_EQ(mode->itemText(0), QStringLiteral("保留"));
  EXPECT_EQ(mode->itemText(1), QStringLiteral("去除"));

  ExpectMenu(tab.试用商品列表菜单, "试用商品列表菜单",
             {{tab.applyItemAction, "申请该商品"},
              {tab.deleteItemAction, "删除该商品"},
              {tab.clearListAction, "清空列表"},
              {tab.openTrialPageAction, "打开试用详情页"},
              {tab.openItemPageAction, "打开商品详情页"},
              {tab.checkFromHereAction, "勾选以下全部商品"}});
}

TEST(ReportsTab, EveryControlOpensAtItsPlaceWithItsCaptionAndState) {
  ravo::test::TestApplication();
  QTabWidget host;
  ReportsTab& tab = Hosted<ReportsTab>(host);
  ExpectForm<ReportsTab>(tab, kReportControls,
                         {QStringLiteral("超级列表框_试用报告"), QStringLiteral("试用报告菜单")});
  ExpectList(tab.超级列表框_试用报告, {0, 22, 529, 522},
             {{"ID", 40}, {"商品名称", 348}, {"发布时间", 118}}, false);
  ExpectMenu(tab.试用报告菜单, "试用报告菜单",
             {{tab.viewReportAction, "查看试用报告"},
              {tab.viewProductAction, "查看相关商品"},
              {tab.clearReportsAction, "清空报告列表"}});
}

TEST(DealsTab, EveryControlOpensAtItsPlaceWithItsCaptionAndState) {
  ravo::test::TestApplication();
  QTabWidget host;
  DealsTab& tab = Hosted<DealsTab>(host);
  ExpectForm<DealsTab>(tab, kDealControls,
                       {QStringLiteral("超级列表框_全网线报"), QStringLiteral("简单超文本框1")});
  ExpectList(tab.超级列表框_全网线报, {0, 48, 529, 496}, {{"ID", 25}, {"标题", 303}, {"发布时间", 130}, {"来源", 50}},
             false);

  // The refresh timer waits for the window to give it its period.
  QTimer* timer = tab.时钟_全网线报刷新;
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(tab.findChild<QTimer*>(QStringLiteral("时钟_全网线报刷新")), timer);
  EXPECT_FALSE(timer->isActive());

  // The advertisement: ten fixed lines, then the site's address once the window knows it.
  const QStringList before = tab.标签36->text().split(u'\n');
  ASSERT_EQ(before.size(), 11);
  EXPECT_TRUE(before.last().isEmpty());
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(before[i].trimmed().isEmpty()) << i;
  tab.SetSiteAddress(QStringLiteral("site.test:8080"));
  EXPECT_EQ(tab.标签36->text().split(u'\n'), before.mid(0, 10) << QStringLiteral("site.test:8080"));
}

TEST(DealsTab, LinkBoxHoldsFiveSiteLinksOnThreeLinesAndReportsThem) {
  ravo::test::TestApplication();
  QTabWidget host;
  DealsTab& tab = Hosted<DealsTab>(host);
  QLabel* box = tab.简单超文本框1;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->geometry(), QRect(535, 481, 160, 63));
  EXPECT_EQ(box->textFormat(), Qt::RichText);
  EXPECT_FALSE(box->openExternalLinks()) << "links must go through the program, not straight to a browser";

  QTextDocument doc;
  doc.setHtml(box->text());
  // Two links on the first line, two on the third, one on the fifth, three blanks between.
  QStringList lines = doc.toPlainText().split(u'\n');
  ASSERT_EQ(lines.size(), 5) << doc.toPlainText().toStdString();
  EXPECT_TRUE(lines[1].isEmpty());
  EXPECT_TRUE(lines[3].isEmpty());
  for (int i : {0, 2}) {
    const QStringList parts = lines[i].split(QStringLiteral("   "));
    ASSERT_EQ(parts.size(), 2) << lines[i].toStdString();
    EXPECT_FALSE(parts[0].trimmed().isEmpty());
    EXPECT_FALSE(parts[1].trimmed().isEmpty());
    EXPECT_EQ(parts[0].trimmed(), parts[0]);
    EXPECT_EQ(parts[1].trimmed(), parts[1]);
  }
  EXPECT_FALSE(lines[4].trimmed().isEmpty());

  // Each link text is one anchor whose target is a path and query on the publisher site.
  QStringList hrefs;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isAnchor()) hrefs << format.anchorHref();
    }
  EXPECT_EQ(hrefs, QStringList({QStringLiteral("/?ref=vozavi"), QStringLiteral("/xianbao/?ref=vozavi"),
                                QStringLiteral("/fulishe/?ref=vozavi"), QStringLiteral("/baicai/?ref=vozavi"),
                                QStringLiteral("/zhaoquan/?ref=vozavi")}));

  // All five lines fit the box: given room to spare, nothing is drawn below its height.
  box->resize(box->width(), 200);
  EXPECT_LT(Ink(box).bottom(), 63) << "the last line is cut off";
  box->resize(box->width(), 63);

  QStringList activated;
  QObject::connect(&tab, &DealsTab::siteLinkActivated, [&](const QString& target) { activated << target; });
  emit box->linkActivated(QStringLiteral("/baicai/?ref=vozavi"));
  EXPECT_EQ(activated, QStringList{QStringLiteral("/baicai/?ref=vozavi")});
}

}  // namespace
