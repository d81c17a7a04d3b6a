#include "ui/DealsTab.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

#include "deals/DealsFeed.h"
#include "session/RunControl.h"
#include "ui/FormBuilder.h"
#include "ui/ReportList.h"
#include "ui/TaskControl.h"
#include "ui/UiChannel.h"
#include "ui/Widgets.h"

namespace ravo {

using namespace form;

namespace {

// The advertisement's fixed lines; the site's address follows as the last line.
constexpr char kAdvertisement[] =
    "青禾坊每日线报\n"
    "全天候收集全网好价\n"
    "京东、天猫、拼多多\n"
    "优惠券、红包、白菜价\n"
    "秒杀、免单、神价格\n"
    "每日更新数百条线报\n"
    "人工筛选，实时推送\n"
    "省钱购物从这里开始\n"
    "更多线报请访问\n"
    "青禾坊官网：";

// The link box: two links on the first line, two on the third, one on the fifth, three blanks
// between links on a line. The text is fixed here, never built from server text. Its lines are
// set closer than the face's natural spacing so that all five fit the box's 63 pixels.
constexpr char kSiteLinks[] =
    "<p style=\"white-space: pre; line-height: 12px; -qt-line-height-type: fixed; margin: 0px;\">"
    "<a href=\"/?ref=vozavi\">青禾坊论坛</a>   <a href=\"/xianbao/?ref=vozavi\">实时线报</a><br><br>"
    "<a href=\"/fulishe/?ref=vozavi\">红包福利</a>   <a href=\"/baicai/?ref=vozavi\">每日白菜</a><br><br>"
    "<a href=\"/zhaoquan/?ref=vozavi\">优惠券搜索</a></p>";

// The banner above the advertisement, drawn rather than shipped as a file.
QPixmap Banner(const QSize& size, QFont font) {
  QPixmap pixmap(size);
  QPainter painter(&pixmap);
  QLinearGradient fill(0, 0, size.width(), size.height());
  fill.setColorAt(0, QColor(0xd9, 0x30, 0x25));
  fill.setColorAt(1, QColor(0xf2, 0x7a, 0x1a));
  painter.fillRect(pixmap.rect(), fill);
  // Regular weight: a bold face would load a second CJK font file for these few characters alone.
  font.setPointSize(14);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("青禾坊 · 全网线报"));
  return pixmap;
}

}  // namespace

DealsTab::DealsTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DealsTab"));
  setFixedSize(kWidth, kHeight);
  setFont(FormFont(font()));
  UsePageStyle(this);

  超级列表框_全网线报 = new ReportListView(QStringLiteral("超级列表框_全网线报"),
                                           {{QStringLiteral("ID"), 25},
                                            {QStringLiteral("标题"), 303},
                                            {QStringLiteral("发布时间"), 130},
                                            {QStringLiteral("来源"), 50}},
                                           false, this);
  超级列表框_全网线报->setGeometry(0, 48, 529, 496);
  // The ID column is narrower than the header's default minimum, which would widen it.
  超级列表框_全网线报->SetColumnWidth(0, 25);

  时钟_全网线报刷新 = new QTimer(this);
  时钟_全网线报刷新->setObjectName(QStringLiteral("时钟_全网线报刷新"));
  connect(时钟_全网线报刷新, &QTimer::timeout, this, &DealsTab::RefreshDeals);

  标签26 = Label(this, "标签26", "此处仅为最新线报展示，线报内容请到青禾坊【全网线报】查看", 4, 26, 341, 20);
  标签35 = Link(this, "标签35", "点击访问", 355, 26, 54, 20);
  标签_下次更新时间 = Link(this, "标签_下次更新时间", "每10分钟自动更新", 424, 26, 97, 20);
  标签35->installEventFilter(this);
  标签_下次更新时间->installEventFilter(this);

  // A column of bars, one per line, enough of them to reach the bottom.
  标签34 = Label(this, "标签34", "", 525, 23, 10, 519);
  标签34->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  int lines = 标签34->height() / std::max(1, 标签34->fontMetrics().lineSpacing()) + 1;
  QStringList bars(lines, QStringLiteral("|"));
  标签34->setText(bars.join(u'\n'));

  图片框1 = Place(new QLabel(this), "图片框1", 532, 229, 164, 51);
  图片框1->setTextFormat(Qt::PlainText);
  图片框1->setAlignment(Qt::AlignCenter);
  图片框1->setPixmap(Banner(图片框1->size(), font()));

  标签36 = Label(this, "标签36", kAdvertisement, 536, 282, 152, 208);
  SetSiteAddress(QString());

  简单超文本框1 = Place(new QLabel(this), "简单超文本框1", 535, 481, 160, 63);
  简单超文本框1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  简单超文本框1->setTextFormat(Qt::RichText);
  简单超文本框1->setOpenExternalLinks(false);
  简单超文本框1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  简单超文本框1->setText(QString::fromUtf8(kSiteLinks));
  connect(简单超文本框1, &QLabel::linkActivated, this, &DealsTab::siteLinkActivated);
}

