// The gift run on its worker thread: the list pass over the imported shops and the exhaustive pass
// over consecutive shop ids. Widgets are read and written on the window thread; list cells go
// through the list's model, which any thread may use.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/AppState.h"
#include "app/ReportList.h"
#include "app/Services.h"
#include "app/TaskControl.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "gifts/GiftApi.h"
#include "gifts/GiftTab.h"
#include "gifts/ShopImport.h"
#include "http/PublisherService.h"
#include "records/RecordStores.h"

namespace ravo {

std::atomic<int> LastGiftMode{0};

namespace {

constexpr int kDescriptionColumn = 2;
constexpr int kStatusColumn = 3;

int ClampedInt(const QString& text) {
  return static_cast<int>(std::clamp<std::int64_t>(TextToInt(text.toStdString()), INT32_MIN, INT32_MAX));
}

// What a shop's handling needs of the form, read once per shop, so that changes made during a run
// take effect at the next shop.
struct ShopSettings {
  bool beansOnly = true;
  bool intervalOn = false;
  int intervalFrom = 0;
  int intervalTo = 0;
  std::int64_t exhaustiveCount = 0;
};

// Window thread.
ShopSettings ReadShopSettings(const QPointer<GiftTab>& tab) {
  ShopSettings s;
  if (!tab) return s;
  s.beansOnly = tab->选择框_不领取无京豆礼包->isChecked();
  s.intervalOn = tab->选择框_启用关注领取间隔->isChecked();
  s.intervalFrom = ClampedInt(tab->编辑框_关注领取间隔起始->text());
  s.intervalTo = ClampedInt(tab->编辑框_关注领取间隔结束->text());
  s.exhaustiveCount = TextToInt(tab->编辑框_穷举数量->text().toStdString());
  return s;
}

struct ShopOutcome {
  QString description;  // column 2
  QString status;       // column 3
};

// Queries one shop, claims its package when it qualifies and reports every found package.
ShopOutcome HandleShop(const HostRoles& hosts, const std::string& shopId, bool beansOnly) {
  ShopGift gift;
  ShopOutcome outcome{QString(), QStringLiteral("无礼包")};
  switch (QueryShopGift(hosts, shopId, gift)) {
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
        outcome.status = DrawShopGift(hosts, shopId, gift.activityId, gift.shopToken) ? QStringLiteral("领取成功")
                                                                                      : QStringLiteral("领取失败");
      }
      PublisherAdd(hosts, 0, shopId, gift.description);
      break;
    default:
      outcome.description = QStringLiteral("店铺查询错误");
      break;
  }
  return outcome;
}

// The optional pause after each shop, whatever its result. A stop request does not cut it short.
void IntervalWait(const ShopSettings& s) {
  if (!s.intervalOn || s.intervalFrom <= 0) return;
  const int to = std::max(s.intervalTo, s.intervalFrom);
  PacedWait(TextToInt(RandomNumberText(s.intervalFrom, to)), kPaceSeconds);
}

// Brings a row into view and, once the list needs a scroll bar, narrows the time column.
void ShowRow(GiftTab& tab, int row, bool adjustTimeColumn) {
  ReportListView* list = tab.超级列表框_京豆;
  list->Model()->Flush();
  if (adjustTimeColumn && list->Model()->RowCount() > kGiftRowsWithoutScrollBar)
    list->SetColumnWidth(kGiftTimeColumn, kGiftTimeWidthScrolled);
  list->scrollTo(list->Model()->index(row, 0));
}

bool ShopRecordsOpen(RecordStores* records) { return records != nullptr && records->ShopStoreOpen(); }

// The list belongs to the window, which may close while the run goes on; it is therefore touched
// only on the window thread, after checking that the tab is still there.
void ListPass(const QPointer<GiftTab>& tab, const HostRoles& hosts, const RunEnvironment& environment,
              RunContext& context) {
  LastGiftMode = 1;
  const int rows = UiCall([&tab] { return tab ? tab->超级列表框_京豆->Model()->RowCount() : 0; });
  if (rows < 1) {
    context.Message(QStringLiteral("请先获取数据再进行领取操作"), QStringLiteral("提示信息"));
    return;
  }
  const int startRow = UiCall([&tab] {
    if (!tab || !tab->选择框_指定领取初始ID->isChecked()) return 0;
    return ClampedInt(tab->编辑框_初始ID->text());
  });
  if (startRow > 0) GiftResumeRow = startRow;

  RecordStores* records = environment.records;
  for (int i = GiftResumeRow; i <= rows; ++i) {
    if (context.Stopped()) {
      GiftResumeRow = i;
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
        ShowRow(*tab, row, false);
      });
      continue;
    }
    ShopSettings settings;
    UiCall([&tab, &settings, row] {
      settings = ReadShopSettings(tab);
      if (tab) tab->超级列表框_京豆->Model()->SetCellText(row, kStatusColumn, QStringLiteral("正在领取"));
    });
    const ShopOutcome outcome = HandleShop(hosts, shopId, settings.beansOnly);
    UiCall([&tab, &outcome, row] {
      if (!tab) return;
      tab->超级列表框_京豆->Model()->SetCellText(row, kDescriptionColumn, outcome.description);
      tab->超级列表框_京豆->Model()->SetCellText(row, kStatusColumn, outcome.status);
      ShowRow(*tab, row, false);
    });
    if (ShopRecordsOpen(records)) records->AddShop(TextToInt(shopId), DateTimeText(std::nullopt, 1, 0));
    IntervalWait(settings);
  }
  if (!context.Stopped()) GiftResumeRow = 1;
  const int rowsNow = UiCall([&tab] { return tab ? tab->超级列表框_京豆->Model()->RowCount() : 0; });
  if (GiftResumeRow >= rowsNow) GiftResumeRow = 1;

  // Offered also after a stopped pass.
  const bool shutdownWanted =
      UiCall([&environment] { return environment.shutdownWanted && environment.shutdownWanted(); });
  if (shutdownWanted && environment.shutdown != nullptr) environment.shutdown->Prompt();
  context.Message(QStringLiteral("领取完毕，请刷新京豆数据"), QStringLiteral("提示信息"));
}

