// The account's store calls against a fake store over TLS: QR login, account info, bean balance,
// logout and keep-alive, with the session cookies they send and update, and the login steps built
// on them.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/AccountApi.h"
#include "account/LoginFlow.h"
#include "settings/SettingsFile.h"
#include "text/Gbk.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "session/StoreSession.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using test::Reply;

// Empty text is refused explicitly, because find_first_not_of finds nothing wrong in it.
bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The value of a query field of a request target.
std::string Query(const std::string& target, const std::string& name) {
  // Takes the first "name=" anywhere in the target, so a name that also ends an earlier field's
  // name would match there instead.
  size_t at = target.find(name + "=");
  if (at == std::string::npos) return {};
  size_t start = at + name.size() + 1;
  // For the last field find gives npos, and the oversized length makes substr run to the end of
  // the target.
  return target.substr(start, target.find('&', start) - start);
}

class AccountApiTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    for (HostRole role : {HostRole::PassportHost, HostRole::QrLoginHost, HostRole::HomeHost,
                          HostRole::MainSiteHost, HostRole::ImageHost})
      roles.Set(role, server.HostPort());
    SetCookies("");
  }

  // A fresh session with these cookies.
  void SetCookies(const std::string& text) {
    // Replacing the whole session, not just merging, keeps cookies of an earlier call out of the
    // new jar.
    session = std::make_unique<StoreSession>(roles);
    session->Cookies().Merge(text);
  }
  std::string Cookies() const { return session->Cookies().Text(); }

  // Members are destroyed in reverse order, so the session goes before the roles and the server it
  // was talking to.
  test::FakeServer server{test::FakeServer::Transport::Tls};
  HostRoles roles;
  std::unique_ptr<StoreSession> session;
};

TEST_F(AccountApiTest, LoginPageAndQrCodeGatherCookiesAndTheToken) {
  const std::string token = "0123456789abcdef0123456789ABCDEF";
  server.Route("/common/loginPage", Reply::Ok("<html/>").AddHeader("Set-Cookie", "guid=g1; Path=/"));
  // The length is given because the bytes hold a NUL; without it the string would end after "PNG"
  // and the test would not notice a truncated image.
  server.Route("/show", Reply::Ok(std::string("\x89PNG\0\1", 6))
                            .AddHeader("Set-Cookie", "wlfstk_smdl=" + token + "; Path=/"));
  LoginState login;
  FetchLoginPage(*session);
  EXPECT_EQ(std::string("\x89PNG\0\1", 6), FetchQrCode(*session, login));
  EXPECT_EQ(token, login.token);
  EXPECT_NE(std::string::npos, Cookies().find("guid=g1"));

  auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("/common/loginPage?from=media", requests[0].target);
  EXPECT_EQ("/show", requests[1].Path());
  EXPECT_EQ("133", Query(requests[1].target, "appid"));
  EXPECT_EQ("147", Query(requests[1].target, "size"));
  EXPECT_EQ(13u, Query(requests[1].target, "t").size());
  EXPECT_TRUE(IsDigits(Query(requests[1].target, "t")));
  // The second request already carries what the first one set.
  EXPECT_NE(std::string::npos, requests[1].Header("Cookie").value_or("").find("guid=g1"));

  // A new code renews the token; a code request that sets no token cookie keeps the old cookie's.
  const std::string renewed = "ffffffffffffffffffffffffffffffff";
  server.Route("/show", Reply::Ok("png").AddHeader("Set-Cookie", "wlfstk_smdl=" + renewed));
  FetchQrCode(*session, login);
  EXPECT_EQ(renewed, login.token);
}

TEST_F(AccountApiTest, QrCodeWithoutTokenCookieLeavesAnEmptyToken) {
  server.Route("/show", Reply::Ok("png"));
  // Starting from a stale token shows that the call clears it; with an empty one the test would
  // pass even if the token were never touched.
  LoginState login{"stale", ""};
  EXPECT_EQ("png", FetchQrCode(*session, login));
  EXPECT_EQ("", login.token);
}

