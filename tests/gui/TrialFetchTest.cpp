// The trial list fetch in the real window against a fake store: the categories and type the form
// sends, the rows and their columns with the typed offers beside them, the price boxes, the name
// column's width, and the start/stop button.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <array>

#include "TrialStoreFake.h"

namespace ravo {
namespace {

using test::SpinUntil;
using test::StoreOffer;

const QString kEnd = QStringLiteral("试用商品获取完毕，请进行申请操作|提示信息");

class TrialFetchTest : public test::TrialTabTest {
 protected:
  void Fetch() {
    QTest::mouseClick(tab->按钮_开始获取试用商品, Qt::LeftButton);
    ASSERT_TRUE(ButtonIdle(tab->按钮_开始获取试用商品, "开始获取"));
    // The view learns of a worker's rows in batches.
    ASSERT_TRUE(SpinUntil([&] { return model->rowCount() == model->RowCount(); }));
  }
  std::vector<std::string> ListTargets() const { return store.ListTargets(); }
};

TEST_F(TrialFetchTest, CategoryTextFollowsTheCheckedBoxesInTableOrder) {
  const std::array<QCheckBox*, 12> boxes = {
      tab->选择框_试用_家用电器, tab->选择框_试用_手机数码, tab->选择框_试用_电脑办公, tab->选择框_试用_家居家装,
      tab->选择框_试用_个护美妆, tab->选择框_试用_服饰鞋包, tab->选择框_试用_母婴玩具, tab->选择框_试用_生鲜美食,
      tab->选择框_试用_图书音像, tab->选择框_试用_钟表奢品, tab->选择框_试用_食品饮料, tab->选择框_试用_更多惊喜};
  EXPECT_EQ(tab->CategoryIds(), "0");  // none checked

  tab->选择框_试用_生鲜美食->setChecked(true);
  tab->选择框_试用_家用电器->setChecked(true);
  EXPECT_EQ(tab->CategoryIds(), "737,12218");
  tab->选择框_试用_更多惊喜->setChecked(true);
  tab->选择框_试用_家居家装->setChecked(true);
  // Shared ids go out twice.
  EXPECT_EQ(tab->CategoryIds(),
            "737,1620,6728,9847,9855,6196,15248,12218,4938,13314,6994,9192,12473,6196,5272,12379,13678,15083,15126,"
            "15980,16750");

  // "全部分类" sets all thirteen boxes to its own state, and wins over the others while checked.
  QTest::mouseClick(tab->选择框_试用_试用全部, Qt::LeftButton);
  for (QCheckBox* box : boxes) EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
  EXPECT_EQ(tab->CategoryIds(), "0");
  QTest::mouseClick(tab->选择框_试用_试用全部, Qt::LeftButton);
  for (QCheckBox* box : boxes) EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  EXPECT_FALSE(tab->选择框_试用_试用全部->isChecked());
}

TEST_F(TrialFetchTest, ListRequestCarriesTypeValueAndCategoriesAndNoCidsForAll) {
  store.SetPages({{}});
  tab->选择框_试用_家用电器->setChecked(true);
  tab->选择框_试用_生鲜美食->setChecked(true);
  tab->组合框_试用类型->setCurrentIndex(1);  // 闪电试
  Fetch();
  tab->选择框_试用_试用全部->setChecked(true);
  tab->组合框_试用类型->setCurrentIndex(2);  // 30天试用
  Fetch();
  EXPECT_EQ(ListTargets(), (std::vector<std::string>{
                               "/activity/getActivityList?activityState=0&activityType=3&cids=737,12218&page=1",
                               "/activity/getActivityList?activityState=0&activityType=3&cids=737,12218&page=1",
                               "/activity/getActivityList?activityState=0&activityType=5&page=1",
                               "/activity/getActivityList?activityState=0&activityType=5&page=1"}));
  // The window opens on the free trials.
  window.reset();
  MainWindow fresh(fakes.services);
  EXPECT_EQ(fresh.trialTab->组合框_试用类型->currentText(), "免费试用");
  EXPECT_EQ(fresh.trialTab->组合框_试用类型->currentData().toInt(), 1);
}

TEST_F(TrialFetchTest, EveryCompleteOfferBecomesARowWithItsOfferBesideIt) {
  store.SetPages({{"11", "12", "13"}, {"21"}});
  store.AddOffer({"11", "电动牙刷", "10", "1", "9011", "501", "1600000000000"});
  store.AddOffer({"12", "蓝牙耳机", "3", "3", "9012", "502"});
  // Without a name there is no row.
  store.SetDetail("13", R"({"data":{"id":13,"supplyCount":1}})");
  store.AddOffer({"21", "手机壳", "20", "5", "9021", "503"});
  AddRow("old");
  tab->按钮_试用全选->setText("反选");
  Fetch();

  EXPECT_EQ(Messages(), std::vector<QString>{kEnd});
  EXPECT_EQ(ListTargets().size(), 3u);  // the count, then pages 1 and 2
  ASSERT_EQ(model->RowCount(), 3);  // the old row went when the run started
  EXPECT_EQ(tab->按钮_试用全选->text(), "全选");
  // The six columns, and nothing else travels as list text.
  ASSERT_EQ(model->ColumnCount(), 6);
  const std::vector<QString> first = {"1", "电动牙刷", "无", "10", "免费试用", "等待申请"};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(model->CellText(0, c), first[static_cast<size_t>(c)]) << c;
  EXPECT_EQ(Column(0), (std::vector<QString>{"1", "2", "3"}));
  EXPECT_EQ(Column(4), (std::vector<QString>{"免费试用", "闪电试", "30天试用"}));
  EXPECT_EQ(OfferIds(), (std::vector<std::string>{"11", "12", "21"}));
  const TrialOffer& offer = tab->Offers()[0];
  EXPECT_EQ(offer.skuId, "9011");
  EXPECT_EQ(offer.imageUrl, "https://img.test/11.jpg");
  EXPECT_EQ(offer.shopId, "501");
  EXPECT_EQ(offer.startTime, "1550000000000");
  EXPECT_EQ(offer.endTime, "1600000000000");
  // Prices are off: none was asked for.
  EXPECT_TRUE(store.RequestsTo("/prices/mgets").empty());
  // No request of the fetch carries a cookie.
  for (const test::RecordedRequest& r : store.listing.Requests()) EXPECT_FALSE(r.Header("Cookie").has_value()) << r.target;

  // A list page without its configuration block ends the run at once, with the end message.
  fakes.messages->Clear();
  store.listing.Route("/activity/getActivityList", test::Reply::Ok("<html>维护中</html>"));
  Fetch();
  EXPECT_EQ(model->RowCount(), 0);
  EXPECT_TRUE(tab->Offers().empty());
  EXPECT_EQ(Messages(), std::vector<QString>{kEnd});
}

TEST_F(TrialFetchTest, PriceBoxesFollowTheirCheckBoxAndSetTheRange) {
  // Prices 9, 10, 50, 51 and one without a price reply.
  store.SetPages({{"1", "2", "3", "4", "5"}});
  store.AddOffer({"1", "a", "1", "1", "2001"}, "9.99");
  store.AddOffer({"2", "b", "1", "1", "2002"}, "10.00");
  store.AddOffer({"3", "c", "1", "1", "2003"}, "50.00");
  store.AddOffer({"4", "d", "1", "1", "2004"}, "51.00");
  store.AddOffer({"5", "e", "1", "1", "2005"});
  Fetch();
  EXPECT_EQ(Column(2), std::vector<QString>(5, "无"));
  EXPECT_TRUE(store.RequestsTo("/prices/mgets").empty());

  QTest::mouseClick(tab->选择框_是否显示试用商品价格, Qt::LeftButton);
  ASSERT_TRUE(tab->编辑框_试用价格最低->isEnabled());
  ASSERT_TRUE(tab->编辑框_试用价格最高->isEnabled());
  Fetch();
  EXPECT_EQ(Column(2), (std::vector<QString>{"9", "10", "50", "51", "无"}));
  tab->编辑框_试用价格最低->setText("10");
  tab->编辑框_试用价格最高->setText("50");
  Fetch();
  EXPECT_EQ(Column(2), (std::vector<QString>{"10", "50", "无"}));
  EXPECT_EQ(OfferIds(), (std::vector<std::string>{"2", "3", "5"}));

  QTest::mouseClick(tab->选择框_是否显示试用商品价格, Qt::LeftButton);
  EXPECT_FALSE(tab->编辑框_试用价格最低->isEnabled());
  EXPECT_FALSE(tab->编辑框_试用价格最高->isEnabled());
  Fetch();
  EXPECT_EQ(Column(2), std::vector<QString>(5, "无"));
}

TEST_F(TrialFetchTest, NameColumnNarrowsPastTwentyRowsAndWidensWhenTheListIsEmptied) {
  QHeaderView* header = tab->超级列表框_试用->horizontalHeader();
  store.OnePageOf(20);
  Fetch();
  EXPECT_EQ(model->RowCount(), 20);
  EXPECT_EQ(header->sectionSize(1), 228);
  store.OnePageOf(21);
  Fetch();
  EXPECT_EQ(model->RowCount(), 21);
  EXPECT_EQ(header->sectionSize(1), 210);
  // The next fetch starts from an empty list at full width.
  store.SetPages({{}});
  Fetch();
  EXPECT_EQ(header->sectionSize(1), 228);
}

TEST_F(TrialFetchTest, PressingAgainStopsAfterTheOfferUnderWay) {
  store.OnePageOf(10);
  store.SetDetailDelay(std::chrono::milliseconds(150));
  QTest::mouseClick(tab->按钮_开始获取试用商品, Qt::LeftButton);
  EXPECT_EQ(tab->按钮_开始获取试用商品->text(), "停止获取");
  ASSERT_TRUE(SpinUntil([&] { return model->RowCount() >= 1; }));
  QTest::mouseClick(tab->按钮_开始获取试用商品, Qt::LeftButton);
  EXPECT_EQ(tab->按钮_开始获取试用商品->text(), "开始获取");
  ASSERT_TRUE(SpinUntil([&] { return fakes.messages->Count() == 1; }));
  EXPECT_EQ(Messages(), std::vector<QString>{kEnd});
  const int rows = model->RowCount();
  EXPECT_GE(rows, 1);
  EXPECT_LE(rows, 3);
  Spin(std::chrono::milliseconds(400));
  EXPECT_EQ(model->RowCount(), rows);  // nothing more after the end
  EXPECT_EQ(OfferIds().size(), static_cast<size_t>(rows));
}

// A stopped fetch finishes the offer under way after the next fetch has emptied the list; that offer
// is not the new list's, and its closing message is not shown over the new fetch.
TEST_F(TrialFetchTest, AStoppedFetchsLastOfferStaysOutOfTheNextList) {
  store.OnePageOf(3);
  store.SetDetailDelay(std::chrono::milliseconds(300));
  QPushButton* button = tab->按钮_开始获取试用商品;
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return store.RequestsTo("/migrate/getActivityById").size() == 1; }));
  QTest::mouseClick(button, Qt::LeftButton);
  store.SetPages({{}});
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(button->text(), "停止获取");
  ASSERT_TRUE(SpinUntil([&] { return fakes.messages->Count() == 1; }));
  ASSERT_TRUE(ButtonIdle(button, "开始获取"));
  Spin(std::chrono::milliseconds(500));
  EXPECT_EQ(Messages(), std::vector<QString>{kEnd});
  EXPECT_EQ(model->RowCount(), 0);
  EXPECT_TRUE(tab->Offers().empty());
  EXPECT_EQ(store.RequestsTo("/migrate/getActivityById").size(), 1u);
}

TEST_F(TrialFetchTest, AnotherRunHoldingTheFlagRefusesTheFetch) {
  const BusyFlag::Token other = window->busy.TryAcquire();
  ASSERT_NE(other, 0u);
  AddRow("kept");
  QTest::mouseClick(tab->按钮_开始获取试用商品, Qt::LeftButton);
  window->busy.ReleaseIfOwned(other);
  EXPECT_EQ(Messages(), std::vector<QString>{"当前有任务正在进行，请停止后再继续|信息框"});
  EXPECT_EQ(tab->按钮_开始获取试用商品->text(), "开始获取");
  EXPECT_EQ(model->RowCount(), 1);
  EXPECT_TRUE(store.listing.Requests().empty());
}

}  // namespace
}  // namespace ravo
