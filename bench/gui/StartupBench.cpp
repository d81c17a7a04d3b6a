// The program against a bare Qt Widgets window: time from process start to the first window, and
// resident memory once idle. Every host role points at a local server that answers at once.
// A second yardstick, the bare window with one Chinese caption that also makes one TLS request,
// shows how much of the difference any program that shows Chinese text and talks to the store
// pays, and how much is the program's own.
#include "Bench.h"
#include "gui/WindowProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "http/HostRoles.h"
#include "support/FakeServer.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

RAVO_BENCH(startup) {
  const char* program = std::getenv("RAVO_PROGRAM");
  const char* bare = std::getenv("RAVO_BARE_PROGRAM");
  const char* caption = std::getenv("RAVO_CAPTION_PROGRAM");
  if (!program || !bare || !caption || !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "startup: needs RAVO_PROGRAM, RAVO_BARE_PROGRAM, RAVO_CAPTION_PROGRAM and a display\n");
    return;
  }
  // Plain http for the publisher's service, TLS for the https roles (the deals feed at start-up).
  ravo::test::FakeServer server;
  server.SetHandler([](const ravo::test::RecordedRequest&) { return ravo::test::Reply::Ok("{}"); });
  ravo::test::FakeServer tlsServer(ravo::test::FakeServer::Transport::Tls);
  tlsServer.SetHandler([](const ravo::test::RecordedRequest&) { return ravo::test::Reply::Ok("[]"); });

  namespace fs = std::filesystem;
  fs::path config = fs::path(program).parent_path() / "config.ini";
  fs::path saved = config.string() + ".bench-saved";
  bool hadConfig = fs::exists(config);
  if (hadConfig) fs::rename(config, saved);
  {
    std::ofstream out(config, std::ios::binary);
    out << "[hosts]\r\n";
    for (size_t i = 0; i < ravo::kHostRoleCount; ++i) {
      auto role = static_cast<ravo::HostRole>(i);
      bool plain = role == ravo::HostRole::PublisherApiHost;
      out << ravo::HostRoles::RoleName(role) << "=" << (plain ? server : tlsServer).HostPort() << "\r\n";
    }
  }

  std::string captionUrl = "https://" + tlsServer.HostPort() + "/";
  std::vector<double> programSeconds, bareSeconds, captionSeconds, programRss, bareRss, captionRss;
  for (int round = 0; round < 7; ++round) {
    ravo::bench::Probe p = ravo::bench::ProbeProgram(program, 1.0);
    ravo::bench::Probe b = ravo::bench::ProbeProgram(bare, 1.0);
    ravo::bench::Probe c = ravo::bench::ProbeProgram(caption, 1.0, 20, captionUrl);
    if (p.secondsToWindow < 0 || b.secondsToWindow < 0 || c.secondsToWindow < 0) {
      std::fprintf(stderr, "startup: a program showed no window (round %d: %g %g %g)\n", round, p.secondsToWindow,
                   b.secondsToWindow, c.secondsToWindow);
      break;
    }
    programSeconds.push_back(p.secondsToWindow);
    bareSeconds.push_back(b.secondsToWindow);
    captionSeconds.push_back(c.secondsToWindow);
    programRss.push_back(static_cast<double>(p.idleRssKiB));
    bareRss.push_back(static_cast<double>(b.idleRssKiB));
    captionRss.push_back(static_cast<double>(c.idleRssKiB));
  }
  fs::remove(config);
  if (hadConfig) fs::rename(saved, config);
  if (programSeconds.empty()) return;
  ravo::bench::Report("startup_ms", Median(programSeconds) * 1000);
  ravo::bench::Report("bare_qt_startup_ms", Median(bareSeconds) * 1000);
  ravo::bench::Report("startup_vs_bare_qt", Median(programSeconds) / Median(bareSeconds));
  ravo::bench::Report("idle_rss_kib", Median(programRss));
  ravo::bench::Report("bare_qt_idle_rss_kib", Median(bareRss));
  ravo::bench::Report("idle_rss_vs_bare_qt", Median(programRss) / Median(bareRss));
  ravo::bench::Report("caption_window_startup_vs_bare_qt", Median(captionSeconds) / Median(bareSeconds));
  ravo::bench::Report("caption_window_idle_rss_vs_bare_qt", Median(captionRss) / Median(bareRss));
  ravo::bench::Report("startup_vs_caption_window", Median(programSeconds) / Median(captionSeconds));
  ravo::bench::Report("idle_rss_vs_caption_window", Median(programRss) / Median(captionRss));
}
