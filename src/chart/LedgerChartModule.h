#pragma once
// What the window and the bean chart's module share. The module is the one part of the program that
// links Qt Charts, so the window's start never pays for loading it: the window opens the module the
// first time the chart is asked for, finds its one entry point by name, and hands it the days to
// draw in plain C structures. Reading the ledger, the range switch and the export stay on the
// window's side; the module only draws.
#include <cstddef>
#include <cstdint>

class QWidget;

namespace ravo {

// Raised whenever a structure below changes, so that a module of another build is refused rather
// than misread.
inline constexpr int kLedgerChartVersion = 1;
// The module's file, beside the window program.
inline constexpr char kLedgerChartModuleFile[] = "ravo-ledger-chart.so";
inline constexpr char kLedgerChartEntry[] = "ravo_ledger_chart_new";

extern "C" {

// One day of the range, in order; a day without a ledger entry is all zeros and has no balance.
struct LedgerChartDay {
  const char* day;  // "2027-01-04"
  std::int64_t giftListBeans;
  std::int64_t probeBeans;
  std::int64_t signInBeans;
  int hasBalance;
  std::int64_t balance;
};

struct LedgerChartSpec {
  int version;  // kLedgerChartVersion
  QWidget* parent;
  const LedgerChartDay* days;
  std::size_t dayCount;
  const char* title;  // UTF-8, already free of control characters
};

// A new chart of the days, a child of `parent`; null when `spec` is of another version or the chart
// could not be made. The caller owns the widget (through its parent).
QWidget* ravo_ledger_chart_new(const LedgerChartSpec* spec);
using LedgerChartNew = QWidget* (*)(const LedgerChartSpec* spec);

}  // extern "C"

// The names the chart gives its parts, for the window's tests.
inline constexpr char kLedgerChartViewName[] = "图表_京豆记录";
inline constexpr char kGiftListSeriesName[] = "店铺礼包";
inline constexpr char kProbeSeriesName[] = "穷举";
inline constexpr char kSignInSeriesName[] = "签到";
inline constexpr char kBalanceSeriesName[] = "京豆余额";

}  // namespace ravo
