// The two worker runs of the trial page: fetching the offers into the list, and applying for the
// checked ones at the chosen interval.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "ui/ReportList.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "http/Encoding.h"
#include "http/SessionRequest.h"
#include "session/StoreSession.h"
#include "trials/TrialApi.h"
#include "ui/TrialTab.h"
#include "ui/TrialTabShared.h"

namespace ravo {

namespace {

constexpr int kMinIntervalSeconds = 5;
constexpr int kMaxRandomIntervalSeconds = 10;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TrialTab::ConnectRuns() {
  Services& services = *environment_.services;

  RunDefinition fetch;
  fetch.idleCaption = QStringLiteral("开始获取");
  fetch.runningCaption = QStringLiteral("停止获取");
  // Each fetch starts from an empty list at full width, with nothing checked.
  fetch.prepare = [this] { ClearList(); };
  fetch.body = [tab = QPointer<TrialTab>(this), shared = shared_, hosts = services.hosts](RunContext& context) {
    // What to fetch is settled when the run starts; the price settings are read for every offer.
    struct Choice {
      std::string type;
      std::string categories;
    };
    const Choice choice = UiCall([&tab] {
      if (!tab) return Choice{};
      const QVariant value = tab->组合框_试用类型->currentData();
      // With no entry chosen the free trials are fetched, as most offers are of that kind.
      return Choice{value.isValid() ? value.toString().toStdString() : std::string("1"), tab->CategoryIds()};
    });
    if (choice.type.empty()) return;
    FetchRun(shared, hosts, choice.type, choice.categories, context);
    // The last rows are in view before the end message is.
    UiCall([&shared] { shared->Flush(); });
  };
  fetch.closingMessage = QStringLiteral("试用商品获取完毕，请进行申请操作");
  fetchButton_ = std::make_unique<RunButton>(按钮_开始获取试用商品, std::move(fetch), services.messages,
                                             environment_.messageParent, *environment_.busy, environment_.host);

  RunDefinition apply;
  apply.idleCaption = QStringLiteral("开始申请");
  apply.runningCaption = QStringLiteral("停止申请");
  apply.body = [tab = QPointer<TrialTab>(this), environment = environment_](RunContext& context) {
    ApplyRun(tab, *environment.Session(), context);
  };
  apply.closingMessage = QStringLiteral("京东试用申请完成，请至网页端查看详情");
  applyButton_ = std::make_unique<RunButton>(按钮_开始申请试用, std::move(apply), services.messages,
                                             environment_.messageParent, *environment_.busy, environment_.host);

  // Each change is checked a second later, so a value typed digit by digit is judged as a whole.
  connect(编辑框_试用申请延迟, &QLineEdit::textChanged, this,
          [this] { QTimer::singleShot(1000, this, [this] { CheckInterval(); }); });
}

void TrialTab::CheckInterval() {
  if (TextToInt(编辑框_试用申请延迟->text().toStdString()) >= kMinIntervalSeconds) return;
  ShowMessage(*environment_.services->messages, environment_.messageParent,
              QStringLiteral("试用申请延迟最小为5秒，请设置一个大于5的整数"), QString::fromUtf8(kPromptTitle));
  编辑框_试用申请延迟->setText(QString::number(kMinIntervalSeconds));
}

void TrialTab::FetchRun(const std::shared_ptr<Shared>& shared, const HostRoles& hosts, const std::string& type,
                        const std::string& categories, RunContext& context) {
  std::string url = TrialListUrl(hosts, type, categories, 1);
  const std::int64_t pages = TextToInt(TrialPageCount(Utf8ToAnsi(SessionRequest(url))));
  // The first page is fetched again for its offers: the count comes from the same address.
  for (std::int64_t page = 1; page <= pages && !context.Stopped(); ++page) {
    url = WithPage(url, static_cast<int>(page));
    for (const std::string& id : TrialActivityIds(Utf8ToAnsi(SessionRequest(url)))) {
      if (context.Stopped()) return;
      std::optional<TrialOffer> offer = FetchTrialDetail(hosts, id);
      if (!offer) continue;
      std::string price = "无";
      if (shared->pricesOn) {
        if (std::optional<std::int64_t> found = TrialPrice(hosts, offer->skuId)) {
          if (!PriceInRange(*found, shared->lowPrice, shared->highPrice)) continue;
          price = std::to_string(*found);
        }
      }
      const QStringList cells = {QString(),
                                 Text(offer->name),
                                 Text(price),
                                 Text(offer->supplyCount),
                                 Text(offer->typeName),
                                 QStringLiteral("等待申请"),
                                 Text(offer->id),
                                 Text(offer->skuId),
                                 Text(offer->imageUrl),
                                 Text(offer->shopId),
                                 Text(offer->startTime),
                                 Text(offer->endTime)};
      if (!shared->AddRow(cells)) return;
    }
  }
}

void TrialTab::ApplyRun(const QPointer<TrialTab>& tab, StoreSession& session, RunContext& context) {
  const int rows = UiCall([&tab] { return tab ? tab->超级列表框_试用->Model()->RowCount() : 0; });
  if (rows == 0) {
    context.Message(QStringLiteral("请先获取试用商品再进行申请操作"));
    context.SetClosingMessage({});
    return;
  }

  struct RowInput {
    bool present = false;
    bool checked = false;
    bool randomInterval = false;
    bool followProduct = false;
    std::int64_t interval = 0;
    std::string activity, sku, shop;
  };
  const auto writeStatus = [&tab](int row, const QString& status) {
    UiCall([&] {
      if (tab) tab->超级列表框_试用->Model()->SetCellText(row, kTrialColumnStatus, status);
    });
  };

  int applied = 0;
  for (int row = 0; row < rows && !context.Stopped(); ++row) {
    const RowInput in = UiCall([&] {
      RowInput read;
      if (!tab) return read;
      ReportListModel* model = tab->超级列表框_试用->Model();
      read.present = true;
      read.checked = model->IsChecked(row);
      read.randomInterval = tab->选择框_随机试用间隔->isChecked();
      read.followProduct = tab->选择框_申请成功关注商品->isChecked();
      read.interval = TextToInt(tab->编辑框_试用申请延迟->text().toStdString());
      read.activity = model->CellText(row, kTrialColumnActivity).toStdString();
      read.sku = model->CellText(row, kTrialColumnSku).toStdString();
      read.shop = model->CellText(row, kTrialColumnShop).toStdString();
      return read;
    });
    if (!in.present) return;
    if (!in.checked) {
      writeStatus(row, QStringLiteral("跳过申请"));
      continue;
    }
    const std::int64_t interval =
        in.randomInterval ? RandomInRange(kMinIntervalSeconds, kMaxRandomIntervalSeconds) : in.interval;
    // Every row but the list's first waits, whether or not the rows before it were skipped.
    if (row > 0) {
      writeStatus(row, QStringLiteral("等待%1秒").arg(interval));
      PacedWait(interval, kPaceSeconds);
    }
    const std::string status = ApplyTrial(session, in.activity, in.shop);
    UiCall([&] {
      if (tab) tab->RecordApplication(in.activity, status);
    });
    if (status == kApplySucceeded && in.followProduct) FollowProduct(session, in.sku);
    writeStatus(row, Text(status));
    ++applied;
  }

  // Also after a stop: the rows applied for so far are reason enough to offer the shutdown.
  const bool shutdownWanted = UiCall([&tab] {
    return tab && tab->environment_.shutdownWanted && tab->environment_.shutdownWanted();
  });
  if (!shutdownWanted) return;
  if (applied < 1) {
    context.Message(QStringLiteral("你一个都没选就申请了，还敢点自动关机，你是真的皮"));
    return;
  }
  UiCall([&tab] {
    if (tab && tab->environment_.shutdown != nullptr) tab->environment_.shutdown->Prompt();
  });
}

}  // namespace ravo
