#include "ui/TrialTab.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <array>

#include "data/TextNumber.h"
#include "records/RecordStores.h"
#include "session/StoreSession.h"
#include "trials/TrialFilters.h"
#include "ui/FormBuilder.h"
#include "ui/ReportList.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/Widgets.h"

namespace ravo {

using namespace form;

TrialTab::TrialTab(QWidget* parent)
    : QWidget(parent),
      priceSettings_(std::make_shared<LiveValue<TrialPriceSettings>>()),
      applySettings_(std::make_shared<LiveValue<TrialApplySettings>>()) {
  setObjectName(QStringLiteral("TrialTab"));
  setFixedSize(kWidth, kHeight);
  setFont(FormFont(font()));
  UsePageStyle(this);

  超级列表框_试用 = new ReportListView(QStringLiteral("超级列表框_试用"),
                                       {{QStringLiteral("ID"), 50},
                                        {QStringLiteral("商品名称"), 228},
                                        {QStringLiteral("京东价格"), 60},
                                        {QStringLiteral("份数"), 60},
                                        {QStringLiteral("试用类型"), 60},
                                        {QStringLiteral("申请状态"), 70}},
                                       true, this);
  超级列表框_试用->setGeometry(0, 107, 529, 438);

  选择框_试用_试用全部 = Check(this, "选择框_试用_试用全部", "全部分类", 4, 30, 72, 18);
  选择框_试用_家用电器 = Check(this, "选择框_试用_家用电器", "家用电器", 79, 30, 72, 18);
  选择框_试用_手机数码 = Check(this, "选择框_试用_手机数码", "手机数码", 152, 30, 72, 18);
  选择框_试用_电脑办公 = Check(this, "选择框_试用_电脑办公", "电脑办公", 226, 30, 72, 18);
  选择框_试用_家居家装 = Check(this, "选择框_试用_家居家装", "家居家装", 304, 30, 72, 18);
  选择框_试用_个护美妆 = Check(this, "选择框_试用_个护美妆", "个护美妆", 378, 30, 72, 18);
  选择框_试用_服饰鞋包 = Check(this, "选择框_试用_服饰鞋包", "服饰鞋包", 450, 30, 72, 18);
  选择框_试用_母婴玩具 = Check(this, "选择框_试用_母婴玩具", "母婴玩具", 4, 56, 72, 18);
  选择框_试用_生鲜美食 = Check(this, "选择框_试用_生鲜美食", "生鲜美食", 79, 56, 72, 18);
  选择框_试用_图书音像 = Check(this, "选择框_试用_图书音像", "图书音像", 151, 56, 72, 18);
  选择框_试用_钟表奢品 = Check(this, "选择框_试用_钟表奢品", "钟表奢品", 225, 56, 72, 18);
  选择框_试用_食品饮料 = Check(this, "选择框_试用_食品饮料", "食品饮料", 305, 56, 72, 18);
  选择框_试用_更多惊喜 = Check(this, "选择框_试用_更多惊喜", "更多惊喜", 379, 56, 72, 18);

  组合框_试用类型 = Place(new QComboBox(this), "组合框_试用类型", 449, 51, 80, 25);
  组合框_试用类型->addItem(QStringLiteral("免费试用"), 1);
  组合框_试用类型->addItem(QStringLiteral("闪电试"), 3);
  组合框_试用类型->addItem(QStringLiteral("30天试用"), 5);
  // The free trials are the ones most offers belong to, so a fetch without a choice asks for them.
  组合框_试用类型->setCurrentIndex(0);

  标签17 = Separator(this, "标签17", 3, 65, 523, 16);

  选择框_关键词筛选 = Check(this, "选择框_关键词筛选", "", 4, 81, 17, 18);
  组合框_关键词筛选 = Place(new QComboBox(this), "组合框_关键词筛选", 23, 81, 47, 22);
  组合框_关键词筛选->addItem(QStringLiteral("保留"));
  组合框_关键词筛选->addItem(QStringLiteral("去除"));
  组合框_关键词筛选->setCurrentIndex(0);
  编辑框_试用过滤词 = Edit(this, "编辑框_试用过滤词", "请输入要筛选的关键词", true, 72, 82, 132, 20);

  // Each count box sits in the gap of blanks inside its label, so it is made after the label and
  // therefore drawn above it.
  选择框_份数筛选 = Check(this, "选择框_份数筛选", "", 207, 81, 16, 18);
  标签37 = Label(this, "标签37", "保留大于等于         份的", 223, 84, 136, 16);
  编辑框_份数筛选 = Edit(this, "编辑框_份数筛选", "0", true, 297, 82, 22, 20);
  选择框_时间筛选 = Check(this, "选择框_时间筛选", "", 361, 81, 16, 18);
  标签40 = Label(this, "标签40", "保留         天内结束", 377, 84, 110, 16);
  编辑框_时间筛选 = Edit(this, "编辑框_时间筛选", "7", true, 403, 82, 22, 20);
  按钮_试用过滤关键词 = Button(this, "按钮_试用过滤关键词", "过滤", 489, 80, 40, 24);

  图片框_试用缩略图 = Place(new PictureBox(QStringLiteral("图片框_试用缩略图"), this), "图片框_试用缩略图", 535, 205, 161, 161);
  图片框_试用缩略图->setTextFormat(Qt::PlainText);

  标签23 = Separator(this, "标签23", 535, 360, 161, 16);
  标签24 = Heading(this, "标签24", "功能设置", 590, 369, 52, 16);
  按钮_过滤已申请试用 = Button(this, "按钮_过滤已申请试用", "过滤已申请", 535, 389, 72, 24);
  按钮_试用清除本地记录 = Button(this, "按钮_试用清除本地记录", "清空本地记录", 612, 389, 84, 24);
  选择框_申请成功关注商品 = Check(this, "选择框_申请成功关注商品", "申请成功后商品添加关注", 536, 420, 153, 18);
  选择框_是否显示试用商品价格 = Check(this, "选择框_是否显示试用商品价格", "是否显示商品价格", 536, 440, 117, 18);

  // The price boxes follow the price check box, which starts unchecked.
  标签25 = Label(this, "标签25", "价格筛选：", 537, 465, 57, 16);
  编辑框_试用价格最低 = Edit(this, "编辑框_试用价格最低", "", false, 594, 463, 38, 20);
  标签27 = Label(this, "标签27", "至", 634, 462, 15, 16);
  编辑框_试用价格最高 = Edit(this, "编辑框_试用价格最高", "", false, 651, 463, 38, 20);

  标签28 = Label(this, "标签28", "申请间隔：", 537, 493, 57, 16);
  编辑框_试用申请延迟 = Edit(this, "编辑框_试用申请延迟", "5", true, 595, 491, 32, 20);
  选择框_随机试用间隔 = Check(this, "选择框_随机试用间隔", "随机间隔", 630, 490, 66, 18);
  标签31 = Separator(this, "标签31", 535, 502, 161, 16);

  按钮_开始获取试用商品 = Button(this, "按钮_开始获取试用商品", "开始获取", 535, 520, 58, 24);
  按钮_试用全选 = Button(this, "按钮_试用全选", "全选", 598, 519, 35, 24);
  按钮_开始申请试用 = Button(this, "按钮_开始申请试用", "开始申请", 638, 519, 58, 24);

  // The two links lie over the list's area; they are kept above it so that they can be clicked.
  标签30 = Link(this, "标签30", "京东试用中心", 334, 219, 72, 16);
  标签29 = Link(this, "标签29", "我申请的试用", 431, 235, 72, 16);

  试用商品列表菜单 = new QMenu(this);
  试用商品列表菜单->setObjectName(QStringLiteral("试用商品列表菜单"));
  试用商品列表菜单->setTitle(QStringLiteral("试用商品列表菜单"));
  applyItemAction = 试用商品列表菜单->addAction(QStringLiteral("申请该商品"));
  deleteItemAction = 试用商品列表菜单->addAction(QStringLiteral("删除该商品"));
  clearListAction = 试用商品列表菜单->addAction(QStringLiteral("清空列表"));
  openTrialPageAction = 试用商品列表菜单->addAction(QStringLiteral("打开试用详情页"));
  openItemPageAction = 试用商品列表菜单->addAction(QStringLiteral("打开商品详情页"));
  checkFromHereAction = 试用商品列表菜单->addAction(QStringLiteral("勾选以下全部商品"));

  ReportListModel* model = 超级列表框_试用->Model();
  // Each batch of rows added comes into view, and a long list makes room for the scroll bar by
  // narrowing the name column.
  connect(model, &QAbstractItemModel::rowsInserted, this, [this, model] {
    if (model->rowCount() > kRowsBeforeNarrowing) 超级列表框_试用->SetColumnWidth(kColumnName, kNarrowNameWidth);
    超级列表框_试用->scrollToBottom();
  });

  // "全部分类" sets every category box, itself included, to its own new state.
  connect(选择框_试用_试用全部, &QCheckBox::clicked, this, [this](bool checked) {
    for (QCheckBox* box : findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly))
      if (box->objectName().startsWith(QStringLiteral("选择框_试用"))) box->setChecked(checked);
  });
  // The fetch reads the price settings before each offer and the application run the interval
  // settings before each row, so every change goes into their live settings at once.
  connect(选择框_是否显示试用商品价格, &QCheckBox::toggled, this, [this](bool checked) {
    编辑框_试用价格最低->setEnabled(checked);
    编辑框_试用价格最高->setEnabled(checked);
    SyncPriceSettings();
  });
  connect(编辑框_试用价格最低, &QLineEdit::textChanged, this, [this] { SyncPriceSettings(); });
  connect(编辑框_试用价格最高, &QLineEdit::textChanged, this, [this] { SyncPriceSettings(); });
  connect(选择框_随机试用间隔, &QCheckBox::toggled, this, [this](bool checked) {
    编辑框_试用申请延迟->setEnabled(!checked);
    SyncApplySettings();
  });
  connect(编辑框_试用申请延迟, &QLineEdit::textChanged, this, [this] { SyncApplySettings(); });
  connect(选择框_申请成功关注商品, &QCheckBox::toggled, this, [this] { SyncApplySettings(); });
  SyncPriceSettings();
  SyncApplySettings();

