#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>

#include "ui/AccountPanel.h"
#include "ui/LedgerChartOpener.h"
#include "ui/RunEnvironment.h"
#include "settings/SettingsFile.h"
#include "ui/TaskControl.h"
#include "records/RecordStores.h"
#include "ui/DealsTab.h"
#include "ui/GiftTab.h"
#include "ui/ReportsTab.h"
#include "ui/SignInTab.h"
#include "ui/TrialTab.h"

#include <filesystem>

namespace ravo {

namespace {

// The window's outer size is 711×604 with a classic frame; the client area below is what remains
// inside that frame, and every control's place is given in client coordinates.
constexpr int kClientWidth = 703;
// Against the outer size this leaves 711 - 703 = 8 pixels across and 604 - 577 = 27 pixels down
// for the frame and title bar.
constexpr int kClientHeight = 577;
constexpr int kTabBarHeight = 22;
// The longest the start-up fetches wait for the window's first paint (a window started minimised
// may not be painted for a long time).
constexpr int kFetchesWaitForPaintMs = 1000;

const QString kSeparator = QString(40, QLatin1Char('_'));

QString HostUrl(const HostRoles& hosts, HostRole role, const char* path) {
  return QString::fromStdString(hosts.Url("https", role, path));
}

// A stand-in for the publisher's code pictures: a framed square with a caption.
QPixmap CodePlaceholder(const QString& caption, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setPen(QPen(QColor(0x2e, 0x8b, 0x57), 6));
  // For side 231 the rectangle is 215 wide and runs from 8 to 223; the 6-pixel pen reaches 3
  // pixels further on either side, so the frame still fits inside the pixmap.
  painter.drawRect(8, 8, side - 16, side - 16);
  painter.setPen(Qt::darkGray);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, caption);
  return pixmap;
}

}  // namespace

FunctionTabs::FunctionTabs(QWidget* parent) : QWidget(parent) {
  pages_ = new QStackedWidget(this);
  bar_ = new QTabBar(this);
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
  connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
    // The bar reports -1 when it has no current tab. For a real index the page is built before the
    // stack switches to it.
    if (index >= 0) Page(index);
    pages_->setCurrentIndex(index);
    emit currentChanged(index);
  });
}

int FunctionTabs::AddPage(QWidget* page, const QString& text, const QString& hint) {
  // The empty entry keeps builders_ in step with the tab indexes. It must be in place before
  // AddTab, because adding the first tab makes it current, which runs Page(0) at once.
  builders_.emplace_back();
  return AddTab(page, text, hint);
}

int FunctionTabs::AddPage(std::function<QWidget*()> build, const QString& text, const QString& hint) {
  builders_.push_back(std::move(build));
  // An empty stand-in keeps the page's place in the stack until the page is built.
  return AddTab(new QWidget(pages_), text, hint);
}

QWidget* FunctionTabs::Page(int index) {
  std::function<QWidget*()>& builder = builders_[static_cast<size_t>(index)];
  if (builder) {
    // Moved out and cleared before the call, so that a nested Page for the same index does not
    // build a second time. The reference is not touched after build, which could have grown the
    // vector and moved its elements.
    const std::function<QWidget*()> build = std::move(builder);
    builder = nullptr;
    QWidget* page = build();
    QWidget* standIn = pages_->widget(index);
    pages_->insertWidget(index, page);
    pages_->removeWidget(standIn);
    // removeWidget only takes the widget out of the stack, it does not delete it.
    delete standIn;
  }
  return pages_->widget(index);
}

int FunctionTabs::AddTab(QWidget* page, const QString& text, const QString& hint) {
  // The page goes in before its tab, because the first addTab switches to it immediately.
  pages_->addWidget(page);
  int index = bar_->addTab(text);
  if (!hint.isEmpty()) bar_->setTabToolTip(index, hint);
  // Pages and bar take the size this widget has now, so the owner sets its geometry before adding
  // pages, as MainWindow does.
  pages_->setGeometry(0, 0, width(), height());
  bar_->setGeometry(0, 0, width(), kTabBarHeight);
  // The pages fill the whole area from y = 0, so the bar has to lie above them to stay visible in
  // its strip at the top.
  bar_->raise();
  return index;
}

