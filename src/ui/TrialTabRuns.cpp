// The two runs of the trial page: fetching the offers into the list, and applying for the checked
// ones at the chosen interval. Both are core runs; this side takes the form's snapshot and turns
// their events into rows.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "data/TextNumber.h"
#include "session/StoreSession.h"
#include "trials/TrialRuns.h"
#include "ui/ReportList.h"
#include "ui/RunChannel.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/TrialTab.h"

namespace ravo {

void TrialTab::ConnectRuns() {
  Services& services = *environment_.services;

  RunDefinition fetch;
  fetch.idleCaption = QStringLiteral("开始获取");
  fetch.runningCaption = QStringLiteral("停止获取");
  // Each fetch starts from an empty list at full width, with nothing checked.
  fetch.prepare = [this] { ClearList(); };
  // What to fetch is settled when the run starts; the price settings are read for every offer.
  fetch.start = [this](RunTicket ticket) -> std::function<void()> {
    TrialFetchInput input;
    const QVariant value = 组合框_试用类型->currentData();
    // With no entry chosen the free trials are fetched, as most offers are of that kind.
    input.activityType = value.isValid() ? value.toString().toStdString() : std::string("1");
    input.categoryIds = CategoryIds();
    SyncPriceSettings();
    input.prices = priceSettings_;
    // A fetch that was stopped may still hand over its last offer after the next one has emptied
    // the list; the sink drops it, as it drops every row of a superseded run.
    ChannelSink<TrialListing>::Handlers handlers;
    handlers.added = [tab = QPointer<TrialTab>(this)](std::vector<TrialListing> rows) {
      if (tab) tab->AddOffers(std::move(rows));
    };
    handlers.finished = ticket.finish;
    auto sink = std::make_shared<ChannelSink<TrialListing>>(environment_.Outlet(ticket), std::move(handlers));
    return [hosts = environment_.services->hosts, input = std::move(input), stop = ticket.stop, sink] {
      TrialFetchRun(hosts, input, stop, *sink);
    };
  };
  fetch.closingMessage = QStringLiteral("试用商品获取完毕，请进行申请操作");
  fetchButton_ = std::make_unique<RunButton>(按钮_开始获取试用商品, std::move(fetch), services.messages,
                                             environment_.messageParent, *environment_.busy, environment_.host);

  RunDefinition apply;
  apply.idleCaption = QStringLiteral("开始申请");
  // One pass at a time per account, also against the terminal and the timer. The fetch asks the
  // store for offers only and changes nothing for the account, so it takes no lock.
  apply.passLock = [this] { return environment_.AccountPassLock(); };
  apply.passKind = PassKind::Trials;
  apply.runningCaption = QStringLiteral("停止申请");
  // The run works on a copy of the offers and their check boxes; each status it reports goes to its
  // offer's row wherever that row is by then.
  apply.start = [this](RunTicket ticket) -> std::function<void()> {
    TrialApplyInput input;
    ReportListModel* model = 超级列表框_试用->Model();
    input.items.reserve(offers_.size());
    for (size_t row = 0; row < offers_.size(); ++row)
      input.items.push_back({offers_[row], model->IsChecked(static_cast<int>(row))});
    SyncApplySettings();
    input.settings = applySettings_;
    input.records = environment_.records;
    ChannelSink<TrialStatusRow>::Handlers handlers;
    handlers.changed = [tab = QPointer<TrialTab>(this), keys = rowKeys_](int index, TrialStatusRow change) {
      if (!tab || index < 0 || index >= static_cast<int>(keys.size())) return;
      const int row = tab->RowOfKey(keys[static_cast<size_t>(index)], index);
      if (row >= 0)
        tab->超级列表框_试用->Model()->SetCellText(row, kColumnStatus, QString::fromStdString(TrialStatusText(change)));
    };
    handlers.finished = ticket.finish;
    handlers.login = ticket.login;
    handlers.itemFailed = [](const TrialStatusRow& row) -> std::optional<bool> {
      if (row.outcome == TrialApplyOutcome::Waiting || row.outcome == TrialApplyOutcome::Skipped) return std::nullopt;
      return row.outcome == TrialApplyOutcome::Failed || row.outcome == TrialApplyOutcome::NotLoggedIn;
    };
    auto sink = std::make_shared<ChannelSink<TrialStatusRow>>(environment_.Outlet(ticket), std::move(handlers));
    std::shared_ptr<PauseClock> pauses = environment_.services->pauses;
    input.pauses = pauses.get();
    return [session = environment_.Session(), input = std::move(input), stop = ticket.stop, sink, pauses] {
      TrialApplyRun(*session, input, stop, *sink);
    };
  };
  apply.closingMessage = QStringLiteral("京东试用申请完成，请至网页端查看详情");
  applyButton_ = std::make_unique<RunButton>(按钮_开始申请试用, std::move(apply), services.messages,
                                             environment_.messageParent, *environment_.busy, environment_.host);

  // Each change is checked a second later, so a value typed digit by digit is judged as a whole.
  connect(编辑框_试用申请延迟, &QLineEdit::textChanged, this,
          [this] { QTimer::singleShot(1000, this, [this] { CheckInterval(); }); });
}

void TrialTab::CheckInterval() {
  if (TextToInt(编辑框_试用申请延迟->text().toStdString()) >= kMinTrialIntervalSeconds) return;
  Tell(QStringLiteral("试用申请延迟最小为5秒，请设置一个大于5的整数"), QStringLiteral("提示信息"));
  编辑框_试用申请延迟->setText(QString::number(kMinTrialIntervalSeconds));
}

void TrialTab::SyncPriceSettings() {
  const TrialPriceSettings now{选择框_是否显示试用商品价格->isChecked(),
                               TextToInt(编辑框_试用价格最低->text().toStdString()),
                               TextToInt(编辑框_试用价格最高->text().toStdString())};
  priceSettings_->Update([&now](TrialPriceSettings& settings) { settings = now; });
}

void TrialTab::SyncApplySettings() {
  const std::int64_t interval = TextToInt(编辑框_试用申请延迟->text().toStdString());
  const bool random = 选择框_随机试用间隔->isChecked();
  const bool follow = 选择框_申请成功关注商品->isChecked();
  const bool shutdown = environment_.shutdownWanted && environment_.shutdownWanted();
  applySettings_->Update([&](TrialApplySettings& settings) {
    settings.intervalSeconds = interval;
    settings.randomInterval = random;
    settings.followProduct = follow;
    settings.shutdownWanted = shutdown;
  });
}

void TrialTab::FollowShutdownBox() {
  // The run reads "完成任务后自动关机" after its last row, hours after it started maybe, so its
  // changes are followed.
  if (environment_.watchShutdownWanted) environment_.watchShutdownWanted(this, [this] { SyncApplySettings(); });
}

}  // namespace ravo
