#include "http/HttpTransport.h"

#include "http/CurlChecked.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "text/TextHelpers.h"

namespace ravo {
namespace {

std::mutex settingsMutex;
std::shared_ptr<const std::string> trustedPem = std::make_shared<const std::string>();
std::atomic<bool> reuseConnections{true};
std::atomic<bool> abortAll{false};

std::shared_ptr<const std::string> TrustedPem() {
  std::lock_guard lock(settingsMutex);
  return trustedPem;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A thread's pair of handles: the easy handle a call is made on, and the multi handle that drives
// it and keeps its connections (and the easy handle its TLS sessions) between calls.
struct HandlePair {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

// The pairs of threads that have ended, with their connections still open. Runs and one-off
// requests each get a thread of their own, one after the other (a session check, then the pass it
// cleared): the next thread takes a shelved pair and goes on over the connection the last one
// left, rather than paying a new TCP and TLS handshake. A pair is only ever used by one thread at
// a time. The shelf is bounded, so what ended threads leave open stays small; the pairs on it are
// never handed back at exit, when threads may still be ending.
class HandleShelf {
 public:
  static HandleShelf& Get() {
    static HandleShelf* shelf = new HandleShelf;
    return *shelf;
  }
  bool Take(HandlePair& pair) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    pair = pairs_[--count_];
    return true;
  }
  bool Put(const HandlePair& pair) {
    std::lock_guard lock(mutex_);
    if (count_ == kShelved) return false;
    pairs_[count_++] = pair;
    return true;
  }

 private:
  static constexpr std::size_t kShelved = 4;
  std::mutex mutex_;
  HandlePair pairs_[kShelved];
  std::size_t count_ = 0;
};

// One pair per thread, taken from the shelf when one waits there.
class ThreadHandle {
 public:
  ThreadHandle() {
    GlobalInit();
    if (HandleShelf::Get().Take(pair_)) return;
    pair_.easy = curl_easy_init();
    pair_.multi = curl_multi_init();
  }
  ~ThreadHandle() {
    if (pair_.easy && pair_.multi && HandleShelf::Get().Put(pair_)) return;
    if (pair_.multi) curl_multi_cleanup(pair_.multi);
    if (pair_.easy) curl_easy_cleanup(pair_.easy);
  }
  CURL* get() const { return pair_.easy; }
  CURLM* multi() const { return pair_.multi; }

 private:
  HandlePair pair_;
};

// How often a waiting call looks at its cancel flag and its deadline: a closing window must not
// wait for a stalled peer, and libcurl's own progress calls come only once a second while nothing
// arrives.
constexpr int kCancelCheckMs = 50;

using Clock = std::chrono::steady_clock;

struct CallState {
  TransportResponse* response = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  Clock::time_point deadline;
  CURL* handle = nullptr;
  std::chrono::milliseconds stall{0};
  const UrlOrigin* hop = nullptr;  // the hop under way
  Clock::time_point hopStart;
  Clock::time_point lastActivity;  // the last byte that came or went
  curl_off_t down = 0, up = 0;     // bytes so far, as the progress calls count them
  bool cancelled = false;
  bool timedOut = false;
  bool stalled = false;
  bool headerDone = false;  // the final response's header block has ended
  bool tooLarge = false;
  size_t headerBytes = 0;  // of the hop under way, interim responses included
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<CallState*>(user);
  size_t n = size * count;
  state->lastActivity = Clock::now();
  state->headerBytes += n;
  if (state->headerBytes > kMaxHeaderBytes) {
    state->tooLarge = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  TransportResponse& r = *state->response;
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 100, or the hop's final one).
    r.rawHeaders.assign(line);
    state->headerDone = false;
  } else if (line.empty()) {
    state->headerDone = true;
  } else {
    r.rawHeaders.append("\r\n").append(line);
    if (line.size() > 11 && (line[0] == 'S' || line[0] == 's')) {
      if (curl_strnequal(line.data(), "Set-Cookie:", 11)) r.setCookieLines.push_back({*state->hop, std::string(line)});
    }
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<CallState*>(user);
  size_t n = size * count;
  state->lastActivity = Clock::now();
  std::string& body = state->response->body;
  if (body.size() + n > kMaxReplyBytes) {
    state->tooLarge = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  body.append(data, n);
  return n;
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void Add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next) list = next;
  }
};

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    if (line.size() > name.size() && line[name.size()] == ':' &&
        curl_strnequal(line.data(), name.data(), name.size()))
      return true;
  }
  return false;
}

bool CarriesCredentials(std::string_view line) {
  for (std::string_view name : {std::string_view("Cookie"), std::string_view("Authorization")}) {
    if (line.size() >= name.size() && curl_strnequal(line.data(), name.data(), name.size())) {
      std::string_view rest = line.substr(name.size());
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (!rest.empty() && (rest.front() == ':' || rest.front() == ';')) return true;
    }
  }
  return false;
}

TransportFailure Classify(CURLcode code, const CallState& state, long status) {
  if (state.timedOut || (code == CURLE_OPERATION_TIMEDOUT && Clock::now() >= state.deadline))
    return TransportFailure::TimedOut;
  if (state.stalled) code = CURLE_OPERATION_TIMEDOUT;
  if (state.tooLarge || code == CURLE_FILESIZE_EXCEEDED || code == CURLE_OUT_OF_MEMORY)
    return TransportFailure::TooLarge;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransportFailure::BadUrl;
    default:
      break;
  }
  // Whether a response header had arrived tells a dead peer from a broken body.
  if (status > 0) return TransportFailure::ReadFailed;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SEND_ERROR:
      return TransportFailure::NotSent;
    case CURLE_OPERATION_TIMEDOUT:
      return state.response->rawHeaders.empty() ? TransportFailure::NoResponse : TransportFailure::ReadFailed;
    default:
      return TransportFailure::NoResponse;
  }
}

