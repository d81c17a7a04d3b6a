// The session request over HTTPS on loopback: what keep-alive saves, and what our header and cookie
// work costs next to a bare libcurl handle fetching the same URL.
#include "Bench.h"

#include "http/CurlChecked.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/HttpTransport.h"
#include "http/WebRequest.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace {

constexpr int kRequests = 1000;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void SessionOnce(const std::string& url, ravo::CookieJar& cookies) {
  std::string body = ravo::Fetch({.url = url, .cookies = &cookies}).body;
  if (body.size() != 2) std::abort();  // a failed call would make the figure meaningless
}

void SessionLoop(const std::string& url, ravo::CookieJar& cookies) {
  for (int i = 0; i < kRequests; ++i) SessionOnce(url, cookies);
}

// One easy handle, kept, with nothing set but what the request needs, and the header lines given
// once: the same lines a session request sends, so that both put the same bytes on the wire and
// the store reads the same request from both.
class RawCurl {
 public:
  RawCurl(const std::string& url, const std::string& pem, const std::vector<std::string>& lines)
      : handle_(curl_easy_init()) {
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    for (const std::string& line : lines) headers_ = curl_slist_append(headers_, line.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  }
  ~RawCurl() {
    curl_easy_cleanup(handle_);
    curl_slist_free_all(headers_);
  }
  void Once() {
    if (curl_easy_perform(handle_) != CURLE_OK) std::abort();
  }

 private:
  CURL* handle_;
  curl_slist* headers_ = nullptr;
};

}  // namespace

// A store that answers at once with a reply that sets a cookie, as store replies do, so the merge is
// part of what is measured.
struct CookieStore {
  CookieStore() {
    server.CountRequestsOnly();
    server.SetHandler([](const ravo::test::RecordedRequest&) {
      return ravo::test::Reply::Ok("ok").AddHeader("Set-Cookie", "thor=ABCDEF0123456789; Path=/; HttpOnly");
    });
  }
  ravo::test::FakeServer server{ravo::test::FakeServer::Transport::Tls};
};

RAVO_BENCH(session_request) {
  const std::string pem = ravo::test::TestCa::CertificatePem();
  const ravo::test::TrustedTestCa trustedCa;
  ravo::CookieJar cookies("pt_key=AAAABBBBCCCCDDDD; pt_pin=user; pwdt_id=user; __jda=1.2.3");
  {
    // One session request (building its header lines and the cookie header, the Set-Cookie merge,
    // the transport's cancellable transfer) against one request of a bare libcurl handle given the
    // same lines once, to the same server and URL, one after the other on this thread. Both sides
    // keep their connection open, both were used once before timing starts, and neither pauses
    // between requests.
    ravo::bench::OneProcessor pinned;
    CookieStore store;
    const std::string url = store.server.Url("/small");
    SessionOnce(url, cookies);
    std::vector<std::string> lines = {"Cookie: " + cookies.Text(), "Expect:"};
    for (std::string& line : ravo::RequestHeaderLines(url, ravo::kGet, {})) lines.push_back(std::move(line));
    RawCurl raw(url, pem, lines);
    raw.Once();
    ravo::bench::ReportRatios("session_request_vs_raw_libcurl",
                              ravo::bench::RatiosOfInterleavedSteps(
                                  7, kRequests, [&] { SessionOnce(url, cookies); }, [&] { raw.Once(); }));
  }
  {
    // 1000 session requests over the thread's kept connection, against the same requests each on a
    // connection of its own. A server of its own: the thousands of connections it leaves behind
    // would slow whatever came after.
    CookieStore store;
    const std::string url = store.server.Url("/small");
    ravo::bench::ReportRatios("session_request_vs_fresh_connection",
                              ravo::bench::RatiosOfPairs(
                                  5, [&] { SessionLoop(url, cookies); },
                                  [&] {
                                    ravo::SetConnectionReuse(false);
                                    SessionLoop(url, cookies);
                                    ravo::SetConnectionReuse(true);
                                  }));
  }
}
