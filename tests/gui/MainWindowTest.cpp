#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/MainWindow.h"
#include "settings/SettingsFile.h"
#include "ui/AccountPanel.h"
#include "ui/TaskControl.h"
#include "ui/UpdateCheck.h"
#include "ui/GiftTab.h"
#include "ui/SignInTab.h"
#include "ui/TrialTab.h"
#include "text/Gbk.h"
#include "http/HttpTransport.h"
#include "publisher/PublisherService.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/TestApplication.h"
#include "support/qt/WindowTest.h"

namespace ravo {
namespace {

using MainWindowTest = test::WindowTest;

TEST_F(MainWindowTest, CaptionPlaceAndTabs) {
  ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherSiteHost, "site.test:8080"));
  MainWindow window(fakes.services);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("青禾坊ravo V2.5 青禾坊-site.test:8080"));
  EXPECT_EQ(window.objectName(), QStringLiteral("窗口"));
  EXPECT_EQ(window.pos(), QPoint(50, 50));
  FunctionTabs* tabs = window.高级选择夹_功能;
  EXPECT_EQ(tabs->geometry(), QRect(-1, 0, 702, 552));
  const char* texts[] = {"京东关注领京豆", "京东签到领京豆", "京东试用申请", "试用报告", "全网线报"};
  const char* hints[] = {"领取每日京豆", "", "自动申请京东试用商品", "", ""};
  ASSERT_EQ(tabs->Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tabs->TabText(i), QString::fromUtf8(texts[i]));
    EXPECT_EQ(tabs->TabHint(i), QString::fromUtf8(hints[i]));
  }
  EXPECT_EQ(window.标签_京豆数量->text(), QStringLiteral("未登陆"));
  // The code request is refused at once: no code, so no poll, and the code is asked for again later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.account->CodeRetry().isActive(); }, 5000));
  // That state's text is longer than its place: it is drawn whole, in a smaller face.
  auto* state = qobject_cast<FittingLabel*>(window.标签_登陆状态);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->text(), QStringLiteral("无法连接京东，正在重试"));
  const QFont fitted = state->FittedFont();
  EXPECT_LT(fitted.pointSizeF(), state->font().pointSizeF());
  EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(state->text()), state->contentsRect().width());
  state->setText(QStringLiteral("登陆成功"));
  EXPECT_EQ(state->FittedFont(), state->font()) << "a short state keeps the form's face";
  EXPECT_FALSE(window.时钟1->isActive());
  EXPECT_FALSE(window.时钟_心跳包->isActive());
  EXPECT_FALSE(window.时钟_自动关机->isActive());
}

// Only the first tab's page is built with the window; the deals page is built for the feed at
// start-up, and every other page when its tab is first chosen, once. The start-up fetches of a shown
// window go out only after its first paint.
TEST_F(MainWindowTest, PagesAreBuiltWhenFirstNeededAndTheStartupFetchesFollowTheFirstPaint) {
  test::FakeServer store(test::FakeServer::Transport::Tls);
  std::mutex timesMutex;
  std::optional<std::chrono::steady_clock::time_point> firstRequest;
  store.SetHandler([&](const test::RecordedRequest&) {
    std::lock_guard lock(timesMutex);
    if (!firstRequest) firstRequest = std::chrono::steady_clock::now();
    return test::Reply::Ok("[]");
  });
  for (size_t i = 0; i < kHostRoleCount; ++i)
    ASSERT_TRUE(fakes.services.hosts.Set(static_cast<HostRole>(i), store.HostPort()));

  MainWindow window(fakes.services);
  FunctionTabs* tabs = window.高级选择夹_功能;
  EXPECT_TRUE(tabs->IsBuilt(0));
  for (int i = 1; i < tabs->Count(); ++i) EXPECT_FALSE(tabs->IsBuilt(i)) << i;

  struct PaintWatch : QObject {
    std::optional<std::chrono::steady_clock::time_point> first;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && !first) first = std::chrono::steady_clock::now();
      return false;
    }
  } paint;
  window.installEventFilter(&paint);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.RequestCount() >= 2; }, 5000));
  ASSERT_TRUE(paint.first.has_value());
  {
    std::lock_guard lock(timesMutex);
    EXPECT_LT(*paint.first, *firstRequest);
  }
  EXPECT_TRUE(tabs->IsBuilt(4));
  for (int i : {1, 2, 3}) EXPECT_FALSE(tabs->IsBuilt(i)) << i;

  tabs->SetCurrentIndex(2);
  ASSERT_TRUE(tabs->IsBuilt(2));
  QWidget* page = tabs->Page(2);
  EXPECT_EQ(page, static_cast<QWidget*>(window.trialTab.get()));
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->geometry(), QRect(0, 0, TrialTab::kWidth, TrialTab::kHeight));
  tabs->SetCurrentIndex(0);
  tabs->SetCurrentIndex(2);
  EXPECT_EQ(window.findChildren<TrialTab*>().size(), 1);
  EXPECT_FALSE(tabs->IsBuilt(1));
  // Reaching for a page builds it too, hidden behind the current one.
  EXPECT_FALSE(window.signInTab->isVisible());
  EXPECT_TRUE(tabs->IsBuilt(1));
  window.close();
}

