#pragma once
// A fake store for the trial runs, on two TLS servers on 127.0.0.1 (the clients must trust the test
// CA): list pages with their page count, offer details, prices and pictures on one, the session
// calls (shop follow, application, product follow) on the other.
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeServer.h"

namespace ravo::test {

// The detail reply of one offer.
struct StoreOffer {
  std::string id;
  std::string name;
  std::string count = "5";
  std::string type = "1";
  std::string sku;
  std::string shop = "3001";
  std::string end = "1560000000000";
};

inline std::string DetailReply(const StoreOffer& o) {
  return R"({"success":true,"data":{"id":)" + o.id + R"(,"trialName":")" + o.name + R"(","supplyCount":)" +
         o.count + R"(,"activityType":)" + o.type + R"(,"trialSkuId":)" + o.sku +
         R"(,"largeImage":"//img.test/)" + o.id + R"(.jpg","shopInfo":{"shopId":)" + o.shop +
         R"(},"startTime":1550000000000,"endTime":)" + o.end + "}}";
}

// A list page in the store's form: the page configuration as a script literal, then the offers.
inline std::string ListPage(int pages, const std::vector<std::string>& ids) {
  std::string page = "<html><script>var pageConfig = {pagination:{pages:" + std::to_string(pages) +
                     ",page:1,total:99}};</script><ul>";
  for (const std::string& id : ids) page += "<li class=\"item\" activity_id=\"" + id + "\"><a>x</a></li>";
  return page + "</ul></html>";
}

// The query value of a request target.
inline std::string QueryValue(const std::string& target, const std::string& name) {
  size_t at = target.find(name + "=");
  while (at != std::string::npos && at > 0 && target[at - 1] != '?' && target[at - 1] != '&')
    at = target.find(name + "=", at + 1);
  if (at == std::string::npos) return {};
  size_t start = at + name.size() + 1;
  size_t end = target.find('&', start);
  return target.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class FakeTrialStore {
 public:
  FakeTrialStore() {
    listing.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
    tls.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
  }

  // Pages 1..n, each with the given ids; every offer gets a detail reply and, with a price, a price.
  void SetPages(std::vector<std::vector<std::string>> pages) {
    std::lock_guard lock(mutex_);
    pages_ = std::move(pages);
  }
  // n offers on one page, ids 1..n, each priced at its id.
  void OnePageOf(int n) {
    std::vector<std::string> ids;
    for (int i = 1; i <= n; ++i) {
      ids.push_back(std::to_string(i));
      AddOffer({std::to_string(i), "商品" + std::to_string(i), "5", "1", std::to_string(2000 + i)},
               std::to_string(i) + ".00");
    }
    SetPages({ids});
  }
  void AddOffer(const StoreOffer& offer, const std::string& price = {}) {
    std::lock_guard lock(mutex_);
    details_[offer.id] = DetailReply(offer);
    if (!price.empty()) prices_[offer.sku] = R"([{"id":"J_)" + offer.sku + R"(","p":")" + price + R"(","m":"0.00"}])";
  }
  void SetDetail(const std::string& id, std::string reply) {
    std::lock_guard lock(mutex_);
    details_[id] = std::move(reply);
  }
  void SetDetailDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    detailDelay_ = delay;
  }
  // The reply body of every application.
  void SetApplyReply(std::string reply) { SetApplyAnswer(Reply::Ok(std::move(reply))); }
  void SetApplyAnswer(Reply reply) {
    std::lock_guard lock(mutex_);
    applyReply_ = std::move(reply);
  }
  // The reply to every shop follow (default: an empty JSON object).
  void SetShopFollowAnswer(Reply reply) {
    std::lock_guard lock(mutex_);
    followReply_ = std::move(reply);
  }

  // The recorded requests of both servers whose path is the given one.
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const {
    std::vector<RecordedRequest> found;
    for (const FakeServer* server : {&listing, &tls})
      for (const RecordedRequest& r : server->Requests())
        if (r.Path() == path) found.push_back(r);
    return found;
  }

  // The targets of the list page requests, in arrival order.
  std::vector<std::string> ListTargets() const {
    std::vector<std::string> targets;
    for (const RecordedRequest& r : RequestsTo("/activity/getActivityList")) targets.push_back(r.target);
    return targets;
  }
  // The activity ids of the applications, in arrival order.
  std::vector<std::string> AppliedIds() const {
    std::vector<std::string> ids;
    for (const RecordedRequest& r : RequestsTo("/migrate/apply")) ids.push_back(QueryValue(r.target, "activityId"));
    return ids;
  }

  FakeServer listing{FakeServer::Transport::Tls};
  FakeServer tls{FakeServer::Transport::Tls};

 private:
  Reply Answer(const RecordedRequest& r) {
    std::lock_guard lock(mutex_);
    const std::string path = r.Path();
    if (path == "/activity/getActivityList") {
      const int page = std::atoi(QueryValue(r.target, "page").c_str());
      if (page < 1 || page > static_cast<int>(pages_.size())) return Reply::Ok(ListPage(static_cast<int>(pages_.size()), {}));
      return Reply::Ok(ListPage(static_cast<int>(pages_.size()), pages_[static_cast<size_t>(page - 1)]));
    }
    if (path == "/migrate/getActivityById") {
      auto found = details_.find(QueryValue(r.target, "id"));
      return Reply::Ok(found == details_.end() ? "" : found->second).Delayed(detailDelay_);
    }
    if (path == "/prices/mgets") {
      auto found = prices_.find(QueryValue(r.target, "skuIds").substr(2));
      return Reply::Ok(found == prices_.end() ? "[]" : found->second);
    }
    if (path == "/migrate/apply") return applyReply_;
    if (path == "/rpc/shardVender/follow") return followReply_;
    return Reply::Ok("{}");
  }

  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> pages_;
  std::map<std::string, std::string> details_;
  std::map<std::string, std::string> prices_;
  std::chrono::milliseconds detailDelay_{0};
  Reply applyReply_ = Reply::Ok();
  Reply followReply_ = Reply::Ok("{}");
};

}  // namespace ravo::test
