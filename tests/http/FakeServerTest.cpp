/*
 * Runs real clients against FakeServer over loopback and compares what the client received with
 * what the server recorded. Most tests script the replies first, by queue, route or handler, then
 * fetch through Perform, which gathers result code, status, headers and body in a Fetched, and
 * read Requests() last. RawClient takes the place of curl where the exact bytes or the end of a
 * connection matter. A test that needs a server starts its own, so counts and connection ids begin
 * afresh.
 */
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "http/CurlChecked.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Transport = FakeServer::Transport;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Frees the whole chain from its head. curl does not copy a list it is given, so a Slist has to
// live until the transfer is over.
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The code tells how the transfer ended and the status what the server said. A cut reply can have
// status 200, an error code and part of a body all at once.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::vector<std::string> headerLines;  // without line ends
};

size_t AppendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // curl takes any other count as a failed write and aborts the transfer.
  return size * count;
}

// curl hands over one complete header line per call, counting the status line and the blank line
// at the end. The first entry is therefore the status line and the last of a reply is an empty
// string.
size_t AppendHeaderLine(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  static_cast<std::vector<std::string>*>(out)->push_back(line);
  return size * count;
}

// An easy handle with certificate checks on that trusts the given CA and nothing else.
Easy NewEasy(const std::string& caPem = TestCa::CertificatePem()) {
  Easy easy(curl_easy_init());
  // CURL_BLOB_COPY makes curl keep its own copy, so caPem may be a temporary.
  curl_blob blob{const_cast<char*>(caPem.data()), caPem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy.get(), CURLOPT_CAINFO_BLOB, &blob);
  // Switches off a CA directory that curl may have built in, which would otherwise be trusted
  // beside the blob.
  curl_easy_setopt(easy.get(), CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate carries the host name of the URL.
  curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  // Keeps a server that never answers from blocking the run; tests about stalls set a shorter
  // limit.
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5000L);
  return easy;
}

Fetched Perform(CURL* easy, const std::string& url) {
  Fetched fetched;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
  // The handle still holds these addresses after the return, when they are no longer valid.
  // Reusing a handle works because the next Perform sets new ones before the transfer.
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fetched.body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, AppendHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &fetched.headerLines);
  fetched.code = curl_easy_perform(easy);
  // Read after a failure too; it stays 0 if no response line came.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &fetched.status);
  return fetched;
}

// Uses a new handle each time, so no connection is carried over from an earlier fetch.
Fetched Get(const std::string& url) { return Perform(NewEasy().get(), url); }

// A bare TCP client, for bytes that curl would not send and for watching a connection end.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Limits each recv to 3 s, so that a silent server makes a read fail instead of blocking the
    // test.
    timeval timeout{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the whole test process. A short write is not continued but reported as false.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(bytes.size());
  }
  // Reads until done(received) holds; false when the connection ends or goes quiet first.
  template <typename Done>
  bool ReadUntil(Done done) {
    // The condition sees everything received so far and is asked before the first read, so it may
    // span several chunks or hold already.
    while (!done(received_)) {
      if (!ReadSome()) return false;
    }
    return true;
  }
  // Reads until the server ends the connection; false when it stays open for 3 s.
  bool ReadToEnd() {
    for (;;) {
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return true;
      // A reset ends the connection as surely as a close does. Any other error, such as the
      // receive timeout, means that no end was seen.
      if (n < 0) return errno == ECONNRESET;
      received_.append(chunk, static_cast<size_t>(n));
    }
  }
  const std::string& received() const { return received_; }

 private:
  bool ReadSome() {
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // Close, error and timeout look the same here; ReadToEnd does its own recv because it has to
    // tell them apart.
    if (n <= 0) return false;
    received_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string received_;
};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(FakeServerTest, AnswersOverPlainAndTlsWithOnlyTheTestCaTrusted) {
  struct Case {
    Transport transport;
    std::string host;  // "localhost" checks the DNS name of the certificate
  } cases[] = {
      {Transport::Plain, "127.0.0.1"},
      {Transport::Tls, "127.0.0.1"},
      {Transport::Tls, "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + (c.transport == Transport::Tls ? " over TLS" : " plain"));
    FakeServer server(c.transport);
    server.SetHandler(
        [](const RecordedRequest& r) { return Reply::Ok("you asked for " + r.Path()); });
    Easy easy = NewEasy();
    std::string pin = "localhost:" + std::to_string(server.Port()) + ":127.0.0.1";
    Slist resolve(curl_slist_append(nullptr, pin.c_str()));
    curl_easy_setopt(easy.get(), CURLOPT_RESOLVE, resolve.get());
    std::string scheme = c.transport == Transport::Tls ? "https://" : "http://";

    std::string authority = c.host + ":" + std::to_string(server.Port());
    Fetched fetched = Perform(easy.get(), scheme + authority + "/hello?x=1");

    ASSERT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.status, 200);
    // The handler answers with Path(), which leaves out the query, while the recorded target below
    // keeps "?x=1".
    EXPECT_EQ(fetched.body, "you asked for /hello");
    std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/hello?x=1");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
  }
}

