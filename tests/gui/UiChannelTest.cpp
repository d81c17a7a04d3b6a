// The one channel from the runs to the window: changes arrive in the order they were posted, also
// while an earlier change holds a message box open, and nothing arrives once the window is closing.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/qt/FakeServices.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/TestApplication.h"
#include "ui/RunChannel.h"
#include "ui/UiChannel.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::SpinUntil;

// The log is written by the posted changes and read from the test's own thread, so access to log_
// goes through Note and Log, which take mutex_.
class UiChannelTest : public ::testing::Test {
 protected:
  void Note(const std::string& what) {
    std::lock_guard lock(mutex_);
    log_.push_back(what);
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  // Declared before window_ because members are built in this order and Qt needs a QApplication
  // before the first QWidget.
  QApplication& app_ = test::TestApplication();
  QWidget window_;
  UiChannel* channel_ = new UiChannel(&window_);
  std::mutex mutex_;
  std::vector<std::string> log_;
};

TEST_F(UiChannelTest, ChangesRunOnTheWindowThreadInOrderEvenWhileABoxIsOpen) {
  std::atomic<bool> boxOpen{false};
  std::atomic<bool> onWindowThread{true};
  std::thread run([&] {
    // The first change stands for a message box: an event loop runs until the person answers.
    channel_->Post([&] {
      Note("box opens");
      boxOpen = true;
      // The loop ends at four entries, "box opens" plus three rows, or after 2 s. A channel that
      // held rows back would therefore fail the order check below instead of hanging.
      QEventLoop box;
      QElapsedTimer shown;
      shown.start();
      while (shown.elapsed() < 2000 && Log().size() < 4) box.processEvents(QEventLoop::AllEvents, 5);
      Note("box closes");
    });
    while (!boxOpen) std::this_thread::sleep_for(1ms);
    for (const char* row : {"row 1", "row 2", "row 3"})
      channel_->Post([&, row] {
        // Stays false once one row has run elsewhere, so a single stray is enough to fail the
        // test.
        onWindowThread = onWindowThread && QThread::currentThread() == app_.thread();
        Note(row);
      });
  });
  // Joining first would hang: the run waits for boxOpen, which is set only once this thread
  // processes events.
  ASSERT_TRUE(SpinUntil([&] { return Log().size() == 5; }));
  run.join();
  EXPECT_EQ((std::vector<std::string>{"box opens", "row 1", "row 2", "row 3", "box closes"}), Log())
      << "the window follows the run while a box is open";
  EXPECT_TRUE(onWindowThread);
}

TEST_F(UiChannelTest, AClosedChannelDropsChangesAndAnswersQuestionsWithCancel) {
  channel_->Post([&] { Note("pending"); });
  channel_->Close();
  channel_->Post([&] { Note("late"); });
  auto messages = std::make_shared<test::FakeMessageBoxes>();
  const RunOutlet outlet{channel_, messages, &window_, {}, {}};
  RunAnswer answer = RunAnswer::Ok;
  std::thread run([&] { answer = AskOnWindow(outlet, {"继续吗？"}); });
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  run.join();
  EXPECT_EQ(RunAnswer::Cancel, answer);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(0u, messages->Count());
}

TEST_F(UiChannelTest, AQuestionWaitsForTheAnswerGivenOnTheWindowThread) {
  auto messages = std::make_shared<test::FakeMessageBoxes>();
  messages->QueueAnswer(MessageAnswer::Cancel);
  const RunOutlet outlet{channel_, messages, &window_, {}, {}};
  std::atomic<bool> answered{false};
  RunAnswer answer = RunAnswer::Ok;
  std::thread run([&] {
    answer = AskOnWindow(outlet, {"继续吗？", "提示信息"});
    answered = true;
  });
  ASSERT_TRUE(SpinUntil([&] { return answered.load(); }));
  run.join();
  EXPECT_EQ(RunAnswer::Cancel, answer);
  ASSERT_EQ(1u, messages->Count());
  EXPECT_EQ(MessageButtons::OkCancel, messages->Shown()[0].buttons);
  EXPECT_TRUE(messages->Shown()[0].onUiThread);
}

// A run's rows go to the window in batches, at most one a period; a row held for the next batch is
// shown once the period is up, also when the run says nothing more (it is waiting on the store).
TEST_F(UiChannelTest, RowsHeldForTheNextBatchAreShownWithoutAnotherEvent) {
  ChannelSink<int>::Handlers handlers;
  handlers.added = [&](std::vector<int> rows) {
    std::string added = "add";
    for (int row : rows) added += " " + std::to_string(row);
    Note(added);
  };
  handlers.changed = [&](int index, int row) { Note("change " + std::to_string(index) + " " + std::to_string(row)); };
  handlers.shown = [&] { Note("shown"); };
  auto sink = std::make_shared<ChannelSink<int>>(RunOutlet{channel_, nullptr, &window_, {}, {}}, std::move(handlers));
  std::thread run([&] {
    sink->RowAdded(1);
    sink->RowChanged(0, 10);
    sink->RowAdded(2);
    sink->RowAdded(3);
  });
  run.join();
  const std::vector<std::string> expected{"add 1", "shown", "change 0 10", "add 2 3", "shown"};
  ASSERT_TRUE(SpinUntil([&] { return Log().size() >= expected.size(); }, 2s)) << "rows still held back";
  EXPECT_EQ(expected, Log()) << "in order, consecutive rows added together, the view told once per batch";
  sink.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(expected, Log()) << "a batch the period sent is not sent again";
}

}  // namespace
}  // namespace ravo
