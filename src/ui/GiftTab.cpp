#include "ui/GiftTab.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "ui/ReportList.h"
#include "ui/FormBuilder.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/Widgets.h"
#include "data/TextNumber.h"
#include "ui/ShopListCommands.h"
#include "notify/Notices.h"
#include "records/RecordStores.h"

namespace ravo {

using namespace form;

GiftTab::GiftTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("GiftTab"));
  setFixedSize(kWidth, kHeight);
  setFont(FormFont(font()));

  超级列表框_京豆 = new ReportListView(QStringLiteral("超级列表框_京豆"),
                                       {{QStringLiteral("ID"), 40},
                                        {QStringLiteral("店铺ID"), 80},
                                        {QStringLiteral("礼包内容"), 150},
                                        {QStringLiteral("状态"), 100},
                                        {QStringLiteral("时间"), 158}},
                                       false, this);
  超级列表框_京豆->setGeometry(0, 22, 529, 522);

  单选框_列表模式 = Place(new QRadioButton(QStringLiteral("列表模式"), this), "单选框_列表模式", 534, 228, 79, 25);
  单选框_穷举模式 = Place(new QRadioButton(QStringLiteral("穷举模式"), this), "单选框_穷举模式", 617, 228, 79, 25);
  单选框_列表模式->setChecked(true);

  标签6 = Separator(this, "标签6", 534, 247, 161, 24);
  标签5 = Heading(this, "标签5", "软件内封装数据", 574, 256, 85, 16);
  标签_封装数据 = Label(this, "标签_封装数据", "论坛每日更新京东店铺数据", 543, 274, 154, 16);
  标签_封装数据1 = Label(this, "标签_封装数据1", "每天可以到论坛下载哦！", 543, 294, 154, 16);
  按钮_导入本地封装数据 = Button(this, "按钮_导入本地封装数据", "导入软件封装数据", 533, 316, 163, 26);
  标签9 = Separator(this, "标签9", 535, 335, 161, 24);
  标签8 = Heading(this, "标签8", "其它方式", 591, 344, 50, 16);
  按钮_剪辑板导入 = Button(this, "按钮_剪辑板导入", "剪辑板导入", 533, 365, 80, 26);
  按钮_文件导入 = Button(this, "按钮_文件导入", "从文件导入", 616, 365, 80, 26);
  标签33 = Separator(this, "标签33", 536, 391, 161, 16);
  标签2 = Heading(this, "标签2", "其它设置", 591, 395, 50, 16);
  选择框_指定领取初始ID = Check(this, "选择框_指定领取初始ID", "指定初始领取ID", false, 536, 417, 111, 16);
  编辑框_初始ID = Edit(this, "编辑框_初始ID", "1", false, 647, 414, 48, 20);
  按钮_清空本地记录 = Button(this, "按钮_清空本地记录", "清空本地领取记录", 534, 441, 162, 26);

  标签_穷举开始ID = Label(this, "标签_穷举开始ID", "起始店铺ID：", 535, 260, 66, 16);
  编辑框_穷举开始ID = Edit(this, "编辑框_穷举开始ID", "", true, 603, 258, 93, 22);
  标签_穷举次数 = Label(this, "标签_穷举次数", "穷 举 次 数：", 536, 290, 66, 16);
  编辑框_穷举数量 = Edit(this, "编辑框_穷举数量", "1000", true, 603, 288, 93, 22);
  标签_穷举功能说明 = Label(this, "标签_穷举功能说明",
                            "穷举功能说明：\n"
                            "本功能类似扫号，挨个店\n"
                            "铺测试是否有店铺礼包，\n"
                            "有礼包则自动领取\n"
                            "起始店铺ID推荐设置：\n"
                            "10000、50000、1000000000\n"
                            "亲测比较容易扫到",
                            536, 317, 162, 168);
  // The form opens in list mode.
  for (QWidget* w : std::initializer_list<QWidget*>{标签_穷举开始ID, 编辑框_穷举开始ID, 标签_穷举次数,
                                                    编辑框_穷举数量, 标签_穷举功能说明})
    w->hide();

  标签10 = Separator(this, "标签10", 536, 461, 161, 16);
  选择框_启用关注领取间隔 = Check(this, "选择框_启用关注领取间隔", "领取间隔", false, 536, 482, 68, 16);
  编辑框_关注领取间隔起始 = Edit(this, "编辑框_关注领取间隔起始", "1", false, 608, 479, 34, 21);
  标签11 = Label(this, "标签11", "至", 645, 481, 16, 16);
  编辑框_关注领取间隔结束 = Edit(this, "编辑框_关注领取间隔结束", "5", false, 661, 479, 34, 21);
  选择框_不领取无京豆礼包 = Check(this, "选择框_不领取无京豆礼包", "", true, 536, 501, 152, 16);
  标签12 = Label(this, "标签12", "只领取包含京豆的礼包", 554, 497, 144, 24);
  按钮_开始领取 = Button(this, "按钮_开始领取", "开始领取", 534, 520, 78, 24);
  按钮_清空列表 = Button(this, "按钮_清空列表", "清空列表", 619, 520, 78, 24);
}

