#include "ui/RunChannel.h"

#include <algorithm>
#include <future>

#include "account/AccountApi.h"

namespace ravo {

void LoginWatch::ItemDone(bool failed) {
  if (!failed) {
    streak_ = 0;
    unchecked_ = false;
    return;
  }
  unchecked_ = true;
  if (loginEnded_ || ++streak_ < threshold_) return;
  streak_ = 0;
  threshold_ = std::min(threshold_ * 2, kLongestStreak);
  unchecked_ = false;
  if (CheckSession(*session_) != SessionCheck::Unknown) return;
  loginEnded_ = true;
  session_->End();
  if (ended_) ended_();
}

RunOutlet OutletOfRun(RunOutlet outlet, const RunTicket& ticket) {
  outlet.superseded = [stop = ticket.stop] { return stop.Superseded(); };
  return outlet;
}

void PostRunMessage(const RunOutlet& outlet, RunMessage message) {
  outlet.channel->Post([outlet, message = std::move(message)] {
    if (outlet.Superseded()) return;
    outlet.messages->Show(outlet.messageParent.data(), QString::fromStdString(message.text),
                          QString::fromStdString(message.title), MessageButtons::Ok);
  });
}

RunAnswer WaitForWindow(const RunOutlet& outlet, std::function<RunAnswer()> ask) {
  // Shared with the posted closure, because the waiter may give up on a closed channel and return
  // while the closure still holds the promise.
  auto answer = std::make_shared<std::promise<RunAnswer>>();
  std::future<RunAnswer> future = answer->get_future();
  outlet.channel->Post([ask = std::move(ask), answer, superseded = outlet.superseded] {
    answer->set_value(superseded && superseded() ? RunAnswer::Cancel : ask());
  });
  // A closed channel never asks: nobody is there to answer.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (outlet.channel->Closed()) return RunAnswer::Cancel;
  return future.get();
}

RunAnswer AskOnWindow(const RunOutlet& outlet, RunMessage question) {
  return WaitForWindow(outlet, [messages = outlet.messages, parent = outlet.messageParent,
                                question = std::move(question)] {
    const MessageAnswer shown =
        messages->Show(parent.data(), QString::fromStdString(question.text), QString::fromStdString(question.title),
                       MessageButtons::OkCancel);
    return shown == MessageAnswer::Cancel ? RunAnswer::Cancel : RunAnswer::Ok;
  });
}

RunAnswer OfferShutdownOnWindow(const RunOutlet& outlet) {
  if (!outlet.offerShutdown) return RunAnswer::Cancel;
  return WaitForWindow(outlet, outlet.offerShutdown);
}

}  // namespace ravo