TEST_F(AccountApiTest, AnErrorOrEmptyReplyIsNoCodeAndAnUnansweredLoginPageAsksForNone) {
  struct Case {
    Reply reply;
    std::string failure;
  };
  std::vector<Case> cases = {
      {Reply::WithStatus(500, "<html>busy</html>"), "status 500"},
      {Reply::Ok(""), "an empty reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    server.Route("/show", c.reply);
    LoginState login;
    QrCodeReply code = FetchQrCodeReply(*session, login);
    EXPECT_EQ("", code.picture);
    EXPECT_EQ(c.failure, code.failure);
    EXPECT_EQ("", FetchQrCode(*session, login));
  }

  roles.Set(HostRole::PassportHost, "127.0.0.1:" + std::to_string(test::FakeServer::UnusedPort()));
  SetCookies("");
  const size_t before = server.RequestCount();
  QrCodeStart start = BeginQrLogin(*session);
  EXPECT_EQ("", start.picture);
  EXPECT_FALSE(start.failure.empty());
  EXPECT_EQ(before, server.RequestCount()) << "a code was asked for without a login page";
}

TEST_F(AccountApiTest, QuietCodeRequestsLeaveStderrAlone) {
  roles.Set(HostRole::QrLoginHost, "127.0.0.1:" + std::to_string(test::FakeServer::UnusedPort()));
  SetCookies("");
  const std::atomic<bool> closing{false};
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    CodeRequests how;
    if (quiet) how.quietCancel = &closing;
    LoginState login;
    ::testing::internal::CaptureStderr();
    QrCodeReply code = FetchQrCodeReply(*session, login, how);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("", code.picture);
    EXPECT_FALSE(code.failure.empty());
    EXPECT_EQ(quiet, logged.find("/show") == std::string::npos) << logged;
  }
}

// Values from the store's replies go back to it encoded, so that none can add or cut off a field.
TEST_F(AccountApiTest, TokenAndTicketReachTheStoreEncodedAndWhole) {
  const std::string odd = "a&b=c%d#e f";
  const std::string encoded = "a%26b%3Dc%25d%23e%20f";
  server.Enqueue(Reply::Ok(R"(jQuery1({"code":200,"ticket" : ")" + odd + R"("}))"));
  LoginState login{odd, ""};
  ASSERT_EQ(PollResult::Confirmed, PollQrLogin(*session, login));
  EXPECT_EQ(odd, login.ticket);
  test::TempDir dir;
  server.Enqueue(Reply::Ok(R"({"returnCode":0,"url":""})"));
  EXPECT_TRUE(ValidateTicket(*session, login, dir / "config.ini"));

  auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(encoded, Query(requests[0].target, "token"));
  EXPECT_NE(std::string::npos, requests[0].target.find("&_=")) << "the fields after the token were cut off";
  EXPECT_EQ("/uc/qrCodeTicketValidation?t=" + encoded, requests[1].target);
}

