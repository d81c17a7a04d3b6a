// The terminal passes: what `ravo run` adds to the requests a pass makes, and what it costs to start.
//
// headless_pass_vs_bare_requests: the command an exhaustive gift pass is (`run gifts --exhaustive
// 100000 2000`, RunCommand as the command program calls it) with its progress bar drawn for a
// terminal and written to /dev/null, its records file open and the session from the keyring seam,
// against the same 2001 requests alone: the account check, then the 2000 gift queries (their URLs
// and tokens made beforehand) with the pass's Referer line, sent through a new logged-in session.
// Both sides open one connection to the same local TLS store, which answers at once; neither pauses
// between requests; all runs on one processor (see OneProcessor). The process start is left out
// here: the next figure has it. Its twin, headless_pass_vs_requests_and_tokens, has a floor that
// makes each gift query's URL and token as it goes, in one token engine started with the round, as
// the pass does: the store's token script runs for every query, so that floor holds it too.
//
// headless_start_vs_core_floor: from starting `ravo run gifts ...` (the launcher, then the command
// program, its settings and its keyring lookup over D-Bus) to the first bytes of its first request
// reaching the store, against a program linked with the core alone that makes the same request
// (bench/bare/CoreFloor.cpp). For information, headless_start_vs_core_keyring_floor sets it against
// the same floor that first reads the session from the keyring: what the command adds beyond the
// keyring lookup (its launcher, its settings, its argument handling). The store is a bare socket that notes when the bytes arrive and hangs
// up, so neither side's TLS handshake or answer is counted. The keyring is a real Secret Service:
// bench/run starts one of its own on a private bus.
#include "Bench.h"
#include "BenchConfig.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "account/AccountApi.h"
#include "cli/Commands.h"
#include "data/TimeText.h"
#include "gifts/GiftApi.h"
#include "http/HttpTransport.h"
#include "keyring/SessionKeyring.h"
#include "session/StoreSession.h"
#include "settings/SettingsFile.h"
#include "support/FakeServer.h"
#include "support/FakeVault.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

extern char** environ;

namespace {

constexpr int kProbes = 2000;
constexpr int kPassRounds = 9;
constexpr int kStartRounds = 11;
constexpr char kAccount[] = "bench_account";
constexpr char kSession[] = "pt_key=bench";
constexpr char kUserInfo[] = R"(jsonpUserinfo({"nickName":"bench_account","realName":"n","imgUrl":""}))";
constexpr char kNoPackage[] = R"({"code":"0","msg":"该店铺未开通礼包"})";


struct PassSetup {
  PassSetup() {
    store.CountRequestsOnly();
    store.SetHandler([](const ravo::test::RecordedRequest& r) {
      if (r.Path() == "/user/petName/getUserInfoForMiniJd.action") return ravo::test::Reply::Ok(kUserInfo);
      return ravo::test::Reply::Ok(kNoPackage);
    });
    for (ravo::HostRole role : {ravo::HostRole::PassportHost, ravo::HostRole::ShopGiftHost, ravo::HostRole::MallHost})
      if (!context.hosts.Set(role, store.HostPort())) std::abort();
    vault.Store(kAccount, kAccount, kSession);
    context.settingsPath = dir / "config.ini";
    ravo::SaveRememberedAccount(context.settingsPath, kAccount);
    context.out = &terminal;
    context.err = &errors;
    context.terminal = true;
    context.vault = &vault;
    context.stop = &stop;

    ravo::GiftTokenEngine tokens;
    for (int i = 0; i < kProbes; ++i) {
      const std::string id = std::to_string(100000 + i);
      urls.push_back(context.hosts.Url("https", ravo::HostRole::ShopGiftHost,
                                       "/shopGift/getShopGiftInfo?token=" +
                                           ravo::GiftQueryToken(id + ravo::TimestampText(), &tokens) +
                                           "&_=" + ravo::TimestampText()));
    }
    referer = "Referer: " + context.hosts.Url("https", ravo::HostRole::MallHost, "/index-100000.html");
  }
  void Pass() {
    const size_t before = store.RequestCount();
    const int code = ravo::RunCommand({"run", "gifts", "--exhaustive", "100000", std::to_string(kProbes)}, context);
    if (code != ravo::kExitDone || store.RequestCount() - before != kProbes + 1) {
      std::fprintf(stderr, "headless_pass: the pass ended with %d after %zu requests: %s\n", code,
                   store.RequestCount() - before, errors.str().c_str());
      std::abort();
    }
  }

