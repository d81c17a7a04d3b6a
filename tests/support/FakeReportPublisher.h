#pragma once
// The publisher's report search for tests, without a window: pages answered in order from a script,
// or held until the test lets each one go, and every page request recorded.
#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeServer.h"

namespace ravo::test {

// The value of one field of a form body, as sent.
inline std::string FormField(const std::string& body, const std::string& name) {
  size_t at = ("&" + body).find("&" + name + "=");
  if (at == std::string::npos) return {};
  size_t start = at + name.size() + 1;
  size_t end = body.find('&', start);
  return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A successful report page of `count` reports numbered from `first`: report i is "商品i" by
// operator "opi" about sku 100+i, published at 1550000000.
inline std::string ReportPageReply(int first, int count, const char* totalPages = "5", const char* total = "12") {
  std::string data;
  for (int i = first; i < first + count; ++i) {
    if (!data.empty()) data += ",";
    data += R"({"skuName":"商品)" + std::to_string(i) + R"(","created_time":"1550000000","operator":"op)" +
            std::to_string(i) + R"(","skuId":")" + std::to_string(100 + i) + R"("})";
  }
  return std::string(R"({"status":"success","totalpage":")") + totalPages + R"(","total":)" + total +
         R"(,"data":[)" + data + "]}";
}

class FakeReportPublisher {
 public:
  FakeReportPublisher() = default;
  // Lets every held page go, so that the server's threads can end.
  ~FakeReportPublisher() { Release(INT_MAX); }

  // The next page requests get these replies, in order.
  void Enqueue(std::string reply) { server.Enqueue(Reply::Ok(std::move(reply))); }

  // From now on page n is answered, once the test has released it, with ten reports numbered from
  // 10n−9, of 99 pages and 990 reports in all.
  void HoldPages() {
    server.SetHandler([this](const RecordedRequest& request) {
      const int page = std::stoi(FormField(request.body, "page"));
      arrived_ = page;
      while (released_ < page) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return Reply::Ok(ReportPageReply(page * 10 - 9, 10, "99", "990"));
    });
  }
  // The page number of the newest page request that has arrived.
  int Arrived() const { return arrived_; }
  // Pages up to this number are answered.
  void Release(int page) { released_ = page; }

  // One field of every request, in arrival order.
  std::vector<std::string> Fields(const std::string& name) const {
    std::vector<std::string> values;
    for (const RecordedRequest& r : server.Requests()) values.push_back(FormField(r.body, name));
    return values;
  }

 private:
  std::atomic<int> arrived_{0}, released_{0};

 public:
  // Declared last, so that its threads end before what the handler uses goes.
  FakeServer server;
};

}  // namespace ravo::test
