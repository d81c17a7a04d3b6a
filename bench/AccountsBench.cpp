// A run over several remembered accounts, against as many runs of one account.
//
// accounts_pass_vs_single: `run gifts --exhaustive 100000 200` (RunCommand as the command program
// calls it, its progress bar drawn for a terminal and written to /dev/null) with ten accounts
// remembered, each with its session in the keyring seam, its check, lock, records and pacing: 2010
// requests. Set against ten runs of the same command with one account remembered: the same 2010
// requests. Both sides talk to one local TLS store that answers at once, on one processor (see
// OneProcessor); which side goes first turns with the pair.
//
// accounts_pass_peak_memory_vs_single: the peak resident size (the kernel's high-water mark, VmHWM)
// of a process that makes the ten-account run, against that of a process that makes one account's
// run. Each is a child forked from the same state of this program, so both start from the same
// image; the store stays in the parent. For information, accounts_pass_peak_growth_kib and
// single_pass_peak_growth_kib are how far each child's peak rose above its resident size at its
// start, and single_pass_peak_kib the one account's peak itself.
#include "Bench.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "http/HttpTransport.h"
#include "keyring/SessionKeyring.h"
#include "settings/SettingsFile.h"
#include "support/FakeServer.h"
#include "support/FakeVault.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace {

constexpr int kAccounts = 10;
constexpr int kShops = 200;
constexpr int kRounds = 9;
constexpr int kMemoryRounds = 3;
constexpr char kUserInfo[] = R"(jsonpUserinfo({"nickName":"bench","realName":"n","imgUrl":""}))";
constexpr char kNoPackage[] = R"({"code":"0","msg":"该店铺未开通礼包"})";

// One remembered-accounts setting: its own settings file and records beside it, and a keyring.
struct Remembered {
  explicit Remembered(int accounts) {
    for (int i = 0; i < accounts; ++i) {
      const std::string name = "bench_" + std::to_string(i);
      vault.Store(name, name, "pt_key=bench" + std::to_string(i));
      if (!ravo::SaveRememberedAccount(dir / "config.ini", name)) std::abort();
    }
    context.settingsPath = dir / "config.ini";
    context.out = &terminal;
    context.err = &errors;
    context.terminal = true;
    context.vault = &vault;
    context.stop = &stop;
  }

  ravo::test::TempDir dir;
  ravo::test::FakeVault vault;
  ravo::BusyFlag stop;
  std::ofstream terminal{"/dev/null", std::ios::binary};
  std::ostringstream errors;
  ravo::CommandContext context;
};

struct AccountsSetup {
  AccountsSetup() {
    ravo::SetTrustedCertificates(ravo::test::TestCa::CertificatePem());
    store.CountRequestsOnly();
    store.SetHandler([](const ravo::test::RecordedRequest& r) {
      if (r.Path() == "/user/petName/getUserInfoForMiniJd.action") return ravo::test::Reply::Ok(kUserInfo);
      return ravo::test::Reply::Ok(kNoPackage);
    });
    for (ravo::HostRole role : {ravo::HostRole::PassportHost, ravo::HostRole::ShopGiftHost, ravo::HostRole::MallHost})
      if (!several.context.hosts.Set(role, store.HostPort()) || !single.context.hosts.Set(role, store.HostPort()))
        std::abort();
  }
  ~AccountsSetup() { ravo::SetTrustedCertificates(""); }

