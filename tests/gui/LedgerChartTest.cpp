// The bean count's context menu opens the ledger's chart in a window of its own, drawn by the chart
// module loaded from beside the program: bars per source per day, the balance only on days that saw
// one, the ranges read anew, and the export writing the ledger's CSV of the range shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChartView>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedBarSeries>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "chart/LedgerChartModule.h"
#include "records/LedgerText.h"
#include "support/qt/WindowTest.h"
#include "ui/LedgerChartOpener.h"

namespace ravo {
namespace {

std::string DaysAgo(int days) { return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

// What the chart window draws, read back from its chart.
struct Drawn {
  QStringList sources;
  std::vector<std::vector<double>> beans;  // per source, per day
  std::vector<QPointF> balance;
  QStringList dayLabels;
};

Drawn ReadChart(QWidget* window) {
  Drawn drawn;
  auto* view = window->findChild<QChartView*>(QString::fromUtf8(kLedgerChartViewName));
  if (view == nullptr) return drawn;
  for (QAbstractSeries* series : view->chart()->series()) {
    if (auto* bars = qobject_cast<QStackedBarSeries*>(series)) {
      for (QBarSet* set : bars->barSets()) {
        drawn.sources << set->label();
        std::vector<double> values;
        for (int i = 0; i < set->count(); ++i) values.push_back(set->at(i));
        drawn.beans.push_back(values);
      }
    } else if (auto* line = qobject_cast<QLineSeries*>(series)) {
      const QList<QPointF> points = line->points();
      drawn.balance.assign(points.begin(), points.end());
    }
  }
  for (QAbstractAxis* axis : view->chart()->axes(Qt::Horizontal))
    if (auto* days = qobject_cast<QCategoryAxis*>(axis)) drawn.dayLabels = days->categoriesLabels();
  return drawn;
}

class LedgerChartTest : public test::WindowTest {
 protected:
  void SetUp() override {
    OpenWindow();
    QSignalSpy opened(window.get(), &MainWindow::recordsOpened);
    emit window->account->loggedIn(QStringLiteral("jd_nick"));
    ASSERT_TRUE(opened.wait(5000));
    ASSERT_TRUE(window->records->ShopStoreOpen());
    fakes.messages->Clear();
  }

  // A small ledger: today, two and six days ago inside the week, seven and twenty days ago only in
  // the month.
  void WriteLedger() {
    RecordStores& records = *window->records;
    auto gift = [&](int daysAgo, const char* time, std::int64_t beans, GiftSource source) {
      ASSERT_TRUE(records.RecordGift({.shopId = 100 + daysAgo, .beans = beans, .coupons = 0,
                                      .at = DaysAgo(daysAgo) + " " + time, .source = source}));
    };
    gift(0, "09:00:00", 15, GiftSource::GiftList);
    gift(0, "09:01:00", 5, GiftSource::GiftList);
    gift(0, "10:00:00", 3, GiftSource::SignInReward);
    gift(2, "08:00:00", 7, GiftSource::Probe);
    gift(6, "08:00:00", 4, GiftSource::GiftList);
    gift(7, "08:00:00", 50, GiftSource::GiftList);
    gift(20, "08:00:00", 9, GiftSource::SignInReward);
    ASSERT_TRUE(records.RecordBalance(1200, DaysAgo(0) + " 09:00:00"));
    ASSERT_TRUE(records.RecordBalance(1234, DaysAgo(0) + " 18:00:00"));
    ASSERT_TRUE(records.RecordBalance(1100, DaysAgo(6) + " 20:00:00"));
    ASSERT_TRUE(records.RecordBalance(1000, DaysAgo(7) + " 20:00:00"));
  }

  // The entry of the bean count's context menu, as the person right-clicking it sees it.
  QAction* MenuEntry() {
    emit window->标签_京豆数量->customContextMenuRequested(QPoint(2, 2));
    QMenu* menu = window->findChild<QMenu*>(QStringLiteral("菜单_京豆数量"));
    if (menu == nullptr || menu->actions().size() != 1) return nullptr;
    menu->hide();
    return menu->actions().front();
  }

  // Picks the entry and waits for the chart of the range to be drawn.
  QWidget* OpenChart() {
    QSignalSpy shown(window->ledgerChart, &LedgerChartOpener::chartShown);
    QAction* entry = MenuEntry();
    if (entry == nullptr || !entry->isEnabled()) return nullptr;
    entry->trigger();
    if (!shown.wait(5000)) return nullptr;
    return window->ledgerChart->ChartWindow();
  }

  bool Switch(QWidget* chart, int days) {
    auto* button = chart->findChild<QPushButton*>(QStringLiteral("按钮_%1天").arg(days));
    if (button == nullptr) return false;
    QSignalSpy shown(window->ledgerChart, &LedgerChartOpener::chartShown);
    button->click();
    return shown.wait(5000);
  }
};

TEST_F(LedgerChartTest, TheEntryOpensOneChartOfTheDaysBySourceWithTheBalanceOnlyWhereSeen) {
  WriteLedger();
  QWidget* chart = OpenChart();
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(fakes.messages->Shown().empty());
  EXPECT_TRUE(chart->isWindow());

  Drawn week = ReadChart(chart);
  EXPECT_EQ(week.sources, QStringList({QString::fromUtf8(kGiftListSeriesName), QString::fromUtf8(kProbeSeriesName),
                                       QString::fromUtf8(kSignInSeriesName)}));
  // Oldest day first, today last.
  EXPECT_EQ(week.beans, (std::vector<std::vector<double>>{
                            {4, 0, 0, 0, 0, 0, 20}, {0, 0, 0, 0, 7, 0, 0}, {0, 0, 0, 0, 0, 0, 3}}));
  EXPECT_EQ(week.balance, (std::vector<QPointF>{{0, 1100}, {6, 1234}}));
  EXPECT_EQ(week.dayLabels.size(), 7);
  EXPECT_EQ(week.dayLabels.back(), QString::fromStdString(DaysAgo(0).substr(5)));

  // A second pick raises the window that is open.
  MenuEntry()->trigger();
  EXPECT_EQ(window->ledgerChart->ChartWindow(), chart);
  EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("窗口_京豆记录")).size(), 1);

