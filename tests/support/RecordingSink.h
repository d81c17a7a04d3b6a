/*
 * Keeps what a run reports in lists behind one mutex, so a test can read them during the run or
 * after it. The run writes through the overridden methods, while the test queues answers or a row
 * hook and reads back copies. Each getter locks on its own, so two getter calls in a row can see
 * different moments of a run that is still going.
 */
#pragma once
// A run sink for the core's tests: it records every event in order and answers questions from a
// script. Safe to call from any thread.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/RunControl.h"

namespace ravo::test {

template <class Row>
class RecordingSink : public RunSink<Row> {
 public:
  // The index is stored as passed, unchecked against the added rows. Those rows keep their first
  // state, so a test applies the changes itself to get the latest one.
  struct Change {
    int index;
    Row row;
  };

  void RowAdded(Row row) override {
    std::function<void(const Row&)> hook;
    {
      std::lock_guard lock(mutex_);
      added_.push_back(row);
      // The hook is copied here and called after the lock is released: the mutex is not recursive,
      // so a hook calling Added() or QueueAnswer() would otherwise deadlock.
      hook = onAdded_;
    }
    if (hook) hook(row);
  }
  void RowChanged(int index, Row row) override {
    std::lock_guard lock(mutex_);
    changes_.push_back({index, std::move(row)});
  }
  void Message(RunMessage message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  RunAnswer Ask(RunMessage question) override {
    std::lock_guard lock(mutex_);
    questions_.push_back(std::move(question));
    // With one answer queued, the first question takes it and the second gets Ok.
    if (answers_.empty()) return RunAnswer::Ok;
    const RunAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  RunAnswer OfferShutdown() override {
    std::lock_guard lock(mutex_);
    ++shutdownOffers_;
    // Queued answers are left alone here; they are for Ask only.
    return RunAnswer::Ok;
  }
  void Finished(RunOutcome outcome) override {
    std::lock_guard lock(mutex_);
    // A second Finished would overwrite the outcome, so only the count shows that it happened.
    ++finishedCount_;
    outcome_ = std::move(outcome);
  }

  void QueueAnswer(RunAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
  }
  void OnAdded(std::function<void(const Row&)> hook) {
    std::lock_guard lock(mutex_);
    onAdded_ = std::move(hook);
  }
  std::vector<Row> Added() const {
    std::lock_guard lock(mutex_);
    return added_;
  }
  std::vector<Change> Changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const RunMessage& m : messages_) texts.push_back(m.text);
    return texts;
  }
  std::vector<std::string> Questions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const RunMessage& m : questions_) texts.push_back(m.text);
    return texts;
  }
  // The outcome of the run's one Finished; nothing before it.
  std::optional<RunOutcome> Outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
  }
  int ShutdownOffers() const {
    std::lock_guard lock(mutex_);
    return shutdownOffers_;
  }
  int FinishedCount() const {
    std::lock_guard lock(mutex_);
    return finishedCount_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Row> added_;
  std::vector<Change> changes_;
  std::vector<RunMessage> messages_;
  std::vector<RunMessage> questions_;
  std::deque<RunAnswer> answers_;
  std::function<void(const Row&)> onAdded_;
  std::optional<RunOutcome> outcome_;
  int finishedCount_ = 0;
  int shutdownOffers_ = 0;
};

}  // namespace ravo::test