bool DealsTab::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == 标签35) {
      emit siteLinkActivated(QStringLiteral("/xianbao?ref=vozavi"));
      return true;
    }
    if (watched == 标签_下次更新时间) {
      emit siteLinkActivated(QStringLiteral("?ref=vozavi"));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

DealsTab::~DealsTab() {
  if (feed_) feed_->Stop();
}

void DealsTab::SetRunHost(RunHost& host) {
  if (feed_) return;
  auto feed = std::make_shared<DealsFeedLoop>(host.life->CancelFlag());
  std::shared_ptr<const Lifetime> life = host.life;
  // The loop holds the lifetime's cancel flag, so it holds the lifetime too.
  if (!host.workers->Start([feed, life] { feed->Serve(); })) return;
  // The window's join of its workers must find the loop ending.
  host.life->OnEnd([feed] { feed->Stop(); });
  channel_ = host.channel;
  feed_ = std::move(feed);
}

void DealsTab::RefreshDeals() {
  // A feed that answers slower than the timer ticks must not pile up fetches.
  if (refreshing_ || !feed_) return;
  refreshing_ = feed_->Request(hosts_, [self = QPointer<DealsTab>(this), channel = channel_](std::vector<DealRow> deals) {
    channel->Post([self, deals = std::move(deals)] {
      if (self) self->FinishRefresh(deals);
    });
  });
}

void DealsTab::FinishRefresh(const std::vector<DealRow>& deals) {
  refreshing_ = false;
  AppendDeals(deals);
  emit dealsRefreshed();
}

void DealsTab::AppendDeals(const std::vector<DealRow>& deals) {
  if (deals.empty()) return;
  ReportListModel* model = 超级列表框_全网线报->Model();
  // Only the window thread adds to this list, so the count cannot move between here and the append;
  // one batch keeps a refresh as cheap on a long list as on an empty one.
  int first = model->RowCount() + 1;
  // The list is never cleared, so every kept byte counts: the two source names are shared by all
  // rows instead of copied into each, and titles keep no spare room.
  static const QString kForum = QString::fromUtf8(DealSourceName(DealSource::Forum));
  static const QString kWeibo = QString::fromUtf8(DealSourceName(DealSource::Weibo));
  std::vector<QStringList> rows;
  rows.reserve(deals.size());
  for (size_t i = 0; i < deals.size(); ++i) {
    // Decoding reserves a unit per UTF-8 byte, three times what a Chinese title needs.
    QString title = QString::fromStdString(deals[i].title);
    title.squeeze();
    rows.push_back({QString::number(first + static_cast<int>(i)), title, QString::fromStdString(deals[i].published),
                    deals[i].source == DealSource::Forum ? kForum : kWeibo});
  }
  model->AddRows(std::move(rows));
}

void DealsTab::SetSiteAddress(const QString& address) {
  标签36->setText(QString::fromUtf8(kAdvertisement) + u'\n' + address);
}

}  // namespace ravo
