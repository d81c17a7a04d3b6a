#pragma once
// A test's own connection to the session bus, and what the notification service there offers a
// person: its menu of actions, its history of what it showed. The service's D-Bus commands stand in
// for the person, so that a test sees and chooses as one would, without a pointer on the screen.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ravo::test {

inline constexpr char kNotificationService[] = "org.freedesktop.Notifications";
inline constexpr char kNotificationPath[] = "/org/freedesktop/Notifications";
inline constexpr int kBusCallMs = 2000;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantFree {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantFree>;

// A connection of the test's own to the session bus, apart from the notifier's.
class BusPeer {
 public:
  BusPeer() {
    GError* error = nullptr;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    connection_ = g_dbus_connection_new_for_address_sync(
        address ? address : "", static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    std::unique_ptr<GError, GErrorFree> owned(error);
    if (!connection_) ADD_FAILURE() << "no bus: " << (error ? error->message : "");
  }
  ~BusPeer() {
    if (!connection_) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  std::string Name() const { return g_dbus_connection_get_unique_name(connection_); }

  VariantPtr Call(const char* destination, const char* path, const char* interface, const char* method,
                  GVariant* parameters = nullptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusCallMs, nullptr, &error);
    std::unique_ptr<GError, GErrorFree> owned(error);
    if (!reply) ADD_FAILURE() << interface << "." << method << ": " << error->message;
    return VariantPtr(reply);
  }
  VariantPtr CallBus(const char* method, GVariant* parameters = nullptr) {
    return Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters);
  }
  VariantPtr CallService(const char* method, GVariant* parameters = nullptr) {
    return Call(kNotificationService, kNotificationPath, "org.dunstproject.cmd0", method, parameters);
  }

  // Emits a notification service's signal from this connection, to `destination` or to everyone,
  // and returns once the bus has passed it on: a call answered after it was read.
  void Emit(const char* destination, const char* member, GVariant* parameters) {
    GError* error = nullptr;
    const bool sent = g_dbus_connection_emit_signal(connection_, destination, kNotificationPath, kNotificationService,
                                                    member, parameters, &error);
    std::unique_ptr<GError, GErrorFree> owned(error);
    ASSERT_TRUE(sent) << error->message;
    CallBus("GetId");
  }

  GDBusConnection* connection() const { return connection_; }

  // The other connection of this process: the notifier's.
  std::string NotifierName() {
    std::string found;
    VariantPtr names = CallBus("ListNames");
    if (!names) return found;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names.get(), "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
      if (name[0] != ':' || Name() == name) continue;
      VariantPtr pid = CallBus("GetConnectionUnixProcessID", g_variant_new("(s)", name));
      guint32 value = 0;
      if (pid) g_variant_get(pid.get(), "(u)", &value);
      if (value == static_cast<guint32>(getpid())) found = name;
    }
    g_variant_iter_free(iter);
    return found;
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

// What the service kept of the notifications it showed and that were closed since.
struct Shown {
  std::string appName, summary, body;
  std::int32_t id = 0;
};
inline std::vector<Shown> ServiceHistory(BusPeer& peer) {
  std::vector<Shown> shown;
  VariantPtr reply = peer.CallService("NotificationListHistory");
  if (!reply) return shown;
  VariantPtr list(g_variant_get_child_value(reply.get(), 0));
  for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
    VariantPtr entry(g_variant_get_child_value(list.get(), i));
    GVariantDict dict;
    g_variant_dict_init(&dict, entry.get());
    Shown one;
    const auto text = [&](const char* key) {
      const gchar* value = "";
      g_variant_dict_lookup(&dict, key, "&s", &value);
      return std::string(value);
    };
    one.appName = text("appname");
    one.summary = text("summary");
    one.body = text("body");
    g_variant_dict_lookup(&dict, "id", "i", &one.id);
    g_variant_dict_clear(&dict);
    shown.push_back(std::move(one));
  }
  return shown;
}

// One of the service's counts: "displayedLength" (on the screen now), "waitingLength" (waiting
// for room there), "historyLength".
inline std::uint32_t ServiceCount(BusPeer& peer, const char* property) {
  VariantPtr reply = peer.Call(kNotificationService, kNotificationPath, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.dunstproject.cmd0", property));
  if (!reply) return 0;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  VariantPtr owned(value);
  return g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
}

inline std::string FileText(const char* path) {
  std::ifstream in(path ? path : "");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ravo::test
