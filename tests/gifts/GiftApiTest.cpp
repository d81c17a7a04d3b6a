// The shop gift query and draw against a fake store over TLS: the token, the URL and its order, the
// Referer, the answers and the package descriptions, beans and coupons, and the draw's results.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "gifts/GiftApi.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "session/StoreSession.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using test::Reply;

// The value of a query field of a request target.
std::string Query(const std::string& target, const std::string& name) {
  // The name counts only directly after "?" or "&", so asking for "token" does not match inside
  // "jshop_token=". The value comes back still percent-encoded, and a missing field gives "".
  size_t at = target.find("?" + name + "=");
  if (at == std::string::npos) at = target.find("&" + name + "=");
  if (at == std::string::npos) return {};
  // The 2 covers the separator before the name and the "=" after it. For "vId" in "?vId=7&aId=1",
  // at is 0, start is 5 and end is 6, which leaves "7".
  size_t start = at + name.size() + 2;
  size_t end = target.find('&', start);
  return target.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Empty text is refused first, because find_first_not_of finds nothing in it either and would let
// it pass.
bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The text a token encodes: "0x", then two hexadecimal digits per character.
std::string DecodeToken(const std::string& token) {
  // A token without the prefix decodes to one "?", which is too short for the length check of the
  // caller.
  if (token.rfind("0x", 0) != 0) return "?";
  std::string text;
  // "0x3130" gives "31" and then "30", the characters '1' and '0'. An odd last digit is left out.
  for (size_t i = 2; i + 1 < token.size(); i += 2) text += char(std::stoi(token.substr(i, 2), nullptr, 16));
  return text;
}

class GiftApiTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    roles.Set(HostRole::ShopGiftHost, server.HostPort());
    roles.Set(HostRole::MallHost, "mall.test");
    session = std::make_unique<StoreSession>(roles);
    session->Cookies().Merge("pt_key=k1");
  }

  test::FakeServer server{test::FakeServer::Transport::Tls};
  HostRoles roles;
  std::unique_ptr<StoreSession> session;
};

TEST(GiftQueryToken, IsTheHexOfEveryCharacter) {
  EXPECT_EQ("0x3130", GiftQueryToken("10"));
  EXPECT_EQ("0x31323334", GiftQueryToken("1234"));
  EXPECT_EQ("", GiftQueryToken(""));
  // A run's engine answers every later call the same way a fresh one does.
  GiftTokenEngine engine;
  // One engine serves all four texts, with the empty one in between, so state left over from an
  // earlier call would show up as a difference from the fresh run.
  for (const char* text : {"10", "9", "", "1234"}) EXPECT_EQ(GiftQueryToken(text), GiftQueryToken(text, &engine)) << text;
}

TEST_F(GiftApiTest, QuerySendsTokenTimestampRefererAndCookies) {
  server.Route("/shopGift/getShopGiftInfo",
               Reply::Ok(R"({"giftList":[]})").AddHeader("Set-Cookie", "shop_seen=1; Path=/"));
  QueryShopGift(*session, "1000003886");
  auto requests = server.Requests();
  ASSERT_EQ(1u, requests.size());
  const auto& r = requests[0];
  EXPECT_EQ("GET", r.method);
  EXPECT_EQ("/shopGift/getShopGiftInfo", r.Path());
  EXPECT_EQ(0u, r.target.find("/shopGift/getShopGiftInfo?token="));
  const std::string token = Query(r.target, "token");
  const std::string encoded = DecodeToken(token);
  ASSERT_EQ(10u + 13u, encoded.size()) << token;
  EXPECT_EQ("1000003886", encoded.substr(0, 10));
  EXPECT_TRUE(IsDigits(encoded.substr(10)));
  EXPECT_EQ(13u, Query(r.target, "_").size());
  EXPECT_TRUE(IsDigits(Query(r.target, "_")));
  EXPECT_GT(r.target.find("&_="), r.target.find("token="));
  EXPECT_EQ("https://mall.test/index-1000003886.html", r.Header("Referer").value_or(""));
  EXPECT_EQ("pt_key=k1", r.Header("Cookie").value_or(""));
  EXPECT_NE(std::string::npos, session->Cookies().Text().find("shop_seen=1"));
}

