#pragma once
// The store's shop follows on a fake server: the follow list by category, and batch unfollows that
// take their ids off it, each batch's body kept. Safe to use while the server's threads answer.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeServer.h"

namespace ravo::test {

class FakeFollowStore {
 public:
  // Categories of followed shop ids, in the store's order.
  explicit FakeFollowStore(std::vector<std::vector<std::string>> categories) : categories_(std::move(categories)) {
    server.SetHandler([this](const RecordedRequest& request) { return Answer(request); });
  }

  // The bodies of the batch unfollows, in order ("venderIds=1,2").
  std::vector<std::string> Batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  // Batches after this are answered with {"success":false}.
  void RefuseBatches() {
    std::lock_guard lock(mutex_);
    refuse_ = true;
  }

  // "first,...,first+count-1" as texts.
  static std::vector<std::string> Range(int first, int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back(std::to_string(first + i));
    return ids;
  }

  FakeServer server{FakeServer::Transport::Tls};

 private:
  Reply Answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.Path() == "/follow/vender/qryCategories.do") {
      std::string body = R"({"data":[)";
      for (size_t c = 0; c < categories_.size(); ++c) {
        if (c) body += ",";
        body += R"({"categoryName":"c)" + std::to_string(c) + R"(","entityIdSet":[)";
        for (size_t i = 0; i < categories_[c].size(); ++i) body += (i ? "," : "") + categories_[c][i];
        body += "]}";
      }
      return Reply::Ok(body + "]}");
    }
    if (request.Path() == "/follow/vender/batchUnfollow.do") {
      batches_.push_back(request.body);
      if (refuse_) return Reply::Ok(R"({"success":false})");
      std::string ids = request.body.substr(request.body.find('=') + 1) + ",";
      for (size_t start = 0, end; (end = ids.find(',', start)) != std::string::npos; start = end + 1)
        for (auto& category : categories_) std::erase(category, ids.substr(start, end - start));
      return Reply::Ok(R"({"success":true})");
    }
    return Reply::WithStatus(404);
  }

  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> categories_;
  std::vector<std::string> batches_;
  bool refuse_ = false;
};

}  // namespace ravo::test
