#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

#include <memory>

#include "records/RecordStores.h"
#include "session/RunControl.h"
#include "session/SessionSlot.h"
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

inline constexpr char kProductCaption[] = "青禾坊ravo V2.5 青禾坊-";
// The account records live beside the settings file.

// The function tab control. Its pages share the control's own coordinates (the tab row lies over the
// top of each page), so a page places its controls exactly where the form says.
class FunctionTabs : public QWidget {
  Q_OBJECT

 public:
  explicit FunctionTabs(QWidget* parent);
  // Pages are best built with this as their parent: moving a finished page under it would make Qt
  // resolve fonts and palettes again for every control on it.
  QWidget* PageHost() const { return pages_; }
  int AddPage(QWidget* page, const QString& text, const QString& hint);
  int CurrentIndex() const { return bar_->currentIndex(); }
  void SetCurrentIndex(int index) { bar_->setCurrentIndex(index); }
  int Count() const { return bar_->count(); }
  QString TabText(int index) const { return bar_->tabText(index); }
  QString TabHint(int index) const { return bar_->tabToolTip(index); }
  QWidget* Page(int index) const { return pages_->widget(index); }

 signals:
  void currentChanged(int index);

 private:
  QTabBar* bar_;
  QStackedWidget* pages_;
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

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(Services& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Saves the settings and opens the publisher's closing page, once: a second call does nothing.
  // With openPage false (the session or the process is ending) only the settings are saved.
  void RunClosingSequence(bool openPage = true);

  Services& services() { return services_; }

  FunctionTabs* 高级选择夹_功能;
  GiftTab* giftTab;
  SignInTab* signInTab;
  TrialTab* trialTab;
  ReportsTab* reportsTab;
  DealsTab* dealsTab;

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

 private:
  void BuildWindowControls(QWidget* client);
  void RunCreationSequence();
  void OnTabChanged(int index);
  void OpenPublisherLink(const QString& url);
  void OpenRecords(const QString& account);
  void ShowRecordsOutcome(const std::filesystem::path& file, const RecordStores::OpenOutcome& outcome);

  Services& services_;
  bool closingDone_ = false;
  // Declared last, so destroyed first: every run has ended before anything it reaches goes.
  WorkerPool workers_;
};

}  // namespace ravo