// The controls are children of the dialog and are deleted with it.
WeChatFollowWindow::WeChatFollowWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WeChatFollowWindow"));
  setWindowTitle(QStringLiteral("微信关注青禾坊"));
  setFixedSize(528, 321);
  setModal(true);
  图片框1 = new PictureBox(QStringLiteral("图片框1"), this);
  图片框1->setGeometry(20, 18, 231, 231);
  图片框1->ShowPixmap(CodePlaceholder(QStringLiteral("微信订阅号"), 231));
  图片框2 = new PictureBox(QStringLiteral("图片框2"), this);
  图片框2->setGeometry(270, 18, 231, 231);
  图片框2->ShowPixmap(CodePlaceholder(QStringLiteral("微信小程序"), 231));
  标签1 = MakeLabel(this, QStringLiteral("标签1"), QStringLiteral("微信订阅号"), {38, 250, 192, 32});
  标签2 = MakeLabel(this, QStringLiteral("标签2"), QStringLiteral("微信小程序"), {289, 250, 192, 32});
  for (QLabel* label : {标签1, 标签2}) label->setAlignment(Qt::AlignCenter);
}

MainWindow::MainWindow(Services& services, WindowStart start, QWidget* parent)
    : QMainWindow(parent), services_(services) {
  setObjectName(QStringLiteral("窗口"));
  sessions.Set(std::make_shared<StoreSession>(services_.hosts));
  channel = new UiChannel(this);
  runHost.channel = channel;
  runHost.closed = [this](const RunClosing& run) { OnRunClosed(run); };
  runHost.loginEnded = [this](const std::shared_ptr<StoreSession>& session) { account->LoginEnded(session); };
  runHost.workers = &workers_;
  runHost.life = std::make_shared<Lifetime>();
  runHost.session = [this] { return sessions.Get(); };
  setWindowTitle(QString::fromUtf8(kProductCaption) +
                 QString::fromStdString(services_.hosts.Host(HostRole::PublisherSiteHost)));
  move(50, 50);
  setFixedSize(kClientWidth, kClientHeight);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);

  高级选择夹_功能 = new FunctionTabs(client);
  高级选择夹_功能->setObjectName(QStringLiteral("高级选择夹_功能"));
  高级选择夹_功能->setGeometry(-1, 0, 702, 552);
  FunctionTabs* tabs = 高级选择夹_功能;
  giftTab = new GiftTab(tabs->PageHost());
  tabs->AddPage(giftTab, QStringLiteral("京东关注领京豆"), QStringLiteral("领取每日京豆"));
  signInTab.Bind(tabs, tabs->AddPage([this] { return BuildSignInTab(); }, QStringLiteral("京东签到领京豆"), {}));
  trialTab.Bind(tabs, tabs->AddPage([this] { return BuildTrialTab(); }, QStringLiteral("京东试用申请"),
                                    QStringLiteral("自动申请京东试用商品")));
  reportsTab.Bind(tabs, tabs->AddPage([this] { return BuildReportsTab(); }, QStringLiteral("试用报告"), {}));
  dealsTab.Bind(tabs, tabs->AddPage([this] { return BuildDealsTab(); }, QStringLiteral("全网线报"), {}));
  connect(tabs, &FunctionTabs::currentChanged, this, &MainWindow::OnTabChanged);

  BuildWindowControls(client);

  时钟1 = new QTimer(this);
  时钟1->setObjectName(QStringLiteral("时钟1"));
  时钟_心跳包 = new QTimer(this);
  时钟_心跳包->setObjectName(QStringLiteral("时钟_心跳包"));
  时钟_自动关机 = new QTimer(this);
  时钟_自动关机->setObjectName(QStringLiteral("时钟_自动关机"));
  shutdown = std::make_unique<ShutdownControl>(时钟_自动关机, services_.power, services_.messages, this);

  AccountControls controls;
  controls.scanHint = 标签_扫码登陆提示;
  controls.avatar = 图片框_用户头像;
  controls.qrCode = 图片框_二维码;
  controls.userName = 标签_登陆用户名;
  controls.unfollow = 按钮_店铺取关;
  controls.logout = 按钮_退出;
  controls.loginState = 标签_登陆状态;
  controls.beanCount = 标签_京豆数量;
  controls.beanRefresh = 标签_京豆刷新;
  controls.accounts = 标签_切换账号;
  controls.poll = 时钟1;
  controls.heartbeat = 时钟_心跳包;
  account = new AccountPanel(services_, controls, sessions, runHost, this);
  if (start.scan) account->ScanAtFirstLogin();
  connect(account, &AccountPanel::loginEnded, this, &MainWindow::NotifyLoginEnded);
  if (services_.notifier) {
    noticeActions_->channel = channel;
    // The notifier calls from a thread of its own, possibly as the window goes: the action reaches
    // the window through its channel, and only while the window is there.
    services_.notifier->SetActionHandler([actions = noticeActions_, this](std::uint32_t id, const std::string& key) {
      std::lock_guard lock(actions->mutex);
      if (actions->channel != nullptr) actions->channel->Post([this, id, key] { OnNoticeAction(id, key); });
    });
  }
  records = std::make_unique<RecordStores>();
  account->SetRecords(records.get());
  connect(account, &AccountPanel::loggedIn, this, &MainWindow::OpenRecords);
  connect(account, &AccountPanel::loggedOut, this, [this] { records->Close(); });
  // The account the runs act for, by the name its records and the terminal know it by.
  auto loggedInAs = std::make_shared<std::string>();
  connect(account, &AccountPanel::loggedIn, this, [loggedInAs](const QString& name) { *loggedInAs = name.toStdString(); });
  connect(account, &AccountPanel::loggedOut, this, [loggedInAs] { loggedInAs->clear(); });

  environment_.services = &services_;
  environment_.messageParent = this;
  environment_.busy = &busy;
  environment_.host = &runHost;
  environment_.checkSession = [this] { return account->CheckSession(); };
  environment_.sessionRefused = [this] { account->SessionRefused(); };
  environment_.shutdownWanted = [this] { return 选择框_申请完成关机->isChecked(); };
  environment_.watchShutdownWanted = [this](QObject* context, std::function<void()> changed) {
    connect(选择框_申请完成关机, &QCheckBox::toggled, context, [changed = std::move(changed)] { changed(); });
  };
  environment_.shutdown = shutdown.get();
  environment_.records = records.get();
  environment_.account = [loggedInAs] { return *loggedInAs; };
  giftTab->Connect(environment_);
  ledgerChart = new LedgerChartOpener(environment_, 标签_京豆数量, this);
  // The chart is of the login that ended; the next one's opens anew.
  connect(account, &AccountPanel::loggedOut, ledgerChart, &LedgerChartOpener::CloseChart);

  RunCreationSequence();
}

