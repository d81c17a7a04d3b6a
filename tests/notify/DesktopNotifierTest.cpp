// The desktop notifier against a real notification service on a private bus, against a bus
// nobody serves, and with no bus at all. The service's own D-Bus commands stand in for the person:
// its menu of actions, its history of what it showed.
#include "notify/DesktopNotifier.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeNotifier.h"
#include "support/NotificationServicePeer.h"
#include "support/TempDir.h"
#include "notify/Notices.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::BusPeer;
using test::FileText;
using test::ServiceHistory;
using test::Shown;
using test::TempDir;
using test::VariantPtr;

constexpr const char* kService = test::kNotificationService;

// Loose on purpose: "about a second" by the notifier's own bound, with room for a loaded machine.
constexpr auto kQuietBound = 2500ms;

// The handler's calls, as the notifier's thread made them.
struct Chosen {
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, std::string>> calls;
  Notifier::ActionHandler Handler() {
    return [this](std::uint32_t id, const std::string& key) {
      std::lock_guard lock(mutex);
      calls.emplace_back(id, key);
    };
  }
  std::vector<std::pair<std::uint32_t, std::string>> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

TEST(NotificationService, LoginNoticeArrivesOnceAndItsActionReachesTheHandler) {
  const char* account = "某账号<b>&";
  const Notification notice = LoginEndedNotice(account);
  BusPeer person;
  Chosen chosen;
  std::unique_ptr<Notifier> notifier = MakeDesktopNotifier();
  notifier->SetActionHandler(chosen.Handler());
  person.CallService("NotificationCloseAll");
  const std::size_t shownBefore = ServiceHistory(person).size();

  const NotifySent sent = notifier->Send(notice);
  ASSERT_TRUE(sent.shown);
  ASSERT_NE(sent.id, 0u);

  // The person opens the service's menu on the notification and chooses its one action.
  person.CallService("ContextMenuCall");
  EXPECT_EQ(notifier->WaitForAction(sent.id, 5s), std::optional<std::string>("default"));
  const auto calls = chosen.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(sent.id, std::string("default")));
  const std::string menu = FileText(std::getenv("NOTIFICATION_MENU_LOG"));
  EXPECT_NE(menu.find("#扫码登陆 "), std::string::npos) << menu;
  EXPECT_NE(menu.find("[" + std::to_string(sent.id) + ",default]"), std::string::npos) << menu;

  person.CallService("NotificationCloseAll");
  std::vector<Shown> history = ServiceHistory(person);
  ASSERT_EQ(history.size(), shownBefore + 1);
  std::erase_if(history, [&](const Shown& one) { return one.id != static_cast<std::int32_t>(sent.id); });
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].appName, "青禾坊ravo");
  EXPECT_EQ(history[0].summary, notice.summary);
  // The store's name arrives as text, not as markup the service would act on.
  EXPECT_NE(history[0].body.find("某账号&lt;b&gt;&amp;"), std::string::npos) << history[0].body;
  EXPECT_EQ(history[0].body, NotificationBodyText(notice.body));
}

// Only the service may choose: the same signals from any other connection, addressed to the notifier
// or to everyone, about its own notification, choose and close nothing.
TEST(NotificationService, SignalsFromAnyoneButTheServiceAreIgnored) {
  BusPeer forger;
  BusPeer person;
  Chosen chosen;
  std::unique_ptr<Notifier> notifier = MakeDesktopNotifier();
  notifier->SetActionHandler(chosen.Handler());
  const NotifySent sent = notifier->Send(LoginEndedNotice("某账号"));
  ASSERT_TRUE(sent.shown);
  const std::string target = forger.NotifierName();
  ASSERT_FALSE(target.empty());
  ASSERT_NE(target, person.Name());

  for (const char* destination : {target.c_str(), static_cast<const char*>(nullptr)}) {
    forger.Emit(destination, "ActionInvoked", g_variant_new("(us)", sent.id, "forged"));
    forger.Emit(destination, "NotificationClosed", g_variant_new("(uu)", sent.id, 2u));
  }
  // The service's own signal comes after every forged one: the first the notifier heeds is it.
  person.CallService("NotificationAction", g_variant_new("(u)", 0u));
  EXPECT_EQ(notifier->WaitForAction(sent.id, 5s), std::optional<std::string>("default"));
  EXPECT_EQ(chosen.Calls(), (std::vector<std::pair<std::uint32_t, std::string>>{{sent.id, "default"}}));
  person.CallService("NotificationCloseAll");
}

