#include "account/AccountApi.h"

#include <string_view>

#include "settings/SettingsFile.h"
#include "data/JsonDoc.h"
#include "data/Random.h"
#include "data/TimeText.h"
#include "text/Encoding.h"
#include "text/Gbk.h"
#include "http/SessionRequest.h"
#include "text/TextHelpers.h"

namespace ravo {
namespace {

constexpr std::string_view kHttps = "https";

// Drops the status, so callers can judge a reply only by its body; CheckSession needs the status
// and goes through FetchAccount instead.
std::string StoreGet(StoreSession& session, HostRole role, const std::string& path,
                     const std::string& extraHeaders = {}) {
  return session.Get(role, path, extraHeaders).body;
}

// The same request as StoreSession::Get, without its line on stderr when asked to be quiet.
WebReply CodeGet(StoreSession& session, HostRole role, const std::string& path, const CodeRequests& how) {
  if (!how.quietCancel) return session.Get(role, path);
  return session.Fetch({.url = session.Hosts().Url(kHttps, role, path), .cancel = how.quietCancel, .quiet = true});
}

}  // namespace

QrPollReading ParseQrPoll(std::string_view text) {
  if (text.find("未扫描") != std::string_view::npos) return {PollResult::NotScanned, {}};
  if (text.find("过期") != std::string_view::npos) return {PollResult::Expired, {}};
  if (text.find("确认登录") != std::string_view::npos) return {PollResult::AwaitingConfirm, {}};
  if (text.find("ticket") != std::string_view::npos) return {PollResult::Confirmed, TextBetween(text, "ticket\" : \"", "\"")};
  return {PollResult::Other, {}};
}

// The comma is part of the match: returnCode":0, is accepted, returnCode":10, is not.
bool TicketAccepted(std::string_view text) { return text.find("returnCode\":0,") != std::string_view::npos; }

AccountReply ParseAccountReply(std::string_view text) {
  JsonDoc doc;
  // The parse result is not checked, because a failure shows up as an empty nickName, which
  // AccountInfo and CheckSession both take as an unrecognised session.
  doc.Parse(TextBetween(text, "jsonpUserinfo(", ")"));
  return {doc.GetText("nickName"), doc.GetText("realName"), doc.GetText("imgUrl")};
}

std::optional<std::string> ParseBeanBalance(std::string_view text) {
  if (text.find("jingdou") == std::string_view::npos) return std::nullopt;
  JsonDoc doc;
  doc.Parse(text);
  return doc.GetText("jingdou");
}

TransportFailure FetchLoginPage(StoreSession& session, const CodeRequests& how) {
  return CodeGet(session, HostRole::PassportHost, "/common/loginPage?from=media", how).failure;
}

QrCodeReply FetchQrCodeReply(StoreSession& session, LoginState& login, const CodeRequests& how) {
  WebReply reply = CodeGet(session, HostRole::QrLoginHost, "/show?appid=133&size=147&t=" + TimestampText(), how);
  // Without the cookie the poll cannot succeed anyway; an empty token keeps that visible.
  login.token = session.Cookies().Value("wlfstk_smdl", 32);
  QrCodeReply code;
  if (!reply.ok()) {
    code.failure = TransportFailureName(reply.failure);
  } else if (reply.status < 200 || reply.status > 299) {
    // An error page is no code to scan: its bytes would show a blank box and start a poll in vain.
    code.failure = "status " + std::to_string(reply.status);
  } else if (reply.body.empty()) {
    code.failure = "an empty reply";
  } else {
    code.picture = std::move(reply.body);
  }
  return code;
}

std::string FetchQrCode(StoreSession& session, LoginState& login) {
  return FetchQrCodeReply(session, login).picture;
}

PollResult PollQrLogin(StoreSession& session, LoginState& login) {
  std::string path = "/check?callback=jQuery" + RandomNumberText(1000000, 9999999) +
                     "&appid=133&token=" + UrlValue(login.token) + "&_=" + TimestampText();
  QrPollReading poll = ParseQrPoll(Utf8ToAnsi(StoreGet(session, HostRole::QrLoginHost, path)));
  if (poll.result == PollResult::Confirmed) login.ticket = std::move(poll.ticket);
  return poll.result;
}

bool ValidateTicket(StoreSession& session, const LoginState& login, const std::filesystem::path& settingsFile) {
  const HostRoles& roles = session.Hosts();
  std::string referer = "Referer: " +
                        roles.Url(kHttps, HostRole::PassportHost,
                                  "/new/login.aspx?ReturnUrl=https%3A%2F%2F" +
                                      roles.Host(HostRole::MainSiteHost) + "%2F");
  std::string text = Utf8ToAnsi(StoreGet(
      session, HostRole::PassportHost, "/uc/qrCodeTicketValidation?t=" + UrlValue(login.ticket), referer));
  if (!TicketAccepted(text)) return false;
  SaveSessionCookies(settingsFile, session.Cookies().Text());
  return true;
}

namespace {

WebReply FetchAccount(StoreSession& session) {
  const HostRoles& roles = session.Hosts();
  std::string url = roles.Url(
      kHttps, HostRole::PassportHost,
      "/user/petName/getUserInfoForMiniJd.action?&callback=jsonpUserinfo&_=" + TimestampText());
  std::string referer = "Referer: " + roles.Url(kHttps, HostRole::MainSiteHost, "/");
  return session.Fetch({.url = url, .headers = referer});
}

// This reply is read in the local code page, not as UTF-8.
AccountReply ReadAccount(const WebReply& reply) { return ParseAccountReply(GbkToUtf8(reply.body)); }

}  // namespace

std::optional<AccountInfoReply> AccountInfo(StoreSession& session) {
  AccountReply reply = ReadAccount(FetchAccount(session));
  if (reply.nickName.empty()) return std::nullopt;
  AccountInfoReply account;
  account.nickName = std::move(reply.nickName);
  account.name = std::move(reply.realName);
  // The address comes from the reply: only the store's picture host is asked for it, over https.
  const std::optional<std::string> url = StoreImageUrl(session.Hosts(), "https:" + reply.avatarUrl);
  if (url) account.avatar = Fetch({.url = *url}).body;
  return account;
}

SessionCheck CheckSession(StoreSession& session, AccountReply* reply) {
  const WebReply answer = FetchAccount(session);
  if (!answer.ok() || answer.status >= 500) return SessionCheck::NoAnswer;
  AccountReply read = ReadAccount(answer);
  // A store that throttles the question has not said that it forgot the login.
  // The account's own reply is in the local code page; a page put in its place need not be.
  const auto throttled = [&answer](const std::string& text) {
    return ClassifyReply(answer, text, false) == ReplyKind::Throttled;
  };
  if (read.nickName.empty() && (throttled(GbkToUtf8(answer.body)) || throttled(answer.body)))
    return SessionCheck::NoAnswer;
  if (read.nickName.empty()) return SessionCheck::Unknown;
  if (reply) *reply = std::move(read);
  return SessionCheck::Known;
}

BeanBalanceReply BeanBalance(StoreSession& session) {
  const HostRoles& roles = session.Hosts();
  std::string referer = "Referer: " + roles.Url(kHttps, HostRole::HomeHost, "/");
  const WebReply reply = session.Get(HostRole::HomeHost, "/2014/data/account/profile.action", referer);
  const std::string text = Utf8ToAnsi(reply.body);
  BeanBalanceReply balance;
  balance.beans = ParseBeanBalance(text);
  balance.kind = ClassifyReply(reply, text, balance.beans.has_value());
  // A count on a page that limits the account is not the store's answer.
  if (balance.kind != ReplyKind::Answered) balance.beans.reset();
  return balance;
}

void Logout(StoreSession& session, const std::atomic<bool>* cancel) {
  // Not tied to the session's end: a logout ends the session on our side at once, and the store
  // must still hear of it.
  session.Fetch({.url = session.Hosts().Url(kHttps, HostRole::PassportHost, "/uc/login?ltype=logout"),
                 .cancel = cancel,
                 .quiet = true});
}

void Heartbeat(StoreSession& session, const std::string& referer) {
  StoreGet(session, HostRole::PassportHost, "/new/helloService.ashx?_=" + TimestampText(),
           "Referer: " + referer);
}

}  // namespace ravo