QWidget* MainWindow::BuildSignInTab() {
  auto* tab = new SignInTab(高级选择夹_功能->PageHost());
  tab->Connect(environment_);
  return tab;
}

QWidget* MainWindow::BuildTrialTab() {
  auto* tab = new TrialTab(高级选择夹_功能->PageHost());
  tab->Connect(environment_);
  return tab;
}

QWidget* MainWindow::BuildReportsTab() {
  auto* tab = new ReportsTab(高级选择夹_功能->PageHost());
  tab->Connect(services_, this, busy, runHost);
  return tab;
}

QWidget* MainWindow::BuildDealsTab() {
  auto* tab = new DealsTab(高级选择夹_功能->PageHost());
  tab->SetFeedHosts(services_.hosts);
  tab->SetRunHost(runHost);
  tab->SetSiteAddress(QString::fromStdString(services_.hosts.Host(HostRole::PublisherSiteHost)));
  // The tab supplies just a path and query; scheme and host are put in front here, so its links
  // follow the configured publisher host.
  connect(tab, &DealsTab::siteLinkActivated, this, [this](const QString& pathAndQuery) {
    services_.urls->Open(QString::fromStdString(services_.hosts.Url("https", HostRole::PublisherSiteHost,
                                                                    pathAndQuery.toStdString())));
  });
  return tab;
}

MainWindow::~MainWindow() {
  {
    std::lock_guard lock(noticeActions_->mutex);
    noticeActions_->channel = nullptr;
  }
  // Runs and one-off requests end at once: their waits return, their requests are cancelled, and
  // nothing they post is carried out any more. Then they are joined, before anything they reach goes.
  channel->Close();
  runHost.life->End();
  if (std::shared_ptr<StoreSession> session = sessions.Get()) session->End();
  busy.RequestStop();
  workers_.JoinAll();
}