  void Bare() {
    ravo::StoreSession session(context.hosts);
    LogIn(session);
    for (const std::string& url : urls)
      if (session.Fetch({.url = url, .headers = referer}).body.empty()) std::abort();
  }

  void BareWithTokens() {
    ravo::StoreSession session(context.hosts);
    LogIn(session);
    ravo::GiftTokenEngine tokens;
    for (int i = 0; i < kProbes; ++i) {
      const std::string id = std::to_string(100000 + i);
      const std::string url = context.hosts.Url(
          "https", ravo::HostRole::ShopGiftHost,
          "/shopGift/getShopGiftInfo?token=" + ravo::GiftQueryToken(id + ravo::TimestampText(), &tokens) +
              "&_=" + ravo::TimestampText());
      if (session.Fetch({.url = url, .headers = referer}).body.empty()) std::abort();
    }
  }

  // The account check the pass starts with.
  static void LogIn(ravo::StoreSession& session) {
    session.Cookies().Merge(kSession);
    if (!ravo::AccountInfo(session)) std::abort();
    session.SetLoggedIn();
  }

  ravo::test::TrustedTestCa trustedCa;
  ravo::test::TempDir dir;
  ravo::test::FakeServer store{ravo::test::FakeServer::Transport::Tls};
  ravo::test::FakeVault vault;
  ravo::BusyFlag stop;
  std::ofstream terminal{"/dev/null", std::ios::binary};
  std::ostringstream errors;
  ravo::CommandContext context;
  std::vector<std::string> urls;
  std::string referer;
};

// A socket that takes one connection at a time and notes when its first bytes arrive.
class FirstBytes {
 public:
  FirstBytes() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
  }
  ~FirstBytes() { close(fd_); }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

