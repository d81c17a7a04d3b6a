// Start-up and memory of the program against two yardsticks, each started as a process of its own
// on the same X display. Start-up is from the process's start until every pixel of its first window
// has been drawn once; memory is the resident size after a second of idling.
//
// The goal's yardstick is the caption window (bench/bare/CaptionWindow.cpp): a window of the main
// window's size with one Chinese caption in the program's font, which makes one TLS request, as the
// program's start-up does. The empty window (bench/bare/BareWindow.cpp) is shown for information.
// Every host role of the program, and the caption window's request, point at local servers that
// answer at once: plain http for the publisher's service, TLS for the rest (the deals feed and the
// login code at start-up).
//
// Each round starts the program, then the caption window, then the empty window, so each ratio is
// one of a pair taken side by side; the figure is the median of the rounds' ratios.
#include "Bench.h"
#include "BenchConfig.h"
#include "gui/WindowProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "http/HostRoles.h"
#include "support/FakeServer.h"

namespace {

constexpr int kRounds = 11;
constexpr double kIdleSeconds = 1.0;


}  // namespace

RAVO_BENCH(startup) {
  const char* program = std::getenv("RAVO_PROGRAM");
  const char* bare = std::getenv("RAVO_BARE_PROGRAM");
  const char* caption = std::getenv("RAVO_CAPTION_PROGRAM");
  if (!program || !bare || !caption || !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "startup: needs RAVO_PROGRAM, RAVO_BARE_PROGRAM, RAVO_CAPTION_PROGRAM and a display\n");
    return;
  }
  ravo::test::FakeServer server;
  server.SetHandler([](const ravo::test::RecordedRequest&) { return ravo::test::Reply::Ok("{}"); });
  ravo::test::FakeServer tlsServer(ravo::test::FakeServer::Transport::Tls);
  tlsServer.SetHandler([](const ravo::test::RecordedRequest&) { return ravo::test::Reply::Ok("[]"); });
  // Every host role at the local servers: plain http for the publisher's service, TLS for the rest.
  const ravo::bench::BenchConfig config(program, [&](ravo::HostRole role) {
    return role == ravo::HostRole::PublisherApiHost ? server.HostPort() : tlsServer.HostPort();
  });
  const std::string captionUrl = "https://" + tlsServer.HostPort() + "/";

  std::vector<double> ours, captionSeconds, bareSeconds, oursRss, captionRss, bareRss;
  std::vector<double> startVsCaption, rssVsCaption, startVsBare, rssVsBare, captionStartVsBare, captionRssVsBare;
  for (int round = 0; round < kRounds; ++round) {
    const ravo::bench::Probe p = ravo::bench::ProbeProgram(program, kIdleSeconds);
    const ravo::bench::Probe c = ravo::bench::ProbeProgram(caption, kIdleSeconds, 20, captionUrl);
    const ravo::bench::Probe b = ravo::bench::ProbeProgram(bare, kIdleSeconds);
    if (p.idleRssKiB < 0 || c.idleRssKiB < 0 || b.idleRssKiB < 0) {
      std::fprintf(stderr, "startup: a program painted no window (round %d: %g %g %g)\n", round, p.secondsToPaint,
                   c.secondsToPaint, b.secondsToPaint);
      return;
    }
    ours.push_back(p.secondsToPaint);
    captionSeconds.push_back(c.secondsToPaint);
    bareSeconds.push_back(b.secondsToPaint);
    oursRss.push_back(static_cast<double>(p.idleRssKiB));
    captionRss.push_back(static_cast<double>(c.idleRssKiB));
    bareRss.push_back(static_cast<double>(b.idleRssKiB));
    startVsCaption.push_back(p.secondsToPaint / c.secondsToPaint);
    rssVsCaption.push_back(static_cast<double>(p.idleRssKiB) / static_cast<double>(c.idleRssKiB));
    startVsBare.push_back(p.secondsToPaint / b.secondsToPaint);
    rssVsBare.push_back(static_cast<double>(p.idleRssKiB) / static_cast<double>(b.idleRssKiB));
    captionStartVsBare.push_back(c.secondsToPaint / b.secondsToPaint);
    captionRssVsBare.push_back(static_cast<double>(c.idleRssKiB) / static_cast<double>(b.idleRssKiB));
  }
  using ravo::bench::RatiosOf;
  using ravo::bench::Report;
  using ravo::bench::ReportRatios;
  Report("startup_ms", ravo::bench::Median(ours) * 1000);
  Report("caption_window_startup_ms", ravo::bench::Median(captionSeconds) * 1000);
  Report("bare_qt_startup_ms", ravo::bench::Median(bareSeconds) * 1000);
  ReportRatios("startup_vs_caption_window", RatiosOf(startVsCaption));
  Report("idle_rss_kib", ravo::bench::Median(oursRss));
  Report("caption_window_idle_rss_kib", ravo::bench::Median(captionRss));
  Report("bare_qt_idle_rss_kib", ravo::bench::Median(bareRss));
  ReportRatios("idle_rss_vs_caption_window", RatiosOf(rssVsCaption));
  // For information: both against the empty window.
  ReportRatios("startup_vs_bare_qt", RatiosOf(startVsBare));
  ReportRatios("idle_rss_vs_bare_qt", RatiosOf(rssVsBare));
  ReportRatios("caption_window_startup_vs_bare_qt", RatiosOf(captionStartVsBare));
  ReportRatios("caption_window_idle_rss_vs_bare_qt", RatiosOf(captionRssVsBare));
}
