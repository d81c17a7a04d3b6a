#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextDocument>

#include <atomic>
#include <functional>
#include <thread>

#include "ui/ReportList.h"

namespace ravo {
namespace {

// Runs fn on a worker while the window thread keeps handling events, as it does in the program.
void RunInWorker(const std::function<void()>& fn) {
  // Atomic because the worker sets it while the window thread polls it.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fn();
    done = true;
  });
  // A bare join would block the window thread, and work that fn hands to that thread and waits for
  // could then not be done. The check is an EXPECT so that join still runs after a timeout;
  // destroying a joinable std::thread ends the program.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
  worker.join();
}

std::vector<ListColumn> Columns() { return {{"ID", 40}, {"名称", 200}, {"状态", 100}}; }

TEST(ReportList, RowsFromAWorkerAreReadableAtOnceAndReachTheViewOnTheWindowThread) {
  ReportListView view(QStringLiteral("list"), Columns(), true, nullptr);
  ReportListModel* model = view.Model();
  QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) {
      int row = model->AddRow({QString::number(i + 1), QStringLiteral("店铺")});
      model->SetCellText(row, 2, QStringLiteral("正在领取"));
      // What a worker wrote, it reads back before the view has heard of it.
      EXPECT_EQ(model->CellText(row, 2), QStringLiteral("正在领取"));
    }
  });
  // This join handles no events, so it returns only because AddRow and SetCellText do not wait for
  // the window thread. It also lets all 1000 rows pile up before the view can hear of the first.
  worker.join();
  EXPECT_EQ(model->RowCount(), 1000);
  // RowCount already says 1000 here; Qt's rowCount gets there once the events are handled.
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 1000; }, 5000));
  // At most 9 insert signals for 1000 rows, so a batch averages more than 110 rows.
  EXPECT_LT(inserted.count(), 10) << "the view hears of new rows in batches";
  EXPECT_EQ(view.model()->index(999, 2).data().toString(), QStringLiteral("正在领取"));
  EXPECT_EQ(view.model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

// The window thread's own cell changes reach the view together, once the turn that made them is
// over, and not a worker's batch period later.
TEST(ReportList, TheWindowThreadsChangesReachTheViewWhenItsTurnEnds) {
  ReportListView view(QStringLiteral("list"), Columns(), false, nullptr);
  ReportListModel* model = view.Model();
  model->AddRows({{QStringLiteral("1")}, {QStringLiteral("2")}, {QStringLiteral("3")}});
  QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
  model->SetCellText(0, 2, QStringLiteral("正在领取"));
  model->SetCellText(2, 2, QStringLiteral("领取成功"));
  EXPECT_EQ(changed.count(), 0) << "told before the turn is over";
  QCoreApplication::processEvents();
  ASSERT_EQ(changed.count(), 1) << "the turn's changes are told once, at its end";
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
  EXPECT_EQ(view.model()->index(2, 2).data().toString(), QStringLiteral("领取成功"));
}

TEST(ReportList, ARemovedRowReadsEmptyAndIgnoresWrites) {
  ReportListView view(QStringLiteral("list"), Columns(), true, nullptr);
  ReportListModel* model = view.Model();
  for (int i = 0; i < 3; ++i) model->AddRow({QString::number(i + 1)});
  // Row 2 is ticked before it goes, so that the unticked answer below shows that the tick went
  // with the row.
  model->SetChecked(2, true);
  RunInWorker([&] { model->RemoveRow(2); });  // carried out on the window thread
  EXPECT_EQ(model->rowCount(), 2);
  // Rows 0 and 1 are left, which makes index 2 one past the end.
  EXPECT_EQ(model->CellText(2, 0), QString());
  EXPECT_FALSE(model->IsChecked(2));
  // A late write must neither bring the row back nor slide into row 1; the count and row 1's text
  // show both.
  model->SetCellText(2, 0, QStringLiteral("late"));
  model->SetChecked(2, true);
  EXPECT_EQ(model->RowCount(), 2);
  EXPECT_EQ(model->CellText(1, 0), QStringLiteral("2"));
  EXPECT_EQ(model->CellText(0, 7), QString()) << "a column that does not exist";

  RunInWorker([&] { model->Clear(); });
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->CellText(0, 0), QString());
}

