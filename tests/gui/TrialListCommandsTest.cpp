// The commands around the trial list: the check-all toggle, the popup menu and its commands, the
// thumbnail of the focused row, fetched on a worker, and the two links.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "TrialStoreFake.h"

namespace ravo {
namespace {

using test::SpinUntil;

// Exercises the commands of the trial list by triggering actions, clicking buttons and sending
// mouse events, then reads back the check marks, the opened addresses and the picture requests the
// fake store received. AddRows() gives the rows predictable IDs and picture paths, so an expected
// address follows from the row number. Pictures arrive after the selection call has returned, so
// the thumbnail tests spin the event loop until a request or a pixmap shows up, and spin for a
// fixed time where nothing may appear.
class TrialListCommandsTest : public test::TrialTabTest {
 protected:
  // Numbers start at 1 while model rows start at 0: model row 1 has offer 102, item 202 and
  // /img/2.png. PictureRequests() takes the number from the path, not the model row.
  void AddRows(int n) {
    for (int i = 1; i <= n; ++i)
      AddRow("商品" + QString::number(i), "5", "0", QString::number(100 + i), QString::number(200 + i), "3001",
             store.listing.Url("/img/" + std::to_string(i) + ".png"));
  }
  size_t PictureRequests(int row) const { return store.RequestsTo("/img/" + std::to_string(row) + ".png").size(); }
  std::vector<bool> Checks() const {
    std::vector<bool> checks;
    for (int r = 0; r < model->RowCount(); ++r) checks.push_back(model->IsChecked(r));
    return checks;
  }
  // A right click on the list at a point of its viewport.
  void RightClick(QPoint at) {
    // A scroll area receives the mouse events for its contents through its viewport, so the event
    // goes there and the point is in viewport coordinates.
    QWidget* viewport = tab->超级列表框_试用->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
  }
  static QByteArray Png() {
    // Encodes a small image in memory, so the picture tests need no file on disk.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }
};

TEST_F(TrialListCommandsTest, CheckFromTheSelectedRowThenTheToggleUnchecksAll) {
  AddRows(5);
  // Row 0 is checked beforehand to show that the command leaves the rows above the selection as
  // they were: row 0 stays checked and row 1 unchecked.
  model->SetChecked(0, true);
  tab->超级列表框_试用->selectRow(2);
  tab->checkFromHereAction->trigger();
  EXPECT_EQ(Checks(), (std::vector<bool>{true, false, true, true, true}));
  EXPECT_EQ(tab->按钮_试用全选->text(), "反选");
  QTest::mouseClick(tab->按钮_试用全选, Qt::LeftButton);
  // Row 1 was unchecked before this click. Inverting the marks would have checked it, so five
  // times false shows that the button clears them.
  EXPECT_EQ(Checks(), std::vector<bool>(5, false));
  EXPECT_EQ(tab->按钮_试用全选->text(), "全选");
  QTest::mouseClick(tab->按钮_试用全选, Qt::LeftButton);
  EXPECT_EQ(Checks(), std::vector<bool>(5, true));
  EXPECT_EQ(tab->按钮_试用全选->text(), "反选");
}

TEST_F(TrialListCommandsTest, CheckAllIsRefusedWhileARunIsActive) {
  AddRows(2);
  // Holding the busy flag stands in for a running task. A token of 0 means that the flag was not
  // obtained, and the click would then prove nothing.
  const BusyFlag::Token run = window->busy.TryAcquire();
  ASSERT_NE(run, 0u);
  QTest::mouseClick(tab->按钮_试用全选, Qt::LeftButton);
  window->busy.ReleaseIfOwned(run);
  EXPECT_EQ(Messages(), std::vector<QString>{"当前有任务正在进行，请停止后再进行操作|提示信息"});
  EXPECT_EQ(Checks(), std::vector<bool>(2, false));
  EXPECT_EQ(tab->按钮_试用全选->text(), "全选");
}

TEST_F(TrialListCommandsTest, RightClickShowsTheMenuOnlyOverARow) {
  window->show();
  AddRows(2);
  // Five pixels above the bottom edge of the viewport is well below two rows, so the click hits no
  // item.
  RightClick({5, tab->超级列表框_试用->viewport()->height() - 5});  // below the rows, nothing selected
  EXPECT_FALSE(tab->试用商品列表菜单->isVisible());
  RightClick(tab->超级列表框_试用->visualRect(model->index(1, 1)).center());
  // The right click also makes the row under it the current one, so the menu's commands act on the
  // row that was clicked.
  EXPECT_EQ(tab->CurrentRow(), 1);
  EXPECT_TRUE(tab->试用商品列表菜单->isVisible());
  tab->试用商品列表菜单->hide();
  QStringList commands;
  for (QAction* action : tab->试用商品列表菜单->actions()) commands << action->text();
  EXPECT_EQ(commands, (QStringList{"申请该商品", "删除该商品", "清空列表", "打开试用详情页", "打开商品详情页",
                                   "勾选以下全部商品"}));
}

TEST_F(TrialListCommandsTest, DeleteClearAndPageCommandsActOnTheSelectedRow) {
  AddRows(3);
  tab->超级列表框_试用->selectRow(1);
  tab->openTrialPageAction->trigger();
  tab->openItemPageAction->trigger();
  const std::string tryBase = "https://" + store.listing.HostPort();
  EXPECT_EQ(fakes.urls->Opened(), (std::vector<QString>{QString::fromStdString(tryBase + "/102.html"),
                                                        "https://item.test/202.html"}));

  tab->deleteItemAction->trigger();
  EXPECT_EQ(Column(0), (std::vector<QString>{"1", "3"}));  // not renumbered
  EXPECT_EQ(OfferIds(), (std::vector<std::string>{"101", "103"}));
  // The commands act on the offer now in the selected row.
  tab->超级列表框_试用->selectRow(1);
  tab->openItemPageAction->trigger();
  EXPECT_EQ(fakes.urls->Opened().back(), "https://item.test/203.html");

  tab->超级列表框_试用->SetColumnWidth(1, 210);
  tab->按钮_试用全选->setText("反选");
  tab->clearListAction->trigger();
  EXPECT_EQ(model->RowCount(), 0);
  EXPECT_TRUE(tab->Offers().empty());
  EXPECT_EQ(tab->超级列表框_试用->horizontalHeader()->sectionSize(1), 228);
  EXPECT_EQ(tab->按钮_试用全选->text(), "全选");
}

TEST_F(TrialListCommandsTest, LinksOpenTheTrialCentreAndMyTrials) {
  QTest::mousePress(tab->标签30, Qt::LeftButton);
  QTest::mousePress(tab->标签29, Qt::RightButton);
  QTest::mousePress(tab->标签29, Qt::LeftButton);
  const std::string base = "https://" + store.listing.HostPort();
  EXPECT_EQ(fakes.urls->Opened(), (std::vector<QString>{QString::fromStdString(base + "/"),
                                                        QString::fromStdString(base + "/user/myTrial?page=1&selected=2")}));
}

TEST_F(TrialListCommandsTest, TheFocusedRowsThumbnailIsLoadedAndAnythingElseLeavesTheBoxBlank) {
  store.listing.Route("/img/1.png", test::Reply::Ok(Png().toStdString()));
  // The request succeeds but the body is no image, so the box has to go blank and not keep the
  // picture of the row before.
  store.listing.Route("/img/2.png", test::Reply::Ok("<html>not found</html>"));
  AddRows(2);

  tab->超级列表框_试用->selectRow(0);
  ASSERT_TRUE(SpinUntil([&] { return !tab->图片框_试用缩略图->pixmap().isNull(); }));
  EXPECT_EQ(PictureRequests(1), 1u);
  // No cookie goes with a picture.
  EXPECT_FALSE(store.RequestsTo("/img/1.png")[0].Header("Cookie").has_value());

  tab->超级列表框_试用->selectRow(1);
  ASSERT_TRUE(SpinUntil([&] { return tab->图片框_试用缩略图->pixmap().isNull(); }));
  EXPECT_EQ(PictureRequests(2), 1u);

  // A left click on the row that has the focus loads it once more.
  window->show();
  QTest::mouseClick(tab->超级列表框_试用->viewport(), Qt::LeftButton, {},
                    tab->超级列表框_试用->visualRect(model->index(1, 1)).center());
  ASSERT_TRUE(SpinUntil([&] { return PictureRequests(2) == 2u; }));
}

// The picture's address comes from the store's reply: only the image host is asked for it, over https.
TEST_F(TrialListCommandsTest, APictureElsewhereThanTheImageHostIsNeverFetched) {
  // Both servers hold a valid picture, so a blank box for the other rows cannot be put down to a
  // missing file.
  store.listing.Route("/img/1.png", test::Reply::Ok(Png().toStdString()));
  store.tls.Route("/img/1.png", test::Reply::Ok(Png().toStdString()));
  AddRows(1);
  AddRow("elsewhere", "5", "0", "102", "202", "3001", store.tls.Url("/img/1.png"));
  AddRow("in the clear", "5", "0", "103", "203", "3001", "http://" + store.listing.HostPort() + "/img/1.png");
  tab->超级列表框_试用->selectRow(0);
  ASSERT_TRUE(SpinUntil([&] { return !tab->图片框_试用缩略图->pixmap().isNull(); }));
  for (int row : {1, 2}) {
    tab->超级列表框_试用->selectRow(row);
    // Checked without spinning: the old picture must be gone as soon as the selection changes.
    EXPECT_TRUE(tab->图片框_试用缩略图->pixmap().isNull()) << row;
  }
  // Leaves time for an unwanted fetch to show itself. The last row's address has the same path as
  // row 0's, so fetching it would raise the count to 2.
  Spin(std::chrono::milliseconds(300));
  EXPECT_EQ(PictureRequests(1), 1u);
  EXPECT_TRUE(tab->图片框_试用缩略图->pixmap().isNull());
}

// The window does not wait for a picture; only the newest answer for the row still chosen is shown.
TEST_F(TrialListCommandsTest, OnlyTheNewestThumbnailOfTheRowStillChosenIsShown) {
  // The first answer for the first row comes late; asked again, the row's picture is gone.
  store.listing.Enqueue(test::Reply::Ok(Png().toStdString()).Delayed(std::chrono::milliseconds(400)));
  // Queued replies are used in order, so the second request is answered at once while the first
  // answer is still held back for 400 ms.
  store.listing.Enqueue(test::Reply::Ok("<html>not found</html>"));
  store.listing.Route("/img/2.png", test::Reply::Ok(Png().toStdString()).Delayed(std::chrono::milliseconds(400)));
  AddRows(2);
  window->show();
  const auto start = std::chrono::steady_clock::now();
  tab->超级列表框_试用->selectRow(0);
  // The answer is delayed by 400 ms, so a selection that waited for it could not return within
  // 300.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // The first request must have reached the server before the click, or the two could take each
  // other's queued reply.
  ASSERT_TRUE(SpinUntil([&] { return PictureRequests(1) == 1u; }));
  QTest::mouseClick(tab->超级列表框_试用->viewport(), Qt::LeftButton, {},
                    tab->超级列表框_试用->visualRect(model->index(0, 1)).center());
  ASSERT_TRUE(SpinUntil([&] { return PictureRequests(1) == 2u; }));
  // Longer than the 400 ms delay, so the older answer has come in by the time the box is checked.
  Spin(std::chrono::milliseconds(600));
  EXPECT_TRUE(tab->图片框_试用缩略图->pixmap().isNull()) << "the older answer came last and was shown";

  // The row is no longer chosen when its picture comes.
  tab->超级列表框_试用->selectRow(1);
  // Clears the current index as well as the selection, so no row is chosen when the picture
  // arrives.
  tab->超级列表框_试用->selectionModel()->clear();
  // Proves that the picture was really asked for; without this, a blank box could simply mean that
  // no fetch was started.
  ASSERT_TRUE(SpinUntil([&] { return PictureRequests(2) == 1u; }));
  Spin(std::chrono::milliseconds(600));
  EXPECT_TRUE(tab->图片框_试用缩略图->pixmap().isNull());
}

}  // namespace
}  // namespace ravo
