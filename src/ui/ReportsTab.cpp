/*
 * Lays out the report search page and connects it to a background search. The constructor only
 * builds the controls; the start button and the menu do nothing until Connect has supplied the
 * services. A run reads the keyword through a shared value and hands its pages to a PageSink,
 * whose handler calls ShowPage on the window thread. ShowPage fills the list and keeps links_ in
 * step with it, index for index, so that the popup commands can find a link by the selected row.
 */
#include "ui/ReportsTab.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPointer>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "reports/ReportSearch.h"
#include "reports/ReportSearchRun.h"
#include "ui/FormBuilder.h"
#include "ui/ReportList.h"
#include "ui/RunChannel.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/Widgets.h"

namespace ravo {

using namespace form;

namespace {

// Each page is one event, and the list shows it as soon as it is in: a page is batch enough, and
// holding one back would keep it off the list while the next page is on its way.
class PageSink : public ChannelSink<ReportSearchPage> {
 public:
  using ChannelSink::ChannelSink;
  // The base call may already have sent the page, as it does for the first one; SendRows then
  // finds nothing pending and posts nothing, so a page is not delivered twice.
  void RowAdded(ReportSearchPage page) override {
    ChannelSink::RowAdded(std::move(page));
    SendRows();
  }
};

}  // namespace

ReportsTab::ReportsTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ReportsTab"));
  setFixedSize(kWidth, kHeight);
  setFont(FormFont(font()));
  UsePageStyle(this);

  超级列表框_试用报告 = new ReportListView(QStringLiteral("超级列表框_试用报告"),
                                           {{QStringLiteral("ID"), 40},
                                            {QStringLiteral("商品名称"), 348},
                                            {QStringLiteral("发布时间"), 118}},
                                           false, this);
  超级列表框_试用报告->setGeometry(0, 22, 529, 522);

  // The total is a fixed text: no search updates it.
  标签_服务器试用报告数量 = Label(this, "标签_服务器试用报告数量", "总报告数：78203条", 534, 202, 152, 20);
  标签_试用报告下载进度 = Label(this, "标签_试用报告下载进度", "获取进度：0/0页", 534, 226, 152, 16);
  标签_试用相关条数 = Label(this, "标签_试用相关条数", "相关条数：0条", 534, 248, 152, 16);
  // The initial text is the placeholder the focus handlers clear and restore, not a hint text.
  编辑框_报告采集关键词 = Place(new QLineEdit(QString::fromUtf8(kReportKeywordPlaceholder), this),
                               "编辑框_报告采集关键词", 534, 270, 102, 22);
  keyword_ = std::make_shared<LiveValue<std::string>>(kReportKeywordPlaceholder);
  // Captures the shared value rather than the tab, because the search holds the same object and
  // reads it without touching the widget. The focus handlers' edits pass through here too: an
  // untouched box leaves the placeholder as the keyword, and a focused, cleared one leaves it
  // empty.
  connect(编辑框_报告采集关键词, &QLineEdit::textChanged, this,
          [keyword = keyword_](const QString& text) { keyword->Set(text.toStdString()); });
  按钮_获取试用报告 = Place(new QPushButton(QStringLiteral("开始采集"), this), "按钮_获取试用报告", 639, 269, 58, 24);
  标签32 = Label(this, "标签32",
                 "使用说明：\n\n输入关键词后进行采集，\n采集完成后右键点击商品\n名称选择->查看试用详情\n即可",
                 536, 306, 152, 176);

  试用报告菜单 = new QMenu(this);
  试用报告菜单->setObjectName(QStringLiteral("试用报告菜单"));
  试用报告菜单->setTitle(QStringLiteral("试用报告菜单"));
  viewReportAction = 试用报告菜单->addAction(QStringLiteral("查看试用报告"));
  viewProductAction = 试用报告菜单->addAction(QStringLiteral("查看相关商品"));
  clearReportsAction = 试用报告菜单->addAction(QStringLiteral("清空报告列表"));
}

ReportsTab::~ReportsTab() = default;

