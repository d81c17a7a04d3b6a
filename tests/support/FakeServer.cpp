/*
 * Runs a scripted HTTP/1.1 server over loopback sockets, with OpenSSL on top when a TLS transport
 * is chosen. AcceptLoop gives each accepted socket a Connection and a thread running Serve, which
 * loops through ReadRequest, ChooseReply and Answer until one of them ends the connection, then
 * releases it through CloseConnection. The script, the recorded requests, the connection list and
 * the stop flag are shared between threads under mutex_, and changed_ signals both new requests
 * and the stop. Shutdown depends on order: set the flag, wake and join the acceptor, shut the
 * sockets down, join the connection threads, and then free the descriptors and the TLS context.
 */
#include "support/FakeServer.h"

#include "support/TestCertificates.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace ravo::test {
namespace {

// Headers beyond this size are taken as a broken request rather than buffered forever.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;

// The length test comes first because std::equal takes its range from a and would otherwise read
// past the end of a shorter b. The casts are needed because std::tolower is undefined for negative
// char values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A plain substring search, not a token match: in "gzip, Chunked" the word "chunked" is found at i
// = 6, where 6 + 7 = 13 is exactly the text's length. Adding word.size() to i, rather than
// subtracting it from text.size(), keeps the unsigned bound from wrapping when the text is shorter
// than the word.
bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsIgnoringCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// The result is a view into the caller's characters, so it lasts no longer than they do.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool HasHeader(const std::vector<HeaderField>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const HeaderField& h) { return EqualsIgnoringCase(h.name, name); });
}

const char* StandardReason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A status outside the table still gets a phrase; a non-empty Reply::reason takes precedence
    // over this table.
    default: return "Status";
  }
}

// Statuses whose replies never carry a body.
bool StatusHasNoBody(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

void ThrowSystemError(const char* what) {
  throw std::runtime_error(std::string("fake server: ") + what + ": " + std::strerror(errno));
}

void ThrowTlsError(const char* what) {
  char detail[256] = "";
  // Takes the oldest entry from this thread's OpenSSL error queue, which is usually the root cause
  // of the failure.
  ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
  throw std::runtime_error(std::string("fake server: ") + what + ": " + detail);
}

SSL_CTX* NewTlsContext(const CertifiedKey& credentials) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) ThrowTlsError("SSL_CTX_new");
  // Does not return: the context is freed first because the exception leaves no one else holding
  // it.
  auto fail = [ctx](const char* what) {
    SSL_CTX_free(ctx);
    ThrowTlsError(what);
  };
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);

  // The memory BIO reads the PEM text in place without copying it, so the credentials must outlive
  // the BIO.
  BIO* certBio = BIO_new_mem_buf(credentials.certificatePem.data(),
                                 static_cast<int>(credentials.certificatePem.size()));
  X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(certBio);
  int certOk = cert ? SSL_CTX_use_certificate(ctx, cert) : 0;
  // The context holds its own reference to the certificate, so the local one is dropped whether or
  // not the call succeeded. The key below is handled the same way.
  X509_free(cert);
  if (certOk != 1) fail("server certificate");

  BIO* keyBio = BIO_new_mem_buf(credentials.privateKeyPem.data(),
                                static_cast<int>(credentials.privateKeyPem.size()));
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(keyBio);
  int keyOk = key ? SSL_CTX_use_PrivateKey(ctx, key) : 0;
  EVP_PKEY_free(key);
  // The key is compared with the certificate loaded above, so a mismatched pair fails here instead
  // of in every handshake.
  if (keyOk != 1 || SSL_CTX_check_private_key(ctx) != 1) fail("server key");
  return ctx;
}

