#include "notify/DesktopNotifier.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "text/PrintableText.h"

#define RAVO_GIO_FUNCTIONS(X) X(g_dbus_connection_call_finish) X(g_dbus_connection_call) X(g_dbus_connection_signal_unsubscribe) X(g_dbus_connection_signal_subscribe) X(g_dbus_connection_set_exit_on_close) X(g_dbus_connection_new_for_address_finish) X(g_dbus_connection_new_for_address) X(g_dbus_connection_close_sync) X(g_cancellable_new) X(g_cancellable_cancel) X(g_object_unref) X(g_io_error_quark)

namespace ravo {

namespace {

// GIO, opened when the first notifier is made: the window and the terminal link it for nothing
// else, and most of their runs never tell the person anything. The table stays for the process's
// life (GObject types cannot be unregistered).
struct GioLibrary {
#define RAVO_GIO_FUNCTION(name) decltype(&::name) name = nullptr;
  RAVO_GIO_FUNCTIONS(RAVO_GIO_FUNCTION)
#undef RAVO_GIO_FUNCTION
  bool loaded = false;

  GioLibrary() {
    void* handle = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    bool all = true;
    // dlsym on GIO's handle also finds what its own dependencies (GObject) define.
#define RAVO_GIO_FUNCTION(name)                                           \
  name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  all = all && name != nullptr;
    RAVO_GIO_FUNCTIONS(RAVO_GIO_FUNCTION)
#undef RAVO_GIO_FUNCTION
    loaded = all;
  }
};

const GioLibrary& Gio() {
  static const GioLibrary library;
  return library;
}

}  // namespace

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kAppName[] = "青禾坊ravo";
// The icon and the desktop file the package installs under the program's own name.
constexpr char kAppIcon[] = "qinghefang-ravo";
constexpr char kDesktopEntry[] = "qinghefang-ravo";

// A Send gives up after this, connection and call together: a notification is never worth
// holding up a pass for.
constexpr auto kSendBound = 1000ms;
// The ids of sent notifications kept for their signals, and the outcomes kept for a later
// WaitForAction: a long run sends a handful, never enough to reach these.
constexpr std::size_t kKeptIds = 64;
// How long the thread, once told to end, waits for its outstanding calls to come back cancelled.
constexpr auto kEndBound = 2000ms;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

class DesktopNotifier final : public Notifier {
 public:
  explicit DesktopNotifier(std::optional<std::string> address)
      // Without GIO there is no bus to speak to, as without an address.
      : address_(Gio().loaded ? std::move(address) : std::nullopt),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)),
        cancel_(Gio().loaded ? Gio().g_cancellable_new() : nullptr) {
    if (!address_) link_ = Link::Absent;
    thread_ = std::thread([this] { Run(); });
  }

  ~DesktopNotifier() override {
    if (cancel_ != nullptr) Gio().g_cancellable_cancel(cancel_);
    Invoke([this] { g_main_loop_quit(loop_); });
    thread_.join();
    if (cancel_ != nullptr) Gio().g_object_unref(cancel_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  NotifySent Send(const Notification& notification) override {
    const auto deadline = Clock::now() + kSendBound;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [this] { return link_ != Link::Connecting; })) return {};
      if (link_ != Link::Ready) return {};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return {};
    auto call = std::make_shared<NotifyCall>();
    GVariant* parameters = g_variant_ref_sink(NotifyParameters(notification));
    Invoke([this, call, parameters, timeoutMs = static_cast<int>(left.count())] {
      CallNotify(call, parameters, timeoutMs);
      g_variant_unref(parameters);
    });
    std::unique_lock lock(mutex_);
    // The call's own time-out ends it by the deadline; the margin covers its reply's way here.
    changed_.wait_until(lock, deadline + 200ms, [&] { return call->done; });
    if (!call->done || call->id == 0) return {};
    return {.shown = true, .id = call->id};
  }

  void SetActionHandler(ActionHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::optional<std::string> WaitForAction(std::uint32_t id, std::chrono::milliseconds bound) override {
    std::unique_lock lock(mutex_);
    const auto ended = [&] {
      return outcomes_.contains(id) || std::find(open_.begin(), open_.end(), id) == open_.end();
    };
    changed_.wait_for(lock, bound, ended);
    const auto found = outcomes_.find(id);
    if (found == outcomes_.end()) return std::nullopt;
    return found->second;
  }

 private:
  enum class Link { Connecting, Ready, Absent };
  struct NotifyCall {
    bool done = false;
    std::uint32_t id = 0;
  };
  using Job = std::function<void()>;

  // Runs `job` on the notifier's thread. The jobs pass through a queue of ours rather than the
  // context's own, so that what a job carries is handed over under a lock the sanitizers see.
  void Invoke(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          static_cast<DesktopNotifier*>(data)->RunJobs();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void RunJobs() {
    std::vector<Job> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(jobs_);
    }
    for (Job& job : jobs) job();
  }

  static GVariant* NotifyParameters(const Notification& notification) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const NotifyAction& action : notification.actions) {
      g_variant_builder_add(&actions, "s", PrintableText(action.key).c_str());
      g_variant_builder_add(&actions, "s", PrintableText(action.label).c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
    g_variant_builder_add(&hints, "{sv}", "urgency",
                          g_variant_new_byte(static_cast<guchar>(notification.urgency)));
    // The summary is plain text to every service; the body may be read as markup.
    return g_variant_new("(susssasa{sv}i)", kAppName, 0u, kAppIcon, PrintableText(notification.summary).c_str(),
                         NotificationBodyText(notification.body).c_str(), &actions, &hints,
                         static_cast<gint32>(notification.expireMs));
  }

  // --- On the notifier's thread -------------------------------------------------------------

  void Run() {
    g_main_context_push_thread_default(context_);
    if (address_) {
      ++pending_;
      Gio().g_dbus_connection_new_for_address(
          address_->c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, cancel_, &DesktopNotifier::OnConnected, this);
    }
    g_main_loop_run(loop_);

    for (guint subscription : subscriptions_) Gio().g_dbus_connection_signal_unsubscribe(connection_, subscription);
    subscriptions_.clear();
    // Whatever was still on its way comes back cancelled; its callbacks must run before the
    // notifier is gone.
    bool late = false;
    GSource* limit = g_timeout_source_new(static_cast<guint>(kEndBound.count()));
    g_source_set_callback(
        limit,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(limit, context_);
    while (pending_ > 0 && !late) g_main_context_iteration(context_, TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
    if (connection_) {
      Gio().g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      Gio().g_object_unref(connection_);
      connection_ = nullptr;
    }
    // Runs what is left (the subscriptions' own clean-up among it) before the context is let go.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  void SetLink(Link link) {
    std::lock_guard lock(mutex_);
    link_ = link;
    changed_.notify_all();
  }

  static void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<DesktopNotifier*>(data);
    --self->pending_;
    GError* raw = nullptr;
    GDBusConnection* connection = Gio().g_dbus_connection_new_for_address_finish(result, &raw);
    ErrorPtr error(raw);
    if (!connection) {
      self->SetLink(Link::Absent);
      return;
    }
    self->connection_ = connection;
    // A bus that goes away ends the notifications, not the program.
    Gio().g_dbus_connection_set_exit_on_close(connection, FALSE);
    // From any sender: whether a signal comes from the service's owner is decided here, on every
    // GLib alike, not left to the subscription, which some GLib versions matched by name alone
    // against a signal addressed to this connection.
    self->Subscribe(kInterface, "ActionInvoked", nullptr, kPath, nullptr, &DesktopNotifier::OnServiceSignal);
    self->Subscribe(kInterface, "NotificationClosed", nullptr, kPath, nullptr, &DesktopNotifier::OnServiceSignal);
    self->Subscribe(kBus, "NameOwnerChanged", kBus, "/org/freedesktop/DBus", kService,
                    &DesktopNotifier::OnOwnerChanged);
    // Asked after subscribing, so that no change of owner falls between the answer and the signal.
    ++self->pending_;
    Gio().g_dbus_connection_call(connection, kBus, "/org/freedesktop/DBus", kBus, "GetNameOwner",
                           g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                           static_cast<int>(kSendBound.count()), self->cancel_, &DesktopNotifier::OnOwner, self);
  }

  void Subscribe(const char* interface, const char* member, const char* sender, const char* path,
                 const char* arg0, GDBusSignalCallback callback) {
    subscriptions_.push_back(Gio().g_dbus_connection_signal_subscribe(connection_, sender, interface, member, path, arg0,
                                                                G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr));
  }

  static void OnOwner(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<DesktopNotifier*>(data);
    --self->pending_;
    GError* raw = nullptr;
    GVariant* reply = Gio().g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &raw);
    ErrorPtr error(raw);
    if (error && g_error_matches(error.get(), Gio().g_io_error_quark(), G_IO_ERROR_CANCELLED)) return;
    {
      std::lock_guard lock(self->mutex_);
      // No owner is an answer too: the first Notify may have the bus start the service.
      self->owner_.clear();
      if (reply) {
        const gchar* owner = nullptr;
        g_variant_get(reply, "(&s)", &owner);
        self->owner_ = owner;
      }
      self->link_ = Link::Ready;
      self->changed_.notify_all();
    }
    if (reply) g_variant_unref(reply);
  }

  static void OnOwnerChanged(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) {
    auto* self = static_cast<DesktopNotifier*>(data);
    if (g_strcmp0(sender, kBus) != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* name = nullptr;
    const gchar* oldOwner = nullptr;
    const gchar* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    if (g_strcmp0(name, kService) != 0) return;
    std::lock_guard lock(self->mutex_);
    self->owner_ = newOwner;
    if (self->owner_.empty()) {
      // The service is gone and its notifications with it: nobody can choose an action now.
      for (std::uint32_t id : self->open_) self->KeepOutcome(id, std::nullopt);
      self->open_.clear();
      self->changed_.notify_all();
    }
  }

  static void OnServiceSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
                              GVariant* parameters, gpointer data) {
    auto* self = static_cast<DesktopNotifier*>(data);
    const bool action = g_strcmp0(member, "ActionInvoked") == 0;
    if (!g_variant_is_of_type(parameters, action ? G_VARIANT_TYPE("(us)") : G_VARIANT_TYPE("(uu)"))) return;
    std::uint32_t id = 0;
    std::string key;
    if (action) {
      const gchar* chosen = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &chosen);
      key = chosen;
    } else {
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
    }
    ActionHandler handler;
    {
      std::lock_guard lock(self->mutex_);
      // A signal addressed to us by anyone but the service, or about a notification of another
      // program, chooses nothing.
      if (self->owner_.empty() || g_strcmp0(sender, self->owner_.c_str()) != 0) return;
      const auto open = std::find(self->open_.begin(), self->open_.end(), id);
      if (open == self->open_.end()) return;
      if (!action) {
        self->open_.erase(open);
        if (!self->outcomes_.contains(id)) self->KeepOutcome(id, std::nullopt);
        self->changed_.notify_all();
        return;
      }
      handler = self->handler_;
    }
    // The handler has run by the time a waiter hears of the choice.
    if (handler) handler(id, key);
    std::lock_guard lock(self->mutex_);
    self->KeepOutcome(id, key);
    self->changed_.notify_all();
  }

  void CallNotify(const std::shared_ptr<NotifyCall>& call, GVariant* parameters, int timeoutMs) {
    struct Pending {
      DesktopNotifier* self;
      std::shared_ptr<NotifyCall> call;
    };
    if (!connection_) {
      std::lock_guard lock(mutex_);
      call->done = true;
      changed_.notify_all();
      return;
    }
    ++pending_;
    Gio().g_dbus_connection_call(
        connection_, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          DesktopNotifier* self = pending->self;
          --self->pending_;
          GError* raw = nullptr;
          GVariant* reply = Gio().g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &raw);
          ErrorPtr error(raw);
          guint32 id = 0;
          if (reply) {
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
          }
          // Kept here, on the thread the signals come to, so that the id is known before any
          // signal about it is read.
          std::lock_guard lock(self->mutex_);
          if (id != 0) {
            self->open_.push_back(id);
            if (self->open_.size() > kKeptIds) self->open_.pop_front();
          }
          pending->call->id = id;
          pending->call->done = true;
          self->changed_.notify_all();
        },
        new Pending{this, call});
  }

  // Called with mutex_ held.
  void KeepOutcome(std::uint32_t id, std::optional<std::string> key) {
    if (!outcomes_.contains(id)) {
      outcomeOrder_.push_back(id);
      if (outcomeOrder_.size() > kKeptIds) {
        outcomes_.erase(outcomeOrder_.front());
        outcomeOrder_.pop_front();
      }
    }
    outcomes_[id] = std::move(key);
  }

  const std::optional<std::string> address_;
  GMainContext* const context_;
  GMainLoop* const loop_;
  GCancellable* const cancel_;

  // The thread's own: touched only on it.
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> subscriptions_;
  int pending_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  Link link_ = Link::Connecting;
  // The unique name of the service's current owner; empty while nobody owns it.
  std::string owner_;
  // The notifications sent and not yet closed, oldest first.
  std::deque<std::uint32_t> open_;
  // What came of each: the key chosen, or nullopt when it closed unanswered.
  std::map<std::uint32_t, std::optional<std::string>> outcomes_;
  std::deque<std::uint32_t> outcomeOrder_;
  ActionHandler handler_;
  std::vector<Job> jobs_;

  std::thread thread_;
};

}  // namespace

