// Appending 100,000 rows of five columns to a list, in the same view class on both sides: our list
// view (a QTableView with the program's settings) showing our list model, filled from a worker that
// hands the view its notifications on the window thread in batches, against the same view class
// showing Qt's generic QStandardItemModel, filled row by row on the window thread. Both count from
// the first row until the view knows every row and the window thread has handled what followed.
#include "Bench.h"
#include "support/qt/TestApplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "ui/ReportList.h"

namespace {

constexpr int kRows = 100000;

QStringList Cells(int i) {
  QString n = QString::number(i);
  return {n, QStringLiteral("1000003886"), QStringLiteral("京豆【") + n + QStringLiteral("】"), QStringLiteral("领取成功"),
          QStringLiteral("2019-02-13 15:04:05")};
}

double OursSeconds() {
  ravo::ReportListView view(QStringLiteral("list"), {{"ID", 40}, {"a", 80}, {"b", 150}, {"c", 100}, {"d", 158}}, false,
                            nullptr);
  view.resize(529, 522);
  view.show();
  QEventLoop loop;
  auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    for (int i = 0; i < kRows; ++i) view.Model()->AddRow(Cells(i));
    QMetaObject::invokeMethod(
        &loop,
        [&] {
          view.Model()->Flush();
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  QApplication::processEvents();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (view.Model()->rowCount() != kRows || view.model()->index(kRows - 1, 2).data().toString() != Cells(kRows - 1)[2])
    std::abort();
  return seconds;
}

double QtModelSeconds() {
  const std::vector<ravo::ListColumn> columns = {{"ID", 40}, {"a", 80}, {"b", 150}, {"c", 100}, {"d", 158}};
  QStandardItemModel model(0, 5);
  ravo::ReportListView view(QStringLiteral("list"), columns, false, nullptr);
  view.setModel(&model);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) view.SetColumnWidth(i, columns[static_cast<size_t>(i)].width);
  view.resize(529, 522);
  view.show();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRows; ++i) {
    QList<QStandardItem*> items;
    for (const QString& cell : Cells(i)) items.append(new QStandardItem(cell));
    model.appendRow(items);
  }
  QApplication::processEvents();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (model.rowCount() != kRows) std::abort();
  return seconds;
}

}  // namespace

RAVO_BENCH(list_append) {
  ravo::test::TestApplication("offscreen");
  std::vector<double> ours, qt, ratios;
  for (int round = 0; round < 5; ++round) {
    ours.push_back(OursSeconds());
    qt.push_back(QtModelSeconds());
    ratios.push_back(ours.back() / qt.back());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(qt.begin(), qt.end());
  ravo::bench::Report("list_append_100k_ms", ours[ours.size() / 2] * 1000);
  ravo::bench::Report("qt_model_append_100k_ms", qt[qt.size() / 2] * 1000);
  ravo::bench::ReportRatios("list_append_100k_vs_qt_model", ravo::bench::RatiosOf(ratios));
}