TEST_F(MainWindowTest, BeanCountShowsOnTheGiftAndSignInTabsOnly) {
  MainWindow window(fakes.services);
  window.show();
  QWidget* bean[] = {window.标签13, window.标签21, window.标签_京豆数量, window.标签_京豆刷新};
  for (int index : {2, 3, 4, 1, 0, 4, 0}) {
    window.高级选择夹_功能->SetCurrentIndex(index);
    for (QWidget* w : bean) EXPECT_EQ(w->isVisible(), index <= 1) << index << " " << w->objectName().toStdString();
  }
}

// Clicks go through the window system, as a person's do: a quick second click there arrives as a
// double-click, and each click must still toggle the box once.
TEST_F(MainWindowTest, CaptionLabelsToggleTheirBoxOnEveryClick) {
  MainWindow window(fakes.services);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  struct Caption {
    int tab;
    QLabel* label;
    QCheckBox* box;
  };
  const Caption captions[] = {
      {0, window.giftTab->标签12, window.giftTab->选择框_不领取无京豆礼包},
      {2, window.trialTab->标签37, window.trialTab->选择框_份数筛选},
      {2, window.trialTab->标签40, window.trialTab->选择框_时间筛选},
  };
  for (const Caption& c : captions) {
    window.高级选择夹_功能->SetCurrentIndex(c.tab);
    const QPoint at = c.label->mapTo(&window, QPoint(4, c.label->height() / 2));
    const bool before = c.box->isChecked();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_NE(before, c.box->isChecked()) << c.label->objectName().toStdString();
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_NE(before, c.box->isChecked()) << "two more clicks, the second one a double-click";
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, at);
    EXPECT_NE(before, c.box->isChecked()) << "only the left button toggles";
  }
}

// Without a settings file of the user's own, the window says why once and keeps no file at all.
TEST_F(MainWindowTest, ARefusedSettingsPlaceIsToldOnceAndNothingIsWritten) {
  fakes.services.settingsPath.clear();
  fakes.services.settingsProblem = "设置目录 /tmp/x 属于其他用户，本次不读取也不保存设置和本地记录";
  {
    MainWindow window(fakes.services);
    window.show();
    ASSERT_TRUE(test::SpinUntil([&] { return fakes.messages->Count() == 1; }));
    EXPECT_EQ(QString::fromStdString(fakes.services.settingsProblem), fakes.messages->Shown()[0].text);
    window.close();
    window.RunClosingSequence();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(MainWindowTest, SettingsAreLoadedAtCreationAndSavedOnceAtClosing) {
  {
    MainWindow window(fakes.services);
    EXPECT_EQ(window.giftTab->编辑框_穷举开始ID->text(), "");
    EXPECT_EQ(window.giftTab->编辑框_穷举数量->text(), "1000");
    window.giftTab->编辑框_穷举开始ID->setText(QStringLiteral("10 000"));
    window.giftTab->编辑框_穷举数量->setText(QStringLiteral("2 000"));
    window.show();
    window.close();
    window.RunClosingSequence();  // already done: nothing is written or opened twice
  }
  ModeSettings saved = LoadModeSettings(fakes.services.settingsPath);
  EXPECT_EQ(saved.startId, "10000");
  EXPECT_EQ(saved.count, "2 000");
  ASSERT_EQ(fakes.urls->Opened().size(), 1u);
  EXPECT_EQ(fakes.urls->Opened()[0],
            QString::fromStdString("https://" + fakes.services.hosts.Host(HostRole::PublisherSiteHost) + "/xianbao?ref=vozavi"));

  MainWindow again(fakes.services);
  EXPECT_EQ(again.giftTab->编辑框_穷举开始ID->text(), "10000");
  again.RunClosingSequence(false);  // the session is ending: settings only
  EXPECT_EQ(fakes.urls->Opened().size(), 1u);
}

TEST_F(MainWindowTest, WeChatWindowIsModal) {
  MainWindow window(fakes.services);
  window.show();
  bool checked = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = window.findChild<WeChatFollowWindow*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->size(), QSize(528, 321));
    EXPECT_EQ(dialog->标签1->text(), QStringLiteral("微信订阅号"));
    EXPECT_EQ(QApplication::activeModalWidget(), dialog);
    checked = true;
    dialog->reject();
  });
  QTest::mouseClick(window.标签38, Qt::LeftButton);
  EXPECT_TRUE(checked);
}

