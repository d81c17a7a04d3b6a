#include "keyring/SessionKeyring.h"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <memory>
#include <type_traits>

namespace ravo {
namespace {

// libsecret, and with it GIO, GObject and the libraries they need, is opened at its first use: the
// window asks the keyring only when a login was kept, and loading it at every start cost some 3 ms
// and a megabyte of memory. The declarations still come from libsecret's header, so every call is
// checked against its real signature. Without the library the keyring is simply not there.
class SecretLibrary {
 public:
  static const SecretLibrary& Get() {
    static const SecretLibrary library;
    return library;
  }
  bool Loaded() const { return loaded_; }
  const std::string& Problem() const { return problem_; }

  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_searchv_sync) search = nullptr;
  decltype(&secret_retrievable_get_attributes) attributes = nullptr;
  decltype(&secret_password_free) free = nullptr;
  decltype(&g_object_unref) unref = nullptr;
  decltype(&g_io_error_quark) ioErrorQuark = nullptr;
  decltype(&g_dbus_error_quark) dbusErrorQuark = nullptr;

 private:
  SecretLibrary() {
    // Never closed: GObject types it registers cannot be unregistered.
    void* handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      problem_ = reason != nullptr ? reason : "libsecret-1.so.0 could not be opened";
      return;
    }
    // dlsym on the library's handle also finds what its own dependencies (GIO, GObject) define.
    const auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      if (function == nullptr && problem_.empty()) problem_ = std::string("libsecret lacks ") + name;
    };
    bind(store, "secret_password_store_sync");
    bind(lookup, "secret_password_lookup_sync");
    bind(clear, "secret_password_clear_sync");
    bind(search, "secret_password_searchv_sync");
    bind(attributes, "secret_retrievable_get_attributes");
    bind(free, "secret_password_free");
    bind(unref, "g_object_unref");
    bind(ioErrorQuark, "g_io_error_quark");
    bind(dbusErrorQuark, "g_dbus_error_quark");
    loaded_ = problem_.empty();
  }

  bool loaded_ = false;
  std::string problem_;
};

// Without the library no keyring can answer, which the user is told as for a missing service.
KeyringOutcome NoLibrary(const SecretLibrary& secret) { return {KeyringStatus::NoService, secret.Problem()}; }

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
KeyringOutcome FromError(const SecretLibrary& secret, const GError* error) {
  KeyringOutcome outcome;
  outcome.detail = error->message != nullptr ? error->message : "";
  const bool unreachable =
      error->domain == secret.ioErrorQuark() ||
      (error->domain == secret.dbusErrorQuark() &&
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
  const std::string text(session);
  const SecretLibrary& secret = SecretLibrary::Get();
  if (!secret.Loaded()) return NoLibrary(secret);
  GError* raw = nullptr;
  const gboolean stored = secret.store(&kSessionSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr,
                                       &raw, kAccountAttribute, key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return FromError(secret, error.get());
  return {stored ? KeyringStatus::Ok : KeyringStatus::Failed, {}};
}

KeyringOutcome LoadSessionSecret(std::string_view account, std::string& session) {
  session.clear();
  const std::string key(account);
  const SecretLibrary& secret = SecretLibrary::Get();
  if (!secret.Loaded()) return NoLibrary(secret);
  GError* raw = nullptr;
  gchar* found = secret.lookup(&kSessionSchema, nullptr, &raw, kAccountAttribute, key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return FromError(secret, error.get());
  if (found == nullptr) return {KeyringStatus::NotFound, {}};
  session = found;
  // Wiped as it is freed, so the process keeps one copy only.
  secret.free(found);
  return {KeyringStatus::Ok, {}};
}

KeyringOutcome DeleteSessionSecret(std::string_view account) {
  const std::string key(account);
  const SecretLibrary& secret = SecretLibrary::Get();
  if (!secret.Loaded()) return NoLibrary(secret);
  GError* raw = nullptr;
  secret.clear(&kSessionSchema, nullptr, &raw, kAccountAttribute, key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return FromError(secret, error.get());
  return {KeyringStatus::Ok, {}};
}

KeyringOutcome ListSessionAccounts(std::vector<std::string>& accounts) {
  accounts.clear();
  const SecretLibrary& secret = SecretLibrary::Get();
  if (!secret.Loaded()) return NoLibrary(secret);
  GError* raw = nullptr;
  GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
  GList* items = secret.search(&kSessionSchema, any, SECRET_SEARCH_ALL, nullptr, &raw);
  g_hash_table_unref(any);
  ErrorPtr error(raw);
  if (error) return FromError(secret, error.get());
  for (GList* at = items; at != nullptr; at = at->next) {
    // Every item a search gives is retrievable; the type-checked cast would need GObject's type
    // system linked in.
    GHashTable* attributes = secret.attributes(static_cast<SecretRetrievable*>(at->data));
    if (attributes == nullptr) continue;
    if (const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, kAccountAttribute)))
      accounts.emplace_back(value);
    g_hash_table_unref(attributes);
  }
  g_list_free_full(items, secret.unref);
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