// A peer that has gone away must cost a failed write, not the test process.
void BlockSigpipeInThisThread() {
  // Plain sends pass MSG_NOSIGNAL, but OpenSSL writes to the socket by itself without that flag,
  // so the signal has to be blocked for the thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Waits (briefly) until the peer has acknowledged everything sent, so that bytes sent just before a
// reset reach the peer instead of being dropped with the connection.
void WaitUntilSent(int fd) {
  // Gives up after 2000 sleeps of 1 ms, about two seconds, so a peer that stops acknowledging
  // cannot hold the thread for good.
  for (int i = 0; i < 2000; ++i) {
    int unacknowledged = 0;
    if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Accepts digits alone: an empty text, a sign, a blank or a "0x" prefix gives no value. In base
// 16, "1a" becomes 1 and then 1 * 16 + 10 = 26.
std::optional<std::size_t> ParseSize(std::string_view text, int base) {
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // This is value * base + digit > SIZE_MAX rearranged so that the test itself cannot overflow.
    if (value > (SIZE_MAX - static_cast<std::size_t>(digit)) / static_cast<std::size_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
  }
  return value;
}

}  // namespace

// ----- RecordedRequest --------------------------------------------------------------------------

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const HeaderField& h : headers) {
    if (EqualsIgnoringCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  names.reserve(headers.size());
  for (const HeaderField& h : headers) names.push_back(h.name);
  return names;
}

std::string RecordedRequest::Path() const {
  std::string_view path = target;
  if (std::size_t scheme = path.find("://"); scheme != std::string_view::npos && path[0] != '/') {
    std::size_t slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  return std::string(path.substr(0, path.find('?')));
}

// ----- Reply ------------------------------------------------------------------------------------

Reply Reply::Ok(std::string body) { return WithStatus(200, std::move(body)); }

Reply Reply::WithStatus(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// AddHeader returns a reference to the temporary reply, and the return copies it before that
// temporary is destroyed.
Reply Reply::Redirect(int status, std::string location) {
  return WithStatus(status).AddHeader("Location", std::move(location));
}

// bodyBytesBeforeEnding stays without a value, which makes Answer send nothing at all.
// StallAfter(0) differs: it sends the status line and headers and then stalls. Reset and
// ResetAfter(0) differ in the same way.
Reply Reply::Stall() {
  Reply reply;
  reply.ending = Ending::Stall;
  return reply;
}

Reply Reply::Reset() {
  Reply reply;
  reply.ending = Ending::Reset;
  return reply;
}

Reply& Reply::AddHeader(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

// Stores just the count and the byte; Answer produces the data and includes the count in
// Content-Length.
Reply& Reply::Fill(std::size_t count, char byte) {
  fillBytes = count;
  fillByte = byte;
  return *this;
}

Reply& Reply::Delayed(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

Reply& Reply::CloseAfter() {
  closeAfter = true;
  return *this;
}

// Without a framing header of its own, such a reply makes Answer close the connection, since that
// is what marks the end of the body.
Reply& Reply::WithoutContentLength() {
  addContentLength = false;
  return *this;
}

Reply& Reply::StallAfter(std::size_t bodyBytes) {
  ending = Ending::Stall;
  bodyBytesBeforeEnding = bodyBytes;
  return *this;
}

Reply& Reply::ResetAfter(std::size_t bodyBytes) {
  ending = Ending::Reset;
  bodyBytesBeforeEnding = bodyBytes;
  return *this;
}

// A body of 10 bytes with CloseAfterBody(4) announces Content-Length: 10 and delivers 4, so the
// client sees a truncated body.
Reply& Reply::CloseAfterBody(std::size_t bodyBytes) {
  ending = Ending::Close;
  bodyBytesBeforeEnding = bodyBytes;
  return *this;
}

Reply& Reply::Chunked(std::size_t chunkSize) {
  // Raised to at least 1 because chunkBytes == 0 means "not chunked" to Answer.
  chunkBytes = std::max<std::size_t>(chunkSize, 1);
  return *this;
}

Reply& Reply::Trickle(std::size_t bytes, std::chrono::milliseconds interval) {
  trickleBytes = bytes;
  trickleInterval = interval;
  return *this;
}

// ----- connections ------------------------------------------------------------------------------

struct FakeServer::Connection {
  int id = 0;
  // Closed by the connection's own thread, under the server's mutex, so that the destructor never
  // shuts down a descriptor number that has been reused meanwhile.
  int fd = -1;
  std::thread thread;
  // Set as the last step of CloseConnection. Once it is true the thread needs nothing more from
  // the server, so AcceptLoop can join it with hardly any wait.
  std::atomic<bool> finished{false};
};

// Plain or TLS bytes over one accepted socket.
class FakeServer::Stream {
 public:
  // Borrows both handles: Serve frees the SSL object and CloseConnection closes the descriptor. A
  // null ssl selects plain socket calls.
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  // > 0: bytes read; 0: the peer closed or the connection failed.
  std::size_t Read(char* data, std::size_t size) {
    if (ssl_) {
      // SSL_read counts in int, so larger sizes are capped.
      int n = SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    for (;;) {
      ssize_t n = ::recv(fd_, data, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }

  // Returns true once all of data has been handed over, looping because a send may take just part
  // of it. Pieces are at most 1 MiB, which also keeps the length within the int that SSL_write
  // takes.
  bool Write(std::string_view data) {
    while (!data.empty()) {
      std::size_t chunk = std::min<std::size_t>(data.size(), 1 << 20);
      if (ssl_) {
        int n = SSL_write(ssl_, data.data(), static_cast<int>(chunk));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
      } else {
        ssize_t n = ::send(fd_, data.data(), chunk, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    return true;
  }

  int fd() const { return fd_; }

 private:
  int fd_;
  SSL* ssl_;
};

// ----- FakeServer -------------------------------------------------------------------------------

FakeServer::FakeServer(Transport transport) : transport_(transport) {
  // For Transport::Plain tls_ stays null, and Serve uses that to skip the handshake.
  if (transport_ == Transport::Tls) tls_ = NewTlsContext(TestCa::ServerCertificate());
  if (transport_ == Transport::TlsUntrustedCa) {
    tls_ = NewTlsContext(TestCa::UntrustedServerCertificate());
  }
  if (transport_ == Transport::TlsOtherName) tls_ = NewTlsContext(TestCa::OtherNameServerCertificate());
  try {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) ThrowSystemError("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ThrowSystemError("bind");
    }
    // From here the kernel queues incoming connections, so a client may connect as soon as the
    // constructor returns, even if the acceptor thread has not run yet.
    if (::listen(listenFd_, 128) != 0) ThrowSystemError("listen");
    // The socket was bound to port 0, so the port the system chose has to be read back.
    socklen_t length = sizeof address;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ThrowSystemError("getsockname");
    }
    port_ = ntohs(address.sin_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) ThrowSystemError("eventfd");
    // Started last because the thread uses both descriptors and the TLS context, and because a
    // failure after this point would leave a running thread to join.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so everything acquired so
    // far is released here. SSL_CTX_free accepts null.
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    SSL_CTX_free(tls_);
    throw;
  }
}

FakeServer::~FakeServer() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the notification between
    // testing stopping_ and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  std::uint64_t one = 1;
  // The eventfd stays readable until it is read, so the acceptor notices it even if it is not
  // inside poll at this moment.
  [[maybe_unused]] ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  acceptor_.join();

  // No connection is added any more. Shutting the sockets down wakes every thread blocked in a
  // read or a write; the ones waiting on changed_ (stalls, delays) have been told above.
  {
    std::lock_guard lock(mutex_);
    for (Connection& connection : connections_) {
      if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
    }
  }
  // Joined without the mutex, since each thread takes it in CloseConnection and would otherwise
  // deadlock with this one. The list can be walked unlocked because the acceptor, which alone
  // changes it, has ended.
  for (Connection& connection : connections_) connection.thread.join();

  ::close(listenFd_);
  ::close(wakeFd_);
  SSL_CTX_free(tls_);
}

std::string FakeServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string FakeServer::BaseUrl() const {
  return (transport_ == Transport::Plain ? "http://" : "https://") + HostPort();
}

std::string FakeServer::Url(std::string_view pathAndQuery) const {
  return BaseUrl() + std::string(pathAndQuery);
}

// A queued reply serves one request, whatever its path, and is then gone; a route answers its path
// again and again.
void FakeServer::Enqueue(Reply reply) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(reply));
}

void FakeServer::Route(std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  // A second call for the same path replaces the earlier reply.
  routes_.insert_or_assign(std::move(path), std::move(reply));
}

void FakeServer::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> FakeServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeServer::CountRequestsOnly() {
  std::lock_guard lock(mutex_);
  keepRequests_ = false;
  requests_.clear();
  // clear() alone would keep the vector's capacity; this asks for the memory back. requestCount_
  // is left as it is, so RequestCount and WaitForRequests still include the dropped requests.
  requests_.shrink_to_fit();
}

std::size_t FakeServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requestCount_;
}

bool FakeServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Tests the running total, not the size of requests_, so it also works after CountRequestsOnly.
  // Requests that arrived before the call count too.
  return changed_.wait_for(lock, timeout, [&] { return requestCount_ >= count; });
}

int FakeServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connectionsAccepted_;
}

std::uint16_t FakeServer::UnusedPort() {
  // The system hands out a free port; once the socket is closed nothing listens there, and the
  // system does not give the same port to the next caller right away.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) ThrowSystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    ThrowSystemError("bind");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

void FakeServer::AcceptLoop() {
  BlockSigpipeInThisThread();  // inherited by the connection threads
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake descriptor is tested before the listening one, so a stop wins over clients still
    // waiting to be accepted.
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, for example because the client has already gone, costs that connection and
    // not the loop.
    if (fd < 0) continue;
    int on = 1;
    // Header and body go out in separate writes; without this a reply can wait for a delayed ACK.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    // Finished connections are moved here under the lock and joined after it is released, so that
    // waiting for a thread to exit does not hold up requests on other connections.
    std::list<Connection> done;
    {
      std::lock_guard lock(mutex_);
      // The destructor may have set the flag after poll returned. A connection added now could
      // miss its shutdown, so the socket is dropped instead.
      if (stopping_) {
        ::close(fd);
        return;
      }
      // Threads of connections that have ended are joined here, so a long test does not pile
      // them up.
      for (auto it = connections_.begin(); it != connections_.end();) {
        // The successor is taken before the splice, because afterwards it belongs to done and
        // advancing it would walk the wrong list.
        auto next = std::next(it);
        if (it->finished.load()) done.splice(done.end(), connections_, it);
        it = next;
      }
      // The thread keeps a reference to this element. std::list leaves elements at their address
      // when others are added or removed, and splice moves them without copying; a vector would
      // break that.
      Connection& connection = connections_.emplace_back();
      connection.id = ++connectionsAccepted_;
      connection.fd = fd;
      // id and fd must be set before the thread starts, because Serve reads them without the lock.
      connection.thread = std::thread([this, &connection] { Serve(connection); });
    }
    for (Connection& connection : done) connection.thread.join();
  }
}

void FakeServer::Serve(Connection& connection) {
  SSL* ssl = nullptr;
  bool reset = false;
  if (tls_) {
    ssl = SSL_new(tls_);
    if (!ssl || SSL_set_fd(ssl, connection.fd) != 1 || SSL_accept(ssl) != 1) {
      // Typically a client that refused the certificate.
      SSL_free(ssl);
      ERR_clear_error();
      CloseConnection(connection, false);
      return;
    }
  }
  Stream stream(connection.fd, ssl);
  // Lives as long as the connection: bytes of a following request that arrive together with the
  // current one stay here for the next ReadRequest.
  std::string buffer;
  for (;;) {
    bool malformed = false;
    std::optional<RecordedRequest> request = ReadRequest(stream, buffer, connection.id, malformed);
    if (!request) {
      // A client that closed or broke off gets no answer; one that sent something unparsable gets
      // a 400. Either way the connection ends, because the start of a next request is unknown.
      if (malformed) {
        stream.Write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
      break;
    }
    {
      // Recorded before the answer goes out, so a test that has received its reply will find the
      // request in Requests().
      std::lock_guard lock(mutex_);
      ++requestCount_;
      if (keepRequests_) requests_.push_back(*request);
    }
    changed_.notify_all();
    if (!Answer(stream, *request, ChooseReply(*request), reset)) break;
  }
  if (ssl) {
    // A connection to be reset skips the TLS close_notify, so the client does not see an orderly
    // end before the RST.
    if (!reset) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  CloseConnection(connection, reset);
}

void FakeServer::CloseConnection(Connection& connection, bool reset) {
  if (reset) {
    WaitUntilSent(connection.fd);
    // Lingering with a timeout of zero makes close() discard unsent data and send RST instead of
    // FIN, which is why the wait comes first.
    linger hard{1, 0};
    ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  {
    // Closing and setting fd to -1 form one step for the destructor, which tests fd under the same
    // mutex before calling shutdown.
    std::lock_guard lock(mutex_);
    ::close(connection.fd);
    connection.fd = -1;
  }
  connection.finished.store(true);
}

// Returns one complete request and removes exactly its bytes from buffer. No value means the
// connection must end: malformed is set if the bytes were wrong, and left false if the peer went
// away or a write failed.
std::optional<RecordedRequest> FakeServer::ReadRequest(Stream& stream, std::string& buffer,
                                                       int connectionId, bool& malformed) {
  char chunk[64 * 1024];
  auto readMore = [&] {
    std::size_t n = stream.Read(chunk, sizeof chunk);
    buffer.append(chunk, n);
    return n > 0;
  };
  auto bad = [&] {
    malformed = true;
    return std::nullopt;
  };

  std::size_t headerEnd;
  while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeaderBytes) return bad();
    if (!readMore()) return std::nullopt;
  }

  RecordedRequest request;
  request.connectionId = connectionId;
  // A view into buffer, which may move when more data is appended. Everything taken from it is
  // therefore copied into request before the next read.
  std::string_view head(buffer.data(), headerEnd);
  std::size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  // Splitting at the first and last space keeps any spaces inside the target: "GET /a b HTTP/1.1"
  // gives the target "/a b". With a single space both positions are equal and the line is
  // rejected.
  std::size_t space1 = requestLine.find(' ');
  std::size_t space2 = requestLine.rfind(' ');
  if (space1 == std::string_view::npos || space2 == space1) return bad();
  request.method = requestLine.substr(0, space1);
  request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  request.version = requestLine.substr(space2 + 1);
  if (request.method.empty() || request.target.empty() || !request.version.starts_with("HTTP/")) {
    return bad();
  }

  while (lineEnd != std::string_view::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    // With no further line end the count is huge and substr stops at the end of the header.
    std::string_view line = head.substr(start, lineEnd - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad();
    std::string_view name = line.substr(0, colon);
    // A blank in the name rejects both "Name : value" and continuation lines that begin with a
    // blank and contain a colon.
    if (name.find_first_of(" \t") != std::string_view::npos) return bad();
    request.headers.push_back({std::string(name), std::string(TrimBlanks(line.substr(colon + 1)))});
  }

  std::size_t bodyStart = headerEnd + 4;
  std::optional<std::string> transferEncoding = request.Header("Transfer-Encoding");
  // Chunked framing takes precedence: a Content-Length sent along with it is not even parsed.
  bool chunked = transferEncoding && ContainsIgnoringCase(*transferEncoding, "chunked");
  std::optional<std::size_t> contentLength;
  if (!chunked) {
    if (std::optional<std::string> text = request.Header("Content-Length")) {
      contentLength = ParseSize(*text, 10);
      if (!contentLength) return bad();
    }
  }
  bool bodyExpected = chunked || contentLength.value_or(0) > 0;
  std::optional<std::string> expect = request.Header("Expect");
  // The interim reply is sent if no body byte has arrived yet; a client that has already begun
  // sending is not waiting for it.
  if (bodyExpected && expect && EqualsIgnoringCase(*expect, "100-continue") &&
      buffer.size() == bodyStart) {
    if (!stream.Write("HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
  }

  // Offset of the first byte not yet parsed. It is an index and not a pointer, so it stays valid
  // when buffer grows. For a body of "3\r\nabc\r\n0\r\n\r\n" it moves, relative to bodyStart, from
  // 0 to 3 (size line), 8 (data and line end), 11 (zero size) and 13 (empty line).
  std::size_t end = bodyStart;
  if (chunked) {
    for (;;) {
      std::size_t sizeEnd;
      while ((sizeEnd = buffer.find("\r\n", end)) == std::string::npos) {
        if (buffer.size() - end > kMaxHeaderBytes) return bad();
        if (!readMore()) return std::nullopt;
      }
      std::string_view sizeLine(buffer.data() + end, sizeEnd - end);
      std::optional<std::size_t> size =
          ParseSize(TrimBlanks(sizeLine.substr(0, sizeLine.find(';'))), 16);
      if (!size) return bad();
      end = sizeEnd + 2;
      if (*size == 0) {
        // Trailer lines, up to the empty line.
        for (;;) {
          std::size_t trailerEnd;
          while ((trailerEnd = buffer.find("\r\n", end)) == std::string::npos) {
            if (buffer.size() - end > kMaxHeaderBytes) return bad();
            if (!readMore()) return std::nullopt;
          }
          bool last = trailerEnd == end;
          end = trailerEnd + 2;
          if (last) break;
        }
        break;
      }
      while (buffer.size() < end + *size + 2) {
        if (!readMore()) return std::nullopt;
      }
      if (buffer.compare(end + *size, 2, "\r\n") != 0) return bad();
      request.body.append(buffer, end, *size);
      end += *size + 2;
    }
  } else {
    // Without a Content-Length the request has no body, and end stays right after the headers.
    end += contentLength.value_or(0);
    while (buffer.size() < end) {
      if (!readMore()) return std::nullopt;
    }
    request.body.assign(buffer, bodyStart, end - bodyStart);
  }
  request.raw.assign(buffer, 0, end);
  // What remains is the beginning of the next request, if the client sent one early.
  buffer.erase(0, end);
  return request;
}

Reply FakeServer::ChooseReply(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      Reply reply = std::move(queue_.front());
      queue_.pop_front();
      return reply;
    }
    // The route's reply is copied while the lock is held, because another thread may replace it at
    // any time.
    if (auto route = routes_.find(request.Path()); route != routes_.end()) return route->second;
    // Copied so that it can run after the lock is released: a handler that calls Enqueue or
    // Requests would otherwise deadlock on mutex_.
    handler = handler_;
  }
  if (!handler) return Reply();
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return Reply::WithStatus(500, e.what());
  } catch (...) {
    return Reply::WithStatus(500, "handler failed");
  }
}

bool FakeServer::WaitForStop(std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock lock(mutex_);
  if (!timeout) {
    changed_.wait(lock, [&] { return stopping_; });
    return true;
  }
  return changed_.wait_for(lock, *timeout, [&] { return stopping_; });
}

bool FakeServer::Answer(Stream& stream, const RecordedRequest& request, const Reply& reply,
                        bool& reset) {
  // The delay is a wait on the stop signal rather than a sleep, so destroying the server cuts it
  // short and the reply is dropped.
  if (reply.delay.count() > 0 && WaitForStop(reply.delay)) return false;
  bool cut = reply.ending != Reply::Ending::Complete;
  if (cut && !reply.bodyBytesBeforeEnding) {
    // The wait ends when the server is destroyed. The Close ending passes straight through and the
    // client sees the connection end without a reply.
    if (reply.ending == Reply::Ending::Stall) WaitForStop(std::nullopt);
    reset = reply.ending == Reply::Ending::Reset;
    return false;
  }

  std::size_t bodyLength = reply.body.size() + reply.fillBytes;
  bool chunked = reply.chunkBytes > 0;
  // The script's own framing headers win, even if they contradict the body, so that a test can
  // send wrong lengths on purpose.
  bool framed = chunked || HasHeader(reply.headers, "Content-Length") ||
                HasHeader(reply.headers, "Transfer-Encoding");
  bool noBody = StatusHasNoBody(reply.status);
  bool addLength = reply.addContentLength && !framed && !noBody;
  std::optional<std::string> connectionHeader = request.Header("Connection");
  // A Connection header decides if there is one; otherwise HTTP/1.0 clients expect a close and
  // later versions expect the connection to stay open.
  bool clientCloses = connectionHeader ? ContainsIgnoringCase(*connectionHeader, "close")
                                       : request.version == "HTTP/1.0";
  // The last case is a body with neither a length nor chunks: closing is the only way left to show
  // where it ends.
  bool close = reply.closeAfter || clientCloses || (!framed && !addLength && !noBody);

  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                    (reply.reason.empty() ? StandardReason(reply.status) : reply.reason) + "\r\n";
  for (const HeaderField& h : reply.headers) out += h.name + ": " + h.value + "\r\n";
  if (chunked && !HasHeader(reply.headers, "Transfer-Encoding")) out += "Transfer-Encoding: chunked\r\n";
  if (addLength) out += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  if (close && !HasHeader(reply.headers, "Connection")) out += "Connection: close\r\n";
  out += "\r\n";

  // Body bytes go out through here: framed as chunks when the reply is chunked, a trickle at a
  // time when it asks for one.
  auto trickle = [&](std::string_view data) {
    if (reply.trickleBytes == 0) return stream.Write(data);
    while (!data.empty()) {
      std::size_t n = std::min(reply.trickleBytes, data.size());
      if (!stream.Write(data.substr(0, n))) return false;
      data.remove_prefix(n);
      if (WaitForStop(reply.trickleInterval)) return false;
    }
    return true;
  };
  auto sendBody = [&](std::string_view data) {
    // Chunking happens outside trickling, so the size lines and line ends count towards the
    // trickled bytes and a pause can fall in the middle of a chunk's framing.
    if (!chunked) return trickle(data);
    while (!data.empty()) {
      std::size_t n = std::min(reply.chunkBytes, data.size());
      char size[32];
      // The size is written in hexadecimal: a chunk of 4096 bytes begins with "1000".
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      if (!trickle(std::string(size) + std::string(data.substr(0, n)) + "\r\n")) return false;
      data.remove_prefix(n);
    }
    return true;
  };

  // A HEAD reply keeps the Content-Length that the full body would have, but sends none of it.
  bool headOnly = request.method == "HEAD" || noBody;
  std::size_t toSend = headOnly ? 0 : bodyLength;
  // With the body "hello", Fill(10) and StallAfter(7), Content-Length is 15, toSend is 7, fromBody
  // is 5 and the fill supplies the other 2. Asking for more than the body holds sends all of it.
  if (cut) toSend = std::min(toSend, *reply.bodyBytesBeforeEnding);
  std::size_t fromBody = std::min(toSend, reply.body.size());
  if (!chunked && reply.trickleBytes == 0) {
    out.append(reply.body, 0, fromBody);
    if (!stream.Write(out)) return false;
  } else if (!stream.Write(out) || !sendBody(std::string_view(reply.body).substr(0, fromBody))) {
    return false;
  }
  if (std::size_t fill = toSend - fromBody; fill > 0) {
    // One block of at most 256 KiB is sent repeatedly, so a fill of 1 MiB takes four rounds and no
    // more memory than a fill of 256 KiB.
    std::string block(std::min<std::size_t>(fill, 256 * 1024), reply.fillByte);
    while (fill > 0) {
      std::size_t n = std::min(fill, block.size());
      if (!sendBody(std::string_view(block.data(), n))) return false;
      fill -= n;
    }
  }
  // A reply that is cut short leaves out the final zero chunk, which is how the client can tell
  // that the body is incomplete.
  if (chunked && !cut && !headOnly && !trickle("0\r\n\r\n")) return false;

  switch (reply.ending) {
    case Reply::Ending::Stall:
      WaitForStop(std::nullopt);
      return false;
    case Reply::Ending::Reset:
      // Serve passes this to CloseConnection, which performs the actual reset.
      reset = true;
      return false;
    case Reply::Ending::Close:
      return false;
    case Reply::Ending::Complete:
      break;
  }
  // True lets Serve read the next request from the same connection.
  return !close;
}

}  // namespace ravo::test