// libcurl calls this many times a second while a transfer runs, also while nothing arrives.
bool CancelRequested(const CallState& state) {
  return abortAll.load(std::memory_order_relaxed) || (state.cancel && state.cancel->load(std::memory_order_relaxed));
}

// Whether the call must end now; notes why.
bool MustEnd(CallState& state) {
  if (CancelRequested(state)) {
    state.cancelled = true;
    return true;
  }
  const Clock::time_point now = Clock::now();
  if (now >= state.deadline) {
    state.timedOut = true;
    return true;
  }
  // The stall time counts once the connection stands (connecting has its own time-out). libcurl's
  // own low-speed check averages over several seconds, so after a burst it would wait that much
  // longer; this one counts from the last byte.
  curl_off_t ready = 0;
  if (state.stall.count() > 0 && curl_easy_getinfo(state.handle, CURLINFO_PRETRANSFER_TIME_T, &ready) == CURLE_OK &&
      ready > 0) {
    const Clock::time_point since = std::max(state.lastActivity, state.hopStart + std::chrono::microseconds(ready));
    if (now - since >= state.stall) {
      state.stalled = true;
      return true;
    }
  }
  return false;
}

int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* state = static_cast<CallState*>(user);
  if (down != state->down || up != state->up) {
    state->down = down;
    state->up = up;
    state->lastActivity = Clock::now();
  }
  return MustEnd(*state) ? 1 : 0;
}

// One exchange, driven by the thread's multi handle so that a cancel or the deadline is seen
// within kCancelCheckMs, whatever the peer does.
CURLcode Transfer(const ThreadHandle& thread, CallState& state) {
  CURL* h = thread.get();
  CURLM* m = thread.multi();
  if (m == nullptr || curl_multi_add_handle(m, h) != CURLM_OK) return curl_easy_perform(h);
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(m, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (MustEnd(state)) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(state.deadline - Clock::now()).count();
    curl_multi_poll(m, nullptr, 0, static_cast<int>(std::clamp<long long>(left + 1, 1, kCancelCheckMs)), nullptr);
  }
  curl_multi_remove_handle(m, h);
  return result;
}

