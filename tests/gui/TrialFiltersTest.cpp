// The filters of the trial list: keyword (keep / remove), remaining days and count, their summary,
// the keyword placeholder, the price range check and "过滤已申请" without the account's records.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFocusEvent>
#include <QTest>

#include <cstdint>
#include <string>

#include "TrialStoreFake.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"

namespace ravo {
namespace {

class TrialFiltersTest : public test::TrialTabTest {
 protected:
  void Filter() {
    fakes.messages->Clear();
    QTest::mouseClick(tab->按钮_试用过滤关键词, Qt::LeftButton);
  }
  QString OnlyMessage() const {
    std::vector<QString> shown = Messages();
    return shown.size() == 1 ? shown[0] : QStringLiteral("<%1 messages>").arg(shown.size());
  }
  static void Focus(QWidget* widget, bool in) {
    QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut);
    QCoreApplication::sendEvent(widget, &event);
  }
  static QString InDays(double days) {
    return QString::number(TextToInt(TimestampText()) + static_cast<std::int64_t>(days * 86400000));
  }
};

const QString kNothing = QStringLiteral("本次筛选未发现符合过滤条件的试用商品|提示信息");

TEST_F(TrialFiltersTest, KeywordsKeepOrRemoveMatchingNamesIncludingNeighbours) {
  const std::vector<QString> names = {"华为手机", "蓝牙耳机", "电动牙刷", "手机壳", "耳机套", "牙膏"};
  struct Case {
    int mode;
    QString keywords;
    std::vector<QString> left;
  };
  const std::vector<Case> cases = {
      {0, "手机|耳机", {"华为手机", "蓝牙耳机", "手机壳", "耳机套"}},
      {1, "手机|耳机", {"电动牙刷", "牙膏"}},
      {1, "牙", {"华为手机", "手机壳", "耳机套"}},
      // An empty piece is no keyword: it would match every name.
      {1, "|手机|", {"蓝牙耳机", "电动牙刷", "耳机套", "牙膏"}},
  };
  tab->选择框_关键词筛选->setChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords.toStdString() + " mode " + std::to_string(c.mode));
    model->Clear();
    for (const QString& name : names) AddRow(name);
    tab->组合框_关键词筛选->setCurrentIndex(c.mode);
    tab->编辑框_试用过滤词->setText(c.keywords);
    Filter();
    EXPECT_EQ(Column(1), c.left);
    EXPECT_EQ(OnlyMessage(), QStringLiteral("本次关键词过滤共删除[%1]条数据\r\n总删除记录数为[%1]条数据|提示信息")
                                 .arg(names.size() - c.left.size()));
  }
  // The IDs are not renumbered.
  EXPECT_EQ(Column(0), (std::vector<QString>{"2", "3", "5", "6"}));
}

TEST_F(TrialFiltersTest, PlaceholderOrBlankKeywordFiltersNothing) {
  AddRow("手机");
  tab->选择框_关键词筛选->setChecked(true);
  for (const QString& text : {QStringLiteral("请输入要筛选的关键词"), QStringLiteral(" 　 "), QString()}) {
    tab->编辑框_试用过滤词->setText(text);
    Filter();
    EXPECT_EQ(OnlyMessage(), kNothing);
    EXPECT_EQ(model->RowCount(), 1);
  }
}

TEST_F(TrialFiltersTest, RemainingDaysKeepOffersEndingWithinNDays) {
  tab->选择框_时间筛选->setChecked(true);
  AddRow("6天", "5", InDays(6));
  AddRow("8天", "5", InDays(8));
  AddRow("9天", "5", InDays(9));
  AddRow("已结束", "5", InDays(-2));
  AddRow("无时间", "5", "");
  AddRow("29天", "5", InDays(29));
  tab->编辑框_时间筛选->setText("7");
  Filter();
  EXPECT_EQ(Column(1), (std::vector<QString>{"6天", "已结束", "无时间"}));
  EXPECT_EQ(OnlyMessage(), "本次按天数过滤共删除[3]条数据\r\n总删除记录数为[3]条数据|提示信息");

  model->Clear();
  AddRow("29天", "5", InDays(29));
  AddRow("31天", "5", InDays(31));
  tab->编辑框_时间筛选->setText("30");
  Filter();
  EXPECT_EQ(Column(1), (std::vector<QString>{"29天"}));

  // Times beyond 32 bits and a huge N are compared as 64-bit numbers, without wrapping.
  model->Clear();
  AddRow("远", "5", "9000000000000000000");
  tab->编辑框_时间筛选->setText("999999999999999");
  Filter();
  EXPECT_EQ(Column(1), (std::vector<QString>{"远"}));
}

