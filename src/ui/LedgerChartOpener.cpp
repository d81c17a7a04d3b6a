#include "ui/LedgerChartOpener.h"

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <string>

#include "chart/LedgerChartModule.h"
#include "records/LedgerText.h"
#include "session/RunControl.h"
#include "text/PrintableText.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/UiChannel.h"

namespace ravo {

namespace {

const QString kTitle = QStringLiteral("提示信息");
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

QString RangeCaption(int days) { return days == 365 ? QStringLiteral("近一年") : QStringLiteral("近%1天").arg(days); }

}  // namespace

QString LedgerChartOpener::ModuleBesideProgram() {
  return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(kLedgerChartModuleFile);
}

LedgerChartOpener::LedgerChartOpener(const RunEnvironment& environment, QLabel* beanCount, QWidget* parent,
                                     QString modulePath)
    : QObject(parent), environment_(environment), beanCount_(beanCount), parent_(parent),
      modulePath_(std::move(modulePath)) {
  menu_ = new QMenu(parent);
  menu_->setObjectName(QStringLiteral("菜单_京豆数量"));
  entry_ = menu_->addAction(QString::fromUtf8(kLedgerChartEntryCaption));
  connect(entry_, &QAction::triggered, this, &LedgerChartOpener::Open);
  beanCount_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(beanCount_, &QWidget::customContextMenuRequested, this, &LedgerChartOpener::ShowMenu);
}

// The module stays loaded once it was: the chart's classes may still be referred to by queued
// events and by Qt's own tables after the last chart has gone.
LedgerChartOpener::~LedgerChartOpener() = default;

QString LedgerChartOpener::Unavailable() const {
  if (!environment_.account || environment_.account().empty()) return QString::fromUtf8(kLedgerChartNoLogin);
  if (environment_.records == nullptr || !environment_.records->ShopStoreOpen())
    return QString::fromUtf8(kLedgerChartNoRecords);
  return {};
}

void LedgerChartOpener::ShowMenu(const QPoint& at) {
  // The entry says why it cannot be used rather than failing once picked.
  const QString why = Unavailable();
  entry_->setEnabled(why.isEmpty());
  entry_->setText(why.isEmpty() ? QString::fromUtf8(kLedgerChartEntryCaption)
                                : QStringLiteral("%1（%2）").arg(QString::fromUtf8(kLedgerChartEntryCaption), why));
  menu_->popup(beanCount_->mapToGlobal(at));
}

void LedgerChartOpener::Tell(const QString& text) {
  environment_.services->messages->Show(window_ ? window_.data() : parent_, text, kTitle, MessageButtons::Ok);
}

void* LedgerChartOpener::Entry(QString& why) {
  if (entryPoint_ != nullptr) return entryPoint_;
  if (!QFileInfo::exists(modulePath_)) {
    why = QStringLiteral("找不到图表模块 %1").arg(modulePath_);
    return nullptr;
  }
  if (!module_) module_ = std::make_unique<QLibrary>(modulePath_);
  if (!module_->load()) {
    why = QStringLiteral("图表模块无法载入（%1）").arg(module_->errorString());
    return nullptr;
  }
  entryPoint_ = reinterpret_cast<void*>(module_->resolve(kLedgerChartEntry));
  if (entryPoint_ == nullptr) why = QStringLiteral("图表模块 %1 不是本程序的图表模块").arg(modulePath_);
  return entryPoint_;
}

void LedgerChartOpener::Open() {
  if (window_) {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
    return;
  }
  if (const QString why = Unavailable(); !why.isEmpty()) {
    Tell(QString::fromUtf8(kLedgerChartFailure) + why);
    return;
  }
  QString why;
  if (Entry(why) == nullptr) {
    Tell(QString::fromUtf8(kLedgerChartFailure) + why);
    return;
  }
  account_ = QString::fromStdString(PrintableText(environment_.account(), LineFeeds::Fold));
  BuildWindow();
  window_->show();
  ShowRange(rangeDays_);
}

void LedgerChartOpener::BuildWindow() {
  auto* window = new QWidget(parent_, Qt::Window);
  window->setObjectName(QStringLiteral("窗口_京豆记录"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("京豆记录 - %1").arg(account_));
  window->resize(900, 520);
  auto* layout = new QVBoxLayout(window);
  auto* bar = new QHBoxLayout;
  ranges_ = new QButtonGroup(window);
  for (int days : kLedgerRanges) {
    auto* button = new QPushButton(RangeCaption(days), window);
    button->setObjectName(QStringLiteral("按钮_%1天").arg(days));
    button->setCheckable(true);
    button->setChecked(days == rangeDays_);
    ranges_->addButton(button, days);
    bar->addWidget(button);
  }
  ranges_->setExclusive(true);
  connect(ranges_, &QButtonGroup::idClicked, this, &LedgerChartOpener::ShowRange);
  status_ = new QLabel(window);
  status_->setObjectName(QStringLiteral("标签_京豆记录状态"));
  bar->addWidget(status_, 1);
  export_ = new QPushButton(QString::fromUtf8(kLedgerExportCaption), window);
  export_->setObjectName(QStringLiteral("按钮_导出CSV"));
  export_->setEnabled(false);
  connect(export_, &QPushButton::clicked, this, &LedgerChartOpener::Export);
  bar->addWidget(export_);
  layout->addLayout(bar);
  window_ = window;
  chart_ = nullptr;
  shown_.clear();
}

void LedgerChartOpener::CloseChart() {
  if (window_) window_->close();
}

void LedgerChartOpener::ShowRange(int days) {
  rangeDays_ = days;
  if (!window_) return;
  if (QAbstractButton* button = ranges_->button(days)) button->setChecked(true);
  const QDate today = QDate::currentDate();
  const QString from = today.addDays(1 - days).toString(kDayFormat);
  const QString to = today.toString(kDayFormat);
  const int reading = ++reading_;
  status_->setText(QStringLiteral("读取中"));
  export_->setEnabled(false);
  QPointer<LedgerChartOpener> self(this);
  UiChannel* channel = environment_.host->channel;
  environment_.host->workers->Start(
      [self, channel, reading, from, to, records = environment_.records] {
        auto read = std::make_shared<RecordStores::DaysOutcome>(records->ReadDays(from.toStdString(), to.toStdString()));
        channel->Post([self, reading, from, to, read] {
          if (!self || !self->window_ || reading != self->reading_) return;
          if (read->status != RecordStores::ReadStatus::Read) {
            self->status_->setText(QString());
            self->Tell(QString::fromUtf8(kLedgerChartFailure) +
                       (read->status == RecordStores::ReadStatus::Closed ? QString::fromUtf8(kLedgerChartNoRecords)
                                                                         : QStringLiteral("读取本地记录失败")));
            emit self->chartShown();
            return;
          }
          self->Draw(read->days, from, to);
        });
      });
}

void LedgerChartOpener::Draw(const std::vector<DayTotals>& days, const QString& from, const QString& to) {
  const QDate last = QDate::fromString(to, kDayFormat);
  std::vector<DayTotals> every =
      EveryDay(days,
               std::chrono::year{last.year()} / std::chrono::month{static_cast<unsigned>(last.month())} /
                   std::chrono::day{static_cast<unsigned>(last.day())},
               static_cast<int>(QDate::fromString(from, kDayFormat).daysTo(last)) + 1);
  std::vector<LedgerChartDay> points;
  points.reserve(every.size());
  std::int64_t beans = 0;
  for (const DayTotals& day : every) {
    points.push_back({day.day.c_str(), day.giftListBeans, day.probeBeans, day.signInBeans, day.hasBalance ? 1 : 0,
                      day.balance});
    beans += DayBeans(day);
  }
  const QByteArray title = QStringLiteral("%1 %2的京豆").arg(account_, RangeCaption(rangeDays_)).toUtf8();
  const LedgerChartSpec spec{kLedgerChartVersion, window_, points.data(), points.size(), title.constData()};
  QWidget* chart = reinterpret_cast<LedgerChartNew>(entryPoint_)(&spec);
  if (chart == nullptr) {
    status_->setText(QString());
    Tell(QString::fromUtf8(kLedgerChartFailure) + QStringLiteral("图表模块与本程序的版本不符"));
    emit chartShown();
    return;
  }
  if (chart_) {
    window_->layout()->replaceWidget(chart_, chart);
    delete chart_;
  } else {
    window_->layout()->addWidget(chart);
  }
  chart_ = chart;
  chart->show();
  shown_ = std::move(every);
  shownFrom_ = from;
  shownTo_ = to;
  status_->setText(QStringLiteral("%1 至 %2，共 %3 京豆").arg(from, to).arg(beans));
  export_->setEnabled(true);
  emit chartShown();
}

void LedgerChartOpener::Export() {
  if (!window_ || !chart_) return;
  const QString path = environment_.services->files->SaveFile(
      window_, QString::fromUtf8(kLedgerExportCaption), QStringLiteral("CSV 文件 (*.csv)"),
      QStringLiteral("京豆记录-%1-%2.csv").arg(shownFrom_, shownTo_));
  if (path.isEmpty()) return;
  struct Written {
    bool ok = false;
    QString problem;
  };
  QPointer<LedgerChartOpener> self(this);
  UiChannel* channel = environment_.host->channel;
  environment_.host->workers->Start([self, channel, path, text = LedgerCsv(shown_)] {
    auto written = std::make_shared<Written>();
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) && file.commit())
      written->ok = true;
    else
      written->problem = file.errorString();
    channel->Post([self, path, written] {
      if (!self) return;
      if (written->ok) {
        if (self->status_ != nullptr && self->window_) self->status_->setText(QStringLiteral("已导出到 %1").arg(path));
      } else {
        self->Tell(QStringLiteral("无法写入 %1（%2）").arg(path, written->problem));
      }
      emit self->exportDone();
    });
  });
}

}  // namespace ravo
