#include "cli/StoredLogin.h"

#include <optional>
#include <ostream>

#include "text/PrintableText.h"

namespace ravo::cli {
namespace {

constexpr char kStoreSilentMessage[] = "京东没有应答，无法确认登陆，请稍后再试";

}  // namespace

std::string OneLine(std::string_view name) { return PrintableText(name, LineFeeds::Fold); }

int Expired(CommandContext& context, const std::string& account) {
  *context.err << "ravo: 账号 " << OneLine(account) << " 的登陆已失效，请运行 ravo login\n";
  return kExitLoginNeeded;
}

std::shared_ptr<StoreSession> RememberedSession(CommandContext& context, bool check, RememberedAccount& account,
                                                AccountView* view, int& code) {
  return SessionOfLogin(context, LoadRememberedAccount(context.settingsPath), check, account, view, code);
}

std::shared_ptr<StoreSession> SessionOfLogin(CommandContext& context, std::optional<RememberedAccount> remembered,
                                             bool check, RememberedAccount& account, AccountView* view, int& code) {
  if (!remembered) {
    *context.err << "ravo: 还没有登陆，请先运行 ravo login\n";
    code = kExitLoginNeeded;
    return nullptr;
  }
  account = std::move(*remembered);
  std::string text;
  const KeyringOutcome loaded = context.vault->Load(account.key, text);
  if (loaded.status == KeyringStatus::NotFound) {
    *context.err << "ravo: 密钥环中没有账号 " << OneLine(account.nickName) << " 的登陆，请运行 ravo login\n";
    code = kExitLoginNeeded;
    return nullptr;
  }
  if (!loaded.ok()) {
    *context.err << "ravo: " << KeyringMessage(loaded) << "\n";
    code = kExitFailed;
    return nullptr;
  }
  auto session = std::make_shared<StoreSession>(context.hosts);
  session->Cookies().Merge(std::move(text));
  if (check) {
    AccountReply reply;
    const SessionCheck known = CheckSession(*session, &reply);
    if (known == SessionCheck::NoAnswer) {
      *context.err << "ravo: " << kStoreSilentMessage << "\n";
      code = kExitFailed;
      return nullptr;
    }
    if (known == SessionCheck::Unknown) {
      code = Expired(context, account.nickName);
      return nullptr;
    }
    if (view != nullptr) {
      view->name = std::move(reply.realName);
      view->nickName = std::move(reply.nickName);
      view->beans = BeanBalance(*session).Text();
    }
  }
  session->SetLoggedIn();
  code = kExitDone;
  return session;
}

}  // namespace ravo::cli