  编辑框_试用过滤词->installEventFilter(this);
  编辑框_试用价格最高->installEventFilter(this);
  MakeCaptionOf(标签37, 选择框_份数筛选);
  MakeCaptionOf(标签40, 选择框_时间筛选);
  标签30->installEventFilter(this);
  标签29->installEventFilter(this);
}

TrialTab::~TrialTab() = default;

std::string TrialTab::CategoryIds() const {
  const std::array<bool, 12> checked = {
      选择框_试用_家用电器->isChecked(), 选择框_试用_手机数码->isChecked(), 选择框_试用_电脑办公->isChecked(),
      选择框_试用_家居家装->isChecked(), 选择框_试用_个护美妆->isChecked(), 选择框_试用_服饰鞋包->isChecked(),
      选择框_试用_母婴玩具->isChecked(), 选择框_试用_生鲜美食->isChecked(), 选择框_试用_图书音像->isChecked(),
      选择框_试用_钟表奢品->isChecked(), 选择框_试用_食品饮料->isChecked(), 选择框_试用_更多惊喜->isChecked()};
  return TrialCategoryIds(选择框_试用_试用全部->isChecked(), checked);
}

int TrialTab::CurrentRow() const {
  const QModelIndexList selected = 超级列表框_试用->selectionModel()->selectedRows();
  const int row = selected.isEmpty() ? -1 : selected.first().row();
  return row < static_cast<int>(offers_.size()) ? row : -1;
}

