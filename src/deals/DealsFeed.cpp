#include "deals/DealsFeed.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "data/JsonDoc.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "http/PageText.h"
#include "http/WebRequest.h"

namespace ravo {

const char* DealSourceName(DealSource source) { return source == DealSource::Forum ? "赚客吧" : "微博"; }

std::string DealsFeedUrl(const HostRoles& hosts) { return hosts.Url("https", HostRole::PublisherSiteHost, kDealsFeedPath); }

std::string DealDateText(std::string_view dateline) {
  // The feed's seconds are taken as a 32-bit number and shown through the millisecond reading, so
  // a current time comes out in the machine's own zone.
  auto seconds = static_cast<std::int32_t>(TextToInt(dateline));
  return TimestampToDateText(std::to_string(static_cast<std::int64_t>(seconds) * 1000));
}

namespace {

// The text cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string CutAtCharacter(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::vector<DealRow> ParseDeals(std::string_view reply) {
  std::vector<DealRow> rows;
  JsonDoc doc;
  if (!doc.Parse(reply)) return rows;
  const size_t n = std::min(static_cast<size_t>(std::max(doc.Count(), 0)), kMaxDealsPerRefresh);
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string at = std::string("[").append(std::to_string(i)).append("].");
    DealRow row;
    row.title = CutAtCharacter(doc.GetText(at + "title"), kMaxDealTitleBytes);
    row.published = DealDateText(doc.GetText(at + "dateline"));
    row.source = doc.GetText(at + "source") == "1" ? DealSource::Forum : DealSource::Weibo;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DealRow> FetchDeals(const HostRoles& hosts, const std::atomic<bool>* cancel) {
  const WebReply reply =
      Fetch({.url = DealsFeedUrl(hosts), .defaults = HeaderSet::Page, .limits = kPageLimits, .cancel = cancel});
  return ParseDeals(PageBodyText(reply.body));
}

bool DealsFeedLoop::Request(HostRoles hosts, Answer answer) {
  {
    std::lock_guard lock(mutex_);
    if (busy_ || stopped_) return false;
    busy_ = pending_ = true;
    hosts_ = std::move(hosts);
    answer_ = std::move(answer);
  }
  wake_.notify_one();
  return true;
}

void DealsFeedLoop::Serve() {
  for (;;) {
    HostRoles hosts;
    Answer answer;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || stopped_; });
      if (stopped_) return;
      pending_ = false;
      hosts = std::move(hosts_);
      answer = std::move(answer_);
    }
    std::vector<DealRow> rows = FetchDeals(hosts, cancel_);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    if (answer) answer(std::move(rows));
  }
}

void DealsFeedLoop::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

}  // namespace ravo
