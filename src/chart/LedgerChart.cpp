// The bean chart: a day's beans stacked by where they came from, and the balance as a line over
// the same days on an axis of its own.
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/LedgerChartModule.h"

namespace ravo {
namespace {

QString Day(const LedgerChartDay& day) { return QString::fromUtf8(day.day != nullptr ? day.day : ""); }

// The x axis names a few days only: every day of a week, every fifth day of a month counted back
// from today, and the first of each month of a year, so that a year's labels do not run together.
QCategoryAxis* DayAxis(const LedgerChartDay* days, std::size_t count) {
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axis->setStartValue(-0.5);
  axis->setRange(-0.5, static_cast<double>(count) - 0.5);
  const std::size_t last = count - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const QString day = Day(days[i]);
    if (day.size() != 10) continue;
    QString label;
    if (count <= 10)
      label = day.mid(5);
    else if (count <= 62)
      label = (last - i) % 5 == 0 ? day.mid(5) : QString();
    else
      label = day.endsWith(QLatin1String("-01")) ? day.left(7) : QString();
    if (!label.isEmpty()) axis->append(label, static_cast<double>(i));
  }
  return axis;
}

// From `low` to `high`, widened to round numbers.
QValueAxis* CountAxis(double low, double high, const QString& title) {
  auto* axis = new QValueAxis;
  axis->setLabelFormat(QStringLiteral("%.0f"));
  axis->setTitleText(title);
  axis->setRange(low, high);
  axis->applyNiceNumbers();
  return axis;
}

QChartView* NewChart(const LedgerChartSpec& spec) {
  auto* giftList = new QBarSet(QString::fromUtf8(kGiftListSeriesName));
  auto* probe = new QBarSet(QString::fromUtf8(kProbeSeriesName));
  auto* signIn = new QBarSet(QString::fromUtf8(kSignInSeriesName));
  // Colours of their own, so that the balance's line is not taken for one of the sources.
  giftList->setColor(QColor(0x20, 0x9f, 0xdf));
  probe->setColor(QColor(0x99, 0xca, 0x53));
  signIn->setColor(QColor(0xf6, 0xa6, 0x25));
  const bool year = spec.dayCount > 62;
  // A year's bars are a pixel or two wide: an outline would hide them.
  if (year)
    for (QBarSet* set : {giftList, probe, signIn}) set->setPen(Qt::NoPen);
  auto* balance = new QLineSeries;
  balance->setName(QString::fromUtf8(kBalanceSeriesName));
  balance->setPen(QPen(QColor(0xb0, 0x30, 0x60), 2));
  // A balance seen on one day alone still shows; a year's points would only thicken the line.
  balance->setPointsVisible(!year);
  double beansTop = 0;
  double balanceLow = std::numeric_limits<double>::max();
  double balanceHigh = std::numeric_limits<double>::lowest();
  for (std::size_t i = 0; i < spec.dayCount; ++i) {
    const LedgerChartDay& day = spec.days[i];
    giftList->append(static_cast<double>(day.giftListBeans));
    probe->append(static_cast<double>(day.probeBeans));
    signIn->append(static_cast<double>(day.signInBeans));
    beansTop = std::max(beansTop, static_cast<double>(day.giftListBeans + day.probeBeans + day.signInBeans));
    if (day.hasBalance != 0) {
      const double value = static_cast<double>(day.balance);
      balance->append(static_cast<double>(i), value);
      balanceLow = std::min(balanceLow, value);
      balanceHigh = std::max(balanceHigh, value);
    }
  }
  auto* bars = new QStackedBarSeries;
  bars->append(giftList);
  bars->append(probe);
  bars->append(signIn);
  bars->setBarWidth(year ? 1.0 : 0.6);

  auto* chart = new QChart;
  chart->setTitle(QString::fromUtf8(spec.title != nullptr ? spec.title : ""));
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->addSeries(bars);
  chart->addSeries(balance);
  chart->legend()->setAlignment(Qt::AlignBottom);

  QCategoryAxis* days = DayAxis(spec.days, spec.dayCount);
  chart->addAxis(days, Qt::AlignBottom);
  // Room above the highest day, so that its bar does not end on the chart's edge.
  QValueAxis* beans = CountAxis(0, std::max(beansTop * 1.1, 10.0), QStringLiteral("当天京豆"));
  chart->addAxis(beans, Qt::AlignLeft);
  // A balance that stayed the same still gets an axis with room above and below it.
  if (balanceLow > balanceHigh) balanceLow = balanceHigh = 0;
  const double margin = std::max(10.0, std::ceil((balanceHigh - balanceLow) * 0.1));
  QValueAxis* balances = CountAxis(std::max(0.0, balanceLow - margin), balanceHigh + margin, QStringLiteral("京豆余额"));
  chart->addAxis(balances, Qt::AlignRight);
  bars->attachAxis(days);
  bars->attachAxis(beans);
  balance->attachAxis(days);
  balance->attachAxis(balances);

  auto* view = new QChartView(chart, spec.parent);
  view->setObjectName(QString::fromUtf8(kLedgerChartViewName));
  view->setRenderHint(QPainter::Antialiasing);
  return view;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* ravo_ledger_chart_new(const LedgerChartSpec* spec) {
  if (spec == nullptr || spec->version != kLedgerChartVersion || spec->dayCount == 0 || spec->days == nullptr)
    return nullptr;
  // Nothing thrown may cross into the window, which was not built with this module.
  try {
    return NewChart(*spec);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace ravo
