// The gift run on its worker thread: the list pass over the imported shops and the exhaustive pass
// over consecutive shop ids. The list and the other controls belong to the window, which may close
// while a run goes on, so they are touched only on the window thread, after checking that the tab
// is still there; the form's per-shop settings come from the tab's snapshot.
#include <QCheckBox>
#include <QCoreApplication>
#include <QMetaObject>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "session/StoreSession.h"
#include "ui/ReportList.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "gifts/GiftApi.h"
#include "ui/GiftTab.h"
#include "ui/ShopListCommands.h"
#include "http/PublisherService.h"
#include "records/RecordStores.h"

namespace ravo {

namespace {

constexpr int kDescriptionColumn = 2;
constexpr int kStatusColumn = 3;

int ClampedInt(const QString& text) {
  return static_cast<int>(std::clamp<std::int64_t>(TextToInt(text.toStdString()), INT32_MIN, INT32_MAX));
}

// The current moment as the list's time column writes it. Writing a moment looks up the locale's
// names, which costs more than a query to the store, so a text is made once per second.
class MomentText {
 public:
  QString Now() {
    const Moment now = CurrentMoment();
    if (!(now == last_) || text_.isEmpty()) {
      last_ = now;
      text_ = QString::fromStdString(DateTimeText(now, 1, 0));
    }
    return text_;
  }

 private:
  Moment last_;
  QString text_;
};

struct ShopOutcome {
  QString description;  // column 2
  QString status;       // column 3
};

// Queries one shop, claims its package when it qualifies and reports every found package.
ShopOutcome HandleShop(StoreSession& session, GiftTokenEngine& tokens, const std::string& shopId, bool beansOnly) {
  ShopGift gift;
  ShopOutcome outcome{QString(), QStringLiteral("无礼包")};
  switch (QueryShopGift(session, shopId, gift, &tokens)) {
    case kShopWithoutGift:
      outcome.description = QStringLiteral("店铺未开通礼包");
      break;
    case kGiftInfoFailed:
      outcome.description = QStringLiteral("礼包信息获取失败");
      break;
    case kGiftListFound:
      outcome.description = QString::fromStdString(gift.description);
      if (beansOnly && gift.description.find("京豆") == std::string::npos) {
        outcome.status = QStringLiteral("无京豆跳过");
      } else {
        outcome.status = DrawShopGift(session, shopId, gift.activityId, gift.shopToken) ? QStringLiteral("领取成功")
                                                                                      : QStringLiteral("领取失败");
      }
      PublisherAdd(session.Hosts(), 0, shopId, gift.description);
      break;
    default:
      outcome.description = QStringLiteral("店铺查询错误");
      break;
  }
  return outcome;
}

bool WantsInterval(const GiftRunSettings& s) { return s.intervalOn && s.intervalFrom > 0; }

// The optional pause after each shop, whatever its result. A stop request does not cut it short.
void IntervalWait(const GiftRunSettings& s) {
  if (!WantsInterval(s)) return;
  const int to = std::max(s.intervalTo, s.intervalFrom);
  PacedWait(TextToInt(RandomNumberText(s.intervalFrom, to)), kPaceSeconds);
}

// Once the list needs a scroll bar, the time column makes room for it.
void NarrowTimeColumn(GiftTab& tab) {
  ReportListView* list = tab.超级列表框_京豆;
  if (list->Model()->RowCount() > kGiftRowsWithoutScrollBar) list->SetColumnWidth(kGiftTimeColumn, kGiftTimeWidthScrolled);
}

// Rows found by a worker, on their way to the gift list. The window numbers them as it adds them.
class RowBatches {
 public:
  explicit RowBatches(QPointer<GiftTab> tab) : tab_(std::move(tab)) {}

  void Add(QStringList cells) {
    pending_.push_back(std::move(cells));
    if (std::chrono::steady_clock::now() - lastSent_ >= kBatchPeriod) Send();
  }

  void Send() {
    QCoreApplication* app = QCoreApplication::instance();
    if (pending_.empty() || app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [tab = tab_, rows = std::move(pending_)]() mutable {
          if (!tab) return;
          ReportListModel* model = tab->超级列表框_京豆->Model();
          int number = model->RowCount();
          for (QStringList& cells : rows) cells[0] = QString::number(++number);
          model->AddRows(std::move(rows));
          NarrowTimeColumn(*tab);
          tab->FollowRow(number - 1);
        },
        Qt::QueuedConnection);
    pending_.clear();
    lastSent_ = std::chrono::steady_clock::now();
  }