// What one hop sends.
struct Hop {
  std::string url;
  UrlOrigin origin;
  std::string verb;
  bool sendBody = false;
  bool credentials = true;  // the Cookie and Authorization lines and the server credentials
};

void Configure(CURL* h, const TransportRequest& request, const Hop& hop, CallState& state, SList& headers,
               long leftMs) {
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(request.connectTimeoutMs, leftMs));
  // The deadline is watched by Transfer; this is only a backstop should libcurl run the transfer
  // on its own.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, leftMs + 1000);
  // A peer that sends nothing for the stall time ends the call, whatever phase it is in (see
  // MustEnd; libcurl's own check stays as a backstop).
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, (request.stallTimeoutMs + 999) / 1000);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (!reuseConnections) {
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  } else if (request.sendOnce) {
    // A new connection is never "found closed" and retried; it stays open for later calls.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  }

  std::shared_ptr<const std::string> pem = TrustedPem();
  if (!pem->empty()) {
    curl_blob blob{const_cast<char*>(pem->data()), pem->size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }

  if (hop.verb == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (hop.verb != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.verb.c_str());
  }
  if (hop.sendBody && hop.verb != "GET" && hop.verb != "HEAD") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  // Only the request's own lines go out: curl's automatic Accept and Expect lines are suppressed.
  for (const std::string& line : request.headerLines) {
    if (!hop.credentials && CarriesCredentials(line)) continue;
    size_t colon = line.find(':');
    bool emptyValue = colon != std::string::npos &&
                      line.find_first_not_of(' ', colon + 1) == std::string::npos;
    headers.Add(emptyValue ? line.substr(0, colon) + ";" : line);
  }
  if (!HasHeader(request.headerLines, "Accept")) headers.Add("Accept:");
  headers.Add("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
}

}  // namespace

const char* TransportFailureName(TransportFailure failure) {
  switch (failure) {
    case TransportFailure::None: return "none";
    case TransportFailure::BadUrl: return "bad URL";
    case TransportFailure::TimedOut: return "timed out";
    case TransportFailure::InsecureRedirect: return "redirect to plain http";
    case TransportFailure::NotSent: return "not sent";
    case TransportFailure::NoResponse: return "no response";
    case TransportFailure::ReadFailed: return "read failed";
    case TransportFailure::TooLarge: return "reply too large";
    case TransportFailure::TooManyRedirects: return "too many redirects";
    case TransportFailure::Cancelled: return "cancelled";
  }
  return "unknown";
}

void AbortAllTransfers() { abortAll = true; }

void SetTrustedCertificates(std::string pem) {
  auto next = std::make_shared<const std::string>(std::move(pem));
  std::lock_guard lock(settingsMutex);
  trustedPem = std::move(next);
}

void SetConnectionReuse(bool reuse) { reuseConnections = reuse; }

namespace {

// The one reading of a URL; the path and query only when asked for, as a request's origin is
// wanted far more often than they are.
std::optional<UrlParts> Parse(std::string_view url, bool withPath) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  const std::string text(url);
  std::optional<UrlParts> parts;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  char* path = nullptr;
  char* query = nullptr;
  // The flags libcurl itself parses a request URL with, so this names the host it will connect to.
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
      (!withPath || curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK)) {
    std::string s = AsciiLower(scheme);
    if ((s == "http" || s == "https") && *host != '\0') {
      parts = UrlParts{UrlOrigin{s, AsciiLower(host), std::atol(port)}, path != nullptr ? path : "", std::nullopt};
      if (withPath && curl_url_get(u, CURLUPART_QUERY, &query, 0) == CURLUE_OK) parts->query = query;
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_free(path);
  curl_free(query);
  curl_url_cleanup(u);
  return parts;
}

}  // namespace

std::optional<UrlOrigin> OriginOf(std::string_view url) {
  // A request's URL is asked about twice in a row on its thread: by the caller deciding where its
  // cookies may go, and by the transport before sending. libcurl's parser allocates a copy of
  // every part, so the thread keeps its last answer.
  thread_local std::optional<std::string> lastUrl;
  thread_local std::optional<UrlOrigin> lastOrigin;
  if (!lastUrl || *lastUrl != url) {
    std::optional<UrlParts> parts = Parse(url, false);
    lastOrigin = parts ? std::optional<UrlOrigin>(std::move(parts->origin)) : std::nullopt;
    lastUrl = std::string(url);
  }
  return lastOrigin;
}

std::optional<UrlParts> ParseUrl(std::string_view url) { return Parse(url, true); }

std::vector<std::string> CookieLinesFrom(const std::vector<SetCookieLine>& lines,
                                         const std::function<bool(const UrlOrigin&)>& from) {
  std::vector<std::string> kept;
  for (const SetCookieLine& line : lines)
    if (from(line.from)) kept.push_back(line.line);
  return kept;
}

TransportResponse PerformRequest(const TransportRequest& request) {
  thread_local ThreadHandle threadHandle;
  TransportResponse response;
  CURL* h = threadHandle.get();
  if (!h) {
    response.failure = TransportFailure::NotSent;
    return response;
  }
  if (abortAll || (request.cancel && *request.cancel)) {
    response.failure = TransportFailure::Cancelled;
    return response;
  }
  std::optional<UrlOrigin> first = OriginOf(request.url);
  if (!first) {
    response.failure = TransportFailure::BadUrl;
    return response;
  }
  CallState state;
  state.response = &response;
  state.cancel = request.cancel;
  state.deadline = Clock::now() + std::chrono::milliseconds(std::max(request.deadlineMs, 1L));
  state.handle = h;
  state.stall = std::chrono::milliseconds(request.stallTimeoutMs);

  Hop hop{request.url, *first, request.verb, request.sendBody, true};
  for (long redirects = 0;; ++redirects) {
    const long leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(state.deadline - Clock::now()).count();
    if (leftMs <= 0) {
      response.failure = TransportFailure::TimedOut;
      break;
    }
    SList headers;
    Configure(h, request, hop, state, headers, leftMs);
    state.hop = &hop.origin;
    state.hopStart = state.lastActivity = Clock::now();
    state.down = state.up = 0;
    state.headerDone = false;
    state.headerBytes = 0;
    response.rawHeaders.clear();
    response.body.clear();  // a redirect's own body is not the reply
    CURLcode code = Transfer(threadHandle, state);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    if (code != CURLE_OK) {
      response.failure = state.cancelled ? TransportFailure::Cancelled
                                         : Classify(code, state, state.headerDone ? status : 0);
      break;
    }
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (!request.followRedirects || status < 300 || status > 399 || location == nullptr || *location == '\0') break;
    Hop next{location, {}, hop.verb, hop.sendBody, false};
    std::optional<UrlOrigin> nextOrigin = OriginOf(next.url);
    if (!nextOrigin) {
      response.failure = TransportFailure::BadUrl;
      break;
    }
    if (redirects == kMaxRedirects) {
      response.failure = TransportFailure::TooManyRedirects;
      break;
    }
    if (hop.origin.scheme == "https" && nextOrigin->scheme == "http") {
      // The reply, and anything sent there, would travel where anyone on the way can read and
      // change it.
      response.failure = TransportFailure::InsecureRedirect;
      break;
    }
    next.origin = std::move(*nextOrigin);
    // The browsers' rules: a POST answered with 301 or 302, and anything but HEAD answered with
    // 303, goes on as a GET without its body; 307 and 308 keep both.
    if (((status == 301 || status == 302) && hop.verb == "POST") || (status == 303 && hop.verb != "HEAD")) {
      next.verb = "GET";
      next.sendBody = false;
    }
    next.credentials = request.credentialsMayGoTo ? request.credentialsMayGoTo(next.origin)
                                                  : next.origin.host == first->host;
    hop = std::move(next);
  }
  // The header list dies with each hop; the handle must not keep pointing at it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  return response;
}

}  // namespace ravo