TEST_F(AccountApiTest, PollResultsFollowTheFirstHitInOrder) {
  struct Case {
    Reply reply;
    PollResult result;
    std::string ticket;
  };
  std::vector<Case> cases = {
      {Reply::Ok(R"(jQuery1({"code":201,"msg":"二维码未扫描 ，请扫描二维码"}))"), PollResult::NotScanned, ""},
      {Reply::Ok(R"(jQuery1({"code":257,"msg":"二维码过期，请重新扫描"}))"), PollResult::Expired, ""},
      {Reply::Ok(R"(jQuery1({"code":202,"msg":"请手机客户端确认登录"}))"), PollResult::AwaitingConfirm, ""},
      {Reply::Ok(R"(jQuery1({"code":200,"returnUrl":"","ticket" : "AAEAMJ-t1"}))"), PollResult::Confirmed,
       "AAEAMJ-t1"},
      // The earlier entry wins even when a later one is present too.
      {Reply::Ok(R"({"msg":"未扫描","ticket" : "x"})"), PollResult::NotScanned, ""},
      {Reply::Ok(R"({"msg":"过期 确认登录"})"), PollResult::Expired, ""},
      {Reply::Ok(""), PollResult::Other, ""},
      {Reply::Ok(R"({"code":500})").CloseAfter(), PollResult::Other, ""},
      {Reply::Reset(), PollResult::Other, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    server.Enqueue(cases[i].reply);
    LoginState login{"0123456789abcdef0123456789abcdef", ""};
    EXPECT_EQ(cases[i].result, PollQrLogin(*session, login));
    EXPECT_EQ(cases[i].ticket, login.ticket);
  }
  auto request = server.Requests().back();
  EXPECT_EQ("/check", request.Path());
  std::string callback = Query(request.target, "callback");
  ASSERT_EQ(13u, callback.size());
  EXPECT_EQ("jQuery", callback.substr(0, 6));
  EXPECT_GE(std::stoi(callback.substr(6)), 1000000);
  EXPECT_EQ("133", Query(request.target, "appid"));
  EXPECT_EQ("0123456789abcdef0123456789abcdef", Query(request.target, "token"));
  EXPECT_EQ(13u, Query(request.target, "_").size());
}

TEST_F(AccountApiTest, TicketValidationSendsItsRefererAndWipesSavedCookiesOnlyWhenAccepted) {
  test::TempDir dir;
  auto settings = dir / "config.ini";
  // Seeds saved cookies so that the refused ticket has something to leave alone and the accepted
  // one something to wipe.
  WriteProfileString(settings, kLoginSection, "cookies", "old-session");
  SetCookies("pt_key=k1");
  LoginState login{"", "AAEAMJ-t1"};

  server.Enqueue(Reply::Ok(R"({"returnCode":1,"msg":"refused"})"));
  EXPECT_FALSE(ValidateTicket(*session, login, settings));
  EXPECT_EQ("old-session", ReadProfileString(settings, kLoginSection, "cookies", ""));

  server.Enqueue(Reply::Ok(R"({"returnCode":0,"url":""})"));
  EXPECT_TRUE(ValidateTicket(*session, login, settings));
  // The default "unset" tells an emptied entry from a missing one: reading "" means the key is
  // still there with no value.
  EXPECT_EQ("", ReadProfileString(settings, kLoginSection, "cookies", "unset"));

  auto request = server.Requests().back();
  EXPECT_EQ("/uc/qrCodeTicketValidation?t=AAEAMJ-t1", request.target);
  // The scheme and slashes of the return address are percent-encoded, while the host and port go
  // in as they stand.
  EXPECT_EQ("https://" + server.HostPort() + "/new/login.aspx?ReturnUrl=https%3A%2F%2F" +
                server.HostPort() + "%2F",
            request.Header("Referer").value_or(""));
  EXPECT_NE(std::string::npos, request.Header("Cookie").value_or("").find("pt_key=k1"));
}

TEST_F(AccountApiTest, AccountInfoReadsNameAndAvatarOfAValidSession) {
  test::FakeServer elsewhere{test::FakeServer::Transport::Tls};
  elsewhere.Route("/img/avatar.jpg", Reply::Ok("not ours"));
  server.Route("/img/avatar.jpg", Reply::Ok(std::string("JFIF\0\xff", 6)));
  struct Case {
    const char* what;
    std::string host;
    std::string avatar;
  };
  const Case cases[] = {
      {"the picture host", server.HostPort(), std::string("JFIF\0\xff", 6)},
      // The reply names the address; the session's hosts decide which may be asked for it.
      {"another host", elsewhere.HostPort(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reply = "jsonpUserinfo({\"nickName\":\"jd_nick\",\"realName\":\"" + Utf8ToGbk("青禾用户") +
                        "\",\"imgUrl\":\"//" + c.host + "/img/avatar.jpg\"})";
    server.Route("/user/petName/getUserInfoForMiniJd.action", Reply::Ok(reply));
    SetCookies("pt_key=k1");
    const size_t before = server.RequestCount();
    const std::optional<AccountInfoReply> account = AccountInfo(*session);
    ASSERT_TRUE(account);
    EXPECT_EQ("青禾用户", account->name);
    EXPECT_EQ("jd_nick", account->nickName);
    EXPECT_EQ(c.avatar, account->avatar);
    EXPECT_EQ(0u, elsewhere.RequestCount());

    auto requests = server.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
    ASSERT_EQ(c.avatar.empty() ? 1u : 2u, requests.size());
    EXPECT_EQ("jsonpUserinfo", Query(requests[0].target, "callback"));
    EXPECT_EQ(13u, Query(requests[0].target, "_").size());
    EXPECT_EQ("https://" + server.HostPort() + "/", requests[0].Header("Referer").value_or(""));
    EXPECT_EQ("pt_key=k1", requests[0].Header("Cookie").value_or(""));
    // The avatar is fetched without the session.
    if (requests.size() == 2) {
      EXPECT_FALSE(requests[1].Header("Cookie").has_value());
    }
  }
}

// The terminal never shows the avatar, so its login does not fetch it; the window's does.
TEST_F(AccountApiTest, AConfirmedLoginFetchesTheAvatarOnlyWhenAskedTo) {
  server.Route("/check", Reply::Ok(R"(jQuery1({"code":200,"ticket" : "T-1"}))"));
  server.Route("/uc/qrCodeTicketValidation", Reply::Ok(R"({"returnCode":0,"url":""})"));
  server.Route("/user/petName/getUserInfoForMiniJd.action",
               Reply::Ok("jsonpUserinfo({\"nickName\":\"jd_nick\",\"realName\":\"r\",\"imgUrl\":\"//" +
                         server.HostPort() + "/avatar.png\"})"));
  server.Route("/avatar.png", Reply::Ok("PNG"));
  server.Route("/2014/data/account/profile.action", Reply::Ok(R"({"jingdou":"5"})"));
  test::TempDir dir;
  for (bool avatar : {false, true}) {
    SCOPED_TRACE(avatar);
    SetCookies("");
    const size_t before = server.RequestCount();
    LoginOptions options;
    options.avatar = avatar;
    PollStep step = avatar ? PollQrLoginStep(*session, {"t", ""}, dir / "config.ini", options)
                           : PollQrLoginStep(*session, {"t", ""}, dir / "config.ini");
    ASSERT_TRUE(step.account.has_value());
    EXPECT_EQ("r", step.account->name);
    EXPECT_EQ("jd_nick", step.account->nickName);
    EXPECT_EQ("5", step.account->beans);
    EXPECT_EQ(avatar ? "PNG" : "", step.account->avatar);
    size_t avatarRequests = 0;
    auto requests = server.Requests();
    for (size_t i = before; i < requests.size(); ++i) avatarRequests += requests[i].Path() == "/avatar.png";
    EXPECT_EQ(avatar ? 1u : 0u, avatarRequests);
    EXPECT_TRUE(session->LoggedIn());
  }
}

TEST_F(AccountApiTest, AccountInfoOfAnInvalidSessionIsNone) {
  std::vector<Reply> replies = {
      Reply::Ok(R"(jsonpUserinfo({"nickName":"","realName":"x","imgUrl":"//a/b"}))"),
      Reply::Ok(R"(jsonpUserinfo({"realName":"x"}))"),
      // A fresh connection for the reset, so that it is not taken for a stale kept-alive one.
      Reply::Ok("<html>login</html>").CloseAfter(),
      Reply::Reset(),
  };
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    server.Enqueue(replies[i]);
    EXPECT_FALSE(AccountInfo(*session).has_value());
  }
  EXPECT_EQ(replies.size(), server.RequestCount());
}

TEST_F(AccountApiTest, AvatarFailureStillCountsAsValidSession) {
  const std::string closed = "127.0.0.1:" + std::to_string(test::FakeServer::UnusedPort());
  roles.Set(HostRole::ImageHost, closed);
  SetCookies("");
  server.Route("/user/petName/getUserInfoForMiniJd.action",
               Reply::Ok("jsonpUserinfo({\"nickName\":\"n\",\"realName\":\"r\",\"imgUrl\":\"//" + closed +
                         "/a.jpg\"})"));
  const std::optional<AccountInfoReply> account = AccountInfo(*session);
  ASSERT_TRUE(account);
  EXPECT_EQ("r", account->name);
  EXPECT_EQ("", account->avatar);
}

TEST_F(AccountApiTest, BeanBalanceReadsTheCountOrReportsFailure) {
  server.Enqueue(Reply::Ok(R"({"jingdou":1234,"userLevel":5})"));
  BeanBalanceReply balance = BeanBalance(*session);
  EXPECT_EQ("1234", balance.beans.value_or(""));
  EXPECT_EQ("1234", balance.Text());
  EXPECT_EQ(ReplyKind::Answered, balance.kind);
  auto request = server.Requests().back();
  EXPECT_EQ("/2014/data/account/profile.action", request.target);
  EXPECT_EQ("https://" + server.HostPort() + "/", request.Header("Referer").value_or(""));

  struct Case {
    Reply reply;
    ReplyKind kind;
  };
  for (const Case& c : {Case{Reply::Ok(R"({"error":"not logged in"})").CloseAfter(), ReplyKind::Answered},
                        Case{Reply::Reset(), ReplyKind::Failed},
                        Case{Reply::WithStatus(429, R"({"jingdou":1})"), ReplyKind::Throttled}}) {
    server.Enqueue(c.reply);
    balance = BeanBalance(*session);
    EXPECT_FALSE(balance.beans);
    EXPECT_EQ("查询失败", balance.Text());
    EXPECT_EQ(c.kind, balance.kind);
  }
}

// Only the store's own answer without a name says the login is gone; a store that does not answer,
// or throttles the question, says nothing of it.
TEST_F(AccountApiTest, TheSessionCheckTellsAForgottenLoginFromAStoreThatDoesNotSay) {
  struct Case {
    const char* name;
    Reply reply;
    SessionCheck check;
  };
  const Case cases[] = {
      {"known", Reply::Ok(R"(jsonpUserinfo({"nickName":"n","realName":"r","imgUrl":""}))"), SessionCheck::Known},
      {"forgotten", Reply::Ok(R"(jsonpUserinfo({"nickName":""}))"), SessionCheck::Unknown},
      {"server error", Reply::WithStatus(502), SessionCheck::NoAnswer},
      {"refused pace", Reply::WithStatus(429), SessionCheck::NoAnswer},
      {"forbidden", Reply::WithStatus(403, "<html>Forbidden</html>"), SessionCheck::NoAnswer},
      {"verification page", Reply::Ok("<html>请完成安全验证</html>"), SessionCheck::NoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Enqueue(c.reply);
    EXPECT_EQ(c.check, CheckSession(*session));
  }
}

TEST_F(AccountApiTest, LogoutDropsOnlyTheCookiesItsReplyDeletes) {
  // Two cookies, of which the reply deletes one: the exact match on "guid=g1" below fails both if
  // logout wipes the jar and if it keeps pt_key.
  SetCookies("pt_key=k1; guid=g1");
  server.Route("/uc/login", Reply::Ok("bye").AddHeader("Set-Cookie", "pt_key=deleted; Path=/"));
  Logout(*session);
  EXPECT_EQ("guid=g1", Cookies());
  EXPECT_EQ("/uc/login?ltype=logout", server.Requests().back().target);
}

TEST_F(AccountApiTest, HeartbeatSendsTheSessionAndIgnoresTheReply) {
  SetCookies("pt_key=k1");
  // A reset is the harshest reply to ignore: the call must return normally, and the count of one
  // below shows that it does not try again.
  server.Enqueue(Reply::Reset());
  Heartbeat(*session, "");
  ASSERT_EQ(1u, server.RequestCount());
  auto request = server.Requests().back();
  EXPECT_EQ("/new/helloService.ashx", request.Path());
  EXPECT_EQ(13u, Query(request.target, "_").size());
  EXPECT_EQ("pt_key=k1", request.Header("Cookie").value_or(""));
}

}  // namespace
}  // namespace ravo
