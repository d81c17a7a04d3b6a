// The filters of the trial list in the real window: the filter boxes reaching the filters, the rows
// and their offers going together, the summary, the keyword placeholder, the price range check and
// "过滤已申请" without the account's records.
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

// Drives the trial tab's filters through its own boxes and buttons, then compares the rows left in
// the model, the offers kept beside them and the messages shown. Tests add rows, set the boxes and
// call Filter(), which empties the message log before clicking, so that OnlyMessage() judges that
// one click. Focus changes are sent as events straight to the widget, so the result does not
// depend on which window is active.
class TrialFiltersTest : public test::TrialTabTest {
 protected:
  void Filter() {
    fakes.messages->Clear();
    QTest::mouseClick(tab->按钮_试用过滤关键词, Qt::LeftButton);
  }
  // Any count other than one becomes a text such as "<2 messages>", so a comparison fails with the
  // count in view and shown[0] is not read from an empty list.
  QString OnlyMessage() const {
    std::vector<QString> shown = Messages();
    return shown.size() == 1 ? shown[0] : QStringLiteral("<%1 messages>").arg(shown.size());
  }
  static void Focus(QWidget* widget, bool in) {
    QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut);
    QCoreApplication::sendEvent(widget, &event);
  }
  // Works in milliseconds, 86400000 to a day: InDays(-2) is 172800000 before the current
  // timestamp, a trial already over.
  static QString InDays(double days) {
    return QString::number(TextToInt(TimestampText()) + static_cast<std::int64_t>(days * 86400000));
  }
};

const QString kNothing = QStringLiteral("本次筛选未发现符合过滤条件的试用商品|提示信息");

TEST_F(TrialFiltersTest, KeywordModeAndTextSteerTheKeywordFilter) {
  const std::vector<QString> names = {"华为手机", "蓝牙耳机", "电动牙刷", "手机壳", "耳机套", "牙膏"};
  struct Case {
    int mode;
    std::vector<QString> left;
  };
  tab->选择框_关键词筛选->setChecked(true);
  tab->编辑框_试用过滤词->setText("手机|耳机");
  // Four of the six names contain one of the two words split at the bar. Mode 0 keeps those four
  // and deletes 2 rows; mode 1 deletes those four and keeps 2.
  for (const Case& c : std::vector<Case>{{0, {"华为手机", "蓝牙耳机", "手机壳", "耳机套"}}, {1, {"电动牙刷", "牙膏"}}}) {
    SCOPED_TRACE(c.mode);
    // Clearing also restarts the IDs, which is why the second pass ends with 3 and 6 and not with
    // 9 and 12.
    tab->clearListAction->trigger();
    for (int i = 0; i < static_cast<int>(names.size()); ++i)
      AddRow(names[static_cast<size_t>(i)], "5", "0", QString::number(101 + i));
    tab->组合框_关键词筛选->setCurrentIndex(c.mode);
    Filter();
    EXPECT_EQ(Column(1), c.left);
    OfferIds();  // the offers went with their rows
    EXPECT_EQ(OnlyMessage(), QStringLiteral("本次关键词过滤共删除[%1]条数据\r\n总删除记录数为[%1]条数据|提示信息")
                                 .arg(names.size() - c.left.size()));
  }
  // The IDs are not renumbered.
  EXPECT_EQ(Column(0), (std::vector<QString>{"3", "6"}));
  // Offer IDs are 101 plus the index of the name, so the survivors at indexes 2 and 5 are 103 and
  // 106.
  EXPECT_EQ(OfferIds(), (std::vector<std::string>{"103", "106"}));

  // The box left at its placeholder filters nothing.
  tab->编辑框_试用过滤词->setText("请输入要筛选的关键词");
  Filter();
  EXPECT_EQ(OnlyMessage(), kNothing);
  EXPECT_EQ(model->RowCount(), 2);
}

TEST_F(TrialFiltersTest, DaysAndCountBoxesSteerTheirFiltersInTurn) {
  tab->选择框_时间筛选->setChecked(true);
  tab->编辑框_时间筛选->setText("7");
  tab->选择框_份数筛选->setChecked(true);
  tab->编辑框_份数筛选->setText("5");
  // The days filter runs first and takes both 8-day rows, so the 8-day row with 4 copies is
  // counted there and not again under copies. The copies filter then takes only the 6-day row with
  // 4. The ended trial passes the 7-day limit, as its end lies before it.
  AddRow("6天五份", "5", InDays(6), "1");
  AddRow("8天五份", "5", InDays(8), "2");
  AddRow("6天四份", "4", InDays(6), "3");
  AddRow("8天四份", "4", InDays(8), "4");
  AddRow("已结束十份", "10", InDays(-2), "5");
  Filter();
  EXPECT_EQ(Column(1), (std::vector<QString>{"6天五份", "已结束十份"}));
  EXPECT_EQ(OfferIds(), (std::vector<std::string>{"1", "5"}));
  EXPECT_EQ(OnlyMessage(), "本次按天数过滤共删除[2]条数据\r\n本次按份数过滤共删除[1]条数据\r\n总删除记录数为[3]条数据|提示信息");

  // Nothing left to delete; a non-numeric minimum counts as 0.
  tab->编辑框_份数筛选->setText("多");
  Filter();
  EXPECT_EQ(OnlyMessage(), kNothing);
  EXPECT_EQ(model->RowCount(), 2);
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
  // Equal bounds pass, and an empty high box is left alone. With "abc" as the low bound, -1 is
  // still refused, just as it would be against 0.
  for (const Case& c : std::vector<Case>{{"20", "10", "", true}, {"20", "20", "20", false}, {"20", "", "", false},
                                         {"", "3", "3", false}, {"abc", "-1", "", true}}) {
    SCOPED_TRACE((c.low + ".." + c.high).toStdString());
    fakes.messages->Clear();
    tab->编辑框_试用价格最低->setText(c.low);
    tab->编辑框_试用价格最高->setText(c.high);
    Focus(tab->编辑框_试用价格最高, true);
    Focus(tab->编辑框_试用价格最高, false);
    // Running the event loop lets queued work finish, so a late message is caught in the cases
    // that expect none.
    Spin(std::chrono::milliseconds(30));
    EXPECT_EQ(tab->编辑框_试用价格最高->text(), c.after);
    EXPECT_EQ(Messages(), c.message ? std::vector<QString>{"请填入一个大于最低价格的数值|提示信息"}
                                    : std::vector<QString>{});
  }
}

}  // namespace
}  // namespace ravo
