#include "ui/RunChannel.h"

#include <future>

namespace ravo {

void PostRunMessage(const RunOutlet& outlet, RunMessage message) {
  outlet.channel->Post([messages = outlet.messages, parent = outlet.messageParent, message = std::move(message)] {
    messages->Show(parent.data(), QString::fromStdString(message.text), QString::fromStdString(message.title),
                   MessageButtons::Ok);
  });
}

RunAnswer WaitForWindow(const RunOutlet& outlet, std::function<RunAnswer()> ask) {
  auto answer = std::make_shared<std::promise<RunAnswer>>();
  std::future<RunAnswer> future = answer->get_future();
  outlet.channel->Post([ask = std::move(ask), answer] { answer->set_value(ask()); });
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
