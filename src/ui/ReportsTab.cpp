#include "ui/ReportsTab.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

#include "ui/ReportList.h"
#include "ui/FormBuilder.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/Widgets.h"
#include "reports/ReportSearch.h"

namespace ravo {

using namespace form;

namespace {

// The face is named in the style sheet as well: once a page with a style sheet is moved into the
// tab control, its children drop a font given by setFont, while a style-sheet font reaches them
// wherever the page sits.
constexpr char kPageStyle[] =
    "* { font-family: \"Noto Sans CJK SC\"; font-size: 9pt; }"
    // Captions fill their controls nearly edge to edge, so the style's padding would clip them.
    "QPushButton { padding: 0px; }"
    "QLineEdit { padding: 0px; }";

}  // namespace

ReportsTab::ReportsTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ReportsTab"));
  setFixedSize(kWidth, kHeight);
  setFont(FormFont(font()));
  setStyleSheet(QString::fromLatin1(kPageStyle));

  超级列表框_试用报告 = new ReportListView(QStringLiteral("超级列表框_试用报告"),
                                           {{QStringLiteral("ID"), 40},
                                            {QStringLiteral("商品名称"), 348},
                                            {QStringLiteral("发布时间"), 118},
                                            {QStringLiteral("报告链接"), 0},
                                            {QStringLiteral("商品链接"), 0}},
                                           false, this);
  超级列表框_试用报告->setGeometry(0, 22, 529, 522);

  // The total is a fixed text: no search updates it.
  标签_服务器试用报告数量 = Label(this, "标签_服务器试用报告数量", "总报告数：78203条", 534, 202, 152, 20);
  标签_试用报告下载进度 = Label(this, "标签_试用报告下载进度", "获取进度：0/0页", 534, 226, 152, 16);
  标签_试用相关条数 = Label(this, "标签_试用相关条数", "相关条数：0条", 534, 248, 152, 16);
  // The initial text is the placeholder the focus handlers clear and restore, not a hint text.
  编辑框_报告采集关键词 = Place(new QLineEdit(QStringLiteral("输入搜索关键词"), this), "编辑框_报告采集关键词",
                               534, 270, 102, 22);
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

void ReportsTab::Connect(Services& services, QWidget* messageParent, BusyFlag& busy, RunHost& host) {
  services_ = &services;
  编辑框_报告采集关键词->installEventFilter(this);

  RunDefinition search;
  search.idleCaption = QStringLiteral("开始采集");
  search.runningCaption = QStringLiteral("停止采集");
  search.busyMessage = QString::fromUtf8(kBusyMessageReportSearch);
  search.busyTitle = QString::fromUtf8(kBusyTitleReportSearch);
  search.prepare = [this] { 超级列表框_试用报告->Model()->Clear(); };
  search.body = [tab = QPointer<ReportsTab>(this), hosts = services.hosts](RunContext& context) {
    RunSearch(tab, hosts, context);
  };
  search.closingMessage = QStringLiteral("试用报告数据采集完毕");
  searchButton_ = std::make_unique<RunButton>(按钮_获取试用报告, std::move(search), services.messages, messageParent,
                                              busy, &host);

  connect(超级列表框_试用报告, &ReportListView::rightClicked, this, [this](int, QPoint globalPos) {
    if (SelectedRow() >= 0) 试用报告菜单->popup(globalPos);
  });
  connect(viewReportAction, &QAction::triggered, this, [this] { OpenCell(3); });
  connect(viewProductAction, &QAction::triggered, this, [this] { OpenCell(4); });
  connect(clearReportsAction, &QAction::triggered, this, [this] { 超级列表框_试用报告->Model()->Clear(); });
}

void ReportsTab::RunSearch(const QPointer<ReportsTab>& tab, const HostRoles& hosts, RunContext& context) {
  // The keyword is read anew before every page, so an edit during the search steers the next page.
  auto keyword = [&tab] {
    return UiCall([&tab] { return tab ? ReportKeyword(tab->编辑框_报告采集关键词->text().toStdString()) : std::string(); });
  };
  const std::string first = keyword();
  if (first.empty() || first == kReportKeywordPlaceholder) {
    context.Message(QStringLiteral("请先输入关键词再进行搜索"), QStringLiteral("提示信息"));
    context.SetClosingMessage({});
    return;
  }
  for (int page = 1; !context.Stopped(); ++page) {
    const std::string pageText = std::to_string(page);
    std::optional<ReportPageData> data = FetchReportPage(hosts, pageText, keyword());
    if (!data) break;
    UiCall([&] {
      if (tab) tab->ShowPage(QString::fromStdString(pageText), *data);
    });
  }
}

void ReportsTab::ShowPage(const QString& page, const ReportPageData& data) {
  标签_试用报告下载进度->setText(QStringLiteral("获取进度：") + page + u'/' + QString::fromStdString(data.totalPages) +
                                 QStringLiteral("页"));
  标签_试用相关条数->setText(QStringLiteral("相关条数：") + QString::fromStdString(data.total) + QStringLiteral("条"));
  ReportListModel* model = 超级列表框_试用报告->Model();
  int first = model->RowCount() + 1;
  std::vector<QStringList> rows;
  rows.reserve(data.rows.size());
  for (size_t i = 0; i < data.rows.size(); ++i) {
    const ReportRow& r = data.rows[i];
    rows.push_back({QString::number(first + static_cast<int>(i)), QString::fromStdString(r.productName),
                    QString::fromStdString(r.published), QString::fromStdString(r.reportUrl),
                    QString::fromStdString(r.productUrl)});
  }
  model->AddRows(std::move(rows));
}

int ReportsTab::SelectedRow() const {
  const QModelIndexList selected = 超级列表框_试用报告->selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void ReportsTab::OpenCell(int column) {
  int row = SelectedRow();
  if (row < 0 || services_ == nullptr) return;
  services_->urls->Open(超级列表框_试用报告->Model()->CellText(row, column));
}

bool ReportsTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == 编辑框_报告采集关键词) {
    const QString placeholder = QString::fromUtf8(kReportKeywordPlaceholder);
    if (event->type() == QEvent::FocusIn && 编辑框_报告采集关键词->text() == placeholder) {
      编辑框_报告采集关键词->clear();
    } else if (event->type() == QEvent::FocusOut && 编辑框_报告采集关键词->text().isEmpty()) {
      编辑框_报告采集关键词->setText(placeholder);
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ravo
