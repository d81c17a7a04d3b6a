#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/MainWindow.h"
#include "settings/SettingsFile.h"
#include "ui/TaskControl.h"
#include "ui/UpdateCheck.h"
#include "ui/GiftTab.h"
#include "http/Gbk.h"
#include "http/PublisherService.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"
#include "support/qt/FakeServices.h"
#include "support/qt/TestApplication.h"

namespace ravo {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApplication();
    fakes = test::MakeFakeServices(dir / "config.ini");
  }
  test::TempDir dir;
  test::FakeServiceSet fakes;
};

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
  // The poll starts once the store has answered the code request (here: at once, refused).
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.时钟1->isActive(); }, 5000));
  EXPECT_EQ(window.时钟1->interval(), 1000);
  EXPECT_FALSE(window.时钟_心跳包->isActive());
  EXPECT_FALSE(window.时钟_自动关机->isActive());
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

TEST_F(MainWindowTest, ClosingDuringARunSavesAtOnceWithoutWaitingForTheWorker) {
  MainWindow window(fakes.services);
  window.show();
  // The worker outlives this test, so it owns what it touches.
  auto workerDone = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(StartWorker([workerDone] {
    PacedWait(3, kPaceSeconds);
    *workerDone = true;
  }));
  auto start = std::chrono::steady_clock::now();
  window.close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(*workerDone);
  EXPECT_EQ(LoadModeSettings(fakes.services.settingsPath).count, "1000");
  EXPECT_TRUE(std::filesystem::exists(fakes.services.settingsPath));
}

// The real program, copied into a directory of its own so that its settings file lands there.
TEST(Program, SigtermSavesTheSettingsAndEndsTheProcess) {
  test::TempDir dir;
  std::filesystem::copy_file(RAVO_PROGRAM_PATH, dir / "ravo");
  test::FakeServer publisher;
  {
    std::ofstream config(dir / "config.ini", std::ios::binary);
    config << Utf8ToGbk("[登陆信息]\r\nexhsid=42\r\n[hosts]\r\nPublisherApiHost=" + publisher.HostPort() + "\r\n");
  }
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl((dir / "ravo").c_str(), "ravo", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(publisher.WaitForRequests(1, std::chrono::seconds(10))) << "the update check comes first";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the window is up
  kill(pid, SIGTERM);
  int status = 0;
  auto start = std::chrono::steady_clock::now();
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end after SIGTERM";
  }
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ModeSettings saved = LoadModeSettings(dir / "config.ini");
  EXPECT_EQ(saved.startId, "42");
  EXPECT_EQ(saved.count, "1000");
  EXPECT_EQ(ProfileFile::Load(dir / "config.ini").Section("hosts").size(), 1u) << "the rest of the file is kept";
}

}  // namespace
}  // namespace ravo
