#include "keyring/SessionKeyring.h"

#include <libsecret/secret.h>

#include <memory>

namespace ravo {
namespace {

// The items' kind in the keyring; the account is the one attribute that tells them apart.
const SecretSchema kSessionSchema = {
    "org.qinghefang.ravo.StoreSession",
    SECRET_SCHEMA_NONE,
    {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr char kAccountAttribute[] = "account";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// No bus, or nobody on it who owns the service's name: the keyring is not there at all, which the
// user is told differently from a keyring that said no.
KeyringOutcome FromError(const GError* error) {
  KeyringOutcome outcome;
  outcome.detail = error->message != nullptr ? error->message : "";
  const bool unreachable =
      error->domain == G_IO_ERROR ||
      (error->domain == G_DBUS_ERROR &&
       (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
        error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
        error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_NO_SERVER ||
        error->code == G_DBUS_ERROR_FILE_NOT_FOUND || error->code == G_DBUS_ERROR_DISCONNECTED));
  outcome.status = unreachable ? KeyringStatus::NoService : KeyringStatus::Failed;
  return outcome;
}

}  // namespace

KeyringOutcome StoreSessionSecret(std::string_view account, std::string_view nickname, std::string_view session) {
  const std::string key(account);
  const std::string label = "青禾坊ravo 京东登陆：" + std::string(nickname.empty() ? account : nickname);
  const std::string secret(session);
  GError* raw = nullptr;
  const gboolean stored = secret_password_store_sync(&kSessionSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     secret.c_str(), nullptr, &raw, kAccountAttribute, key.c_str(),
                                                     nullptr);
  ErrorPtr error(raw);
  if (error) return FromError(error.get());
  return {stored ? KeyringStatus::Ok : KeyringStatus::Failed, {}};
}

KeyringOutcome LoadSessionSecret(std::string_view account, std::string& session) {
  session.clear();
  const std::string key(account);
  GError* raw = nullptr;
  gchar* secret = secret_password_lookup_sync(&kSessionSchema, nullptr, &raw, kAccountAttribute, key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return FromError(error.get());
  if (secret == nullptr) return {KeyringStatus::NotFound, {}};
  session = secret;
  // Wiped as it is freed, so the process keeps one copy only.
  secret_password_free(secret);
  return {KeyringStatus::Ok, {}};
}

KeyringOutcome DeleteSessionSecret(std::string_view account) {
  const std::string key(account);
  GError* raw = nullptr;
  secret_password_clear_sync(&kSessionSchema, nullptr, &raw, kAccountAttribute, key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return FromError(error.get());
  return {KeyringStatus::Ok, {}};
}

KeyringOutcome ListSessionAccounts(std::vector<std::string>& accounts) {
  accounts.clear();
  GError* raw = nullptr;
  GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
  GList* items = secret_password_searchv_sync(&kSessionSchema, any, SECRET_SEARCH_ALL, nullptr, &raw);
  g_hash_table_unref(any);
  ErrorPtr error(raw);
  if (error) return FromError(error.get());
  for (GList* at = items; at != nullptr; at = at->next) {
    GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(at->data));
    if (attributes == nullptr) continue;
    if (const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, kAccountAttribute)))
      accounts.emplace_back(value);
    g_hash_table_unref(attributes);
  }
  g_list_free_full(items, g_object_unref);
  return {KeyringStatus::Ok, {}};
}

std::string KeyringMessage(const KeyringOutcome& outcome) {
  switch (outcome.status) {
    case KeyringStatus::Ok:
      return {};
    case KeyringStatus::NotFound:
      return "密钥环中没有保存该账号的登陆";
    case KeyringStatus::NoService:
      return "没有可用的桌面密钥环（Secret Service），登陆不会被保存";
    case KeyringStatus::Failed:
      break;
  }
  return "密钥环拒绝了请求：" + outcome.detail;
}

namespace {

class Keyring : public SessionVault {
 public:
  KeyringOutcome Store(const std::string& account, const std::string& nickname, const std::string& session) override {
    return StoreSessionSecret(account, nickname, session);
  }
  KeyringOutcome Load(const std::string& account, std::string& session) override {
    return LoadSessionSecret(account, session);
  }
  KeyringOutcome Delete(const std::string& account) override { return DeleteSessionSecret(account); }
};

}  // namespace

std::unique_ptr<SessionVault> KeyringVault() { return std::make_unique<Keyring>(); }

}  // namespace ravo