TEST(NotificationService, ClosingEndsTheWaitWithoutAChoice) {
  BusPeer person;
  Chosen chosen;
  std::unique_ptr<Notifier> notifier = MakeDesktopNotifier();
  notifier->SetActionHandler(chosen.Handler());
  const NotifySent sent = notifier->Send(LoginEndedNotice("某账号"));
  ASSERT_TRUE(sent.shown);
  person.CallService("NotificationCloseAll");
  EXPECT_EQ(notifier->WaitForAction(sent.id, 5s), std::nullopt);
  // Closed, it waits no more, and nothing was chosen.
  const auto before = Clock::now();
  EXPECT_EQ(notifier->WaitForAction(sent.id, 5s), std::nullopt);
  EXPECT_LT(Clock::now() - before, 1s);
  EXPECT_TRUE(chosen.Calls().empty());
}

// Whatever stderr receives while `run` runs.
template <typename Run>
std::string StderrOf(Run run) {
  TempDir dir;
  const std::string path = (dir.path() / "stderr").string();
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  close(file);
  run();
  dup2(saved, STDERR_FILENO);
  close(saved);
  return FileText(path.c_str());
}

TEST(NoNotificationService, SendGivesUpQuietlyWithinTheBound) {
  std::string printed = StderrOf([] {
    std::unique_ptr<Notifier> notifier = MakeDesktopNotifier();
    const auto before = Clock::now();
    const NotifySent sent = notifier->Send(LoginEndedNotice("某账号"));
    EXPECT_LT(Clock::now() - before, kQuietBound);
    EXPECT_FALSE(sent.shown);
    EXPECT_EQ(sent.id, 0u);
    EXPECT_EQ(notifier->WaitForAction(sent.id, 5s), std::nullopt);
  });
  EXPECT_EQ(printed, "");
}

// A notification service of the test's own on a bus that has none: it answers Notify from the bus
// connection's worker thread, so that nothing here needs a main loop, and it keeps what it was sent.
// Constant-initialised: GLib hands the service to its worker thread through locks of its own,
// which the thread checker does not see, so a mutex made with the service would look unpublished.
std::mutex serviceMutex;

class OwnService {
 public:
  OwnService() {
    {
      // Taken once here, so that the worker thread's first lock comes after this one.
      std::lock_guard lock(serviceMutex);
      filter_ = g_dbus_connection_add_filter(peer_.connection(), &OwnService::Filter, this, nullptr);
    }
    Own();
  }
  ~OwnService() { g_dbus_connection_remove_filter(peer_.connection(), filter_); }

  void Own() {
    VariantPtr reply = peer_.CallBus("RequestName", g_variant_new("(su)", kService, 4u /* do not queue */));
    guint32 result = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &result);
    ASSERT_EQ(result, 1u) << "the name was not ours";
  }
  void Leave() { peer_.CallBus("ReleaseName", g_variant_new("(s)", kService)); }
  void Signal(const char* member, GVariant* parameters) { peer_.Emit(notifier_.c_str(), member, parameters); }
  void FindNotifier() { notifier_ = peer_.NotifierName(); }
  // From now on Notify is read and never answered, as by a service that hangs.
  void FallSilent() {
    std::lock_guard lock(serviceMutex);
    silent_ = true;
  }

  std::vector<VariantPtr> Received() {
    std::lock_guard lock(serviceMutex);
    std::vector<VariantPtr> copies;
    for (const VariantPtr& one : received_) copies.emplace_back(g_variant_ref(one.get()));
    return copies;
  }

 private:
  static GDBusMessage* Filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* self = static_cast<OwnService*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_member(message), "Notify") != 0) {
      return message;
    }
    guint32 id = 0;
    {
      std::lock_guard lock(serviceMutex);
      self->received_.emplace_back(g_variant_ref(g_dbus_message_get_body(message)));
      id = self->nextId_++;
      if (self->silent_) {
        g_object_unref(message);
        return nullptr;
      }
    }
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_message_set_body(reply, g_variant_new("(u)", id));
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    return nullptr;
  }

  BusPeer peer_;
  guint filter_ = 0;
  std::string notifier_;
  std::vector<VariantPtr> received_;
  guint32 nextId_ = 7;
  bool silent_ = false;
};

