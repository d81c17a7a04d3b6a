#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "notify/Notices.h"
#include "records/RecordStores.h"
#include "session/RunControl.h"
#include "session/SessionSlot.h"
#include "ui/RunEnvironment.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/Widgets.h"

namespace ravo {

class GiftTab;
class SignInTab;
class TrialTab;
class ReportsTab;
class DealsTab;
class ShutdownControl;
class AccountPanel;
class LedgerChartOpener;

inline constexpr char kProductCaption[] = "青禾坊ravo V2.5 青禾坊-";

// The function tab control. Its pages share the control's own coordinates (the tab row lies over the
// top of each page), so a page places its controls exactly where the form says.
//
// A page may be given as the function that builds it: it is then built the first time its tab is
// chosen or Page() is asked for it. Only the first page is seen at start-up, and building the
// others then took a good share of the time before the window's first paint.
class FunctionTabs : public QWidget {
  Q_OBJECT

 public:
  explicit FunctionTabs(QWidget* parent);
  // Pages are best built with this as their parent: moving a finished page under it would make Qt
  // resolve fonts and palettes again for every control on it.
  QWidget* PageHost() const { return pages_; }
  int AddPage(QWidget* page, const QString& text, const QString& hint);
  // `build` makes the page with PageHost() as its parent; it is called once, when first needed.
  int AddPage(std::function<QWidget*()> build, const QString& text, const QString& hint);
  int CurrentIndex() const { return bar_->currentIndex(); }
  void SetCurrentIndex(int index) { bar_->setCurrentIndex(index); }
  int Count() const { return bar_->count(); }
  QString TabText(int index) const { return bar_->tabText(index); }
  QString TabHint(int index) const { return bar_->tabToolTip(index); }
  // The page, built now when it was not yet.
  QWidget* Page(int index);
  bool IsBuilt(int index) const { return !builders_[static_cast<size_t>(index)]; }

 signals:
  void currentChanged(int index);

 private:
  int AddTab(QWidget* slot, const QString& text, const QString& hint);

  QTabBar* bar_;
  QStackedWidget* pages_;
  // Per page: its builder until it has been built, then empty.
  std::vector<std::function<QWidget*()>> builders_;
};

// One of the function tab control's pages, typed, built on first use like the page itself: reaching
// through it builds the page.
template <typename Page>
class TabPage {
 public:
  void Bind(FunctionTabs* tabs, int index) {
    tabs_ = tabs;
    index_ = index;
  }
  Page* get() const { return static_cast<Page*>(tabs_->Page(index_)); }
  bool IsBuilt() const { return tabs_->IsBuilt(index_); }
  Page* operator->() const { return get(); }
  Page& operator*() const { return *get(); }
  operator Page*() const { return get(); }

 private:
  FunctionTabs* tabs_ = nullptr;
  int index_ = -1;
};

// The small window with the publisher's WeChat codes.
class WeChatFollowWindow : public QDialog {
  Q_OBJECT

