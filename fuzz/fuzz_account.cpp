// The login and account replies: a QR poll, a ticket validation, the account's JSONP reply (read
// in the local code page, GBK) and the bean profile. Every input goes to each reading.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "account/AccountApi.h"
#include "text/Encoding.h"
#include "text/Gbk.h"

using ravo::fuzz::Contains;
using ravo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = ravo::Utf8ToAnsi(input);

  const ravo::QrPollReading poll = ravo::ParseQrPoll(text);
  Require(poll.result >= ravo::PollResult::NotScanned && poll.result <= ravo::PollResult::Other, "a poll result is known");
  Require(poll.result == ravo::PollResult::Confirmed || poll.ticket.empty(), "only a confirmed scan hands out a ticket");
  Require(!Contains(poll.ticket, "\""), "a ticket ends at the first quote");
  Require(ravo::IsValidUtf8(poll.ticket), "a ticket is valid UTF-8");

  Require(ravo::TicketAccepted(text) == Contains(text, "returnCode\":0,"), "acceptance is the store's code 0");

  const ravo::AccountReply account = ravo::ParseAccountReply(ravo::GbkToUtf8(input));
  Require(ravo::IsValidUtf8(account.nickName) && ravo::IsValidUtf8(account.realName) &&
              ravo::IsValidUtf8(account.avatarUrl),
          "account texts are valid UTF-8");

  const std::optional<std::string> beans = ravo::ParseBeanBalance(text);
  Require(beans.has_value() == Contains(text, "jingdou"), "a balance is read only from a reply naming beans");
  if (beans) Require(ravo::IsValidUtf8(*beans), "the balance is valid UTF-8");
  return 0;
}