GiftTab::~GiftTab() = default;

namespace {

constexpr int kGiftDescriptionColumn = 2;
constexpr int kGiftStatusColumn = 3;
// How long a box's value is left to settle before it is judged.
constexpr int kSettleMs = 1000;

// The description and status cells of a row: its texts are made here and nowhere else in the window.
// No description for a row being worked on, whose description cell stays as it is.
struct GiftCells {
  std::optional<QString> description;
  QString status;
};
GiftCells CellsOf(const GiftRow& row) {
  const GiftRowTexts texts = GiftTexts(row);
  GiftCells cells{std::nullopt, QString::fromStdString(texts.status)};
  if (texts.description) cells.description = QString::fromStdString(*texts.description);
  return cells;
}

int BoxValue(const QLineEdit* box) {
  return static_cast<int>(std::clamp<int64_t>(TextToInt(box->text().toStdString()), INT32_MIN, INT32_MAX));
}

// The gift run's events on their way to the window: its rows and messages as every run's, and the
// next start id in order behind the rows before it.
class GiftWindowSink final : public ChannelSink<GiftRow, GiftRunSink> {
 public:
  GiftWindowSink(RunOutlet outlet, Handlers handlers, std::function<void(std::int64_t)> nextStartId,
                 const RecordStores* records)
      : ChannelSink(std::move(outlet), std::move(handlers)), nextStartId_(std::move(nextStartId)), records_(records) {}

  void ShowRowsNow() override { SendRows(); }
  void NextStartId(std::int64_t id) override { PostInOrder([next = nextStartId_, id] { next(id); }); }
  // A pass's closing message keeps its words and is followed by the day as the ledger has it, on a
  // line of its own; read here, on the run's thread, as the window thread never waits for the disk.
  void Finished(RunOutcome outcome) override {
    if (records_ != nullptr && outcome.message && !outcome.message->empty() && *outcome.message != kGiftListEmpty)
      if (const std::optional<LedgerDay> day = ReadLedgerDay(*records_, LedgerToday()))
        outcome.message->append("\n").append(LedgerDayLine(*day));
    ChannelSink::Finished(std::move(outcome));
  }

 private:
  std::function<void(std::int64_t)> nextStartId_;
  const RecordStores* records_;
};

}  // namespace

