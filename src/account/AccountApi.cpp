#include "account/AccountApi.h"

#include <mutex>
#include <string_view>

#include "app/SettingsFile.h"
#include "data/JsonDoc.h"
#include "data/TimeText.h"
#include "http/Encoding.h"
#include "http/Gbk.h"
#include "http/SessionRequest.h"
#include "http/TextHelpers.h"

namespace ravo {
namespace {

constexpr std::string_view kHttps = "https";

std::string StoreGet(const HostRoles& roles, HostRole role, const std::string& path,
                     const std::string& extraHeaders = {}) {
  return SessionRequest(roles.Url(kHttps, role, path), kGet, {}, &SessionCookies, extraHeaders);
}

}  // namespace

void FetchLoginPage(const HostRoles& roles) {
  StoreGet(roles, HostRole::PassportHost, "/common/loginPage?from=media");
}

std::string FetchQrCode(const HostRoles& roles, LoginState& login) {
  std::string picture =
      StoreGet(roles, HostRole::QrLoginHost, "/show?appid=133&size=147&t=" + TimestampText());
  static constexpr std::string_view kTokenCookie = "wlfstk_smdl=";
  std::lock_guard lock(CookieLock);
  size_t at = SessionCookies.find(kTokenCookie);
  // Without the cookie the poll cannot succeed anyway; an empty token keeps that visible.
  login.token = at == std::string::npos ? std::string()
                                        : SessionCookies.substr(at + kTokenCookie.size(), 32);
  return picture;
}

int PollQrLogin(const HostRoles& roles, LoginState& login) {
  std::string path = "/check?callback=jQuery" + RandomNumberText(1000000, 9999999) +
                     "&appid=133&token=" + login.token + "&_=" + TimestampText();
  std::string text = Utf8ToAnsi(StoreGet(roles, HostRole::QrLoginHost, path));
  if (text.find("未扫描") != std::string::npos) return kPollNotScanned;
  if (text.find("过期") != std::string::npos) return kPollExpired;
  if (text.find("确认登录") != std::string::npos) return kPollAwaitingConfirm;
  if (text.find("ticket") != std::string::npos) {
    login.ticket = TextBetween(text, "ticket\" : \"", "\"");
    return kPollConfirmed;
  }
  return kPollOther;
}

bool ValidateTicket(const HostRoles& roles, const LoginState& login,
                    const std::filesystem::path& settingsFile) {
  std::string referer = "Referer: " +
                        roles.Url(kHttps, HostRole::PassportHost,
                                  "/new/login.aspx?ReturnUrl=https%3A%2F%2F" +
                                      roles.Host(HostRole::MainSiteHost) + "%2F");
  std::string text = Utf8ToAnsi(StoreGet(
      roles, HostRole::PassportHost, "/uc/qrCodeTicketValidation?t=" + login.ticket, referer));
  if (text.find("returnCode\":0,") == std::string::npos) return false;
  std::string cookies;
  {
    std::lock_guard lock(CookieLock);
    cookies = SessionCookies;
  }
  SaveSessionCookies(settingsFile, cookies);
  return true;
}

int AccountInfo(const HostRoles& roles, std::string& cookies, std::string& name, std::string& avatar,
                std::string* nickName) {
  std::string url = roles.Url(
      kHttps, HostRole::PassportHost,
      "/user/petName/getUserInfoForMiniJd.action?&callback=jsonpUserinfo&_=" + TimestampText());
  std::string referer = "Referer: " + roles.Url(kHttps, HostRole::MainSiteHost, "/");
  // This reply is read in the local code page, not as UTF-8.
  std::string text = GbkToUtf8(SessionRequest(url, kGet, {}, &cookies, referer));
  JsonDoc doc;
  doc.Parse(TextBetween(text, "jsonpUserinfo(", ")"));
  std::string nick = doc.GetText("nickName");
  if (nick.empty()) return 0;
  if (nickName) *nickName = std::move(nick);
  name = doc.GetText("realName");
  avatar = SessionRequest("https:" + doc.GetText("imgUrl"));
  return 1;
}

bool BeanBalance(const HostRoles& roles, std::string& balance) {
  std::string referer = "Referer: " + roles.Url(kHttps, HostRole::HomeHost, "/");
  std::string text =
      Utf8ToAnsi(StoreGet(roles, HostRole::HomeHost, "/2014/data/account/profile.action", referer));
  if (text.find("jingdou") == std::string::npos) {
    balance = "查询失败";
    return false;
  }
  JsonDoc doc;
  doc.Parse(text);
  balance = doc.GetText("jingdou");
  return true;
}

void Logout(const HostRoles& roles) {
  StoreGet(roles, HostRole::PassportHost, "/uc/login?ltype=logout");
}

void Heartbeat(const HostRoles& roles, const std::string& referer) {
  StoreGet(roles, HostRole::PassportHost, "/new/helloService.ashx?_=" + TimestampText(),
           "Referer: " + referer);
}

}  // namespace ravo