void MainWindow::BuildWindowControls(QWidget* client) {
  const HostRoles& hosts = services_.hosts;
  简单超文本框2 = new QLabel(client);
  简单超文本框2->setObjectName(QStringLiteral("简单超文本框2"));
  简单超文本框2->setGeometry(530, 4, 168, 16);
  // Our own fixed link texts; the host comes from the settings and is escaped like any text.
  简单超文本框2->setTextFormat(Qt::RichText);
  简单超文本框2->setText(QStringLiteral("<a href=\"%1\">访问青禾坊论坛</a>&nbsp;&nbsp;&nbsp;<a href=\"%2\">问题反馈</a>")
                                .arg(HostUrl(hosts, HostRole::PublisherSiteHost, "/?ref=vozavi").toHtmlEscaped(),
                                     HostUrl(hosts, HostRole::PublisherSiteHost, "/forum-40-1.html").toHtmlEscaped()));
  简单超文本框2->setOpenExternalLinks(false);
  connect(简单超文本框2, &QLabel::linkActivated, this, &MainWindow::OpenPublisherLink);

  标签_扫码登陆提示 = MakeLabel(client, QStringLiteral("标签_扫码登陆提示"), QStringLiteral("请使用京东APP扫码登陆"), {550, 27, 136, 24});
  图片框_用户头像 = new PictureBox(QStringLiteral("图片框_用户头像"), client);
  图片框_用户头像->setGeometry(533, 28, 161, 84);
  图片框_二维码 = new PictureBox(QStringLiteral("图片框_二维码"), client);
  图片框_二维码->setGeometry(533, 57, 161, 111);
  // The code is square and centred in its box: the strip to the right of it is free.
  标签_切换账号 = new ClickableLabel(QStringLiteral("标签_切换账号"), QStringLiteral("账号"), client);
  标签_切换账号->setGeometry(670, 57, 24, 16);
  标签_切换账号->setToolTip(QStringLiteral("用已保存的账号登陆"));
  标签_登陆用户名 = MakeLabel(client, QStringLiteral("标签_登陆用户名"), {}, {533, 116, 161, 26});
  按钮_店铺取关 = new QPushButton(QStringLiteral("店铺取关"), client);
  按钮_店铺取关->setObjectName(QStringLiteral("按钮_店铺取关"));
  按钮_店铺取关->setGeometry(535, 148, 78, 23);
  按钮_退出 = new QPushButton(QStringLiteral("退出"), client);
  按钮_退出->setObjectName(QStringLiteral("按钮_退出"));
  按钮_退出->setGeometry(618, 148, 78, 23);
  标签1 = MakeLabel(client, QStringLiteral("标签1"), kSeparator, {534, 162, 161, 16});
  标签_状态 = MakeLabel(client, QStringLiteral("标签_状态"), QStringLiteral("状   态"), {536, 178, 38, 16});
  // Its narrow place holds the short states; the longer ones ("无法连接京东，正在重试") are drawn smaller.
  标签_登陆状态 = new FittingLabel(QStringLiteral("标签_登陆状态"), QStringLiteral("请使用京东账号登陆"), {579, 178, 112, 16}, client);
  标签7 = MakeLabel(client, QStringLiteral("标签7"), kSeparator, {534, 186, 161, 16});
  标签13 = MakeLabel(client, QStringLiteral("标签13"), QStringLiteral("当前京豆数量："), {534, 203, 81, 16});
  标签_京豆数量 = MakeLabel(client, QStringLiteral("标签_京豆数量"), QStringLiteral("0"), {615, 203, 48, 16});
  标签_京豆刷新 = new ClickableLabel(QStringLiteral("标签_京豆刷新"), QStringLiteral("刷新"), client);
  标签_京豆刷新->setGeometry(669, 203, 24, 16);
  标签21 = MakeLabel(client, QStringLiteral("标签21"), kSeparator, {534, 210, 161, 16});
  标签38 = new ClickableLabel(QStringLiteral("标签38"), QStringLiteral("微信关注我们"), client);
  标签38->setGeometry(3, 548, 109, 29);
  connect(标签38, &ClickableLabel::clicked, this, [this] {
    WeChatFollowWindow window(this);
    window.exec();
  });
  标签39 = MakeLabel(client, QStringLiteral("标签39"), QStringLiteral("交流群：请到青禾坊论坛查看最新群号"), {116, 555, 420, 16});
  选择框_申请完成关机 = new QCheckBox(QStringLiteral("完成任务后自动关机"), client);
  选择框_申请完成关机->setObjectName(QStringLiteral("选择框_申请完成关机"));
  选择框_申请完成关机->setGeometry(573, 556, 128, 16);

  // The separators lie under the captions they frame.
  for (QLabel* separator : {标签1, 标签7, 标签21}) separator->lower();
  高级选择夹_功能->lower();
}