void GiftTab::Connect(const RunEnvironment& environment) {
  environment_ = environment;
  Services& services = *environment_.services;
  QWidget* owner = environment_.messageParent;

  // The snapshot hears of a change before any other handler of it runs.
  PublishSettings();
  connect(选择框_不领取无京豆礼包, &QCheckBox::toggled, this, &GiftTab::PublishSettings);
  connect(选择框_启用关注领取间隔, &QCheckBox::toggled, this, &GiftTab::PublishSettings);
  connect(单选框_列表模式, &QRadioButton::toggled, this, &GiftTab::PublishSettings);
  connect(单选框_穷举模式, &QRadioButton::toggled, this, &GiftTab::PublishSettings);
  for (QLineEdit* box : {编辑框_关注领取间隔起始, 编辑框_关注领取间隔结束, 编辑框_穷举开始ID, 编辑框_穷举数量})
    connect(box, &QLineEdit::textChanged, this, &GiftTab::PublishSettings);
  ReportListModel* model = 超级列表框_京豆->Model();
  connect(model, &QAbstractItemModel::rowsInserted, this, &GiftTab::PublishSettings);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &GiftTab::PublishSettings);
  connect(model, &QAbstractItemModel::modelReset, this, &GiftTab::PublishSettings);
  // A run sees "完成任务后自动关机" ticked or cleared while it goes.
  if (environment_.watchShutdownWanted) environment_.watchShutdownWanted(this, [this] { PublishSettings(); });

  connect(单选框_列表模式, &QRadioButton::clicked, this, &GiftTab::ShowModeControls);
  connect(单选框_穷举模式, &QRadioButton::clicked, this, &GiftTab::ShowModeControls);
  connect(选择框_指定领取初始ID, &QCheckBox::clicked, this, [this](bool checked) {
    编辑框_初始ID->setEnabled(checked);
    if (checked) 编辑框_初始ID->setFocus();
  });
  connect(选择框_启用关注领取间隔, &QCheckBox::clicked, this, [this](bool checked) {
    编辑框_关注领取间隔起始->setEnabled(checked);
    编辑框_关注领取间隔结束->setEnabled(checked);
    if (checked) 编辑框_关注领取间隔起始->setFocus();
  });
  MakeCaptionOf(标签12, 选择框_不领取无京豆礼包);
  // Typing is given a second to finish before the value is judged: each change starts the second
  // anew.
  const auto judgeWhenSettled = [this](QLineEdit* box, void (GiftTab::*check)()) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kSettleMs);
    connect(box, &QLineEdit::textChanged, timer, qOverload<>(&QTimer::start));
    connect(timer, &QTimer::timeout, this, check);
  };
  judgeWhenSettled(编辑框_初始ID, &GiftTab::CheckStartRow);
  judgeWhenSettled(编辑框_关注领取间隔结束, &GiftTab::CheckIntervalEnd);

  connect(按钮_文件导入, &QPushButton::clicked, this,
          [this, &services, owner] { ImportShopFile(kGiftShops, 超级列表框_京豆, services, owner, progress_.get()); });
  connect(按钮_剪辑板导入, &QPushButton::clicked, this,
          [this, &services, owner] { ImportShopClipboard(kGiftShops, 超级列表框_京豆, services, owner, progress_.get()); });
  connect(按钮_导入本地封装数据, &QPushButton::clicked, this,
          [this, &services, owner] { ImportPackagedShops(超级列表框_京豆, services, owner); });
  connect(按钮_清空列表, &QPushButton::clicked, this, [this] { ClearShopList(kGiftShops, 超级列表框_京豆, progress_.get()); });
  connect(超级列表框_京豆, &QAbstractItemView::doubleClicked, this,
          [this, &services] { OpenSelectedShop(kGiftShops, 超级列表框_京豆, services); });
  connect(按钮_清空本地记录, &QPushButton::clicked, this, [this] {
    RecordStores* records = environment_.records;
    if (records != nullptr && records->ShopStoreOpen()) records->ClearShops();
  });

  RunDefinition run;
  run.idleCaption = QStringLiteral("开始领取");
  run.runningCaption = QStringLiteral("停止领取");
  run.preCheck = [this, &services, owner] {
    return RequireLogin(*services.messages, owner, environment_.Session().get());
  };
  run.ownCheck = [this] { return BeforeRun(); };
  // One pass at a time per account, also against the terminal and the timer.
  run.passLock = [this] { return environment_.AccountPassLock(); };
  run.passKind = PassKind::Gifts;
  run.sessionCheck = environment_.checkSession;
  run.sessionRefused = environment_.sessionRefused;
  run.start = [this](RunTicket ticket) { return StartRun(std::move(ticket)); };
  // Each pass shows its own closing message: the run's outcome carries that of the last one.
  startButton_ = std::make_unique<RunButton>(按钮_开始领取, std::move(run), services.messages, owner,
                                             *environment_.busy, environment_.host);
}

