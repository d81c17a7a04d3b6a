#pragma once
// A fake store and publisher for the gift and sign-in runs: the store answers the session check,
// the shop gift query and draw and the shop sign-in pages over TLS, the publisher records what it
// is told. Replies are chosen per shop id. The store may know several sessions, each by a cookie
// pair its requests carry ("pt_key=A"): each is valid or ended, and throttled or not, on its own.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeServer.h"

namespace ravo::test {

// The shop id a gift query's token carries: the token is "0x" and two hexadecimal digits per
// character of the shop id followed by a 13-digit timestamp.
inline std::string ShopIdOfToken(const std::string& token) {
  if (token.size() < 2 + 26) return {};
  std::string text;
  for (size_t i = 2; i + 1 < token.size(); i += 2) text += char(std::stoi(token.substr(i, 2), nullptr, 16));
  return text.substr(0, text.size() - 13);
}

inline std::string QueryField(const std::string& target, const std::string& name) {
  for (const char* lead : {"?", "&"}) {
    size_t at = target.find(lead + name + "=");
    if (at == std::string::npos) continue;
    size_t start = at + name.size() + 2;
    size_t end = target.find('&', start);
    return target.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

// Every form in which a store throttles an account: the refusing statuses, a verification page in
// place of the data, and a JSON message of each wording.
struct ThrottleForm {
  const char* name;
  Reply reply;
};
inline std::vector<ThrottleForm> ThrottleForms() {
  return {
      {"403", Reply::WithStatus(403, "<html>Forbidden</html>")},
      {"429", Reply::WithStatus(429)},
      {"503", Reply::WithStatus(503, R"({"msg":"busy"})")},
      {"verification page", Reply::Ok("<html><div class=\"slider\">请拖动滑块完成安全验证</div></html>")},
      {"频繁", Reply::Ok(R"({"code":"402","msg":"您的请求过于频繁"})")},
      {"火爆", Reply::Ok(R"({"success":false,"message":"活动太火爆啦"})")},
      {"太快", Reply::Ok(R"({"msg":"手速太快了"})")},
      {"稍后再试", Reply::Ok(R"({"code":"-1","msg":"网络繁忙，请稍后再试"})")},
  };
}

class FakeShopStore {
 public:
  static constexpr const char* kNoPackage = R"({"code":"0","msg":"该店铺未开通礼包"})";

  FakeShopStore() {
    store.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
  }

  // The gift query reply for a shop (default: no package).
  void SetGift(const std::string& shopId, std::string reply) { SetGiftReply(shopId, Reply::Ok(std::move(reply))); }
  void SetGiftReply(const std::string& shopId, Reply reply) {
    std::lock_guard lock(mutex_);
    gifts_.insert_or_assign(shopId, std::move(reply));
  }
  void SetDrawReply(std::string reply) { SetDrawAnswer(Reply::Ok(std::move(reply))); }
  void SetDrawAnswer(Reply reply) {
    std::lock_guard lock(mutex_);
    draw_ = std::move(reply);
  }
  // From the first gift query or sign-in page for `shopId` on, the store answers `throttled` to
  // the next `count` gift queries and sign-in pages, whatever their shop (to all of them when count
  // is negative).
  void ThrottleFrom(const std::string& shopId, Reply throttled, int count = -1) {
    std::lock_guard lock(mutex_);
    throttleFrom_ = shopId;
    throttleReply_ = std::move(throttled);
    throttleLeft_ = count;
    throttling_ = false;
  }
  // The sign-in page of a shop (default: a page without a result block).
  void SetSignInPage(const std::string& shopId, std::string page) { SetSignInReply(shopId, Reply::Ok(std::move(page))); }
  void SetSignInReply(const std::string& shopId, Reply reply) {
    std::lock_guard lock(mutex_);
    pages_.insert_or_assign(shopId, std::move(reply));
  }
  void SetSessionValid(bool valid) {
    std::lock_guard lock(mutex_);
    sessionValid_ = valid;
  }
  // A session of its own, recognised by a request whose Cookie header holds `cookie`; a request of
  // no known session goes by SetSessionValid.
  void SetSessionValid(const std::string& cookie, bool valid) {
    std::lock_guard lock(mutex_);
    sessions_[cookie].valid = valid;
  }
  // From that session's first gift query or sign-in page for `shopId` on, the store answers
  // `throttled` to every one of its queries and pages; an empty shop id ends that.
  void ThrottleSessionFrom(const std::string& cookie, const std::string& shopId, Reply throttled) {
    std::lock_guard lock(mutex_);
    Session& session = sessions_[cookie];
    session.throttleFrom = shopId;
    session.throttleReply = std::move(throttled);
    session.throttling = false;
  }
  // The known session a request was made in; "" for none.
  std::string SessionOf(const RecordedRequest& r) const {
    std::lock_guard lock(mutex_);
    return SessionLocked(r);
  }
  // Shop ids of the gift queries and sign-in pages that came in that session, in order.
  std::vector<std::string> QueriedShopsOf(const std::string& cookie) const {
    std::vector<std::string> ids;
    for (const auto& r : store.Requests()) {
      if (SessionOf(r) != cookie) continue;
      if (r.Path() == "/shopGift/getShopGiftInfo") ids.push_back(ShopIdOfToken(QueryField(r.target, "token")));
      if (r.Path().rfind("/shopSign-", 0) == 0) ids.push_back(r.Path().substr(10, r.Path().size() - 15));
    }
    return ids;
  }

  // Runs in the store's thread before each gift query or sign-in page is answered.
  void OnShop(std::function<void(const std::string& shopId)> hook) {
    std::lock_guard lock(mutex_);
    onShop_ = std::move(hook);
  }

  // Shop ids in the order their gift queries (or sign-in pages) arrived.
  std::vector<std::string> QueriedShops() const {
    std::vector<std::string> ids;
    for (const auto& r : store.Requests()) {
      if (r.Path() == "/shopGift/getShopGiftInfo") ids.push_back(ShopIdOfToken(QueryField(r.target, "token")));
      if (r.Path().rfind("/shopSign-", 0) == 0) ids.push_back(r.Path().substr(10, r.Path().size() - 15));
    }
    return ids;
  }
  std::vector<std::string> DrawnShops() const {
    std::vector<std::string> ids;
    for (const auto& r : store.Requests())
      if (r.Path() == "/shopGift/drawShopGiftInfo") ids.push_back(QueryField(r.target, "vId"));
    return ids;
  }
  // Bodies of the publisher's add calls.
  std::vector<std::string> Reports() const {
    std::vector<std::string> bodies;
    for (const auto& r : publisher.Requests())
      if (r.body.find("function=add") != std::string::npos) bodies.push_back(r.body);
    return bodies;
  }

  FakeServer store{FakeServer::Transport::Tls};
  FakeServer publisher;

 private:
  Reply Answer(const RecordedRequest& r) {
    const std::string path = r.Path();
    std::function<void(const std::string&)> hook;
    std::string shopId;
    {
      std::lock_guard lock(mutex_);
      hook = onShop_;
    }
    if (path == "/user/petName/getUserInfoForMiniJd.action") {
      std::lock_guard lock(mutex_);
      const std::string session = SessionLocked(r);
      const bool valid = session.empty() ? sessionValid_ : sessions_.at(session).valid;
      return Reply::Ok(valid ? R"(jsonpUserinfo({"nickName":"jd_nick","realName":"nick","imgUrl":""}))"
                                     : R"(jsonpUserinfo({"nickName":""}))");
    }
    if (path == "/shopGift/getShopGiftInfo") {
      shopId = ShopIdOfToken(QueryField(r.target, "token"));
      if (hook) hook(shopId);
      std::lock_guard lock(mutex_);
      if (std::optional<Reply> throttled = Throttled(shopId, SessionLocked(r))) return *throttled;
      auto it = gifts_.find(shopId);
      return it == gifts_.end() ? Reply::Ok(kNoPackage) : it->second;
    }
    if (path == "/shopGift/drawShopGiftInfo") {
      std::lock_guard lock(mutex_);
      return draw_;
    }
    if (path.rfind("/shopSign-", 0) == 0) {
      shopId = path.substr(10, path.size() - 15);
      if (hook) hook(shopId);
      std::lock_guard lock(mutex_);
      if (std::optional<Reply> throttled = Throttled(shopId, SessionLocked(r))) return *throttled;
      auto it = pages_.find(shopId);
      return it == pages_.end() ? Reply::Ok("<html><body>closed</body></html>") : it->second;
    }
    return Reply::WithStatus(404);
  }

  struct Session {
    bool valid = true;
    std::string throttleFrom;
    Reply throttleReply;
    bool throttling = false;
  };

  // With mutex_ held.
  std::string SessionLocked(const RecordedRequest& r) const {
    const std::string cookies = r.Header("Cookie").value_or("");
    for (const auto& [cookie, session] : sessions_)
      if (cookies.find(cookie) != std::string::npos) return cookie;
    return {};
  }

  // With mutex_ held.
  std::optional<Reply> Throttled(const std::string& shopId, const std::string& sessionCookie) {
    if (!sessionCookie.empty()) {
      Session& session = sessions_.at(sessionCookie);
      if (!session.throttling && !session.throttleFrom.empty() && shopId == session.throttleFrom)
        session.throttling = true;
      if (session.throttling) return session.throttleReply;
    }
    if (!throttling_ && !throttleFrom_.empty() && shopId == throttleFrom_) throttling_ = true;
    if (!throttling_ || throttleLeft_ == 0) return std::nullopt;
    if (throttleLeft_ > 0) --throttleLeft_;
    return throttleReply_;
  }

  mutable std::mutex mutex_;
  std::string throttleFrom_;
  Reply throttleReply_;
  int throttleLeft_ = 0;
  bool throttling_ = false;
  std::map<std::string, Reply> gifts_;
  std::map<std::string, Reply> pages_;
  Reply draw_ = Reply::Ok(R"({"msg":"领取成功"})");
  bool sessionValid_ = true;
  std::map<std::string, Session> sessions_;
  std::function<void(const std::string&)> onShop_;
};

}  // namespace ravo::test