  // The month is read anew: the days before the week come in.
  ASSERT_TRUE(Switch(chart, 30));
  Drawn month = ReadChart(chart);
  ASSERT_EQ(month.beans.size(), 3u);
  std::vector<double> giftList(30, 0), probe(30, 0), signIn(30, 0);
  giftList[22] = 50, giftList[23] = 4, giftList[29] = 20, probe[27] = 7, signIn[9] = 9, signIn[29] = 3;
  EXPECT_EQ(month.beans, (std::vector<std::vector<double>>{giftList, probe, signIn}));
  EXPECT_EQ(month.balance, (std::vector<QPointF>{{22, 1000}, {23, 1100}, {29, 1234}}));

  // A year keeps its day labels few enough to read: one per month.
  ASSERT_TRUE(Switch(chart, 365));
  Drawn year = ReadChart(chart);
  ASSERT_EQ(year.beans.size(), 3u);
  EXPECT_EQ(year.beans[0].size(), 365u);
  EXPECT_GE(year.dayLabels.size(), 11);
  EXPECT_LE(year.dayLabels.size(), 13);

  // The chart is of the login shown: a logout closes it.
  emit window->account->loggedOut();
  EXPECT_TRUE(test::SpinUntil([this] { return window->ledgerChart->ChartWindow() == nullptr; }));
}

TEST_F(LedgerChartTest, TheExportWritesTheLedgersCsvOfTheRangeShown) {
  WriteLedger();
  QWidget* chart = OpenChart();
  ASSERT_NE(chart, nullptr);
  ASSERT_TRUE(Switch(chart, 30));
  const std::filesystem::path file = dir / "days.csv";
  fakes.files->SetSavePath(QString::fromStdString(file.string()));
  QSignalSpy done(window->ledgerChart, &LedgerChartOpener::exportDone);
  chart->findChild<QPushButton*>(QStringLiteral("按钮_导出CSV"))->click();
  ASSERT_TRUE(done.wait(5000));
  EXPECT_TRUE(fakes.messages->Shown().empty());

  // Every day of the month, as the terminal's history writes it: the five days of the ledger, and
  // the others with nothing.
  const RecordStores::DaysOutcome month = window->records->ReadDays(DaysAgo(29), DaysAgo(0));
  ASSERT_EQ(month.days.size(), 5u);
  std::vector<DayTotals> every;
  for (int back = 29; back >= 0; --back) {
    auto found = std::find_if(month.days.begin(), month.days.end(),
                              [&](const DayTotals& day) { return day.day == DaysAgo(back); });
    DayTotals day;
    day.day = DaysAgo(back);
    every.push_back(found != month.days.end() ? *found : day);
  }
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 31);
  EXPECT_EQ(written, LedgerCsv(every));

  // A place that cannot be written is told, and nothing is left there.
  const std::filesystem::path nowhere = dir / "no-such-folder" / "days.csv";
  fakes.files->SetSavePath(QString::fromStdString(nowhere.string()));
  chart->findChild<QPushButton*>(QStringLiteral("按钮_导出CSV"))->click();
  ASSERT_TRUE(done.wait(5000));
  ASSERT_EQ(fakes.messages->Shown().size(), 1u);
  EXPECT_TRUE(fakes.messages->Shown()[0].text.startsWith(QStringLiteral("无法写入 ")));
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// Without a login or without open records the entry says why and opens nothing; picked all the same
// (it is a plain action), it tells why.
TEST_F(LedgerChartTest, WithoutLoginOrRecordsTheEntrySaysWhyAndNothingOpens) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"records closed", [&] { window->records->Close(); }, kLedgerChartNoRecords},
      {"logged out", [&] { emit window->account->loggedOut(); }, kLedgerChartNoLogin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes.messages->Clear();
    c.arrange();
    QAction* entry = MenuEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_TRUE(entry->text().contains(QString::fromUtf8(c.why)));
    window->ledgerChart->Open();
    EXPECT_EQ(window->ledgerChart->ChartWindow(), nullptr);
    ASSERT_EQ(fakes.messages->Shown().size(), 1u);
    EXPECT_EQ(fakes.messages->Shown()[0].text, QString::fromUtf8(kLedgerChartFailure) + QString::fromUtf8(c.why));
  }
}

// A module that is missing or is not a library gives the message, not a crash.
TEST_F(LedgerChartTest, AMissingOrBrokenModuleIsToldPlainly) {
  const std::filesystem::path junk = dir / "junk.so";
  std::ofstream(junk) << "not a library";
  RunEnvironment environment;
  environment.services = &fakes.services;
  environment.host = &window->runHost;
  environment.records = window->records.get();
  environment.account = [] { return std::string("jd_nick"); };
  QLabel label;
  for (const std::filesystem::path& module : {dir / "absent.so", junk}) {
    SCOPED_TRACE(module.string());
    fakes.messages->Clear();
    LedgerChartOpener opener(environment, &label, window.get(), QString::fromStdString(module.string()));
    opener.Open();
    EXPECT_EQ(opener.ChartWindow(), nullptr);
    ASSERT_EQ(fakes.messages->Shown().size(), 1u);
    EXPECT_TRUE(fakes.messages->Shown()[0].text.startsWith(QString::fromUtf8(kLedgerChartFailure)));
  }
}

}  // namespace
}  // namespace ravo