// Only the service's signals about the notifier's own notifications count, from whoever owns the
// name at the moment; a service that leaves ends every wait.
TEST(OwnNotificationService, HeedsTheOwnerOnlyAboutItsOwnNotifications) {
  OwnService service;
  Chosen chosen;
  std::unique_ptr<Notifier> notifier = MakeDesktopNotifier();
  notifier->SetActionHandler(chosen.Handler());
  Notification notice = LoginEndedNotice("某账号");
  notice.urgency = NotifyUrgency::Critical;
  const NotifySent first = notifier->Send(notice);
  ASSERT_EQ(first.id, 7u);
  service.FindNotifier();

  service.Signal("ActionInvoked", g_variant_new("(us)", 99u, "default"));  // another program's
  service.Signal("ActionInvoked", g_variant_new("(us)", first.id, "default"));
  EXPECT_EQ(notifier->WaitForAction(first.id, 5s), std::optional<std::string>("default"));

  const NotifySent second = notifier->Send(LoginEndedNotice("某账号"));
  ASSERT_EQ(second.id, 8u);
  service.Leave();
  const auto before = Clock::now();
  EXPECT_EQ(notifier->WaitForAction(second.id, 5s), std::nullopt);
  EXPECT_LT(Clock::now() - before, 2s);
  // No longer the owner, the same connection chooses nothing; owning the name again, it does.
  service.Signal("ActionInvoked", g_variant_new("(us)", second.id, "late"));
  service.Own();
  const NotifySent third = notifier->Send(LoginEndedNotice("某账号"));
  ASSERT_EQ(third.id, 9u);
  service.Signal("ActionInvoked", g_variant_new("(us)", third.id, "default"));
  EXPECT_EQ(notifier->WaitForAction(third.id, 5s), std::optional<std::string>("default"));
  EXPECT_EQ(chosen.Calls(),
            (std::vector<std::pair<std::uint32_t, std::string>>{{first.id, "default"}, {third.id, "default"}}));

  // What the service was asked to show.
  const std::vector<VariantPtr> received = service.Received();
  ASSERT_EQ(received.size(), 3u);
  const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  guint32 replaces = 1;
  GVariant* actions = nullptr;
  GVariant* hints = nullptr;
  gint32 expire = -2;
  g_variant_get(received[0].get(), "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                &hints, &expire);
  VariantPtr ownedActions(actions), ownedHints(hints);
  EXPECT_STREQ(app, "青禾坊ravo");
  EXPECT_EQ(replaces, 0u);
  EXPECT_STREQ(icon, "qinghefang-ravo");
  EXPECT_EQ(summary, notice.summary);
  EXPECT_EQ(body, NotificationBodyText(notice.body));
  EXPECT_EQ(expire, 0);
  gsize count = 0;
  const gchar** strings = g_variant_get_strv(actions, &count);
  EXPECT_EQ((std::vector<std::string>(strings, strings + count)), (std::vector<std::string>{"default", "扫码登陆"}));
  g_free(strings);
  GVariantDict dict;
  g_variant_dict_init(&dict, hints);
  const gchar* entry = nullptr;
  guchar urgency = 0;
  EXPECT_TRUE(g_variant_dict_lookup(&dict, "desktop-entry", "&s", &entry));
  EXPECT_STREQ(entry, "qinghefang-ravo");
  EXPECT_TRUE(g_variant_dict_lookup(&dict, "urgency", "y", &urgency));
  EXPECT_EQ(urgency, 2);
  g_variant_dict_clear(&dict);
}

TEST(OwnNotificationService, AServiceThatNeverAnswersCostsAboutASecond) {
  OwnService service;
  service.FallSilent();
  std::unique_ptr<Notifier> notifier = MakeDesktopNotifier();
  const auto before = Clock::now();
  const NotifySent sent = notifier->Send(LoginEndedNotice("某账号"));
  EXPECT_LT(Clock::now() - before, kQuietBound);
  EXPECT_FALSE(sent.shown);
  EXPECT_EQ(service.Received().size(), 1u);
}

// Sets an environment variable for one test, and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// With no bus, none is launched for the program: a bus launcher on the PATH would leave its mark.
TEST(NoSessionBus, SendReturnsAtOnceAndStartsNothing) {
  TempDir dir;
  const auto launcher = dir.path() / "dbus-launch";
  const auto mark = dir.path() / "launched";
  {
    std::ofstream script(launcher);
    script << "#!/bin/sh\ntouch '" << mark.string() << "'\nexit 1\n";
  }
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(dir.path() / "run");
  const std::string path = dir.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.path() / "run").c_str());
  ScopedEnv launcherFirst("PATH", path.c_str());
  ScopedEnv display("DISPLAY", ":99");

  std::string printed = StderrOf([] {
    const auto before = Clock::now();
    std::unique_ptr<Notifier> notifier = MakeDesktopNotifier();
    EXPECT_FALSE(notifier->Send(LoginEndedNotice("某账号")).shown);
    EXPECT_LT(Clock::now() - before, 500ms);
  });
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(std::filesystem::exists(mark));
}