void ExhaustivePass(const QPointer<GiftTab>& tab, const HostRoles& hosts, RunContext& context) {
  LastGiftMode = 2;
  std::int64_t id = UiCall([&tab] { return tab ? TextToInt(tab->编辑框_穷举开始ID->text().toStdString()) : 0; });
  for (std::int64_t done = 0;; ++done, ++id) {
    // The count is read afresh for every shop, so a change during the pass moves its end.
    const ShopSettings settings = UiCall([&tab] { return ReadShopSettings(tab); });
    if (done >= settings.exhaustiveCount || context.Stopped()) break;
    const std::string shopId = std::to_string(id);
    const ShopOutcome outcome = HandleShop(hosts, shopId, settings.beansOnly);
    const QString when = QString::fromStdString(DateTimeText(std::nullopt, 1, 0));
    UiCall([&] {
      if (!tab) return;
      ReportListModel* model = tab->超级列表框_京豆->Model();
      const int row = model->RowCount();
      model->AddRow({QString::number(row + 1), QString::fromStdString(shopId), outcome.description, outcome.status,
                     when});
      ShowRow(*tab, row, true);
    });
    IntervalWait(settings);
  }
  // The first id not yet probed, so that the next run goes on from there.
  UiCall([&tab, id] {
    if (tab) tab->编辑框_穷举开始ID->setText(QString::number(id));
  });
  context.Message(QStringLiteral("领取完毕，请刷新京豆数据"), QStringLiteral("提示信息"));
}

}  // namespace

void GiftTab::GiftRun(const QPointer<GiftTab>& tab, const HostRoles& hosts, const RunEnvironment& environment,
                      RunContext& context) {
  // The modes are read one after the other: switching to exhaustive mode during a list pass makes
  // the same run go on with an exhaustive pass.
  if (UiCall([&tab] { return tab && tab->单选框_列表模式->isChecked(); })) ListPass(tab, hosts, environment, context);
  if (UiCall([&tab] { return tab && tab->单选框_穷举模式->isChecked(); })) ExhaustivePass(tab, hosts, context);
}

}  // namespace ravo