TEST_F(MainWindowTest, UpdateCheckAsksOnlyWhenAnotherVersionIsPublished) {
  test::FakeServer server;
  ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherApiHost, server.HostPort()));
  struct Case {
    const char* reply;
    bool asks;
    MessageAnswer answer;
    bool loadsWindow;
  };
  const Case cases[] = {
      {R"({"version":"2.5"})", false, MessageAnswer::Yes, true},
      {"", false, MessageAnswer::Yes, true},
      {R"({"version":"2.50"})", true, MessageAnswer::No, true},
      {R"({"version":"3.0"})", true, MessageAnswer::Yes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    server.Enqueue(test::Reply::Ok(c.reply));
    fakes.messages->Clear();
    fakes.messages->QueueAnswer(c.answer);
    size_t opened = fakes.urls->Opened().size();
    EXPECT_EQ(OfferUpdate(fakes.services, VersionQuery(fakes.services.hosts)), c.loadsWindow);
    ASSERT_EQ(fakes.messages->Count(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(fakes.messages->Shown()[0].title, QStringLiteral("更新提示"));
      EXPECT_EQ(fakes.messages->Shown()[0].text, QString::fromUtf8(kUpdateText));
      EXPECT_EQ(fakes.messages->Shown()[0].buttons, MessageButtons::YesNo);
    }
    EXPECT_EQ(fakes.urls->Opened().size(), opened + (c.loadsWindow ? 0 : 1));
  }
}

TEST_F(MainWindowTest, TheVersionAnswerCountsOnlyWithinItsLimit) {
  using namespace std::chrono_literals;
  test::FakeServer server;
  ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherApiHost, server.HostPort()));

  // An answer within the limit still offers the update.
  server.Enqueue(test::Reply::Ok(R"({"version":"3.0"})").Delayed(100ms));
  {
    VersionCheck check(fakes.services.hosts);
    fakes.messages->QueueAnswer(MessageAnswer::No);
    EXPECT_TRUE(OfferUpdate(fakes.services, check.AnswerWithin(5s)));
    ASSERT_EQ(fakes.messages->Count(), 1u);
    EXPECT_EQ(fakes.messages->Shown()[0].title, QString::fromUtf8(kUpdateTitle));
  }

  // A publisher that never answers counts as no update once the limit, counted from the question,
  // has passed; the question is then given up rather than left to the request's own time-outs.
  fakes.messages->Clear();
  server.Enqueue(test::Reply::Stall());
  auto start = std::chrono::steady_clock::now();
  {
    VersionCheck check(fakes.services.hosts);
    ASSERT_TRUE(server.WaitForRequests(2, 5s));
    EXPECT_TRUE(OfferUpdate(fakes.services, check.AnswerWithin(300ms)));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 1s);
    EXPECT_EQ(fakes.messages->Count(), 0u);
    start = std::chrono::steady_clock::now();
  }
  // A stalled request sees its cancel flag within the transport's 50 ms look at it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << "the open question is cancelled, not waited for";
}

TEST_F(MainWindowTest, ClosingDuringARunSavesAndEndsTheRunAtOnce) {
  auto window = std::make_unique<MainWindow>(fakes.services);
  window->show();
  // A run in its pause between two items, as a gift pass with an interval would be.
  std::atomic<bool> paused{false};
  std::atomic<bool> workerDone{false};
  const StopToken stop(window->sessions.Get(), window->runHost.life);
  ASSERT_TRUE(window->runHost.workers->Start([&] {
    paused = true;
    stop.Pause(std::chrono::hours(1));
    workerDone = true;
  }));
  ASSERT_TRUE(test::SpinUntil([&] { return paused.load(); }));
  const auto start = std::chrono::steady_clock::now();
  window->close();
  EXPECT_EQ(LoadModeSettings(fakes.services.settingsPath).count, "1000");
  EXPECT_TRUE(std::filesystem::exists(fakes.services.settingsPath));
  window.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(workerDone) << "the window joins its runs before it goes";
}

