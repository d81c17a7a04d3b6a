// The session request over HTTPS on loopback: what keep-alive saves, and what our header and
// cookie work costs next to a bare libcurl loop fetching the same URL.
#include "Bench.h"

#include "http/CurlChecked.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace {

constexpr int kRequests = 1000;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void SessionLoop(const std::string& url, ravo::CookieJar& cookies) {
  for (int i = 0; i < kRequests; ++i) {
    std::string body = ravo::SessionRequest(url, ravo::kGet, {}, &cookies);
    if (body.size() != 2) std::abort();  // a failed call would make the figure meaningless
  }
}

void RawCurlLoop(const std::string& url, const std::string& pem) {
  CURL* h = curl_easy_init();
  curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  for (int i = 0; i < kRequests; ++i) {
    if (curl_easy_perform(h) != CURLE_OK) std::abort();
  }
  curl_easy_cleanup(h);
}

}  // namespace

RAVO_BENCH(session_request) {
  using ravo::test::FakeServer;
  using ravo::test::Reply;
  FakeServer server(FakeServer::Transport::Tls);
  // A reply that sets a cookie, as store replies do, so the merge is part of what is measured.
  server.SetHandler([](const ravo::test::RecordedRequest&) {
    return Reply::Ok("ok").AddHeader("Set-Cookie", "thor=ABCDEF0123456789; Path=/; HttpOnly");
  });
  const std::string pem = ravo::test::TestCa::CertificatePem();
  ravo::SetTrustedCertificates(pem);
  ravo::CookieJar cookies("pt_key=AAAABBBBCCCCDDDD; pt_pin=user; pwdt_id=user; __jda=1.2.3");
  const std::string url = server.Url("/small");

  double reuse = ravo::bench::MedianRatio(
      3, [&] { SessionLoop(url, cookies); },
      [&] {
        ravo::SetConnectionReuse(false);
        SessionLoop(url, cookies);
        ravo::SetConnectionReuse(true);
      });
  ravo::bench::Report("session_request_vs_fresh_connection", reuse);

  double raw = ravo::bench::MedianRatio(5, [&] { SessionLoop(url, cookies); }, [&] { RawCurlLoop(url, pem); });
  ravo::bench::Report("session_request_vs_raw_libcurl", raw);
}