  // One run of the command with those accounts remembered: one check and kShops queries each.
  void Run(Remembered& remembered, int accounts) {
    const size_t before = store.RequestCount();
    RunOnly(remembered);
    CheckRequests(before, accounts);
  }
  // The same in a child, whose requests the store in the parent counts.
  static void RunOnly(Remembered& remembered) {
    const int code =
        ravo::RunCommand({"run", "gifts", "--exhaustive", "100000", std::to_string(kShops)}, remembered.context);
    if (code != ravo::kExitDone) {
      std::fprintf(stderr, "accounts_pass: the run ended with %d: %s\n", code, remembered.errors.str().c_str());
      std::abort();
    }
  }
  void CheckRequests(size_t before, int accounts) const {
    const size_t made = store.RequestCount() - before;
    if (made != static_cast<size_t>(accounts) * (kShops + 1)) {
      std::fprintf(stderr, "accounts_pass: %d accounts made %zu requests\n", accounts, made);
      std::abort();
    }
  }
  void Several() { Run(several, kAccounts); }
  void TenSingles() {
    for (int i = 0; i < kAccounts; ++i) Run(single, 1);
  }

  ravo::test::FakeServer store{ravo::test::FakeServer::Transport::Tls};
  Remembered several{kAccounts};
  Remembered single{1};
};

// A number of kB from a line of /proc/self/status.
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string lead = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(lead, 0) == 0) return std::strtol(line.c_str() + lead.size(), nullptr, 10);
  return -1;
}

struct Peak {
  long startKib = 0;
  long peakKib = 0;
};

// The work in a child of its own: its resident size at its start and its peak at its end.
template <class Work>
Peak InChild(Work work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(pipeFds[0]);
    Peak peak;
    peak.startKib = StatusKib("VmRSS");
    work();
    peak.peakKib = StatusKib("VmHWM");
    const bool sent = write(pipeFds[1], &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak);
    // The parent's threads (the store's) are not in this process: nothing of it may be torn down.
    _exit(sent ? 0 : 1);
  }
  close(pipeFds[1]);
  Peak peak;
  const bool read = ::read(pipeFds[0], &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || peak.startKib <= 0 || peak.peakKib <= 0) {
    std::fprintf(stderr, "accounts_pass: a child's pass did not report its memory\n");
    std::abort();
  }
  return peak;
}

}  // namespace

RAVO_BENCH(accounts_pass) {
  AccountsSetup setup;
  {
    ravo::bench::OneProcessor pinned;
    // One round of each first: the token script, the records file and the store are warm on both sides.
    setup.Several();
    setup.TenSingles();
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
      double several = 0, singles = 0;
      const auto timeSeveral = [&] { several = ravo::bench::MedianSeconds(1, [&] { setup.Several(); }); };
      const auto timeSingles = [&] { singles = ravo::bench::MedianSeconds(1, [&] { setup.TenSingles(); }); };
      if (round % 2 == 0) {
        timeSeveral();
        timeSingles();
      } else {
        timeSingles();
        timeSeveral();
      }
      ratios.push_back(several / singles);
    }
    ravo::bench::ReportRatios("accounts_pass_vs_single", ravo::bench::RatiosOf(ratios));
  }

  std::vector<double> peaks, severalGrowth, singleGrowth, singlePeak;
  for (int round = 0; round < kMemoryRounds; ++round) {
    size_t before = setup.store.RequestCount();
    const Peak several = InChild([&] { AccountsSetup::RunOnly(setup.several); });
    setup.CheckRequests(before, kAccounts);
    before = setup.store.RequestCount();
    const Peak single = InChild([&] { AccountsSetup::RunOnly(setup.single); });
    setup.CheckRequests(before, 1);
    peaks.push_back(static_cast<double>(several.peakKib) / static_cast<double>(single.peakKib));
    severalGrowth.push_back(static_cast<double>(several.peakKib - several.startKib));
    singleGrowth.push_back(static_cast<double>(single.peakKib - single.startKib));
    singlePeak.push_back(static_cast<double>(single.peakKib));
  }
  ravo::bench::Report("accounts_pass_peak_memory_vs_single", ravo::bench::Median(peaks));
  ravo::bench::Report("accounts_pass_peak_growth_kib", ravo::bench::Median(severalGrowth));
  ravo::bench::Report("single_pass_peak_growth_kib", ravo::bench::Median(singleGrowth));
  ravo::bench::Report("single_pass_peak_kib", ravo::bench::Median(singlePeak));
}