// The real program, copied into a directory of its own so that its settings file lands there, with
// the given [hosts] lines, started with `option` when given.
pid_t StartProgram(const test::TempDir& dir, const std::string& hostLines, const char* option = nullptr) {
  // The launcher with the window program beside it, as in the build tree; the settings file is the
  // one beside the window program.
  const std::filesystem::path built = std::filesystem::path(RAVO_PROGRAM_PATH).parent_path();
  for (const char* name : {"ravo", "ravo-window"}) std::filesystem::copy_file(built / name, dir / name);
  {
    std::ofstream config(dir / "config.ini", std::ios::binary);
    config << Utf8ToGbk("[登陆信息]\r\nexhsid=42\r\n[hosts]\r\n" + hostLines);
  }
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl((dir / "ravo").c_str(), "ravo", option, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Sends SIGTERM and gives the process `limit` to end; the wait status, or nothing when it had to be
// killed.
std::optional<int> Terminate(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds* took = nullptr) {
  kill(pid, SIGTERM);
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return status;
}

TEST(Program, SigtermSavesTheSettingsAndEndsTheProcess) {
  test::TempDir dir;
  test::FakeServer publisher;
  pid_t pid = StartProgram(dir, "PublisherApiHost=" + publisher.HostPort() + "\r\n");
  ASSERT_TRUE(publisher.WaitForRequests(1, std::chrono::seconds(10))) << "the update check comes first";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the window is up
  std::optional<int> status = Terminate(pid, std::chrono::seconds(5));
  ASSERT_TRUE(status) << "the program did not end after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ModeSettings saved = LoadModeSettings(dir / "config.ini");
  EXPECT_EQ(saved.startId, "42");
  EXPECT_EQ(saved.count, "1000");
  EXPECT_EQ(ProfileFile::Load(dir / "config.ini").Section("hosts").size(), 1u) << "the rest of the file is kept";
}

// What a login notice's action starts reaches the window program (beside which there is no terminal
// program here): its version question comes.
TEST(Program, TheScanOptionOpensTheWindow) {
  test::TempDir dir;
  test::FakeServer publisher;
  pid_t pid = StartProgram(dir, "PublisherApiHost=" + publisher.HostPort() + "\r\n", "--scan");
  EXPECT_TRUE(publisher.WaitForRequests(1, std::chrono::seconds(10))) << "no window came up";
  EXPECT_TRUE(Terminate(pid, std::chrono::seconds(5))) << "the program did not end after SIGTERM";
}

// A port where connections are taken in (by the system) and never answered: a TLS client waits
// there for the server's first word until its time-outs.
class SilentPort {
 public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no silent port";
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { close(fd_); }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // True once a client has connected.
  bool AwaitConnection(std::chrono::milliseconds limit) const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A publisher that never answers the version question, and a deals feed that never answers: the
// window still comes up after the answer's limit, and the closing ends both requests at once.
TEST(Program, ClosingDuringStalledRequestsEndsTheProcessAtOnce) {
  using namespace std::chrono_literals;
  test::TempDir dir;
  test::FakeServer publisher;
  publisher.Enqueue(test::Reply::Stall());
  SilentPort site;
  // The store's roles go nowhere, so that the login start fails at once.
  std::string hostLines = "PublisherApiHost=" + publisher.HostPort() + "\r\nPublisherSiteHost=" + site.HostPort() + "\r\n";
  const std::string nowhere = "127.0.0.1:" + std::to_string(test::FakeServer::UnusedPort());
  for (size_t i = 0; i < kHostRoleCount; ++i) {
    const auto role = static_cast<HostRole>(i);
    if (role != HostRole::PublisherApiHost && role != HostRole::PublisherSiteHost)
      hostLines += std::string(HostRoles::RoleName(role)) + "=" + nowhere + "\r\n";
  }
  pid_t pid = StartProgram(dir, hostLines);
  ASSERT_TRUE(publisher.WaitForRequests(1, 10s)) << "the update check comes first";
  const auto asked = std::chrono::steady_clock::now();
  // The feed is fetched once the window's event loop runs, that is once start-up stopped waiting.
  ASSERT_TRUE(site.AwaitConnection(10s)) << "the window did not come up";
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kVersionAnswerLimitMs / 2));
  std::this_thread::sleep_for(200ms);  // both requests are well under way

  std::chrono::milliseconds took{};
  std::optional<int> status = Terminate(pid, 5s, &took);
  ASSERT_TRUE(status) << "the program did not end after SIGTERM";
  // A stalled request sees its cancel flag within the transport's 50 ms look at it.
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(LoadModeSettings(dir / "config.ini").startId, "42");
}

}  // namespace
}  // namespace ravo