void MainWindow::RunCreationSequence() {
  // The two start-up fetches (the deals feed and the login code) go out once the window has been
  // painted, so that their threads' TLS set-up does not share the processor with building and first
  // painting it. A window that is not shown when the event loop starts starts them at once.
  QTimer::singleShot(0, this, [this] {
    // If the window is visible but not yet painted, the flag leaves the start to paintEvent. In
    // the other cases waiting for a paint gains nothing.
    if (painted_ || !isVisible()) StartFetches();
    else fetchesWaitForPaint_ = true;
  });
  // The fallback when no paint comes within 1000 ms. It fires in the normal case too, where
  // StartFetches finds the work already started and returns.
  QTimer::singleShot(kFetchesWaitForPaintMs, this, &MainWindow::StartFetches);
#ifdef _WIN32
  {
    // The error_code overloads report a failure without throwing, and the code is dropped, so
    // start-up goes on even if the directory cannot be made.
    std::error_code ignored;
    if (!std::filesystem::is_directory("c:\\windows\\softinfo", ignored))
      std::filesystem::create_directories("c:\\windows\\softinfo", ignored);
  }
#endif
  // Fills the two fields that RunClosingSequence writes back to the same settings file.
  ModeSettings settings = LoadModeSettings(services_.settingsPath);
  giftTab->编辑框_穷举开始ID->setText(QString::fromStdString(settings.startId));
  giftTab->编辑框_穷举数量->setText(QString::fromStdString(settings.count));
  标签_京豆数量->setText(QStringLiteral("未登陆"));
  // Shows the awaiting-scan view right away, as StartLogin does not run until the fetches are
  // released.
  account->LoginPanelState(kAwaitingScan);
  // Left to the event loop, so the message box does not open in the middle of the constructor.
  if (!services_.settingsProblem.empty())
    QTimer::singleShot(0, this, [this] {
      services_.messages->Show(this, QString::fromStdString(services_.settingsProblem), QStringLiteral("提示信息"),
                               MessageButtons::Ok);
    });
}

void MainWindow::StartFetches() {
  // Up to three routes lead here: the zero timer, the first paint and the 1000 ms fallback. The
  // first to arrive does the work.
  if (fetchesStarted_) return;
  fetchesStarted_ = true;
  fetchesWaitForPaint_ = false;
  // 600000 ms is ten minutes, and the timer does not fire until that time has passed, so the first
  // refresh is called directly.
  dealsTab->时钟_全网线报刷新->start(600000);
  dealsTab->RefreshDeals();
  account->StartLogin();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  painted_ = true;
  // Once this paint has gone to the screen.
  if (fetchesWaitForPaint_) QTimer::singleShot(0, this, &MainWindow::StartFetches);
  // Cleared so that later repaints queue no further start.
  fetchesWaitForPaint_ = false;
}

void MainWindow::OnTabChanged(int index) {
  // Indexes follow the order of the AddPage calls: 0 is the gift tab and 1 the sign-in tab. Moving
  // to 2, the trial tab, hides the bean labels and their separator.
  bool beanTabs = index == 0 || index == 1;
  for (QWidget* w : std::initializer_list<QWidget*>{标签13, 标签21, 标签_京豆数量, 标签_京豆刷新}) w->setVisible(beanTabs);
}

void MainWindow::OpenRecords(const QString& account) {
  // Without a settings file there is no place of the user's own for the records either.
  if (services_.settingsPath.empty()) return;
  // Opening checks the file's integrity, which takes a while on a big file: a worker does it.
  const std::filesystem::path file = services_.settingsPath.parent_path() / kRecordsFileName;
  RecordStores* stores = records.get();
  std::shared_ptr<StoreSession> session = sessions.Get();
  workers_.Start([this, stores, file, session, name = account.toStdString(), balance = this->account->LoginBalance()] {
    const RecordStores::OpenOutcome outcome = stores->Open(file, name);
    // The balance the login read is the ledger's first of this login.
    if (outcome.status != RecordStores::OpenStatus::Failed && !session->Ended()) RecordBalanceSeen(stores, balance);
    channel->Post([this, stores, file, session, outcome] {
      // A logout while the file was being opened: the records of that login stay closed.
      if (session != sessions.Get() || session->Ended()) {
        stores->Close();
        return;
      }
      ShowRecordsOutcome(file, outcome);
      emit recordsOpened();
    });
  });
}