// A socket that takes the connection and never says a word: neither Send nor the end of the
// notifier waits for it past the bound.
TEST(NoSessionBus, ABusThatNeverAnswersHoldsNothingUp) {
  TempDir dir;
  const std::string socketPath = (dir.path() / "bus").string();
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listening, 4), 0);
  const std::string busAddress = "unix:path=" + socketPath;
  ScopedEnv mute("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str());

  const auto before = Clock::now();
  {
    std::unique_ptr<Notifier> notifier = MakeDesktopNotifier();
    EXPECT_FALSE(notifier->Send(LoginEndedNotice("某账号")).shown);
    EXPECT_LT(Clock::now() - before, kQuietBound);
  }
  EXPECT_LT(Clock::now() - before, kQuietBound + 1s);
  close(listening);
}

// A program that never tells the person anything starts no thread and asks no bus for it: the
// notifier is made at its first use, and an action handler set before then still hears the choice.
TEST(NoSessionBus, ANotifierMadeOnFirstUseIsMadeThenWithItsHandler) {
  int made = 0;
  ravo::test::FakeNotifier* fake = nullptr;
  const std::unique_ptr<ravo::Notifier> notifier = ravo::MakeDesktopNotifierOnFirstUse([&] {
    ++made;
    auto real = std::make_unique<ravo::test::FakeNotifier>();
    fake = real.get();
    return real;
  });
  std::vector<std::string> chosen;
  notifier->SetActionHandler([&](std::uint32_t, const std::string& key) { chosen.push_back(key); });
  EXPECT_EQ(0, made);
  EXPECT_TRUE(notifier->Send(ravo::LoginEndedNotice("jd_nick")).shown);
  notifier->Send(ravo::LoginEndedNotice("jd_nick"));
  EXPECT_EQ(1, made);
  ASSERT_NE(nullptr, fake);
  EXPECT_EQ(2u, fake->Sent().size());
  fake->Invoke(1, "default");
  EXPECT_EQ(std::vector<std::string>{"default"}, chosen);
}

TEST(NotificationText, SessionBusAddressFromTheEnvironment) {
  TempDir dir;
  const std::string withSocket = (dir.path() / "with").string();
  const std::string withFile = (dir.path() / "file").string();
  std::filesystem::create_directory(withSocket);
  std::filesystem::create_directory(withFile);
  std::ofstream(withFile + "/bus") << "";
  // A bus socket in `dir`; -1 when none could be made there.
  const auto busSocketIn = [](const std::string& dir) {
    const std::string path = dir + "/bus";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return -1;
    path.copy(address.sun_path, path.size());
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listening >= 0 && bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(listening);
      return -1;
    }
    return listening;
  };
  const std::string socketPath = withSocket + "/bus";
  const int listening = busSocketIn(withSocket);
  ASSERT_GE(listening, 0);
  // A runtime directory whose name holds what an address must escape (its ';' and ',' separate
  // addresses and keys, '=' keys from values).
  const std::string oddDir = (dir.path() / "run d;i,r=%").string();
  std::filesystem::create_directory(oddDir);
  const int oddListening = busSocketIn(oddDir);
  ASSERT_GE(oddListening, 0);
  const std::string oddEscaped = "unix:path=" + dir.path().string() + "/run%20d%3bi%2cr%3d%25/bus";

  struct Case {
    const char* busAddress;
    std::string runtimeDir;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"unix:path=/run/user/1000/bus", "", "unix:path=/run/user/1000/bus"},
      {"unix:path=/somewhere", withSocket, "unix:path=/somewhere"},
      {"autolaunch:", withSocket, std::nullopt},
      {"unix:path=/x;autolaunch:", "", std::nullopt},
      {nullptr, withSocket, "unix:path=" + socketPath},
      {"", withSocket, "unix:path=" + socketPath},
      {nullptr, oddDir, oddEscaped},
      {nullptr, withFile, std::nullopt},
      {nullptr, (dir.path() / "missing").string(), std::nullopt},
      {nullptr, "relative/dir", std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionBusAddress(c.busAddress, c.runtimeDir.empty() ? nullptr : c.runtimeDir.c_str()), c.expected)
        << (c.busAddress ? c.busAddress : "(unset)") << " / " << c.runtimeDir;
  }
  close(listening);
  close(oddListening);
}

TEST(NotificationText, BodyIsPlainTextToAServiceThatReadsMarkup) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"店铺 <b>A&B</b> > 1", "店铺 &lt;b&gt;A&amp;B&lt;/b&gt; &gt; 1"},
      {"&amp;", "&amp;amp;"},
      {"第一行\n第二行", "第一行\n第二行"},
      {"铃\a声\x1b]0;x\x07", "铃声]0;x"},
      {std::string("坏\xff字"), "坏\xEF\xBF\xBD字"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(NotificationBodyText(body), expected) << body;
}

}  // namespace
}  // namespace ravo
