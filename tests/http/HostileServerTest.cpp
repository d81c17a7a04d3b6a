// Every request routine against servers that misbehave on purpose: each call ends within its
// deadline, its memory stays bounded, nothing of the session reaches a host it does not belong to,
// and the failure comes back the way the routine reports failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "text/Encoding.h"
#include "text/Gbk.h"
#include "http/HttpTransport.h"
#include "http/PageText.h"
#include "http/WebRequest.h"
#include "publisher/PublisherService.h"
#include "http/SessionRequest.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Reply;

// Short bounds, so the cases that run into them are quick: a second without a byte ends a call.
// The deadline leaves room for 32 MiB to arrive on a slow machine; the trickle gets a short one.
constexpr RequestLimits kLimits{5000, 1000, 20000};
constexpr long kTrickleDeadlineMs = 2000;
// How far past its time a call may end on a busy machine.
constexpr auto kLate = 1500ms;
// A body is capped at 32 MiB; the buffer holding it may briefly exist twice while it grows.
constexpr long kMaxGrowthKib = 96 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // shadow memory and quarantines make resident sizes meaningless
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
  return -1;
}

// Sets the process's peak resident size back to its present size.
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

enum class Routine { StoreFetch, PlainFetch, PageText, VersionQuery, PublisherAdd };

// Servers a redirect can lead to: a foreign host (reached as "localhost"; the store is 127.0.0.1)
// and plain http on the store's own address. Both set a cookie of their own.
struct Peers {
  Peers() {
    for (FakeServer* server : {&foreign, &plain})
      server->SetHandler([](const test::RecordedRequest&) { return Reply::Ok("elsewhere").AddHeader("Set-Cookie", "planted=1"); });
  }
  std::string ForeignUrl() const { return "https://localhost:" + std::to_string(foreign.Port()) + "/x"; }
  FakeServer foreign{FakeServer::Transport::Tls};
  FakeServer plain;
};

struct Case {
  const char* name;
  std::function<void(FakeServer& server, const Peers& peers)> script;
  TransportFailure failure;     // as Fetch reports it
  std::string body = {};        // the body handed back, when a reply counts
  std::string pageText = {};    // its page text, when a reply counts
  long deadlineMs = kLimits.deadlineMs;
  bool stalls = false;  // ends with the stall timer, long before the deadline
  FakeServer::Transport transport = FakeServer::Transport::Tls;
  bool httpsOnly = false;  // the publisher's endpoint is plain http: no certificate, no downgrade
};

std::string Filler(size_t size, char c) { return std::string(size, c); }