// Meant to be called once: a second call would add every connection again, and one menu click
// would then act twice.
void ReportsTab::Connect(Services& services, QWidget* messageParent, BusyFlag& busy, RunHost& host) {
  services_ = &services;
  编辑框_报告采集关键词->installEventFilter(this);

  // The links go with their rows whoever empties the list.
  ReportListModel* model = 超级列表框_试用报告->Model();
  // A model reset does not announce rowsRemoved, so both signals are needed to keep links_ in step
  // with the list.
  connect(model, &QAbstractItemModel::modelReset, this, [this] { links_.clear(); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
    // links_ can be shorter than the list, since rows added elsewhere get no entry until ShowPage
    // next pads it.
    if (first >= static_cast<int>(links_.size())) return;
    // `last` is inclusive while erase wants an exclusive end. With 4 links and rows 2 to 5
    // removed, the end 6 is cut to 4 and entries 2 and 3 go.
    links_.erase(links_.begin() + first, links_.begin() + std::min(last + 1, static_cast<int>(links_.size())));
  });

  RunDefinition search;
  search.idleCaption = QStringLiteral("开始采集");
  search.runningCaption = QStringLiteral("停止采集");
  search.busyMessage = QString::fromUtf8(kBusyMessageReportSearch);
  search.busyTitle = QString::fromUtf8(kBusyTitleReportSearch);
  // With the list emptied, the new run's IDs begin at 1, because ShowPage counts on from the rows
  // present.
  search.prepare = [this] { 超级列表框_试用报告->Model()->Clear(); };
  // The outlet's last two members stay empty: this search has no shutdown to offer, and the
  // superseded check belongs to a single run, so OutletOfRun adds it for each ticket.
  search.start = [this, hosts = services.hosts, outlet = RunOutlet{host.channel, services.messages, messageParent, {}, {}}](
                     RunTicket ticket) -> std::function<void()> {
    // Pages arrive as posted calls that can run after the tab is destroyed; the QPointer is null
    // by then and the page is dropped.
    QPointer<ReportsTab> tab(this);
    PageSink::Handlers handlers;
    handlers.added = [tab](std::vector<ReportSearchPage> pages) {
      if (!tab) return;
      for (const ReportSearchPage& page : pages) tab->ShowPage(page);
    };
    handlers.finished = ticket.finish;
    // The superseded check has to be in the outlet before the sink is built, because ChannelSink's
    // constructor guards the row handlers only if it finds one. `finished` is not guarded, so a
    // stopped run that ends late still reports its end.
    auto sink = std::make_shared<PageSink>(OutletOfRun(outlet, ticket), std::move(handlers));
    return [hosts, input = ReportSearchInput{keyword_}, stop = ticket.stop, sink] {
      ReportSearchRun(hosts, input, stop, *sink);
    };
  };
  search.stopsAtLogout = false;
  search.closingMessage = QStringLiteral("试用报告数据采集完毕");
  searchButton_ = std::make_unique<RunButton>(按钮_获取试用报告, std::move(search), services.messages, messageParent,
                                              busy, &host);

  connect(超级列表框_试用报告, &ReportListView::rightClicked, this, [this](int, QPoint globalPos) {
    // Without a selected row the whole menu stays closed, the clear command included.
    if (SelectedRow() >= 0) 试用报告菜单->popup(globalPos);
  });
  connect(viewReportAction, &QAction::triggered, this, [this] { OpenSelected(&ReportLinks::report); });
  connect(viewProductAction, &QAction::triggered, this, [this] { OpenSelected(&ReportLinks::product); });
  connect(clearReportsAction, &QAction::triggered, this, [this] { 超级列表框_试用报告->Model()->Clear(); });
}

void ReportsTab::ShowPage(const ReportSearchPage& page) {
  const ReportPageData& data = page.data;
  标签_试用报告下载进度->setText(QStringLiteral("获取进度：") + QString::number(page.page) + u'/' +
                                 QString::fromStdString(data.totalPages) + QStringLiteral("页"));
  标签_试用相关条数->setText(QStringLiteral("相关条数：") + QString::fromStdString(data.total) + QStringLiteral("条"));
  ReportListModel* model = 超级列表框_试用报告->Model();
  // Both the IDs and the link positions start from this count. With 20 rows present and a page of
  // 10, the IDs are 21 to 30 and the links go to indexes 20 to 29.
  const int first = model->RowCount();
  // Rows put in the list some other way have no links.
  links_.resize(static_cast<size_t>(first));
  std::vector<QStringList> rows;
  rows.reserve(data.rows.size());
  for (size_t i = 0; i < data.rows.size(); ++i) {
    const ReportRow& r = data.rows[i];
    rows.push_back({QString::number(first + 1 + static_cast<int>(i)), QString::fromStdString(r.productName),
                    QString::fromStdString(r.published)});
    // Pushed even when a URL is empty, since skipping one would shift the links of all later rows.
    // OpenSelected ignores the empty ones.
    links_.push_back({r.reportUrl, r.productUrl});
  }
  // Added after the links, so anything that reacts to the new rows already finds their entries.
  model->AddRows(std::move(rows));
}

int ReportsTab::SelectedRow() const {
  const QModelIndexList selected = 超级列表框_试用报告->selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

// The member pointer picks the link, so both menu commands share the same checks.
void ReportsTab::OpenSelected(std::string ReportLinks::*link) {
  const int row = SelectedRow();
  if (row < 0 || row >= static_cast<int>(links_.size()) || services_ == nullptr) return;
  const std::string& url = links_[static_cast<size_t>(row)].*link;
  if (!url.empty()) services_->urls->Open(QString::fromStdString(url));
}

bool ReportsTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == 编辑框_报告采集关键词) {
    const QString placeholder = QString::fromUtf8(kReportKeywordPlaceholder);
    // Compares the exact text, so a keyword typed earlier survives when the box regains focus.
    if (event->type() == QEvent::FocusIn && 编辑框_报告采集关键词->text() == placeholder) {
      编辑框_报告采集关键词->clear();
    } else if (event->type() == QEvent::FocusOut && 编辑框_报告采集关键词->text().isEmpty()) {
      编辑框_报告采集关键词->setText(placeholder);
    }
  }
  // The base result lets the focus event go on to the line edit; returning true would swallow it.
  return QWidget::eventFilter(watched, event);
}

}  // namespace ravo