TEST_F(TrialFiltersTest, CountFilterAndTheSummaryOfTwoFilters) {
  tab->选择框_关键词筛选->setChecked(true);
  tab->组合框_关键词筛选->setCurrentIndex(1);
  tab->编辑框_试用过滤词->setText("旧");
  tab->选择框_份数筛选->setChecked(true);
  tab->编辑框_份数筛选->setText("5");
  for (auto [name, count] : std::vector<std::pair<QString, QString>>{
           {"旧甲", "9"}, {"旧乙", "1"}, {"五份", "5"}, {"四份", "4"}, {"三份", "3"}, {"两份", "2"}, {"十份", "10"}})
    AddRow(name, count);
  Filter();
  EXPECT_EQ(Column(1), (std::vector<QString>{"五份", "十份"}));
  EXPECT_EQ(OnlyMessage(), "本次关键词过滤共删除[2]条数据\r\n本次按份数过滤共删除[3]条数据\r\n总删除记录数为[5]条数据|提示信息");

  // Nothing left to delete; a non-numeric minimum counts as 0.
  tab->编辑框_份数筛选->setText("多");
  Filter();
  EXPECT_EQ(OnlyMessage(), kNothing);
}

TEST_F(TrialFiltersTest, EmptyListAsksForAFetchFirst) {
  Filter();
  EXPECT_EQ(OnlyMessage(), "请先获取试用数据再进行筛选|提示信息");
  fakes.messages->Clear();
  QTest::mouseClick(tab->按钮_过滤已申请试用, Qt::LeftButton);
  EXPECT_EQ(OnlyMessage(), "请先获取试用列表再进行操作|信息框");
}

TEST_F(TrialFiltersTest, AppliedFilterWithoutOpenRecordsSaysSoAndKeepsTheRows) {
  AddRow("甲");
  QTest::mouseClick(tab->按钮_过滤已申请试用, Qt::LeftButton);
  EXPECT_EQ(OnlyMessage(), "本地记录中未发现已申请条目或未登陆帐号|提示信息");
  EXPECT_EQ(model->RowCount(), 1);
}

TEST_F(TrialFiltersTest, KeywordPlaceholderGoesOnFocusAndReturnsWhenLeftEmpty) {
  QLineEdit* box = tab->编辑框_试用过滤词;
  Focus(box, true);
  EXPECT_EQ(box->text(), "");
  Focus(box, false);
  EXPECT_EQ(box->text(), "请输入要筛选的关键词");
  // A typed keyword stays through focus changes.
  box->setText("手机");
  Focus(box, true);
  Focus(box, false);
  EXPECT_EQ(box->text(), "手机");
}

TEST_F(TrialFiltersTest, HighPriceBelowLowIsClearedWhenLeft) {
  QTest::mouseClick(tab->选择框_是否显示试用商品价格, Qt::LeftButton);
  struct Case {
    QString low, high, after;
    bool message;
  };
  for (const Case& c : std::vector<Case>{{"20", "10", "", true}, {"20", "20", "20", false}, {"20", "", "", false},
                                         {"", "3", "3", false}, {"abc", "-1", "", true}}) {
    SCOPED_TRACE((c.low + ".." + c.high).toStdString());
    fakes.messages->Clear();
    tab->编辑框_试用价格最低->setText(c.low);
    tab->编辑框_试用价格最高->setText(c.high);
    Focus(tab->编辑框_试用价格最高, true);
    Focus(tab->编辑框_试用价格最高, false);
    Spin(std::chrono::milliseconds(30));
    EXPECT_EQ(tab->编辑框_试用价格最高->text(), c.after);
    EXPECT_EQ(Messages(), c.message ? std::vector<QString>{"请填入一个大于最低价格的数值|提示信息"}
                                    : std::vector<QString>{});
  }
}

}  // namespace
}  // namespace ravo
