#include "ui/RunChannel.h"

#include <future>

namespace ravo {

void PostRunMessage(const RunOutlet& outlet, RunMessage message) {
  outlet.channel->Post([messages = outlet.messages, parent = outlet.messageParent, message = std::move(message)] {
    messages->Show(parent.data(), QString::fromStdString(message.text), QString::fromStdString(message.title),
                   MessageButtons::Ok);
  });
}

RunAnswer AskOnWindow(const RunOutlet& outlet, RunMessage question) {
  auto answer = std::make_shared<std::promise<RunAnswer>>();
  std::future<RunAnswer> future = answer->get_future();
  outlet.channel->Post([messages = outlet.messages, parent = outlet.messageParent, question = std::move(question),
                        answer] {
    const MessageAnswer shown =
        messages->Show(parent.data(), QString::fromStdString(question.text), QString::fromStdString(question.title),
                       MessageButtons::OkCancel);
    answer->set_value(shown == MessageAnswer::Cancel ? RunAnswer::Cancel : RunAnswer::Ok);
  });
  // A closed channel never shows the question: nobody is there to answer it.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (outlet.channel->Closed()) return RunAnswer::Cancel;
  return future.get();
}

}  // namespace ravo