 private:
  static constexpr std::chrono::milliseconds kBatchPeriod{25};
  QPointer<GiftTab> tab_;
  std::vector<QStringList> pending_;
  std::chrono::steady_clock::time_point lastSent_{};
};

bool ShopRecordsOpen(RecordStores* records) { return records != nullptr && records->ShopStoreOpen(); }

void ListPass(const QPointer<GiftTab>& tab, StoreSession& session, const RunEnvironment& environment,
              const GiftSettingsSnapshot& form, GiftProgress& progress, RunContext& context) {
  progress.lastMode = 1;
  const int rows = UiCall([&tab] { return tab ? tab->超级列表框_京豆->Model()->RowCount() : 0; });
  if (rows < 1) {
    context.Message(QStringLiteral("请先获取数据再进行领取操作"), QStringLiteral("提示信息"));
    return;
  }
  const int startRow = UiCall([&tab] {
    if (!tab || !tab->选择框_指定领取初始ID->isChecked()) return 0;
    return ClampedInt(tab->编辑框_初始ID->text());
  });
  if (startRow > 0) progress.resumeRow = startRow;

  RecordStores* records = environment.records;
  // One engine for the token of every shop of the pass; starting one per shop would cost more than
  // the store's answer.
  GiftTokenEngine tokens;
  MomentText clock;
  for (int i = progress.resumeRow; i <= rows; ++i) {
    if (context.Stopped()) {
      progress.resumeRow = i;
      break;
    }
    const int row = i - 1;
    const std::string shopId =
        UiCall([&tab, row] { return tab ? tab->超级列表框_京豆->Model()->CellText(row, 1).toStdString() : std::string(); });
    if (ShopRecordsOpen(records) && records->HasShop(TextToInt(shopId))) {
      UiCall([&tab, row] {
        if (!tab) return;
        tab->超级列表框_京豆->Model()->SetCellText(row, kDescriptionColumn, QStringLiteral("该账号领过此店铺"));
        tab->超级列表框_京豆->Model()->SetCellText(row, kStatusColumn, QStringLiteral("重复跳过"));
        tab->FollowRow(row);
      });
      continue;
    }
    UiCall([&tab, row] {
      if (tab) tab->超级列表框_京豆->Model()->SetCellText(row, kStatusColumn, QStringLiteral("正在领取"));
    });
    const ShopOutcome outcome = HandleShop(session, tokens, shopId, form.Get().beansOnly);
    UiCall([&tab, &outcome, row] {
      if (!tab) return;
      tab->超级列表框_京豆->Model()->SetCellText(row, kDescriptionColumn, outcome.description);
      tab->超级列表框_京豆->Model()->SetCellText(row, kStatusColumn, outcome.status);
      tab->FollowRow(row);
    });
    if (ShopRecordsOpen(records)) records->AddShop(TextToInt(shopId), clock.Now().toStdString());
    IntervalWait(form.Get());
  }
  if (!context.Stopped()) progress.resumeRow = 1;
  const int rowsNow = UiCall([&tab] { return tab ? tab->超级列表框_京豆->Model()->RowCount() : 0; });
  if (progress.resumeRow >= rowsNow) progress.resumeRow = 1;

  // Offered also after a stopped pass.
  const bool shutdownWanted =
      UiCall([&environment] { return environment.shutdownWanted && environment.shutdownWanted(); });
  if (shutdownWanted && environment.shutdown != nullptr) environment.shutdown->Prompt();
  context.Message(QStringLiteral("领取完毕，请刷新京豆数据"), QStringLiteral("提示信息"));
}

void ExhaustivePass(const QPointer<GiftTab>& tab, StoreSession& session, const GiftSettingsSnapshot& form,
                    GiftProgress& progress, RunContext& context) {
  progress.lastMode = 2;
  std::int64_t id = UiCall([&tab] { return tab ? TextToInt(tab->编辑框_穷举开始ID->text().toStdString()) : 0; });
  GiftTokenEngine tokens;
  MomentText clock;
  // The count is read afresh for every shop, so a change during the pass moves its end. Rows are
  // handed to the window without waiting for it, in batches of what a view batch would show anyway
  // when the store answers fast, so neither the worker nor the window waits for the other.
  RowBatches rows(tab);
  for (std::int64_t done = 0; done < form.Get().exhaustiveCount && !context.Stopped(); ++done, ++id) {
    const std::string shopId = std::to_string(id);
    const ShopOutcome outcome = HandleShop(session, tokens, shopId, form.Get().beansOnly);
    rows.Add({QString(), QString::fromStdString(shopId), outcome.description, outcome.status, clock.Now()});
    const GiftRunSettings settings = form.Get();
    // Rows found so far are shown before a pause rather than after it.
    if (WantsInterval(settings)) rows.Send();
    IntervalWait(settings);
  }
  rows.Send();
  // The first id not yet probed, so that the next run goes on from there.
  UiCall([&tab, id] {
    if (tab) tab->编辑框_穷举开始ID->setText(QString::number(id));
  });
  context.Message(QStringLiteral("领取完毕，请刷新京豆数据"), QStringLiteral("提示信息"));
}

}  // namespace

void GiftTab::GiftRun(const QPointer<GiftTab>& tab, const RunEnvironment& environment,
                      const GiftSettingsSnapshot& settings, GiftProgress& progress, RunContext& context) {
  std::shared_ptr<StoreSession> session = environment.Session();
  // The modes are read one after the other: switching to exhaustive mode during a list pass makes
  // the same run go on with an exhaustive pass.
  if (UiCall([&tab] { return tab && tab->单选框_列表模式->isChecked(); }))
    ListPass(tab, *session, environment, settings, progress, context);
  if (UiCall([&tab] { return tab && tab->单选框_穷举模式->isChecked(); })) ExhaustivePass(tab, *session, settings, progress, context);
}

}  // namespace ravo
