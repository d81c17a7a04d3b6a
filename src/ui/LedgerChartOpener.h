#pragma once
// The bean count's context menu and the window it opens: the logged-in account's beans per day from
// the ledger, drawn by the chart module, which is loaded from beside the window program the first
// time the chart is asked for (the window's start never loads the chart library). The ledger is read
// and the export written on a worker; the chart is handed the days once they are read.
//
// Window thread only.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

#include "records/RecordStores.h"
#include "ui/RunEnvironment.h"

class QButtonGroup;
class QLabel;
class QLibrary;
class QMenu;
class QAction;
class QPushButton;
class QWidget;

namespace ravo {

inline constexpr char kLedgerChartEntryCaption[] = "京豆记录";
inline constexpr char kLedgerChartNoLogin[] = "请先登陆";
inline constexpr char kLedgerChartNoRecords[] = "本地记录未打开";
// Prefixes every reason the chart cannot be shown.
inline constexpr char kLedgerChartFailure[] = "无法打开京豆记录：";
inline constexpr char kLedgerExportCaption[] = "导出CSV";
// The ranges the window offers, in days, today included.
inline constexpr int kLedgerRanges[] = {7, 30, 365};

class LedgerChartOpener : public QObject {
  Q_OBJECT

 public:
  // The module's place: beside the running window program, and nowhere else.
  static QString ModuleBesideProgram();

  // Gives `beanCount` its context menu. The environment and the label outlive the opener; the
  // chart window is a child of `parent`.
  LedgerChartOpener(const RunEnvironment& environment, QLabel* beanCount, QWidget* parent,
                    QString modulePath = ModuleBesideProgram());
  ~LedgerChartOpener() override;

  QMenu* Menu() const { return menu_; }
  QAction* EntryAction() const { return entry_; }
  // Brings the chart window up, or raises the one that is open; says why when it cannot.
  void Open();
  // Closes the chart window (its login has ended).
  void CloseChart();
  // The open chart window, or null.
  QWidget* ChartWindow() const { return window_; }
  // The range shown, or being read, in days.
  int RangeDays() const { return rangeDays_; }
  void ShowRange(int days);
  // Asks for a file and writes the days shown there as the ledger's CSV.
  void Export();

 signals:
  // A chart of the range's days has replaced the one before (or a message said why not).
  void chartShown();
  // An export has been written, or failed and the message saying why was shown.
  void exportDone();

 private:
  void ShowMenu(const QPoint& at);
  // Why the chart cannot be shown now; empty when it can.
  QString Unavailable() const;
  // The module's entry, loaded on first use; null with `why` set when it cannot be.
  void* Entry(QString& why);
  void BuildWindow();
  void Read();
  void Draw(const std::vector<DayTotals>& days, const QString& from, const QString& to);
  void Tell(const QString& text);

  const RunEnvironment& environment_;
  QLabel* beanCount_;
  QWidget* parent_;
  QString modulePath_;
  QMenu* menu_ = nullptr;
  QAction* entry_ = nullptr;
  std::unique_ptr<QLibrary> module_;
  void* entryPoint_ = nullptr;
  QPointer<QWidget> window_;
  QPointer<QWidget> chart_;
  QLabel* status_ = nullptr;
  QButtonGroup* ranges_ = nullptr;
  QPushButton* export_ = nullptr;
  int rangeDays_ = kLedgerRanges[0];
  // Each read counts up; an answer of an earlier one is dropped.
  int reading_ = 0;
  // Every day of the chart shown, for the export.
  std::vector<DayTotals> shown_;
  QString shownFrom_;
  QString shownTo_;
  QString account_;
};

}  // namespace ravo