  // Starts the program and returns the seconds until the first bytes of its first request arrived,
  // or a negative number when none came within ten seconds. Waits for the program to end.
  double Time(const std::vector<std::string>& argv) const {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    double seconds = -1;
    pollfd waiting{fd_, POLLIN, 0};
    if (poll(&waiting, 1, 10000) == 1) {
      const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      pollfd bytes{connection, POLLIN, 0};
      char first = 0;
      if (connection >= 0 && poll(&bytes, 1, 10000) == 1 && recv(connection, &first, 1, MSG_PEEK) == 1)
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (connection >= 0) close(connection);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A connection the program opened after the first would be taken for the next program's.
    pollfd more{fd_, POLLIN, 0};
    while (poll(&more, 1, 0) == 1) {
      const int stale = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (stale < 0) break;
      close(stale);
    }
    return seconds;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace

RAVO_BENCH(headless_pass) {
  ravo::bench::OneProcessor pinned;
  PassSetup setup;
  // One round of each first: the token script, the records file and the store are warm on both sides.
  setup.Pass();
  setup.Bare();
  setup.BareWithTokens();
  std::vector<double> pass, bareRatios, tokenRatios;
  for (int round = 0; round < kPassRounds; ++round) {
    // The pass sits between its two floors, which swap places every round.
    double p = 0, b = 0, t = 0;
    const auto timeBare = [&] { b = ravo::bench::MedianSeconds(1, [&] { setup.Bare(); }); };
    const auto timeTokens = [&] { t = ravo::bench::MedianSeconds(1, [&] { setup.BareWithTokens(); }); };
    if (round % 2 == 0)
      timeBare();
    else
      timeTokens();
    p = ravo::bench::MedianSeconds(1, [&] { setup.Pass(); });
    if (round % 2 == 0)
      timeTokens();
    else
      timeBare();
    pass.push_back(p);
    bareRatios.push_back(p / b);
    tokenRatios.push_back(p / t);
  }
  ravo::bench::ReportRatios("headless_pass_vs_requests_and_tokens", ravo::bench::RatiosOf(tokenRatios));
  ravo::bench::ReportRatios("headless_pass_vs_bare_requests", ravo::bench::RatiosOf(bareRatios));
  ravo::bench::Report("headless_pass_probes_per_s", kProbes / ravo::bench::Median(pass));
}

RAVO_BENCH(headless_start) {
  const char* program = std::getenv("RAVO_PROGRAM");
  const char* floor = std::getenv("RAVO_CORE_FLOOR_PROGRAM");
  const char* keyringFloor = std::getenv("RAVO_CORE_KEYRING_FLOOR_PROGRAM");
  if (!program || !floor || !keyringFloor || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr,
                 "headless_start: needs RAVO_PROGRAM, RAVO_CORE_FLOOR_PROGRAM, RAVO_CORE_KEYRING_FLOOR_PROGRAM and a "
                 "session bus\n");
    return;
  }
  FirstBytes store;
  const ravo::bench::BenchConfig config(program, [&](ravo::HostRole) { return store.HostPort(); });
  ravo::SaveRememberedAccount(config.Path(), kAccount);
  const ravo::KeyringOutcome stored = ravo::StoreSessionSecret(kAccount, kAccount, kSession);
  if (!stored.ok()) {
    std::fprintf(stderr, "headless_start: %s\n", ravo::KeyringMessage(stored).c_str());
    return;
  }
  const std::vector<std::string> ours = {program, "run", "gifts", "--exhaustive", "100000", "1"};
  const std::vector<std::string> bare = {floor, store.HostPort(), kAccount};
  const std::vector<std::string> withKeyring = {keyringFloor, store.HostPort(), kAccount};
  // Once each first, so that all find their libraries in the page cache.
  store.Time(ours);
  store.Time(bare);
  store.Time(withKeyring);
  std::vector<double> oursSeconds, floorSeconds, keyringSeconds, ratios, keyringRatios;
  for (int round = 0; round < kStartRounds; ++round) {
    // Which goes first turns with the round.
    double o = 0, f = 0, k = 0;
    const std::function<void()> steps[] = {[&] { o = store.Time(ours); }, [&] { f = store.Time(bare); },
                                           [&] { k = store.Time(withKeyring); }};
    for (int step = 0; step < 3; ++step) steps[(round + step) % 3]();
    if (o <= 0 || f <= 0 || k <= 0) {
      std::fprintf(stderr, "headless_start: a program made no request (round %d: %g %g %g)\n", round, o, f, k);
      ravo::DeleteSessionSecret(kAccount);
      return;
    }
    oursSeconds.push_back(o);
    floorSeconds.push_back(f);
    keyringSeconds.push_back(k);
    ratios.push_back(o / f);
    keyringRatios.push_back(o / k);
  }
  ravo::DeleteSessionSecret(kAccount);
  ravo::bench::ReportRatios("headless_start_vs_core_floor", ravo::bench::RatiosOf(ratios));
  ravo::bench::Report("headless_start_ms", ravo::bench::Median(oursSeconds) * 1000);
  ravo::bench::Report("core_floor_start_ms", ravo::bench::Median(floorSeconds) * 1000);
  ravo::bench::ReportRatios("headless_start_vs_core_keyring_floor", ravo::bench::RatiosOf(keyringRatios));
  ravo::bench::Report("core_keyring_floor_start_ms", ravo::bench::Median(keyringSeconds) * 1000);
}