TEST(FakeServerTest, UntrustedCaIsRefusedWithChecksOn) {
  FakeServer server(Transport::TlsUntrustedCa);

  Fetched refused = Get(server.Url("/"));
  EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(refused.code);
  // The client gives up during the TLS handshake, before it has sent any HTTP.
  EXPECT_EQ(server.RequestCount(), 0u);

  // The same server is fine once its own CA is trusted: the refusal is about trust alone.
  Fetched accepted = Perform(NewEasy(TestCa::UntrustedCertificatePem()).get(), server.Url("/"));
  EXPECT_EQ(accepted.code, CURLE_OK) << curl_easy_strerror(accepted.code);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(FakeServerTest, ACertificateForAnotherNameIsRefusedForThisOne) {
  FakeServer server(Transport::TlsOtherName);
  Fetched refused = Get(server.Url("/"));
  EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(refused.code);

  // Asked for by its own name, the same server is accepted: the refusal is about the name alone.
  Easy easy = NewEasy();
  // The pinned name needs no DNS and is still the one that the certificate is checked against.
  Slist resolve(curl_slist_append(nullptr, ("other.test:" + std::to_string(server.Port()) + ":127.0.0.1").c_str()));
  curl_easy_setopt(easy.get(), CURLOPT_RESOLVE, resolve.get());
  Fetched accepted = Perform(easy.get(), "https://other.test:" + std::to_string(server.Port()) + "/");
  EXPECT_EQ(accepted.code, CURLE_OK) << curl_easy_strerror(accepted.code);
  // One request after two attempts: the refused one never got as far as sending HTTP.
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(FakeServerTest, ChunkedTrickledAndCutRepliesAreFramedAsTheySay) {
  // Two different halves, so that bytes lost or repeated at a chunk border do not go unnoticed.
  const std::string body = std::string(2500, 'a') + std::string(2500, 'b');
  struct Case {
    const char* name;
    Reply reply;
    CURLcode code;
    std::string received;
    // A lower bound only, so a slow machine cannot fail it. The trickled reply has 1000 / 100 = 10
    // pieces with 9 gaps of 20 ms, which gives 180 ms.
    std::chrono::milliseconds atLeast;
  } cases[] = {
      {"chunked", Reply::Ok(body).Chunked(1000), CURLE_OK, body, 0ms},
      {"chunked, filled", Reply::Ok("ab").Fill(3000, 'f').Chunked(1000), CURLE_OK, "ab" + std::string(3000, 'f'), 0ms},
      // 1000 bytes, 100 at a time, 20 ms apart.
      {"trickled", Reply::Ok(body.substr(0, 1000)).Trickle(100, 20ms), CURLE_OK, body.substr(0, 1000), 180ms},
      // Two whole chunks and half of the third, then an ordinary close: no last chunk.
      {"chunked, cut", Reply::Ok(body).Chunked(1000).CloseAfterBody(2500), CURLE_PARTIAL_FILE, body.substr(0, 2500),
       0ms},
      {"cut", Reply::Ok(body).CloseAfterBody(100), CURLE_PARTIAL_FILE, body.substr(0, 100), 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    server.Enqueue(c.reply);
    const auto start = Clock::now();
    Fetched fetched = Get(server.Url("/"));
    EXPECT_EQ(fetched.code, c.code) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.body, c.received);
    EXPECT_GE(Clock::now() - start, c.atLeast);
    const bool chunked = std::find(fetched.headerLines.begin(), fetched.headerLines.end(),
                                   "Transfer-Encoding: chunked") != fetched.headerLines.end();
    // A reply with a chunk size must announce chunked framing, and one without must not.
    EXPECT_EQ(c.reply.chunkBytes > 0, chunked);
  }
}

TEST(FakeServerTest, RecordsPipelinedRequestsByteForByte) {
  FakeServer server;
  // Mixed case, extra spaces and an empty value are there on purpose: raw has to keep them,
  // whereas the parsed fields are trimmed, as in "two words".
  const std::string first =
      "POST /form?a=1 HTTP/1.1\r\nHost: x\r\nzeta: 1\r\nAlpha:  two words \r\nEmpty:\r\n"
      "Content-Length: 5\r\n\r\nhello";
  // Chunks of 3 and 2 bytes make up "abcde". The extension and the trailer belong to the framing,
  // so they show in raw and not in body.
  const std::string second =
      "PUT /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\n";
  RawClient client(server.Port());
  ASSERT_TRUE(client.connected());
  // Both requests go out in one write, so the server has to find the end of the first by its
  // Content-Length and keep the rest for the second.
  ASSERT_TRUE(client.Send(first + second));

  // Both answered on the one connection, in order.
  ASSERT_TRUE(
      client.ReadUntil([](const std::string& r) { return Occurrences(r, "\r\n\r\n") >= 2; }));
  // An exact match, so the default reply may not gain another header line unnoticed.
  EXPECT_EQ(client.received(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
                               "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].raw, first);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Path(), "/form");
  EXPECT_EQ(requests[0].headers, (std::vector<HeaderField>{
                                     {"Host", "x"}, {"zeta", "1"}, {"Alpha", "two words"},
                                     {"Empty", ""}, {"Content-Length", "5"}}));
  EXPECT_EQ(requests[0].Header("ALPHA"), "two words");
  EXPECT_EQ(requests[0].body, "hello");
  EXPECT_EQ(requests[1].raw, second);
  EXPECT_EQ(requests[1].body, "abcde");
  EXPECT_EQ(requests[1].connectionId, requests[0].connectionId);
}

TEST(FakeServerTest, HeaderLinesKeepTheirOrderBothWays) {
  FakeServer server;
  server.Enqueue(Reply::Ok()
                     .AddHeader("Set-Cookie", "a=1")
                     .AddHeader("Set-Cookie", "b=2; Path=/")
                     .AddHeader("Set-Cookie", "c=3"));
  Easy easy = NewEasy();
  Slist headers(curl_slist_append(nullptr, "Zeta: 1"));
  // The return value can be ignored because appending to a list that is not empty leaves its head
  // the same.
  curl_slist_append(headers.get(), "alpha: two");
  curl_slist_append(headers.get(), "Accept:");  // drops curl's own Accept line
  // The semicolon is curl's notation for a header without a value; it is sent as "X-Empty:".
  curl_slist_append(headers.get(), "X-Empty;");
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());

  Fetched fetched = Perform(easy.get(), server.Url("/h"));

  ASSERT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Comparing the whole request also proves that curl added nothing beyond the request line and
  // Host.
  EXPECT_EQ(requests[0].raw, "GET /h HTTP/1.1\r\nHost: " + server.HostPort() +
                                 "\r\nZeta: 1\r\nalpha: two\r\nX-Empty:\r\n\r\n");
  EXPECT_EQ(requests[0].HeaderNames(),
            (std::vector<std::string>{"Host", "Zeta", "alpha", "X-Empty"}));
  std::vector<std::string> cookies;
  std::copy_if(fetched.headerLines.begin(), fetched.headerLines.end(), std::back_inserter(cookies),
               [](const std::string& line) { return line.starts_with("Set-Cookie: "); });
  EXPECT_EQ(cookies, (std::vector<std::string>{"Set-Cookie: a=1", "Set-Cookie: b=2; Path=/",
                                               "Set-Cookie: c=3"}));
}

TEST(FakeServerTest, ConnectionIdsShowKeepAliveAndClose) {
  FakeServer server;
  server.Route("/close", Reply::Ok("bye").CloseAfter());
  // One handle for the four paths, so curl reuses its connection for as long as the server leaves
  // it open.
  Easy kept = NewEasy();
  for (const char* path : {"/a", "/b", "/close", "/c"}) {
    ASSERT_EQ(Perform(kept.get(), server.Url(path)).code, CURLE_OK) << path;
  }
  ASSERT_EQ(Get(server.Url("/fresh-handle")).code, CURLE_OK);

  std::vector<int> ids;
  for (const RecordedRequest& r : server.Requests()) ids.push_back(r.connectionId);
  // The first three requests share connection 1, which ends after /close. That makes /c open
  // connection 2, and the new handle inside Get opens connection 3.
  EXPECT_EQ(ids, (std::vector<int>{1, 1, 1, 2, 3}));
  EXPECT_EQ(server.ConnectionCount(), 3);
}

TEST(FakeServerTest, AServerThatOnlyCountsKeepsCountingAndKeepsNoRequests) {
  FakeServer server;
  Easy kept = NewEasy();
  ASSERT_EQ(Perform(kept.get(), server.Url("/before")).code, CURLE_OK);
  server.CountRequestsOnly();
  for (const char* path : {"/a", "/b"}) ASSERT_EQ(Perform(kept.get(), server.Url(path)).code, CURLE_OK) << path;
  EXPECT_EQ(server.RequestCount(), 3u);
  EXPECT_TRUE(server.WaitForRequests(3, 1s));
  // The fourth request never comes, so this has to run into its 10 ms limit and report false.
  EXPECT_FALSE(server.WaitForRequests(4, 10ms));
  // Even /before is gone, although it arrived before the switch to counting.
  EXPECT_TRUE(server.Requests().empty());
}

TEST(FakeServerTest, StallsHoldUntilTheClientGivesUpOrTheServerGoes) {
  auto server = std::make_unique<FakeServer>();
  server->Route("/stall", Reply::Stall());
  server->Route("/partial", Reply::Ok(std::string(100, 'p')).StallAfter(10));

  Easy easy = NewEasy();
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 1000L);
  Clock::time_point start = Clock::now();
  Fetched fetched = Perform(easy.get(), server->Url("/stall"));
  EXPECT_EQ(fetched.code, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(fetched.code);
  // Slightly under the 1000 ms limit to allow for timer rounding, yet enough to rule out an early
  // close by the server.
  EXPECT_GE(Clock::now() - start, 900ms);

  RawClient client(server->Port());
  ASSERT_TRUE(client.Send("GET /partial HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  // Waits for the head and the ten body bytes, so that the reply is certain to be stalled when the
  // server is destroyed.
  ASSERT_TRUE(client.ReadUntil([&](const std::string& r) { return r.size() >= head.size() + 10; }));

  start = Clock::now();
  server.reset();
  // The destructor has to break off the stalled connection instead of waiting for its client.
  EXPECT_LT(Clock::now() - start, 500ms);
  ASSERT_TRUE(client.ReadToEnd());
  // The reply promised 100 bytes, but shutting down must not send the missing 90.
  EXPECT_EQ(client.received(), head + std::string(10, 'p'));
}

TEST(FakeServerTest, ResetsBreakTheTransfer) {
  struct Case {
    Transport transport;
    Reply reply;
    size_t bodyBytesBefore;
  } cases[] = {
      {Transport::Plain, Reply::Ok().Fill(100000, 'r').ResetAfter(1000), 1000},
      {Transport::Tls, Reply::Ok().Fill(100000, 'r').ResetAfter(1000), 1000},
      {Transport::Plain, Reply::Reset(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TLS " << (c.transport == Transport::Tls) << ", bytes "
                                    << c.bodyBytesBefore);
    FakeServer server(c.transport);
    server.Enqueue(c.reply);
    Fetched fetched = Get(server.Url("/big"));
    // How curl reports a reset depends on how far the transfer had come, so three codes are
    // accepted. The exact body length below is the strict part of the check.
    EXPECT_TRUE(fetched.code == CURLE_RECV_ERROR || fetched.code == CURLE_PARTIAL_FILE ||
                fetched.code == CURLE_GOT_NOTHING)
        << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.body, std::string(c.bodyBytesBefore, 'r'));
  }
}

TEST(FakeServerTest, RedirectIsFollowed) {
  FakeServer server;
  server.Route("/old", Reply::Redirect(302, "/new"));
  server.Route("/new", Reply::Ok("arrived"));
  Easy easy = NewEasy();
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);

  Fetched fetched = Perform(easy.get(), server.Url("/old"));

  ASSERT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
  EXPECT_EQ(fetched.body, "arrived");
  std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The Location was a bare path, which curl resolves against the same server; that is why both
  // requests are recorded here.
  EXPECT_EQ(requests[1].target, "/new");
}

// Looks at a large body as it streams past instead of keeping it: storing 40 MiB in a growing
// string costs more time than serving it.
struct BodyTally {
  std::string start;  // the first 16 bytes
  size_t bytes = 0;
  size_t fillBytes = 0;
  // Must be set before the transfer, since TallyBody compares the bytes with it as they arrive.
  char fill = 0;
};

size_t TallyBody(char* data, size_t size, size_t count, void* out) {
  auto* tally = static_cast<BodyTally*>(out);
  std::string_view chunk(data, size * count);
  // Takes what is still missing from 16: after a first chunk of 5 bytes up to 11 more, and nothing
  // once 16 are there. The inner min keeps the unsigned subtraction from going below zero.
  tally->start += chunk.substr(0, 16 - std::min<size_t>(tally->start.size(), 16));
  tally->bytes += chunk.size();
  tally->fillBytes += static_cast<size_t>(std::count(chunk.begin(), chunk.end(), tally->fill));
  return chunk.size();
}

TEST(FakeServerTest, LargeBodiesGoBothWays) {
  FakeServer server;
  constexpr size_t kDown = 40u << 20;
  server.Route("/down", Reply::Ok("head:").Fill(kDown, 'z'));

  Easy download = NewEasy();
  BodyTally tally;
  tally.fill = 'z';
  // Set up by hand because Perform would install AppendBody and store the whole body.
  curl_easy_setopt(download.get(), CURLOPT_URL, server.Url("/down").c_str());
  curl_easy_setopt(download.get(), CURLOPT_WRITEFUNCTION, TallyBody);
  curl_easy_setopt(download.get(), CURLOPT_WRITEDATA, &tally);
  CURLcode code = curl_easy_perform(download.get());
  ASSERT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
  // The 5 characters of "head:" and 11 of the fill make up the 16 that are kept.
  EXPECT_EQ(tally.start, "head:zzzzzzzzzzz");
  EXPECT_EQ(tally.bytes, 5 + kDown);
  // The prefix contains no "z", so this count must equal the fill exactly.
  EXPECT_EQ(tally.fillBytes, kDown);

  // A body this size makes curl ask "Expect: 100-continue"; without the interim answer it would
  // wait out the 5 s set here before sending.
  const std::string upload(2u << 20, 'u');
  Easy easy = NewEasy();
  // curl keeps only the pointer, so upload has to outlive the transfer.
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, upload.data());
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload.size()));
  curl_easy_setopt(easy.get(), CURLOPT_EXPECT_100_TIMEOUT_MS, 5000L);
  Clock::time_point start = Clock::now();
  Fetched up = Perform(easy.get(), server.Url("/up"));
  ASSERT_EQ(up.code, CURLE_OK) << curl_easy_strerror(up.code);
  // Half of the 5 s wait, so passing shows that the interim answer came.
  EXPECT_LT(Clock::now() - start, 2500ms);
  std::vector<RecordedRequest> requests = server.Requests();
  // The download was recorded as well, which puts the upload at index 1.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("Expect"), "100-continue");
  EXPECT_EQ(requests[1].body, upload);
}

TEST(FakeServerTest, RepliesComeFromQueueThenRouteThenHandler) {
  FakeServer server;
  server.Route("/r", Reply::WithStatus(201, "routed"));
  // Queued replies are used up: the first /r gets this one although a route exists, and the next
  // /r falls through to the route.
  server.Enqueue(Reply::WithStatus(202, "queued").Delayed(150ms));
  server.SetHandler([](const RecordedRequest& r) {
    // An exception from the handler comes back to the client as status 500 with its text as the
    // body.
    if (r.Path() == "/throw") throw std::runtime_error("boom");
    Reply reply = Reply::WithStatus(203, "handled");
    reply.reason = "Custom Words";
    return reply;
  });

  Clock::time_point start = Clock::now();
  Fetched queued = Get(server.Url("/r"));
  EXPECT_GE(Clock::now() - start, 150ms);
  // The route for "/r" matches with a query attached too.
  Fetched routed = Get(server.Url("/r?q"));
  Fetched handled = Get(server.Url("/h"));
  Fetched thrown = Get(server.Url("/throw"));
  // With queue, route and handler all out of play, the server falls back to an empty 200.
  server.SetHandler(nullptr);
  Fetched plain = Get(server.Url("/h"));

  EXPECT_EQ(queued.status, 202);
  EXPECT_EQ(queued.body, "queued");
  EXPECT_EQ(routed.status, 201);
  EXPECT_EQ(routed.body, "routed");
  EXPECT_EQ(handled.status, 203);
  EXPECT_EQ(handled.headerLines.at(0), "HTTP/1.1 203 Custom Words");
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(thrown.body, "boom");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "");
}

TEST(FakeServerTest, UnusedPortRefusesConnections) {
  // Nothing listens on this port, so the connection is refused at once and no timeout is involved.
  Fetched fetched = Get("http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()) + "/");
  EXPECT_EQ(fetched.code, CURLE_COULDNT_CONNECT) << curl_easy_strerror(fetched.code);
}

}  // namespace
}  // namespace ravo::test