void TrialTab::Connect(const RunEnvironment& environment) {
  environment_ = environment;
  FollowShutdownBox();
  ConnectFilters();
  ConnectListCommands();
  ConnectRuns();
}

bool TrialTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == 编辑框_试用过滤词) {
    const QString placeholder = QString::fromUtf8(kTrialKeywordPlaceholder);
    if (event->type() == QEvent::FocusIn && 编辑框_试用过滤词->text() == placeholder) {
      编辑框_试用过滤词->clear();
    } else if (event->type() == QEvent::FocusOut && 编辑框_试用过滤词->text().isEmpty()) {
      编辑框_试用过滤词->setText(placeholder);
    }
  } else if (watched == 编辑框_试用价格最高 && event->type() == QEvent::FocusOut) {
    // After the focus change has settled: a message box opened in the middle of it would take the
    // focus from the control the user just moved to.
    QMetaObject::invokeMethod(this, [this] { CheckPriceRange(); }, Qt::QueuedConnection);
  } else if ((watched == 标签30 || watched == 标签29) && event->type() == QEvent::MouseButtonPress &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && environment_.services != nullptr) {
    const HostRoles& hosts = environment_.services->hosts;
    const std::string url = watched == 标签30 ? TrialCenterUrl(hosts) : MyTrialsUrl(hosts);
    environment_.services->urls->Open(QString::fromStdString(url));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TrialTab::Tell(const QString& text, const QString& title) {
  environment_.services->messages->Show(environment_.messageParent, text, title, MessageButtons::Ok);
}

void TrialTab::AddOffers(std::vector<TrialListing> listings) {
  ReportListModel* model = 超级列表框_试用->Model();
  const int before = model->RowCount();
  std::vector<QStringList> rows;
  rows.reserve(listings.size());
  for (TrialListing& listing : listings) {
    const TrialOffer& offer = listing.offer;
    rows.push_back({QString::number(before + static_cast<int>(rows.size()) + 1), QString::fromStdString(offer.name),
                    QString::fromStdString(listing.price), QString::fromStdString(offer.supplyCount),
                    QString::fromStdString(offer.typeName), QString::fromUtf8(kTrialWaiting)});
    offers_.push_back(std::move(listing.offer));
    rowKeys_.push_back(nextRowKey_++);
  }
  model->AddRows(std::move(rows));
}

void TrialTab::RemoveRows(const std::vector<bool>& which) {
  ReportListModel* model = 超级列表框_试用->Model();
  for (int row = static_cast<int>(which.size()) - 1; row >= 0; --row) {
    if (!which[static_cast<size_t>(row)] || row >= static_cast<int>(offers_.size())) continue;
    model->RemoveRow(row);
    offers_.erase(offers_.begin() + row);
    rowKeys_.erase(rowKeys_.begin() + row);
  }
}

void TrialTab::ClearRows() {
  超级列表框_试用->Model()->Clear();
  offers_.clear();
  rowKeys_.clear();
}

int TrialTab::RowOfKey(std::uint64_t key, int hint) const {
  // Rows only ever go, never move down, so the row is at its old place or above it.
  const int rows = static_cast<int>(rowKeys_.size());
  if (hint >= 0 && hint < rows && rowKeys_[static_cast<size_t>(hint)] == key) return hint;
  const auto found = std::find(rowKeys_.begin(), rowKeys_.end(), key);
  return found == rowKeys_.end() ? -1 : static_cast<int>(found - rowKeys_.begin());
}

void TrialTab::ConnectListCommands() {
  connect(按钮_试用全选, &QPushButton::clicked, this, [this] { SelectAllPressed(); });
  connect(超级列表框_试用, &ReportListView::rightClicked, this, [this](int, QPoint globalPos) {
    if (CurrentRow() >= 0) 试用商品列表菜单->popup(globalPos);
  });
  // Both a new focused row and a click load the picture, so a click on a new row loads it twice.
  // The focus moves before the selection follows it, so the new row is taken from the focus.
  connect(超级列表框_试用->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { LoadThumbnail(current.isValid() ? current.row() : -1); });
  connect(超级列表框_试用, &QAbstractItemView::clicked, this, [this] { LoadThumbnail(CurrentRow()); });

  connect(applyItemAction, &QAction::triggered, this, [this] { ApplyCurrentRow(); });
  connect(deleteItemAction, &QAction::triggered, this, [this] {
    const int row = CurrentRow();
    if (row < 0) return;
    std::vector<bool> which(offers_.size(), false);
    which[static_cast<size_t>(row)] = true;
    RemoveRows(which);
  });
  connect(clearListAction, &QAction::triggered, this, [this] { ClearList(); });
  connect(openTrialPageAction, &QAction::triggered, this, [this] { OpenForCurrentRow(true); });
  connect(openItemPageAction, &QAction::triggered, this, [this] { OpenForCurrentRow(false); });
  connect(checkFromHereAction, &QAction::triggered, this, [this] { CheckFromCurrentRow(); });
}

void TrialTab::SetAllChecked(bool checked) {
  ReportListModel* model = 超级列表框_试用->Model();
  for (int row = 0, rows = model->RowCount(); row < rows; ++row) model->SetChecked(row, checked);
}

void TrialTab::SelectAllPressed() {
  if (environment_.busy->IsBusy()) {
    Tell(QString::fromUtf8(kBusyMessageSelectAll), QString::fromUtf8(kBusyTitleSelectAll));
    return;
  }
  // "反选" unchecks every row; nothing is inverted.
  const bool checkAll = 按钮_试用全选->text() == QStringLiteral("全选");
  按钮_试用全选->setText(checkAll ? QStringLiteral("反选") : QStringLiteral("全选"));
  SetAllChecked(checkAll);
}

void TrialTab::CheckFromCurrentRow() {
  const int first = CurrentRow();
  if (first < 0) return;
  ReportListModel* model = 超级列表框_试用->Model();
  for (int row = first, rows = model->RowCount(); row < rows; ++row) model->SetChecked(row, true);
  按钮_试用全选->setText(QStringLiteral("反选"));
}

void TrialTab::ClearList() {
  ClearRows();
  超级列表框_试用->SetColumnWidth(kColumnName, kNameWidth);
  按钮_试用全选->setText(QStringLiteral("全选"));
}

void TrialTab::ApplyCurrentRow() {
  const int row = CurrentRow();
  if (row < 0 || singleApplying_) return;
  std::shared_ptr<StoreSession> session = environment_.Session();
  if (!session->LoggedIn()) {
    Tell(QStringLiteral("请先使用京东账号登陆再进行操作"), QStringLiteral("提示信息"));
    return;
  }
  // The application goes to a worker; its answer is written to the offer's row wherever that row
  // is by then. The command waits for it, so one single application goes at a time.
  const std::uint64_t key = rowKeys_[static_cast<size_t>(row)];
  RunHost* host = environment_.host;
  singleApplying_ = true;
  applyItemAction->setEnabled(false);
  const bool started = host->workers->Start([channel = host->channel, tab = QPointer<TrialTab>(this), session,
                                             offer = offers_[static_cast<size_t>(row)],
                                             records = environment_.records, key, row] {
    std::optional<std::string> status;
    try {
      status = TrialStatusText({ApplyForOffer(*session, offer, records).outcome, 0});
    } catch (const std::exception& e) {
      // The command comes back in any case; the row keeps its status, as nothing is known of it.
      LogFailure(std::string("a single trial application failed: ") + e.what());
    }
    channel->Post([tab, key, row, status] {
      if (tab) tab->SingleApplicationAnswered(key, row, status);
    });
  });
  if (!started) SingleApplicationAnswered(key, row, std::nullopt);
}

void TrialTab::SingleApplicationAnswered(std::uint64_t key, int hint, const std::optional<std::string>& status) {
  singleApplying_ = false;
  applyItemAction->setEnabled(true);
  const int row = RowOfKey(key, hint);
  if (status && row >= 0) 超级列表框_试用->Model()->SetCellText(row, kColumnStatus, QString::fromStdString(*status));
}

void TrialTab::LoadThumbnail(int row) {
  if (row < 0 || row >= static_cast<int>(offers_.size())) return;
  const std::uint64_t request = ++thumbnailRequest_;
  const std::uint64_t key = rowKeys_[static_cast<size_t>(row)];
  RunHost* host = environment_.host;
  const HostRoles& hosts = environment_.services->hosts;
  const std::string& imageUrl = offers_[static_cast<size_t>(row)].imageUrl;
  // An address no picture is fetched from blanks the box at once, not after a trip to a worker.
  if (!StoreImageUrl(hosts, imageUrl)) return ThumbnailArrived(request, key, {});
  host->workers->Start([channel = host->channel, tab = QPointer<TrialTab>(this), hosts, imageUrl,
                        cancel = host->life->CancelFlag(), request, key] {
    std::string bytes = FetchTrialThumbnail(hosts, imageUrl, cancel);
    channel->Post([tab, request, key, bytes = std::move(bytes)] {
      if (tab) tab->ThumbnailArrived(request, key, bytes);
    });
  });
}

void TrialTab::ThumbnailArrived(std::uint64_t request, std::uint64_t key, const std::string& bytes) {
  // A newer selection wins, and the picture of a row no longer chosen is not shown.
  if (request != thumbnailRequest_) return;
  const int selected = CurrentRow();
  const int row = RowOfKey(key, selected);
  if (row < 0 || (row != selected && row != 超级列表框_试用->selectionModel()->currentIndex().row())) return;
  // A reply that is no picture leaves the box blank rather than showing the previous offer's.
  图片框_试用缩略图->ShowImageBytes(QByteArray::fromStdString(bytes));
}

void TrialTab::OpenForCurrentRow(bool trialPage) {
  const int row = CurrentRow();
  if (row < 0) return;
  const HostRoles& hosts = environment_.services->hosts;
  const TrialOffer& offer = offers_[static_cast<size_t>(row)];
  const std::string url = trialPage ? TrialPageUrl(hosts, offer.id) : ProductPageUrl(hosts, offer.skuId);
  environment_.services->urls->Open(QString::fromStdString(url));
}

}  // namespace ravo
