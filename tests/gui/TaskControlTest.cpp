/*
 * Drives run buttons and the shutdown countdown with real worker threads, while message boxes and
 * the power switch are fakes. A click takes the shared busy flag and starts work whose items block
 * in a Probe until the test permits them, so a test can press buttons at a known point of a run.
 * What a run reports goes through a sink to the window thread, where captions, flag and messages
 * are checked. That thread is the test's own, so waits have to keep handling events. The shutdown
 * tests have their own fixture and fire the timer by hand.
 */
#include "ui/TaskControl.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session/RunControl.h"
#include "support/qt/FakeServices.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/TestApplication.h"

namespace {

using namespace std::chrono_literals;
using ravo::BusyFlag;
using ravo::MessageAnswer;
using ravo::MessageButtons;
using ravo::RunButton;
using ravo::RunDefinition;
using ravo::RunOutcome;
using ravo::StopToken;
using ravo::test::FakeMessageBoxes;
using ravo::test::ShownMessage;
using ravo::test::SpinUntil;

QString U(const char* text) { return QString::fromUtf8(text); }

// Lets the window thread handle whatever workers posted in the last moments.
void Settle(int ms = 200) {
  // Waits out the whole time even when nothing is pending. It serves checks that something did not
  // happen, for which there is no event to wait for.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Items of test runs: each item blocks until the test lets it finish, so a test can press buttons
// while an item is in progress. Runs are numbered in the order their bodies began.
class Probe {
 public:
  // Run numbers index the arrays below without a check, so one probe can serve at most four runs.
  static constexpr int kRuns = 4;

  // Called on the worker when a body starts, so the first body gets 0 no matter which button
  // started it.
  int BeginRun() { return runs_++; }
  // The started count goes up before the wait and the done count after it. Started 2 with done 1
  // thus means that the second item is being held right now.
  void Item(int run) {
    ++started_[run];
    std::unique_lock lock(mutex_);
    // After five seconds the item goes on without a permit, so a failing test ends instead of
    // hanging.
    changed_.wait_for(lock, 5s, [&] { return open_ || permits_[run] > 0; });
    // An item let go by OpenAll() or by the time limit may have no permit to use up, and the count
    // must not drop below 0.
    if (permits_[run] > 0) --permits_[run];
    lock.unlock();
    ++done_[run];
  }
  // Permits are stored, so they may be given before an item asks. Two permits handed out before
  // the click let a run of two items pass without a halt.
  void Allow(int run, int items = 1) {
    std::lock_guard lock(mutex_);
    permits_[run] += items;
    // Two runs can wait on the same condition for different permits. Waking just one thread might
    // pick the wrong run and leave the right one asleep.
    changed_.notify_all();
  }
  // Lasts for the rest of the probe's life: later items pass without permits as well.
  void OpenAll() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Runs() const { return runs_; }
  int Started(int run) const { return started_[run]; }
  int Done(int run) const { return done_[run]; }

 private:
  std::atomic<int> runs_{0};
  std::array<std::atomic<int>, kRuns> started_{};
  std::array<std::atomic<int>, kRuns> done_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_, like open_. The counters above are atomic because the test reads them
  // without the lock.
  std::array<int, kRuns> permits_{};
  bool open_ = false;
};

// A run's work on its worker: what it does with its stop token, and the closing message it ends with
// (nullopt keeps the button's own).
using Work = std::function<std::optional<std::string>(const StopToken&)>;

// `items` items with a stop check before each one.
Work Items(const std::shared_ptr<Probe>& probe, int items) {
  // The work shares ownership of the probe, so the probe lasts as long as a worker may still use
  // it.
  return [probe, items](const StopToken& stop) -> std::optional<std::string> {
    const int run = probe->BeginRun();
    for (int i = 0; i < items; ++i) {
      // Checked before an item and not inside it, so a stop during an item lets that item finish
      // and prevents the next one.
      if (stop.Stopped()) break;
      probe->Item(run);
    }
    return std::nullopt;
  };
}

// Holds what a main window would give its run buttons: the channel to the window thread, the
// worker pool, one busy flag and the message boxes. All buttons of a test share the flag, which is
// how one run shuts out another.
class TaskControlRun : public ::testing::Test {
 protected:

  void SetUp() override {
    host_.channel = channel_;
    host_.workers = &workers_;
    host_.life = life_;
  }
  void TearDown() override {
    // Every worker is joined before the buttons and the probes go.
    for (const auto& probe : probes_)
      if (auto alive = probe.lock()) alive->OpenAll();
    // JoinAll() blocks this thread, so every held item is released first and the current run is
    // told to stop. Otherwise the join would wait for each item's time limit.
    flag_.RequestStop();
    workers_.JoinAll();
    runs_.clear();
  }

  // The start of a run in the core's shape: `work` runs on a worker and reports its end through a
  // sink, as every tab's run does.
  std::function<std::function<void()>(ravo::RunTicket)> Start(Work work) {
    // Works in two steps. The outer function receives the ticket and builds the sink; the function
    // it returns is the part that runs on a worker.
    return [this, work](ravo::RunTicket ticket) -> std::function<void()> {
      ravo::ChannelSink<int>::Handlers handlers;
      handlers.finished = ticket.finish;
      auto sink = std::make_shared<ravo::ChannelSink<int>>(
          ravo::OutletOfRun(ravo::RunOutlet{channel_, messages_, &window_, {}, {}}, ticket), std::move(handlers));
      return [work, sink, stop = ticket.stop] {
        const std::optional<std::string> message = work(stop);
        // The end is reported as completed even after a stop. The message decides what is shown:
        // nullopt gives the button's own text, an empty string gives none, and other text replaces
        // it.
        sink->Finished({RunOutcome::End::Completed, message});
      };
    };
  }

  std::shared_ptr<Probe> NewProbe() {
    auto probe = std::make_shared<Probe>();
    // Kept as a weak pointer, so the list does not prolong a probe's life; TearDown() opens those
    // that still exist.
    probes_.push_back(probe);
    return probe;
  }

  QPushButton* AddButton(const char* idle) {
    // Owned by window_ as its parent, so no test deletes it.
    auto* button = new QPushButton(U(idle), &window_);
    return button;
  }

  RunButton& AddRun(QPushButton* button, RunDefinition definition) {
    // Held through a pointer so that the returned reference stays good when the vector grows.
    runs_.push_back(std::make_unique<RunButton>(button, std::move(definition), messages_, &window_, flag_, &host_));
    return *runs_.back();
  }

  // What a run said after its items, and what of it reached the window.
  struct Ending {
    std::atomic<int> rowsShown{0};
    std::atomic<int> offersArmed{0};
    std::atomic<int> runsEnded{0};
    // Guards offerAnswers, which workers append to while the test reads it.
    std::mutex mutex;
    std::vector<ravo::RunAnswer> offerAnswers;
  };
  // An application run that, after its items, changes a row, says something, offers the shutdown and
  // ends with its closing message, as the real runs do.
  RunDefinition TalkingApplyRun(const std::shared_ptr<Probe>& probe, int items, const std::shared_ptr<Ending>& ending) {
    // Takes captions and closing message from the plain run and replaces only how it starts.
    RunDefinition definition = ApplyRun(probe, items);
    definition.start = [this, probe, items, ending](ravo::RunTicket ticket) -> std::function<void()> {
      ravo::ChannelSink<int>::Handlers handlers;
      handlers.finished = ticket.finish;
      handlers.changed = [ending](int, int) { ++ending->rowsShown; };
      // The offer's handler counts and answers Ok. An answer of Cancel therefore shows that the
      // offer was turned down before it got here.
      ravo::RunOutlet outlet{channel_, messages_, &window_, [ending] {
                               ++ending->offersArmed;
                               return ravo::RunAnswer::Ok;
                             }, {}};
      auto sink = std::make_shared<ravo::ChannelSink<int>>(ravo::OutletOfRun(outlet, ticket), std::move(handlers));
      return [work = Items(probe, items), sink, ending, stop = ticket.stop] {
        work(stop);
        sink->RowChanged(0, 1);
        sink->Message({"已停止"});
        // The worker needs the answer before it can go on, so the closing report always follows
        // the offer.
        const ravo::RunAnswer answer = sink->OfferShutdown();
        {
          std::lock_guard lock(ending->mutex);
          ending->offerAnswers.push_back(answer);
        }
        sink->Finished({RunOutcome::End::Completed, std::nullopt});
        // Counted last, so a test that sees it knows the worker has already said everything. What
        // was posted to the window may still be under way.
        ++ending->runsEnded;
      };
    };
    return definition;
  }

  // The trial application run's button: idle "开始申请", running "停止申请".
  RunDefinition ApplyRun(const std::shared_ptr<Probe>& probe, int items) {
    RunDefinition definition;
    definition.idleCaption = U("开始申请");
    definition.runningCaption = U("停止申请");
    definition.start = Start(Items(probe, items));
    definition.closingMessage = U("京东试用申请完成，请至网页端查看详情");
    return definition;
  }

  QApplication& app_ = ravo::test::TestApplication();  // before any widget
  QWidget window_;
  ravo::UiChannel* channel_ = new ravo::UiChannel(&window_);
  ravo::WorkerPool workers_;
  std::shared_ptr<ravo::Lifetime> life_ = std::make_shared<ravo::Lifetime>();
  ravo::RunHost host_;
  BusyFlag flag_;
  std::shared_ptr<FakeMessageBoxes> messages_ = std::make_shared<FakeMessageBoxes>();
  std::vector<std::unique_ptr<RunButton>> runs_;
  std::vector<std::weak_ptr<Probe>> probes_;
};

TEST_F(TaskControlRun, StopTakesEffectAtTheNextCheckAndTheRunStillCloses) {
  auto probe = NewProbe();
  QPushButton* button = AddButton("开始申请");
  AddRun(button, ApplyRun(probe, 5));

  button->click();
  EXPECT_EQ(button->text(), U("停止申请"));
  EXPECT_TRUE(flag_.IsBusy());
  ASSERT_TRUE(SpinUntil([&] { return probe->Started(0) == 1; }));
  // One permit finishes the first item; the second then starts and is held.
  probe->Allow(0);
  ASSERT_TRUE(SpinUntil([&] { return probe->Started(0) == 2; }));

  // Stop while the second item is in progress: the caption returns at once, the item finishes.
  button->click();
  EXPECT_EQ(button->text(), U("开始申请"));
  EXPECT_FALSE(flag_.IsBusy());
  // Still 1: the caption and the flag came back while the second item was held, so the button did
  // not wait for the worker.
  EXPECT_EQ(probe->Done(0), 1);
  probe->Allow(0);

  ASSERT_TRUE(SpinUntil([&] { return messages_->Count() == 1; }));
  const ShownMessage closing = messages_->Shown()[0];
  EXPECT_EQ(closing.text, U("京东试用申请完成，请至网页端查看详情"));
  EXPECT_EQ(closing.title, U("提示信息"));
  EXPECT_EQ(closing.buttons, MessageButtons::Ok);
  EXPECT_TRUE(closing.onUiThread);
  EXPECT_EQ(closing.parent, &window_);
  // Leaves time for a third item or a second message to turn up before the counts are read again.
  Settle();
  EXPECT_EQ(probe->Done(0), 2);
  EXPECT_EQ(probe->Started(0), 2) << "an item began after the stop";
  EXPECT_EQ(button->text(), U("开始申请"));
  EXPECT_FALSE(flag_.IsBusy());
  EXPECT_EQ(messages_->Count(), 1u);
}

TEST_F(TaskControlRun, ARunThatEndsShowsItsClosingMessageBeforeItLetsGo) {
  struct Case {
    const char* name;
    std::optional<std::string> ending;  // the closing message the run ends with
    QString expected;                   // "" when no message may be shown
  };
  // The three endings a run can give: none of its own, a text, and an empty text.
  const Case cases[] = {
      {"default", std::nullopt, U("京东试用申请完成，请至网页端查看详情")},
      {"replaced", "请先导入签到店铺数据", U("请先导入签到店铺数据")},
      {"cleared", "", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_->Clear();
    auto probe = NewProbe();
    QPushButton* button = AddButton("开始申请");
    RunDefinition definition = ApplyRun(probe, 2);
    definition.start = Start([items = Items(probe, 2), ending = c.ending](const StopToken& stop) {
      items(stop);
      return ending;
    });
    AddRun(button, std::move(definition));
    bool busyWhileShown = false;
    QString captionWhileShown;
    // Runs while the box is open, so it records the flag and the caption as they are before the
    // message is answered.
    messages_->WhileShown([&](const ShownMessage&) {
      busyWhileShown = flag_.IsBusy();
      captionWhileShown = button->text();
    });
    probe->Allow(0, 2);

    button->click();
    // Waits for the caption and not for a message, because the cleared case shows none.
    ASSERT_TRUE(SpinUntil([&] { return button->text() == U("开始申请"); }));
    EXPECT_EQ(probe->Done(0), 2);
    EXPECT_FALSE(flag_.IsBusy());
    if (c.expected.isEmpty()) {
      EXPECT_EQ(messages_->Count(), 0u);
    } else {
      ASSERT_EQ(messages_->Count(), 1u);
      EXPECT_EQ(messages_->Shown()[0].text, c.expected);
      EXPECT_TRUE(busyWhileShown) << "the flag was let go before the closing message was answered";
      EXPECT_EQ(captionWhileShown, U("停止申请"));
    }
    // The callback refers to variables of this pass, so it has to be removed before they go out of
    // scope.
    messages_->WhileShown(nullptr);
  }
}

TEST_F(TaskControlRun, AnotherRunsButtonShowsThatRunsBusyMessage) {
  auto probe = NewProbe();
  QPushButton* apply = AddButton("开始申请");
  AddRun(apply, ApplyRun(probe, 1));

  struct Other {
    const char* idle;
    const char* running;
    QString busyMessage;
    QString busyTitle;
  };
  const Other others[] = {
      {"开始采集", "停止采集", U(ravo::kBusyMessageReportSearch), U(ravo::kBusyTitleReportSearch)},
      {"开始获取", "停止获取", U(ravo::kBusyMessageRuns), U(ravo::kBusyTitleRuns)},
  };
  std::atomic<int> otherBodies{0};
  // Has to stay 0: a press refused because of another run must not get as far as the button's own
  // check.
  int ownChecks = 0;
  std::vector<QPushButton*> buttons;
  for (const Other& other : others) {
    RunDefinition definition;
    definition.idleCaption = U(other.idle);
    definition.runningCaption = U(other.running);
    definition.busyMessage = other.busyMessage;
    definition.busyTitle = other.busyTitle;
    definition.ownCheck = [&] { return ++ownChecks, true; };
    definition.start = Start([&otherBodies](const StopToken&) -> std::optional<std::string> {
      ++otherBodies;
      return std::nullopt;
    });
    buttons.push_back(AddButton(other.idle));
    AddRun(buttons.back(), std::move(definition));
  }

  apply->click();
  ASSERT_TRUE(SpinUntil([&] { return probe->Started(0) == 1; }));
  for (size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(others[i].idle);
    messages_->Clear();
    buttons[i]->click();
    // Read straight after the click, with no wait: the refusal happens within the press itself.
    ASSERT_EQ(messages_->Count(), 1u);
    const ShownMessage busy = messages_->Shown()[0];
    EXPECT_EQ(busy.text, others[i].busyMessage);
    EXPECT_EQ(busy.title, others[i].busyTitle);
    EXPECT_EQ(busy.buttons, MessageButtons::Ok);
    EXPECT_EQ(buttons[i]->text(), U(others[i].idle));
  }
  EXPECT_EQ(ownChecks, 0) << "the session check comes after the busy check";
  EXPECT_TRUE(flag_.IsBusy());
  EXPECT_EQ(apply->text(), U("停止申请"));

  // Lets the first run finish, so that the last check also covers the time after its end: the
  // refused presses were not queued for later.
  probe->Allow(0);
  ASSERT_TRUE(SpinUntil([&] { return apply->text() == U("开始申请"); }));
  EXPECT_EQ(otherBodies, 0);
}

TEST_F(TaskControlRun, ChecksComeInOrderAndAFailedCheckStartsNothing) {
  struct Case {
    const char* name;
    bool preCheck;
    bool anotherRunActive;
    bool ownCheck;
    bool sessionCheck;
    std::vector<std::string> expectedSteps;
    size_t expectedMessages;
  };
  // Each case fails at one place and expects the steps up to it. In the first, the pre-check fails
  // while another run is active, and no busy message appears, so the pre-check comes before the
  // flag is looked at. A refused session check adds a step of its own instead of prepare and body.
  const Case cases[] = {
      {"login check fails", false, true, true, true, {"pre"}, 0},
      {"another run is active", true, true, true, true, {"pre"}, 1},
      {"own check fails", true, false, false, true, {"pre", "own"}, 0},
      {"session check fails", true, false, true, false, {"pre", "own", "session", "refused"}, 0},
      {"all pass", true, false, true, true, {"pre", "own", "session", "prepare", "body"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_->Clear();
    std::vector<std::string> steps;
    // The steps come from two threads, the window's and the worker's.
    std::mutex stepsMutex;
    const auto step = [&](const char* name) {
      std::lock_guard lock(stepsMutex);
      steps.push_back(name);
    };
    QPushButton* button = AddButton("开始领取");
    RunDefinition definition;
    definition.idleCaption = U("开始领取");
    definition.runningCaption = U("停止领取");
    definition.preCheck = [&] { return step("pre"), c.preCheck; };
    definition.ownCheck = [&] { return step("own"), c.ownCheck; };
    // The session check is a request: it runs on a worker, and the window goes on meanwhile.
    std::atomic<bool> checkedOnWorker{false};
    definition.sessionCheck = [&] {
      checkedOnWorker = QThread::currentThread() != app_.thread();
      return step("session"), c.sessionCheck;
    };
    definition.sessionRefused = [&] { step("refused"); };
    bool preparedWhileRunning = false;
    // By the time of this step the button must already show the running caption and hold the flag.
    definition.prepare = [&] {
      step("prepare");
      preparedWhileRunning = button->text() == U("停止领取") && flag_.IsBusy();
    };
    definition.start = Start([&](const StopToken&) -> std::optional<std::string> {
      step("body");
      return std::nullopt;
    });
    AddRun(button, std::move(definition));

    // A token of 0 means here that no other run is active.
    const BusyFlag::Token other = c.anotherRunActive ? flag_.TryAcquire() : 0;
    button->click();
    if (c.expectedSteps.back() == "body") {
      ASSERT_TRUE(SpinUntil([&] { return preparedWhileRunning; }));
      EXPECT_TRUE(checkedOnWorker);
      ASSERT_TRUE(SpinUntil([&] { return button->text() == U("开始领取") && !flag_.IsBusy(); }));
    } else {
      // A press that starts nothing gives no signal to wait for. The pause also gives the refused
      // session check time to come back from its worker.
      Settle(200);
      EXPECT_EQ(button->text(), U("开始领取"));
      EXPECT_EQ(flag_.IsBusy(), c.anotherRunActive);
      // A refused press must leave the other run's hold on the flag untouched.
      EXPECT_TRUE(other == 0 || flag_.StillOwns(other));
    }
    std::lock_guard lock(stepsMutex);
    EXPECT_EQ(steps, c.expectedSteps);
    EXPECT_EQ(messages_->Count(), c.expectedMessages);
    flag_.ReleaseIfOwned(other);
    // The definition's functions refer to variables of this pass, so the button that keeps them is
    // destroyed before the next pass begins.
    runs_.clear();
  }
}

// A stopped run still finishing its item when the next run starts: its ending (rows, messages, the
// shutdown offer, its closing message) is not shown over the new run, and it keeps off the new run's
// flag and caption.
TEST_F(TaskControlRun, ARunStartedWhileTheStoppedOneFinishesKeepsItsFlagAndCaption) {
  // The new run comes from the same button or from another run's button.
  for (const bool sameButton : {true, false}) {
    SCOPED_TRACE(sameButton ? "same button" : "other button");
    messages_->Clear();
    auto probe = NewProbe();
    auto ending = std::make_shared<Ending>();
    QPushButton* first = AddButton("开始申请");
    AddRun(first, TalkingApplyRun(probe, 3, ending));
    QPushButton* second = first;
    if (!sameButton) {
      // The second button shares probe and ending with the first, so the new run is number 1 in
      // both passes.
      second = AddButton("开始申请");
      AddRun(second, TalkingApplyRun(probe, 3, ending));
    }

    first->click();
    ASSERT_TRUE(SpinUntil([&] { return probe->Started(0) == 1; }));
    first->click();  // stop; run 0 is still inside its item
    EXPECT_FALSE(flag_.IsBusy());
    // Run 0 was seen to start before this click, so the numbers are certain: 0 is the stopped run
    // and 1 the new one.
    second->click();  // run 1
    EXPECT_EQ(second->text(), U("停止申请"));
    ASSERT_TRUE(SpinUntil([&] { return probe->Started(1) == 1; }));
    ASSERT_TRUE(flag_.IsBusy());

    probe->Allow(0);  // run 0 finishes its item and ends
    ASSERT_TRUE(SpinUntil([&] { return ending->runsEnded == 1; }));
    // The worker is done, but what it posted may still be waiting. Handling it now gives a late
    // message or row its chance to appear before the checks that none did.
    Settle();
    EXPECT_EQ(probe->Started(0), 1);
    EXPECT_EQ(messages_->Count(), 0u) << "the stopped run's message or closing message was shown";
    EXPECT_EQ(ending->rowsShown, 0);
    EXPECT_EQ(ending->offersArmed, 0) << "the stopped run armed the shutdown over the new run";
    {
      std::lock_guard lock(ending->mutex);
      // The stopped run gets Cancel although the handler would have said Ok: its offer is answered
      // without reaching the handler.
      EXPECT_EQ(ending->offerAnswers, std::vector<ravo::RunAnswer>{ravo::RunAnswer::Cancel});
    }
    EXPECT_TRUE(flag_.IsBusy()) << "the stopped run cleared the new run's flag";
    EXPECT_EQ(second->text(), U("停止申请"));
    if (!sameButton) {
      EXPECT_EQ(first->text(), U("开始申请"));
    }

    // Run 1 was not stopped: it goes on through all its items.
    probe->Allow(1, 3);
    ASSERT_TRUE(SpinUntil([&] { return second->text() == U("开始申请"); }));
    EXPECT_EQ(probe->Done(1), 3);
    EXPECT_FALSE(flag_.IsBusy());
    // Its own message and closing message, its row and its offer.
    EXPECT_EQ(messages_->Count(), 2u);
    // These totals cover both runs, so 1 means that run 1's row was shown and run 0's was not.
    EXPECT_EQ(ending->rowsShown, 1);
    EXPECT_EQ(ending->offersArmed, 1);
  }
}

TEST(TaskControl, RefuseWhileBusyShowsTheMessageOnlyDuringARun) {
  ravo::test::TestApplication();
  FakeMessageBoxes messages;
  BusyFlag flag;
  // The result tells the caller whether to give up: false lets it go on, true means that the
  // message was shown.
  EXPECT_FALSE(ravo::RefuseWhileBusy(messages, nullptr, U(ravo::kBusyMessageSelectAll),
                                     U(ravo::kBusyTitleSelectAll), flag));
  EXPECT_EQ(messages.Count(), 0u);
  const BusyFlag::Token token = flag.TryAcquire();
  ASSERT_NE(token, 0u);
  EXPECT_EQ(flag.TryAcquire(), 0u) << "a second run took a held flag";
  EXPECT_TRUE(ravo::RefuseWhileBusy(messages, nullptr, U(ravo::kBusyMessageSelectAll),
                                    U(ravo::kBusyTitleSelectAll), flag));
  ASSERT_EQ(messages.Count(), 1u);
  EXPECT_EQ(messages.Shown()[0].text, U("当前有任务正在进行，请停止后再进行操作"));
  EXPECT_EQ(messages.Shown()[0].title, U("提示信息"));
}

class TaskControlShutdown : public ::testing::Test {
 protected:

  // Emits the timer's signal directly, so no test waits for a real period. The direct connection
  // runs the handlers before the call returns, and the timer's own state stays as it was.
  void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(&timer_, "timeout", Qt::DirectConnection)); }

  QApplication& app_ = ravo::test::TestApplication();  // before any widget
  QWidget window_;
  QTimer timer_;
  std::shared_ptr<FakeMessageBoxes> messages_ = std::make_shared<FakeMessageBoxes>();
  std::shared_ptr<ravo::test::FakePowerControl> power_ = std::make_shared<ravo::test::FakePowerControl>();
  // Declared last because it keeps pointers to the timer and the window, which must outlive it.
  ravo::ShutdownControl control_{&timer_, power_, messages_, &window_};
};

TEST_F(TaskControlShutdown, CancelDisarmsTheTimerAndNothingPowersOff) {
  bool armedWhileAsking = false;
  // Records the timer's state while the question is open; after the answer it is too late, since
  // Cancel stops the timer.
  messages_->WhileShown([&](const ShownMessage&) {
    armedWhileAsking = timer_.isActive() && timer_.interval() == ravo::kShutdownPeriodMs;
  });
  // Queued beforehand, because Prompt() does not return until the question has an answer.
  messages_->QueueAnswer(MessageAnswer::Cancel);

  EXPECT_EQ(control_.Prompt(), MessageAnswer::Cancel);
  EXPECT_TRUE(armedWhileAsking) << "the countdown must run while the question is open";
  ASSERT_EQ(messages_->Count(), 1u);
  const ShownMessage prompt = messages_->Shown()[0];
  EXPECT_EQ(prompt.text, U("本次任务完成，60秒后将自动关机，点击取消可停止本次关机事件"));
  EXPECT_EQ(prompt.title, U("提示信息"));
  EXPECT_EQ(prompt.buttons, MessageButtons::OkCancel);
  EXPECT_EQ(prompt.parent, &window_);
  EXPECT_FALSE(timer_.isActive());
  Settle(50);
  EXPECT_EQ(power_->Calls(), 0);
}

TEST_F(TaskControlShutdown, OkFromARunLeavesItArmedAndEveryTickPowersOff) {
  // A run offers the shutdown through the window's channel and waits for the answer.
  auto* channel = new ravo::UiChannel(&window_);
  // Turns the box's answer into the run's: Cancel stays Cancel, and everything else counts as Ok.
  ravo::RunOutlet outlet{channel, messages_, &window_, [this] {
                           return control_.Prompt() == MessageAnswer::Cancel ? ravo::RunAnswer::Cancel
                                                                               : ravo::RunAnswer::Ok;
                         }, {}};
  std::atomic<bool> done{false};
  ravo::RunAnswer answer = ravo::RunAnswer::Cancel;
  std::thread worker([&] {
    // Blocks the worker until the window thread has answered. The result goes into a plain
    // variable, which the test reads after the join.
    answer = ravo::OfferShutdownOnWindow(outlet);
    done = true;
  });
  // The events must be handled before the join: joining at once would block the very thread that
  // has to show the question.
  ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
  worker.join();

  // No answer was queued, so this is the fake box's own default.
  EXPECT_EQ(answer, ravo::RunAnswer::Ok);
  ASSERT_EQ(messages_->Count(), 1u);
  EXPECT_TRUE(messages_->Shown()[0].onUiThread);
  // A timer started from another thread looks active but never fires: it gets no timer id.
  ASSERT_TRUE(timer_.isActive());
  EXPECT_GT(timer_.timerId(), 0) << "armed from the worker instead of the window thread";
  EXPECT_EQ(timer_.interval(), ravo::kShutdownPeriodMs);
  EXPECT_EQ(power_->Calls(), 0);

  // The fake refuses, as a system without the privilege would: the next period tries again.
  Tick();
  EXPECT_EQ(power_->Calls(), 1);
  EXPECT_TRUE(timer_.isActive());
  EXPECT_EQ(timer_.interval(), ravo::kShutdownPeriodMs);
  // The second tick must call the power control again, which shows that a refused attempt neither
  // stops the timer nor counts as done.
  Tick();
  EXPECT_EQ(power_->Calls(), 2);
}

}  // namespace
