#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests of the program's HTTP code: plain or TLS, it records
// every request byte for byte and answers from a script, including the ways real servers fail
// (stalls, trickles, connections reset or closed in the middle of a body, chunked bodies cut
// short, redirects, very large bodies, certificates that must be refused).
//
// Threads: one accepting thread and one thread per connection. Every public member may be called
// from any thread at any time; handlers run on the connection threads, without any lock of the
// server held, so a handler may call the server's own members.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace ravo::test {

struct HeaderField {
  std::string name;
  std::string value;
  bool operator==(const HeaderField&) const = default;
};

struct RecordedRequest {
  // Request line, header lines and body exactly as they arrived (a chunked body with its framing).
  std::string raw;
  std::string method;
  std::string target;   // as sent: "/path?query", or a whole URL when sent to a proxy
  std::string version;  // "HTTP/1.1"
  // In arrival order; names spelled as sent, values without the blanks around them.
  std::vector<HeaderField> headers;
  std::string body;  // a chunked body decoded
  // 1 for the server's first connection, 2 for the next one accepted, ...: two requests with the
  // same id came over one kept-alive connection.
  int connectionId = 0;

  // The first header of that name, whatever its case.
  std::optional<std::string> Header(std::string_view name) const;
  std::vector<std::string> HeaderNames() const;
  // The target without its query, and without scheme and host when a whole URL was sent.
  std::string Path() const;
};

struct Reply {
  // How the server treats the connection once the reply (or a part of it) is out.
  enum class Ending {
    Complete,  // the whole reply, then the connection stays open for the next request
    Stall,     // nothing more is sent; the connection stays open until the server is destroyed
    Reset,     // the connection is reset (TCP RST)
    Close,     // the connection is closed as usual (FIN), whatever its framing still promised
  };

  int status = 200;
  std::string reason;  // empty: the usual phrase for the status
  // Sent in this order. Header lines may repeat (several Set-Cookie lines).
  std::vector<HeaderField> headers;
  std::string body;
  // This many copies of fillByte follow body, produced while sending, so that a body of tens of
  // megabytes costs no memory.
  std::size_t fillBytes = 0;
  char fillByte = 'x';
  // Adds "Content-Length" unless the headers have a Content-Length or Transfer-Encoding line. When
  // off and the headers have neither, the body ends with the connection.
  bool addContentLength = true;
  // Adds "Connection: close" (unless the headers have a Connection line) and closes afterwards.
  bool closeAfter = false;
  // Waited before anything is sent.
  std::chrono::milliseconds delay{0};
  Ending ending = Ending::Complete;
  // With Stall, Reset or Close: the status line and headers go out first, followed by this many
  // body bytes. Without a value, not even the status line is sent.
  std::optional<std::size_t> bodyBytesBeforeEnding;
  // Sends the body (and the fill) in chunks of at most this many bytes with "Transfer-Encoding:
  // chunked", the last chunk included unless the reply is cut short; 0: not chunked.
  std::size_t chunkBytes = 0;
  // After the status line and headers, the body goes out this many bytes at a time with
  // trickleInterval between them; 0: all at once.
  std::size_t trickleBytes = 0;
  std::chrono::milliseconds trickleInterval{0};

  static Reply Ok(std::string body = {});
  static Reply WithStatus(int status, std::string body = {});
  static Reply Redirect(int status, std::string location);
  // Reads the request and never answers.
  static Reply Stall();
  // Reads the request and resets the connection without answering.
  static Reply Reset();

  Reply& AddHeader(std::string name, std::string value);
  Reply& Fill(std::size_t count, char byte = 'x');
  Reply& Delayed(std::chrono::milliseconds wait);
  Reply& CloseAfter();
  Reply& WithoutContentLength();
  // Sends the headers (with the full Content-Length) and the first bodyBytes of the body, then
  // stalls / resets the connection. bodyBytes should be less than the body's length.
  Reply& StallAfter(std::size_t bodyBytes);
  Reply& ResetAfter(std::size_t bodyBytes);
  // The same, ending with an ordinary close.
  Reply& CloseAfterBody(std::size_t bodyBytes);
  Reply& Chunked(std::size_t chunkSize = 4096);
  Reply& Trickle(std::size_t bytes, std::chrono::milliseconds interval);
};

class FakeServer {
 public:
  enum class Transport {
    Plain,
    Tls,             // a certificate from the test CA (TestCa::CertificatePem())
    TlsUntrustedCa,  // a certificate from a CA that clients do not trust
    TlsOtherName     // a certificate from the test CA, but for another host name
  };
  using Handler = std::function<Reply(const RecordedRequest&)>;

  // Listens on 127.0.0.1 at a port the system picks, before the constructor returns.
  explicit FakeServer(Transport transport = Transport::Plain);
  // Closes every connection, stalled ones included (their clients see the connection end), and
  // waits for the server's threads; returns promptly even while requests are stalled.
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string HostPort() const;  // "127.0.0.1:port"
  std::string BaseUrl() const;   // "http://127.0.0.1:port" or "https://127.0.0.1:port"
  std::string Url(std::string_view pathAndQuery) const;

  // Which reply a request gets: the oldest queued reply, else the route of its Path(), else the
  // handler's reply, else 200 with an empty body. A handler that throws gives a 500.
  void Enqueue(Reply reply);
  void Route(std::string path, Reply reply);
  void SetHandler(Handler handler);

  // Requests are recorded once they have fully arrived, before they are answered.
  std::vector<RecordedRequest> Requests() const;
  // Drops the requests recorded so far and from now on only counts them: a server that answers tens
  // of thousands keeps neither their copies nor the pauses of an ever-growing list.
  void CountRequestsOnly();
  std::size_t RequestCount() const;
  // True once at least count requests have arrived; false when the timeout passes first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Connections accepted so far (for TLS, also those whose handshake failed).
  int ConnectionCount() const;

  // A port on 127.0.0.1 where nothing listens: connecting to it is refused.
  static std::uint16_t UnusedPort();

 private:
  struct Connection;
  class Stream;

  void AcceptLoop();
  void Serve(Connection& connection);
  std::optional<RecordedRequest> ReadRequest(Stream& stream, std::string& buffer, int connectionId,
                                             bool& malformed);
  Reply ChooseReply(const RecordedRequest& request);
  // False when the connection must end; sets reset when it must end with a reset.
  bool Answer(Stream& stream, const RecordedRequest& request, const Reply& reply, bool& reset);
  // Waits until the server is being destroyed or the time is up; true when it is being destroyed.
  bool WaitForStop(std::optional<std::chrono::milliseconds> timeout);
  void CloseConnection(Connection& connection, bool reset);

  Transport transport_;
  SSL_CTX* tls_ = nullptr;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  int connectionsAccepted_ = 0;
  std::vector<RecordedRequest> requests_;
  std::size_t requestCount_ = 0;
  bool keepRequests_ = true;
  std::deque<Reply> queue_;
  std::map<std::string, Reply, std::less<>> routes_;
  Handler handler_;
  std::list<Connection> connections_;

  std::thread acceptor_;
};

}  // namespace ravo::test