TEST_F(GiftApiTest, QueryResultsAndDescriptions) {
  using enum ShopGiftAnswer;
  struct Case {
    const char* name;
    Reply reply;
    ShopGiftAnswer answer;
    std::string description, activityId, shopToken;
    bool hasBeans = false;
    std::int64_t beans = 0;
    int coupons = 0;
    // Unset where the store's retry of the request decides it.
    std::optional<ReplyKind> kind = ReplyKind::Answered;
  };
  const std::string list = R"("giftList":[{"prizeType":"4","discount":"5","quota":"0","activityId":"a77"},)"
                           R"({"prizeType":"0","discount":"10","quota":"99","activityId":"a78"}])";
  std::vector<Case> cases = {
      {"markers win over a list", Reply::Ok(R"({"msg":"未开通礼包",)" + list + R"(,"jshop_token":"t"})"), NoGift, "", "",
       ""},
      {"failed information", Reply::Ok(R"({"msg":"获取礼包信息失败"})"), InfoFailed, "", "", ""},
      {"beans then coupon", Reply::Ok("{" + list + R"(,"jshop_token":"tok-1"})"), Package, "京豆【5】京券【99-10】", "a77",
       "tok-1", true, 5, 1},
      {"every recognised kind, numbers as numbers",
       Reply::Ok(R"({"giftList":[{"prizeType":1,"quota":200,"discount":20,"activityId":9},)"
                 R"({"prizeType":"6","discount":"100"},{"prizeType":"4","discount":"8"}],"jshop_token":"x"})"),
       Package, "东券【200-20】积分【100】京豆【8】", "9", "x", true, 8, 1},
      // The beans are those of the bean prizes, whatever another prize's text says.
      {"beans of every bean prize, none from other text",
       Reply::Ok(R"({"giftList":[{"prizeType":"6","discount":"京豆【50】","activityId":"a"},)"
                 R"({"prizeType":"4","discount":"3"},{"prizeType":"4","discount":"x"},{"prizeType":"4","discount":"4"}]})"),
       Package, "积分【京豆【50】】京豆【3】京豆【x】京豆【4】", "a", "", true, 7},
      {"a points prize saying beans holds none",
       Reply::Ok(R"({"giftList":[{"prizeType":"0","quota":"京豆【9】","discount":"1","activityId":"a"}]})"), Package,
       "京券【京豆【9】-1】", "a", "", false, 0, 1},
      {"only unknown kinds", Reply::Ok(R"({"giftList":[{"prizeType":"7","discount":"1","activityId":"a1"},)"
                                       R"({"prizeType":"3"}],"jshop_token":"t2"})"),
       Package, "", "a1", "t2"},
      {"empty list", Reply::Ok(R"({"giftList":[],"jshop_token":"t"})"), NoList, "", "", ""},
      {"no JSON", Reply::Ok("<html>busy</html>"), NoList, "", "", ""},
      {"failed request", Reply::Reset(), NoList, "", "", "", false, 0, 0, std::nullopt},
      {"cut off in its body", Reply::Ok(std::string(100, 'x')).ResetAfter(10), NoList, "", "", "", false, 0, 0,
       ReplyKind::Failed},
      // A store that limits the account: never read as a shop without a package.
      {"refused pace", Reply::WithStatus(429, R"({"msg":"未开通礼包"})"), NoList, "", "", "", false, 0, 0,
       ReplyKind::Throttled},
      {"too frequent", Reply::Ok(R"({"code":"1","msg":"请求太频繁"})"), NoList, "", "", "", false, 0, 0,
       ReplyKind::Throttled},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Enqueue(c.reply);
    const ShopGiftQuery query = QueryShopGift(*session, "42");
    EXPECT_EQ(c.answer, query.answer);
    if (c.kind) {
      EXPECT_EQ(*c.kind, query.kind);
    }
    EXPECT_EQ(c.description, query.gift.description);
    EXPECT_EQ(c.activityId, query.gift.activityId);
    EXPECT_EQ(c.shopToken, query.gift.shopToken);
    EXPECT_EQ(c.hasBeans, query.gift.hasBeans);
    EXPECT_EQ(c.beans, query.gift.beans);
    EXPECT_EQ(c.coupons, query.gift.coupons);
  }
}

TEST_F(GiftApiTest, DrawSendsItsFieldsInOrderAndSucceedsOnlyOnTheSuccessText) {
  server.Enqueue(Reply::Ok(R"({"msg":"领取成功！"})"));
  EXPECT_EQ(GiftDrawResult::Drawn, DrawShopGift(*session, "1000003886", "a77", "tok1").result);
  server.Enqueue(Reply::Ok(R"({"msg":"已经领取过"})"));
  EXPECT_EQ(GiftDrawResult::Refused, DrawShopGift(*session, "1000003886", "a77", "tok1").result);
  server.Enqueue(Reply::Reset());
  EXPECT_EQ(GiftDrawResult::Unanswered, DrawShopGift(*session, "1000003886", "a77", "tok1").result);
  // A throttled draw is no refusal: nothing is known of it.
  server.Enqueue(Reply::Ok(R"({"msg":"活动太火爆，请稍后再试"})"));
  const GiftDraw throttled = DrawShopGift(*session, "1000003886", "a77", "tok1");
  EXPECT_EQ(GiftDrawResult::Unanswered, throttled.result);
  EXPECT_EQ(ReplyKind::Throttled, throttled.kind);

  auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  const auto& r = requests[0];
  EXPECT_EQ("GET", r.method);
  const std::string prefix = "/shopGift/drawShopGiftInfo?vId=1000003886&jshop_token=tok1&aId=a77&_=";
  ASSERT_EQ(0u, r.target.find(prefix)) << r.target;
  EXPECT_EQ(13u, r.target.size() - prefix.size());
  EXPECT_TRUE(IsDigits(r.target.substr(prefix.size())));
  EXPECT_EQ("https://mall.test/index-1000003886.html", r.Header("Referer").value_or(""));
  EXPECT_EQ("pt_key=k1", r.Header("Cookie").value_or(""));
}

TEST_F(GiftApiTest, ReplyValuesCannotAddFieldsToTheDrawUrl) {
  // The result of the draw does not matter here, only the URL it was sent to.
  server.Enqueue(Reply::Ok("领取成功"));
  // Sent as they are, "1&vId=2" would add a second vId and "#" would begin a fragment, cutting off
  // the fields after it.
  DrawShopGift(*session, "7", "1&vId=2", "a b#c");
  auto requests = server.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("7", Query(requests[0].target, "vId"));
  EXPECT_EQ("a%20b%23c", Query(requests[0].target, "jshop_token"));
  // Query does not decode, so the escapes themselves can be compared: %26 for "&" and %3D for "=".
  EXPECT_EQ("1%26vId%3D2", Query(requests[0].target, "aId"));
}

}  // namespace
}  // namespace ravo