bool GiftTab::BeforeRun() {
  if (progress_->lastMode == 1 && 单选框_穷举模式->isChecked()) {
    超级列表框_京豆->Model()->Clear();
    超级列表框_京豆->SetColumnWidth(kGiftTimeColumn, kGiftTimeWidth);
  }
  return true;
}

std::function<void()> GiftTab::StartRun(RunTicket ticket) {
  PublishSettings();
  // The list pass works on a copy of the list's shop ids; its results come back as row changes.
  GiftRunInput input;
  const ReportListModel* model = 超级列表框_京豆->Model();
  const int rows = model->RowCount();
  input.shopIds.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) input.shopIds.push_back(model->CellText(row, 1).toStdString());
  if (选择框_指定领取初始ID->isChecked()) input.startRow = BoxValue(编辑框_初始ID);
  input.settings = settings_;
  input.progress = progress_;
  input.records = environment_.records;
  std::shared_ptr<PauseClock> pauses = environment_.services->pauses;
  input.pauses = pauses.get();

  QPointer<GiftTab> tab(this);
  GiftWindowSink::Handlers handlers;
  handlers.added = [tab](std::vector<GiftRow> found) {
    if (tab) tab->AddFoundRows(std::move(found));
  };
  handlers.changed = [tab](int row, GiftRow change) {
    if (tab) tab->ShowRowChange(row, change);
  };
  handlers.shown = [tab] {
    if (tab) tab->ShowBatch();
  };
  handlers.finished = ticket.finish;
  handlers.login = ticket.login;
  // A shop the records hold is not asked; one the store settled went through.
  handlers.itemFailed = [](const GiftRow& row) -> std::optional<bool> {
    if (row.outcome == GiftOutcome::Working || row.outcome == GiftOutcome::CollectedBefore) return std::nullopt;
    return !GiftSettled(row);
  };
  // No run rebuilds the gift list: a stopped run's last row is still its own, also once the next run
  // has started.
  handlers.rowsOutliveTheRun = true;
  const RunOutlet outlet = environment_.Outlet(ticket);
  // The next pass's start id belongs to the newest run.
  auto nextStartId = [tab, outlet](std::int64_t id) {
    if (tab && !outlet.Superseded()) tab->编辑框_穷举开始ID->setText(QString::number(id));
  };
  auto sink = std::make_shared<GiftWindowSink>(outlet, std::move(handlers), std::move(nextStartId), environment_.records);
  return [session = environment_.Session(), input = std::move(input), stop = ticket.stop, sink, pauses] {
    GiftRun(*session, input, stop, *sink);
  };
}

void GiftTab::AddFoundRows(std::vector<GiftRow> rows) {
  ReportListModel* model = 超级列表框_京豆->Model();
  int number = model->RowCount();
  std::vector<QStringList> cells;
  cells.reserve(rows.size());
  for (GiftRow& row : rows) {
    GiftCells texts = CellsOf(row);
    cells.push_back({QString::number(++number), QString::fromStdString(row.shopId),
                     std::move(texts.description).value_or(QString()), std::move(texts.status),
                     QString::fromStdString(row.time)});
  }
  model->AddRows(std::move(cells));
  // Once the list needs a scroll bar, the time column makes room for it.
  if (model->RowCount() > kGiftRowsWithoutScrollBar) 超级列表框_京豆->SetColumnWidth(kGiftTimeColumn, kGiftTimeWidthScrolled);
  FollowRow(number - 1);
}