const std::vector<Case>& Cases() {
  static const std::string bad = "\xff\xfe\xc3(\xe4\xb8 abc \xed\xa0\x80";
  static const std::vector<Case> cases = {
      {"a stall before the headers", [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Stall()); },
       TransportFailure::NoResponse, {}, {}, kLimits.deadlineMs, true},
      {"a stall in the body", [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Ok(Filler(1000, 'b')).StallAfter(100)); },
       TransportFailure::ReadFailed, {}, {}, kLimits.deadlineMs, true},
      // Quick enough for the stall timer never to fire, as one byte a second is for the real one.
      {"a trickle", [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Ok(Filler(100000, 't')).Trickle(1, 100ms)); },
       TransportFailure::TimedOut, {}, {}, kTrickleDeadlineMs},
      {"a reset in the body", [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Ok(Filler(1000, 'b')).ResetAfter(100)); },
       TransportFailure::ReadFailed},
      {"a 100 MB body", [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Ok().Fill(100u << 20)); },
       TransportFailure::TooLarge},
      {"a 100 MB body without a length",
       [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Ok().Fill(100u << 20).WithoutContentLength()); },
       TransportFailure::TooLarge},
      {"endless redirects",
       [](FakeServer& s, const Peers&) {
         s.SetHandler([](const test::RecordedRequest& r) { return Reply::Redirect(302, r.Path() + "x"); });
       },
       TransportFailure::TooManyRedirects},
      {"a redirect to another host", [](FakeServer& s, const Peers& p) { s.Enqueue(Reply::Redirect(302, p.ForeignUrl())); },
       TransportFailure::None, "elsewhere", "elsewhere"},
      {"a redirect to plain http",
       [](FakeServer& s, const Peers& p) { s.Enqueue(Reply::Redirect(302, p.plain.Url("/x"))); },
       TransportFailure::InsecureRedirect, {}, {}, kLimits.deadlineMs, false,
       FakeServer::Transport::Tls, true},
      {"a certificate from an unknown CA", [](FakeServer&, const Peers&) {}, TransportFailure::NotSent, {}, {}, kLimits.deadlineMs, false, FakeServer::Transport::TlsUntrustedCa, true},
      {"a certificate for another name", [](FakeServer&, const Peers&) {}, TransportFailure::NotSent, {}, {}, kLimits.deadlineMs, false, FakeServer::Transport::TlsOtherName, true},
      {"a 1 MB header block",
       [](FakeServer& s, const Peers&) {
         Reply reply = Reply::Ok("x");
         for (int i = 0; i < 1024; ++i) reply.AddHeader("X-Filler-" + std::to_string(i), Filler(1000, 'h'));
         s.Enqueue(reply);
       },
       TransportFailure::TooLarge},
      {"10,000 Set-Cookie lines",
       [](FakeServer& s, const Peers&) {
         Reply reply = Reply::Ok("x");
         for (int i = 0; i < 10000; ++i) reply.AddHeader("Set-Cookie", "c" + std::to_string(i) + "=1");
         s.Enqueue(reply);
       },
       TransportFailure::None, "x", "x"},
      {"an invalid UTF-8 body", [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Ok(bad)); }, TransportFailure::None, bad, GbkToUtf8(bad)},
      {"a GBK body", [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Ok(Utf8ToGbk("京东试用"))); },
       TransportFailure::None, Utf8ToGbk("京东试用"), "京东试用"},
      {"a chunked body cut short",
       [](FakeServer& s, const Peers&) { s.Enqueue(Reply::Ok(Filler(10000, 'c')).Chunked(1000).CloseAfterBody(5000)); },
       TransportFailure::ReadFailed},
  };
  return cases;
}

// What a routine gave back, in the terms each routine has.
struct Outcome {
  TransportFailure failure = TransportFailure::None;
  std::string body;     // the body; the page text; VersionQuery's data
  std::string cookies;  // the cookie text afterwards
  std::optional<VersionAnswer> version;  // VersionQuery
};

Outcome Call(Routine routine, const FakeServer& server, const RequestLimits& limits) {
  Outcome out;
  out.cookies = "session=secret";
  const std::string url = server.Url("/start");
  HostRoles hosts;
  EXPECT_TRUE(hosts.Set(HostRole::PublisherApiHost, server.HostPort()));
  switch (routine) {
    case Routine::StoreFetch: {
      CookieJar jar(HostScope({"127.0.0.1"}), out.cookies);
      const WebReply reply = Fetch({.url = url, .cookies = &jar, .limits = limits});
      out.failure = reply.failure;
      out.body = reply.body;
      out.cookies = jar.Text();
      break;
    }
    case Routine::PlainFetch: {
      const WebReply reply = Fetch({.url = url, .defaults = HeaderSet::Plain, .limits = limits});
      out.failure = reply.failure;
      out.body = reply.body;
      out.cookies = reply.cookies;
      break;
    }
    case Routine::PageText: {
      const WebReply reply = Fetch({.url = url, .defaults = HeaderSet::Page, .limits = limits});
      out.failure = reply.failure;
      out.body = PageBodyText(reply.body);
      out.cookies = reply.cookies;
      break;
    }
    case Routine::VersionQuery:
      out.version = VersionQuery(hosts, nullptr, limits);
      out.body = out.version->data;
      break;
    case Routine::PublisherAdd:
      out.body = PublisherAdd(hosts, 0, "1000", "京豆", nullptr, limits);
      break;
  }
  return out;
}