TEST(ReportList, ATooltipShowsTheCellsTextAsItIsNeverItsMarkup) {
  ReportListModel model({{QStringLiteral("名称"), 100}}, false);
  const QString cases[] = {QStringLiteral("<img src=\"/dev/zero\">试用"), QStringLiteral("<b>粗</b> & <a href=x>y</a>"),
                           QStringLiteral("获得5京豆\r\n积分10"), QStringLiteral("plain")};
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    model.AddRow({text});
    model.Flush();
    // Rows of earlier cases stay in the model, so the one under test is the last.
    const QString tip = model.data(model.index(model.RowCount() - 1, 0), Qt::ToolTipRole).toString();
    QTextDocument shown;
    shown.setHtml(tip);
    // The tip is read back as rich text. simplified() turns runs of white space into one blank on
    // both sides, so the \r\n of the third case matches whether the tip holds a line break or a
    // blank.
    EXPECT_EQ(shown.toPlainText().simplified(), text.simplified()) << "the tooltip shows another text";
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << "markup of the cell reached the tooltip";
  }
  model.AddRow({QString()});
  model.Flush();
  // For an empty cell the role gives an invalid QVariant rather than an empty string.
  EXPECT_FALSE(model.data(model.index(model.RowCount() - 1, 0), Qt::ToolTipRole).isValid());
}

TEST(ReportList, CheckBoxesOnlyWhereAsked) {
  ReportListView plain(QStringLiteral("plain"), Columns(), false, nullptr);
  plain.Model()->AddRows({{QStringLiteral("1")}, {QStringLiteral("2")}});
  EXPECT_EQ(plain.model()->rowCount(), 2);
  EXPECT_FALSE(plain.model()->flags(plain.model()->index(0, 0)) & Qt::ItemIsUserCheckable);
  plain.Model()->SetChecked(0, true);
  EXPECT_FALSE(plain.Model()->IsChecked(0));

  ReportListView checkable(QStringLiteral("checkable"), Columns(), true, nullptr);
  checkable.Model()->AddRows({{QStringLiteral("1")}});
  // setData is the way Qt's delegate passes on a user's click; the tick must show up in the
  // model's own IsChecked.
  EXPECT_TRUE(checkable.model()->setData(checkable.model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(checkable.Model()->IsChecked(0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(checkable.header()->sectionSize(i), Columns()[static_cast<size_t>(i)].width);
}

// The list draws its cells' texts itself, from lines it shaped before; what it shows must be what the
// style draws, pixel for pixel, also after a cell's text or a column's width changes.
TEST(ReportList, CellsLookExactlyAsTheStyleDrawsThem) {
  struct Case {
    const char* name;
    bool checkable;
    bool enabled;
  };
  for (const Case& c : {Case{"plain", false, true}, Case{"check boxes", true, true}, Case{"disabled", true, false}}) {
    SCOPED_TRACE(c.name);
    ReportListView ours(QStringLiteral("ours"), Columns(), c.checkable, nullptr);
    ReportListView styles(QStringLiteral("styles"), Columns(), c.checkable, nullptr);
    // setItemDelegate does not take ownership, so the view is made the delegate's parent.
    styles.setItemDelegate(new QStyledItemDelegate(&styles));
    for (ReportListView* view : {&ours, &styles}) {
      for (int i = 0; i < 12; ++i)
        view->Model()->AddRow({QString::number(100000 + i),
                               i % 2 ? QStringLiteral("品牌新款无线蓝牙耳机 降噪运动跑步 试用装 Wy") : QStringLiteral("店铺"),
                               i % 3 ? QStringLiteral("正在领取") : QString()});
      // selectRow works on Qt's rows, so the added ones must have reached the view first.
      view->Model()->Flush();
      view->Model()->SetChecked(2, true);
      view->selectRow(3);
      view->setEnabled(c.enabled);
      view->resize(360, 200);
    }
    // A size mismatch leaves this lambda before the loop could read pixels outside the smaller
    // image.
    const auto same = [&](const char* when) {
      const QImage a = ours.grab().toImage(), b = styles.grab().toImage();
      ASSERT_EQ(a.size(), b.size());
      int differing = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
      EXPECT_EQ(differing, 0) << when;
    };
    same("at first");
    for (ReportListView* view : {&ours, &styles}) {
      view->Model()->SetCellText(1, 1, QStringLiteral("换了名字的店铺"));
      view->Model()->Flush();
      // From 200 down to 90: a line shaped for the old width or the old text would show up as
      // differing pixels.
      view->SetColumnWidth(1, 90);
    }
    same("after a cell's text and a column's width changed");
  }
}

}  // namespace
}  // namespace ravo