 public:
  explicit WeChatFollowWindow(QWidget* parent);
  PictureBox* 图片框1;
  PictureBox* 图片框2;
  QLabel* 标签1;
  QLabel* 标签2;
};

// How the window starts.
struct WindowStart {
  // On a code to scan, without trying the remembered login: the person was told it has ended.
  bool scan = false;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(Services& services, WindowStart start = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Saves the settings and opens the publisher's closing page, once: a second call does nothing.
  // With openPage false (the session or the process is ending) only the settings are saved.
  void RunClosingSequence(bool openPage = true);

  Services& services() { return services_; }

  // In front of the person, on the account panel's code when no login is shown (what a login
  // notice's action asks for). Window thread.
  void ShowScanCode();

  FunctionTabs* 高级选择夹_功能;
  GiftTab* giftTab;
  // Built when first chosen or reached for; the deals page also once the window has been painted,
  // as its feed is fetched at start-up.
  TabPage<SignInTab> signInTab;
  TabPage<TrialTab> trialTab;
  TabPage<ReportsTab> reportsTab;
  TabPage<DealsTab> dealsTab;

  QLabel* 简单超文本框2;
  QLabel* 标签_扫码登陆提示;
  PictureBox* 图片框_用户头像;
  PictureBox* 图片框_二维码;
  QLabel* 标签_登陆用户名;
  QPushButton* 按钮_店铺取关;
  QPushButton* 按钮_退出;
  QLabel* 标签1;
  QLabel* 标签_状态;
  QLabel* 标签_登陆状态;
  QLabel* 标签7;
  QLabel* 标签13;
  QLabel* 标签_京豆数量;
  ClickableLabel* 标签_京豆刷新;
  // Beside the code: opens the remembered accounts to pick one.
  ClickableLabel* 标签_切换账号;
  QLabel* 标签21;
  ClickableLabel* 标签38;
  QLabel* 标签39;
  QCheckBox* 选择框_申请完成关机;

  QTimer* 时钟1;
  QTimer* 时钟_心跳包;
  QTimer* 时钟_自动关机;
  // The login, the logged-in panel, logout, keep-alive and unfollowing.
  AccountPanel* account;
  // The logged-in account's collected shops and applied trials; open while logged in.
  std::unique_ptr<RecordStores> records;
  // The bean count's context menu and the chart of the ledger it opens.
  LedgerChartOpener* ledgerChart = nullptr;
  // Arms 时钟_自动关机 after a run and powers off on its ticks.
  std::unique_ptr<ShutdownControl> shutdown;

  // The store session of the login under way or completed; a logout puts a new one in.
  SessionSlot sessions;
  // The one flag that lets one run go at a time.
  BusyFlag busy;
  // How runs reach the window: the one channel, the workers, the program's lifetime and the session.
  UiChannel* channel;
  RunHost runHost;


 signals:
  // After the closing sequence has run.
  void closed();
  // The records of a login are open, or failed to open and the message saying so was shown.
  void recordsOpened();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildWindowControls(QWidget* client);
  QWidget* BuildSignInTab();
  QWidget* BuildTrialTab();
  QWidget* BuildReportsTab();
  QWidget* BuildDealsTab();
  void RunCreationSequence();
  void StartFetches();
  void OnTabChanged(int index);
  void OpenPublisherLink(const QString& url);
  void OpenRecords(const QString& account);
  void ShowRecordsOutcome(const std::filesystem::path& file, const RecordStores::OpenOutcome& outcome);
  // Every run's end, whatever its tab: what its outcome asks of the window beside the closing
  // message.
  void OnRunClosed(const RunClosing& run);
  // The person is told of a login the store ended by a notification, when the window is not the
  // one they are looking at.
  void NotifyLoginEnded(const QString& account);
  // Sends `notice` when the window is not the active one and the settings' switch `wanted` is on;
  // with `opensScanCode`, its default action brings the window up on the code.
  // `due`, when given, is asked on the worker, after the switch, whether the notice is due now.
  void NotifyWhileAway(Notification notice, bool NoticeSwitches::*wanted, bool opensScanCode,
                       std::function<bool()> due = {});
  void OnNoticeAction(std::uint32_t id, const std::string& key);

  Services& services_;
  // What the tabs with runs are handed when they are built.
  RunEnvironment environment_;
  bool closingDone_ = false;
  // The start-up fetches wait for the first paint; see StartFetches.
  bool painted_ = false;
  bool fetchesWaitForPaint_ = false;
  bool fetchesStarted_ = false;
  // The login notices sent, whose action shows the code. Window thread.
  std::set<std::uint32_t> loginNotices_;
  // Where the notifier's thread hands an action over: the window's channel while the window lives.
  struct NoticeActions {
    std::mutex mutex;
    UiChannel* channel = nullptr;
  };
  std::shared_ptr<NoticeActions> noticeActions_ = std::make_shared<NoticeActions>();
  // Declared last, so destroyed first: every run has ended before anything it reaches goes.
  WorkerPool workers_;
};

}  // namespace ravo
