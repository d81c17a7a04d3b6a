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
  decltype(&secret_item_get_locked) itemLocked = nullptr;
  decltype(&secret_item_get_secret) itemSecret = nullptr;
  decltype(&secret_value_get) valueBytes = nullptr;
  decltype(&secret_value_unref) valueUnref = nullptr;
  decltype(&secret_service_get_sync) service = nullptr;
  decltype(&secret_collection_for_alias_sync) collectionForAlias = nullptr;
  decltype(&secret_collection_get_locked) collectionLocked = nullptr;
  decltype(&secret_error_get_quark) secretErrorQuark = nullptr;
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
    bind(itemLocked, "secret_item_get_locked");
    bind(itemSecret, "secret_item_get_secret");
    bind(valueBytes, "secret_value_get");
    bind(valueUnref, "secret_value_unref");
    bind(service, "secret_service_get_sync");
    bind(collectionForAlias, "secret_collection_for_alias_sync");
    bind(collectionLocked, "secret_collection_get_locked");
    bind(secretErrorQuark, "secret_error_get_quark");
    bind(unref, "g_object_unref");
    bind(ioErrorQuark, "g_io_error_quark");
    bind(dbusErrorQuark, "g_dbus_error_quark");
    loaded_ = problem_.empty();
    // Asking for the domain registers the service's D-Bus error names with it, so that a refusal
    // such as org.freedesktop.Secret.Error.IsLocked arrives as that code and not as a bare remote error.
    if (loaded_) secretErrorQuark();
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
  const bool locked = error->domain == secret.secretErrorQuark() && error->code == SECRET_ERROR_IS_LOCKED;
  outcome.status = unreachable ? KeyringStatus::NoService : locked ? KeyringStatus::Locked : KeyringStatus::Failed;
  return outcome;
}

// The account's items, locked ones included, with the secrets of the unlocked ones loaded. Nothing
// here unlocks: that would ask the user through a prompt, which a terminal command or a window
// start cannot wait for. The caller frees the list.
KeyringOutcome FindItems(const SecretLibrary& secret, const std::string& key, GList*& items) {
  items = nullptr;
  GError* raw = nullptr;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>(kAccountAttribute), const_cast<char*>(key.c_str()));
  items = secret.search(&kSessionSchema, attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                        nullptr, &raw);
  g_hash_table_unref(attributes);
  ErrorPtr error(raw);
  if (error) return FromError(secret, error.get());
  return {KeyringStatus::Ok, {}};
}

// Every item a search gives is an item of the service; the type-checked cast would need GObject's
// type system linked in.
SecretItem* AsItem(GList* at) { return static_cast<SecretItem*>(at->data); }

bool AnyLocked(const SecretLibrary& secret, GList* items) {
  for (GList* at = items; at != nullptr; at = at->next)
    if (secret.itemLocked(AsItem(at))) return true;
  return false;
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
  GList* items = nullptr;
  KeyringOutcome outcome = FindItems(secret, key, items);
  if (!outcome.ok()) return outcome;
  outcome.status = KeyringStatus::NotFound;
  for (GList* at = items; at != nullptr && outcome.status != KeyringStatus::Ok; at = at->next) {
    if (secret.itemLocked(AsItem(at))) {
      // A locked item is there all the same: the login is kept, only not readable now.
      outcome.status = KeyringStatus::Locked;
      continue;
    }
    SecretValue* value = secret.itemSecret(AsItem(at));
    if (value == nullptr) continue;
    gsize length = 0;
    const gchar* bytes = secret.valueBytes(value, &length);
    session.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    // The value wipes its memory as it goes, so the process keeps one copy only.
    secret.valueUnref(value);
    outcome.status = KeyringStatus::Ok;
  }
  g_list_free_full(items, secret.unref);
  return outcome;
}

KeyringOutcome DeleteSessionSecret(std::string_view account) {
  const std::string key(account);
  const SecretLibrary& secret = SecretLibrary::Get();
  if (!secret.Loaded()) return NoLibrary(secret);
  GList* items = nullptr;
  KeyringOutcome outcome = FindItems(secret, key, items);
  if (!outcome.ok()) return outcome;
  // Clearing skips locked items without a word: the login would stay kept while the caller
  // believes it gone.
  const bool locked = AnyLocked(secret, items);
  const bool any = items != nullptr;
  g_list_free_full(items, secret.unref);
  if (locked) return {KeyringStatus::Locked, {}};
  if (!any) return {KeyringStatus::Ok, {}};
  GError* raw = nullptr;
  secret.clear(&kSessionSchema, nullptr, &raw, kAccountAttribute, key.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return FromError(secret, error.get());
  return {KeyringStatus::Ok, {}};
}

KeyringOutcome CheckSessionKeyring() {
  const SecretLibrary& secret = SecretLibrary::Get();
  if (!secret.Loaded()) return NoLibrary(secret);
  GError* raw = nullptr;
  SecretService* service = secret.service(SECRET_SERVICE_NONE, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return FromError(secret, error.get());
  if (service == nullptr) return {KeyringStatus::NoService, {}};
  SecretCollection* collection =
      secret.collectionForAlias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
  error.reset(raw);
  KeyringOutcome outcome{KeyringStatus::Ok, {}};
  if (error) outcome = FromError(secret, error.get());
  // Without a default collection yet, storing makes one; whether that works only storing can tell.
  else if (collection != nullptr && secret.collectionLocked(collection)) outcome.status = KeyringStatus::Locked;
  if (collection != nullptr) secret.unref(collection);
  secret.unref(service);
  return outcome;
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
    case KeyringStatus::Locked:
      return "桌面密钥环已锁定，请先解锁";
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
  KeyringOutcome List(std::vector<std::string>& accounts) override { return ListSessionAccounts(accounts); }
  KeyringOutcome Check() override { return CheckSessionKeyring(); }
};

}  // namespace

std::unique_ptr<SessionVault> KeyringVault() { return std::make_unique<Keyring>(); }

}  // namespace ravo