void GiftTab::ShowRowChange(int row, const GiftRow& change) {
  ReportListModel* model = 超级列表框_京豆->Model();
  // A row being worked on shows its status only; a row's result brings it into view.
  const GiftCells cells = CellsOf(change);
  if (cells.description) model->SetCellText(row, kGiftDescriptionColumn, *cells.description);
  model->SetCellText(row, kGiftStatusColumn, cells.status);
  if (cells.description) FollowRow(row);
}

void GiftTab::PublishSettings() {
  GiftRunSettings s;
  s.beansOnly = 选择框_不领取无京豆礼包->isChecked();
  s.intervalOn = 选择框_启用关注领取间隔->isChecked();
  s.intervalFrom = BoxValue(编辑框_关注领取间隔起始);
  s.intervalTo = BoxValue(编辑框_关注领取间隔结束);
  s.exhaustiveStartId = TextToInt(编辑框_穷举开始ID->text().toStdString());
  s.exhaustiveCount = TextToInt(编辑框_穷举数量->text().toStdString());
  s.listMode = 单选框_列表模式->isChecked();
  s.exhaustiveMode = 单选框_穷举模式->isChecked();
  s.shutdownWanted = environment_.shutdownWanted && environment_.shutdownWanted();
  s.listRows = 超级列表框_京豆->Model()->RowCount();
  settings_->Set(s);
}

void GiftTab::FollowRow(int row) { followRow_ = row; }

void GiftTab::ShowBatch() {
  ReportListModel* model = 超级列表框_京豆->Model();
  model->Flush();
  if (followRow_ >= 0 && followRow_ < model->RowCount()) {
    // The view lays out new rows on its next turn; until then its scroll range ends before them.
    超级列表框_京豆->doItemsLayout();
    超级列表框_京豆->scrollTo(model->index(followRow_, 0));
  }
  followRow_ = -1;
}

void GiftTab::ShowModeControls() {
  const bool listMode = 单选框_列表模式->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{标签5, 标签6, 标签8, 标签9, 标签33, 按钮_导入本地封装数据, 标签_封装数据,
                                                    标签_封装数据1, 按钮_剪辑板导入, 按钮_文件导入, 选择框_指定领取初始ID,
                                                    编辑框_初始ID, 按钮_清空本地记录, 标签2})
    w->setVisible(listMode);
  for (QWidget* w : std::initializer_list<QWidget*>{标签_穷举次数, 标签_穷举开始ID, 标签_穷举功能说明, 编辑框_穷举数量,
                                                    编辑框_穷举开始ID})
    w->setVisible(!listMode);
}

void GiftTab::CheckStartRow() {
  const int rows = 超级列表框_京豆->Model()->RowCount();
  if (BoxValue(编辑框_初始ID) <= rows) return;
  QPointer<GiftTab> self(this);
  environment_.services->messages->Show(environment_.messageParent,
                                        QStringLiteral("请填入一个不大于左侧列表中最大ID的整数"),
                                        QStringLiteral("提示信息"), MessageButtons::Ok);
  if (self) 编辑框_初始ID->setText(QString::number(rows));
}

void GiftTab::CheckIntervalEnd() {
  if (BoxValue(编辑框_关注领取间隔结束) >= BoxValue(编辑框_关注领取间隔起始)) return;
  QPointer<GiftTab> self(this);
  environment_.services->messages->Show(environment_.messageParent,
                                        QStringLiteral("请填入一个大于等于开始时间的数字"),
                                        QStringLiteral("提示信息"), MessageButtons::Ok);
  if (self) 编辑框_关注领取间隔结束->setText(编辑框_关注领取间隔起始->text());
}

}  // namespace ravo