class HostileServerTest : public ::testing::TestWithParam<Routine> {
 protected:
  test::TrustedTestCa trustedCa;
};

TEST_P(HostileServerTest, EveryCaseEndsInTimeWithinBoundsAndFailsAsItShould) {
  const Routine routine = GetParam();
  const bool publisher = routine == Routine::VersionQuery || routine == Routine::PublisherAdd;
  for (const Case& c : Cases()) {
    if (publisher && c.httpsOnly) continue;
    SCOPED_TRACE(c.name);
    FakeServer server(publisher ? FakeServer::Transport::Plain : c.transport);
    Peers peers;
    c.script(server, peers);
    RequestLimits limits = kLimits;
    limits.deadlineMs = c.deadlineMs;

    ASSERT_TRUE(ResetPeakResident());
    const long residentBefore = StatusKib("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const Outcome out = Call(routine, server, limits);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long growth = StatusKib("VmHWM:") - residentBefore;

    EXPECT_LT(elapsed, std::chrono::milliseconds(c.stalls ? limits.stallMs : c.deadlineMs) + kLate);
    if (c.failure == TransportFailure::TimedOut) {
      EXPECT_GE(elapsed, std::chrono::milliseconds(c.deadlineMs));
    }
    if (c.stalls) {
      EXPECT_GE(elapsed, std::chrono::milliseconds(limits.stallMs));
    }
    if (!kSanitized) {
      EXPECT_LT(growth, kMaxGrowthKib) << "KiB";
    }

    const bool answered = c.failure == TransportFailure::None;
    switch (routine) {
      case Routine::StoreFetch:
      case Routine::PlainFetch:
        EXPECT_EQ(c.failure, out.failure) << TransportFailureName(out.failure);
        EXPECT_EQ(answered ? c.body : "", out.body);
        break;
      case Routine::PageText:
        EXPECT_EQ(c.failure, out.failure) << TransportFailureName(out.failure);
        EXPECT_EQ(answered ? c.pageText : "", out.body);
        EXPECT_TRUE(IsUtf8(out.body));
        break;
      case Routine::VersionQuery:
        ASSERT_TRUE(out.version.has_value());
        EXPECT_EQ(VersionAnswer::Says::NoVersion, out.version->says)
            << "no answer, or one without a version, offers no update";
        EXPECT_FALSE(out.version->OffersUpdate());
        EXPECT_EQ("", out.body);
        break;
      case Routine::PublisherAdd:
        EXPECT_EQ(answered ? Utf8ToAnsi(c.body) : "", out.body);
        break;
    }

    // Nothing of the session left for another host, nothing of another host's taken in.
    for (const test::RecordedRequest& r : peers.foreign.Requests()) EXPECT_FALSE(r.Header("Cookie")) << r.raw;
    EXPECT_EQ(0u, peers.plain.RequestCount());
    if (routine == Routine::StoreFetch) {
      EXPECT_EQ("session=secret", out.cookies) << "the session keeps what it had";
    } else if (!publisher) {
      EXPECT_EQ(std::string::npos, out.cookies.find("planted"));
      EXPECT_LE(out.cookies.size(), kMaxHeaderBytes);
    }
  }
}

std::string RoutineName(const ::testing::TestParamInfo<Routine>& info) {
  static const char* const kNames[] = {"StoreFetch", "PlainFetch", "PageText", "VersionQuery", "PublisherAdd"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Routines, HostileServerTest,
                         ::testing::Values(Routine::StoreFetch, Routine::PlainFetch, Routine::PageText,
                                           Routine::VersionQuery, Routine::PublisherAdd),
                         RoutineName);

}  // namespace
}  // namespace ravo