void MainWindow::ShowRecordsOutcome(const std::filesystem::path& file, const RecordStores::OpenOutcome& outcome) {
  QString text;
  if (outcome.status == RecordStores::OpenStatus::Recreated)
    text = QStringLiteral("本地记录文件已损坏，已改名保留为 %1，并新建了记录文件")
               .arg(QString::fromStdString(outcome.setAside.filename().string()));
  else if (outcome.status == RecordStores::OpenStatus::Failed)
    text = QStringLiteral("无法打开本地记录文件 %1（%2），本次登陆不会记录已领取的店铺和已申请的试用")
               .arg(QString::fromStdString(file.string()), QString::fromStdString(outcome.problem));
  if (!text.isEmpty()) services_.messages->Show(this, text, QStringLiteral("提示信息"), MessageButtons::Ok);
}

void MainWindow::OnRunClosed(const RunClosing& run) {
  // A run that ended on failures the store was not yet asked about may have met a login it ended:
  // one question tells. A run the person stopped, or a logout ended, says nothing of the login.
  if (run.forAccount && run.loginInDoubt && run.outcome.end != RunOutcome::End::Stopped)
    account->ConfirmLogin(run.session);
  // A pass the store paused is one the person may want to start again later: told when to.
  if (const std::optional<ThrottleHalt>& halt = run.outcome.throttled; halt && run.passKind) {
    const PausedPass paused{.kind = *run.passKind,
                            .done = halt->done,
                            .total = halt->total,
                            .retryAt = std::chrono::time_point_cast<std::chrono::seconds>(halt->retryAt)};
    NotifyWhileAway(PausedPassNotice(paused, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())),
                    &NoticeSwitches::throttled, false);
  }
}

void MainWindow::NotifyLoginEnded(const QString& name) {
  // A remembered account's reminder is the timer's too: at most one a day between them, while its
  // login stays ended. An account nobody remembered is told once for each login that ended.
  auto due = [path = services_.settingsPath, nick = name.toStdString()] {
    const std::optional<RememberedAccount> remembered = FindRememberedAccount(path, nick);
    if (!remembered || remembered->key != RememberedAccountKey(nick)) return true;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    NoteLoginEnded(path, remembered->key, now);
    return ClaimLoginReminder(path, remembered->key, now);
  };
  NotifyWhileAway(LoginEndedNotice(name.toStdString()), &NoticeSwitches::loginEnded, true, std::move(due));
}

void MainWindow::NotifyWhileAway(Notification notice, bool NoticeSwitches::*wanted, bool opensScanCode,
                                 std::function<bool()> due) {
  std::shared_ptr<Notifier> notifier = services_.notifier;
  // The person at the window sees what there is to see there.
  if (!notifier || isActiveWindow()) return;
  // The switch is a file read and the notification a bus call: both wait, so a worker does them.
  workers_.Start([this, notifier, wanted, opensScanCode, path = services_.settingsPath, notice = std::move(notice),
                  due = std::move(due)] {
    if (!(LoadNoticeSwitches(path).*wanted)) return;
    if (due && !due()) return;
    const NotifySent sent = notifier->Send(notice);
    if (sent.shown && opensScanCode) channel->Post([this, id = sent.id] { loginNotices_.insert(id); });
  });
}

void MainWindow::OnNoticeAction(std::uint32_t id, const std::string& key) {
  if (key == kLoginActionKey && loginNotices_.count(id) > 0) ShowScanCode();
}

void MainWindow::ShowScanCode() {
  if (isMinimized()) showNormal();
  else show();
  raise();
  activateWindow();
  // A code that did not come is asked for now, for the person who came to scan it; a login made
  // since the notice stays as it is.
  if (!sessions.Get()->LoggedIn()) account->FetchCodeAgain();
}

void MainWindow::OpenPublisherLink(const QString& url) { services_.urls->Open(url); }

void MainWindow::RunClosingSequence(bool openPage) {
  // The first call decides: after a call with openPage false, a later closeEvent returns here and
  // opens no page.
  if (closingDone_) return;
  closingDone_ = true;
  records->Close();
  SaveModeSettings(services_.settingsPath, giftTab->编辑框_穷举开始ID->text().toStdString(),
                   giftTab->编辑框_穷举数量->text().toStdString());
  if (openPage) services_.urls->Open(HostUrl(services_.hosts, HostRole::PublisherSiteHost, "/xianbao?ref=vozavi"));
  emit closed();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  RunClosingSequence(true);
  QMainWindow::closeEvent(event);
}

}  // namespace ravo
