#include "http/HttpTransport.h"

#include "http/CurlChecked.h"

#include <atomic>
#include <memory>
#include <mutex>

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

// One easy handle and one multi handle per thread: the multi handle keeps the connections open
// between calls, so consecutive requests to one host skip the TCP and TLS handshakes.
class ThreadHandle {
 public:
  ThreadHandle() {
    GlobalInit();
    handle_ = curl_easy_init();
    multi_ = curl_multi_init();
  }
  ~ThreadHandle() {
    if (multi_) curl_multi_cleanup(multi_);
    if (handle_) curl_easy_cleanup(handle_);
  }
  CURL* get() const { return handle_; }
  CURLM* multi() const { return multi_; }

 private:
  CURL* handle_ = nullptr;
  CURLM* multi_ = nullptr;
};

// How often a waiting call looks at its cancel flag: a closing window must not wait for a stalled
// peer, and libcurl's own progress calls come only once a second while nothing arrives.
constexpr int kCancelCheckMs = 50;

struct CallState {
  TransportResponse* response;
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
  bool headerDone = false;  // the final response's header block has ended
  bool tooLarge = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<CallState*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  TransportResponse& r = *state->response;
  if (line.starts_with("HTTP/")) {
    // A new response begins (a redirect hop, an interim 100, or the final one).
    r.rawHeaders.assign(line);
    state->headerDone = false;
  } else if (line.empty()) {
    state->headerDone = true;
  } else {
    r.rawHeaders.append("\r\n").append(line);
    if (line.size() > 11 && (line[0] == 'S' || line[0] == 's')) {
      if (curl_strnequal(line.data(), "Set-Cookie:", 11)) r.setCookieLines.emplace_back(line);
    }
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<CallState*>(user);
  size_t n = size * count;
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

TransportFailure Classify(CURLcode code, const CallState& state, long status) {
  if (state.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return TransportFailure::TooLarge;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransportFailure::BadUrl;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransportFailure::TooManyRedirects;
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

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* state = static_cast<CallState*>(user);
  if (!CancelRequested(*state)) return 0;
  state->cancelled = true;
  return 1;
}

// The transfer, driven by the thread's multi handle so that a cancel is seen within
// kCancelCheckMs, whatever the peer does.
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
    if (CancelRequested(state)) {
      state.cancelled = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(m, nullptr, 0, kCancelCheckMs, nullptr);
  }
  curl_multi_remove_handle(m, h);
  return result;
}

}  // namespace

const char* TransportFailureName(TransportFailure failure) {
  switch (failure) {
    case TransportFailure::None: return "none";
    case TransportFailure::BadUrl: return "bad URL";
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

std::string MethodVerb(int method) {
  static constexpr const char* kVerbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return kVerbs[method >= 0 && method <= 7 ? method : 0];
}

void SetTrustedCertificates(std::string pem) {
  auto next = std::make_shared<const std::string>(std::move(pem));
  std::lock_guard lock(settingsMutex);
  trustedPem = std::move(next);
}

void SetConnectionReuse(bool reuse) { reuseConnections = reuse; }

TransportResponse PerformRequest(const TransportRequest& request) {
  thread_local ThreadHandle threadHandle;
  TransportResponse response;
  CURL* h = threadHandle.get();
  if (!h) {
    response.failure = TransportFailure::NotSent;
    return response;
  }
  curl_easy_reset(h);
  CallState state{&response, request.cancel};
  if (abortAll || (request.cancel && *request.cancel)) {
    response.failure = TransportFailure::Cancelled;
    return response;
  }

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  // A peer that sends nothing for the stall time ends the call, whatever phase it is in.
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
  }

  std::shared_ptr<const std::string> pem = TrustedPem();
  if (!pem->empty()) {
    curl_blob blob{const_cast<char*>(pem->data()), pem->size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }

  if (request.verb == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.verb != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
  }
  if (request.sendBody && request.verb != "GET" && request.verb != "HEAD") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }

  if (!request.proxy.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }
  if (!request.user.empty() && !request.password.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (!request.proxyUser.empty() && !request.proxyPassword.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
  }

  // Only the routine's own lines go out: curl's automatic Accept and Expect lines are suppressed.
  SList headers;
  for (const std::string& line : request.headerLines) {
    size_t colon = line.find(':');
    bool emptyValue = colon != std::string::npos &&
                      line.find_first_not_of(' ', colon + 1) == std::string::npos;
    headers.Add(emptyValue ? line.substr(0, colon) + ";" : line);
  }
  if (!HasHeader(request.headerLines, "Accept")) headers.Add("Accept:");
  headers.Add("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);

  CURLcode code = Transfer(threadHandle, state);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  if (code != CURLE_OK) {
    response.failure = state.cancelled ? TransportFailure::Cancelled : Classify(code, state, state.headerDone ? status : 0);
  }
  // The header list dies with this call; the handle must not keep pointing at it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  return response;
}

}  // namespace ravo