std::optional<std::string> SessionBusAddress(const char* busAddress, const char* runtimeDir) {
  if (busAddress && *busAddress) {
    if (std::string_view(busAddress).find("autolaunch:") != std::string_view::npos) return std::nullopt;
    return std::string(busAddress);
  }
  if (!runtimeDir || *runtimeDir != '/') return std::nullopt;
  const std::string socket = std::string(runtimeDir) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  // A D-Bus address value: bytes outside its plain set go as %XX.
  std::string address = "unix:path=";
  static constexpr char kHex[] = "0123456789abcdef";
  for (const unsigned char c : socket) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
      address.push_back(static_cast<char>(c));
    } else {
      address.push_back('%');
      address.push_back(kHex[c >> 4]);
      address.push_back(kHex[c & 15]);
    }
  }
  return address;
}

std::string NotificationBodyText(std::string_view body) {
  const std::string plain = PrintableText(body, LineFeeds::Keep);
  std::string escaped;
  escaped.reserve(plain.size());
  for (char c : plain) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::unique_ptr<Notifier> MakeDesktopNotifier() {
  return std::make_unique<DesktopNotifier>(
      SessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR")));
}

namespace {

class NotifierOnFirstUse : public Notifier {
 public:
  explicit NotifierOnFirstUse(std::function<std::unique_ptr<Notifier>()> make) : make_(std::move(make)) {}
  NotifySent Send(const Notification& notification) override { return Made().Send(notification); }
  void SetActionHandler(ActionHandler handler) override {
    std::lock_guard lock(mutex_);
    if (made_)
      made_->SetActionHandler(std::move(handler));
    else
      handler_ = std::move(handler);
  }
  std::optional<std::string> WaitForAction(std::uint32_t id, std::chrono::milliseconds bound) override {
    return Made().WaitForAction(id, bound);
  }

 private:
  // Once made, the notifier stays for the life of this one, so it is used without the lock.
  Notifier& Made() {
    std::lock_guard lock(mutex_);
    if (!made_) {
      made_ = make_();
      if (handler_) made_->SetActionHandler(std::move(handler_));
    }
    return *made_;
  }

  std::function<std::unique_ptr<Notifier>()> make_;
  std::mutex mutex_;
  std::unique_ptr<Notifier> made_;
  ActionHandler handler_;
};

}  // namespace

std::unique_ptr<Notifier> MakeDesktopNotifierOnFirstUse(std::function<std::unique_ptr<Notifier>()> make) {
  return std::make_unique<NotifierOnFirstUse>(std::move(make));
}

}  // namespace ravo
