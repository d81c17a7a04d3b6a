// libcurl is opened on first use instead of at process start. Linked directly, it and the ~30
// libraries it pulls in (TLS, Kerberos, LDAP, SSH, IDN...) are mapped and relocated before main()
// runs, and all of them join the global symbol scope, which slows every later library load (Qt's
// platform and style plugins included). Opened privately here, it loads on whichever thread first
// needs it: at start-up, the one asking for the published version while the window is built.
//
// Only the entry points this program calls are forwarded; each has libcurl's exact signature, so
// the callers include <curl/curl.h> as usual.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace {

struct CurlEntries {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  int (*strnequal)(const char*, const char*, size_t);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  void (*url_cleanup)(CURLU*);
  void (*free)(void*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
};

template <typename F>
void Resolve(void* library, const char* name, F& entry) {
  entry = reinterpret_cast<F>(dlsym(library, name));
  if (!entry) {
    std::fprintf(stderr, "libcurl.so.4 lacks %s\n", name);
    std::abort();
  }
}

const CurlEntries& Curl() {
  static CurlEntries entries;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      // The same outcome as a missing library at start-up, only later.
      std::fprintf(stderr, "cannot load libcurl: %s\n", dlerror());
      std::abort();
    }
    Resolve(library, "curl_global_init", entries.global_init);
    Resolve(library, "curl_easy_init", entries.easy_init);
    Resolve(library, "curl_easy_setopt", entries.easy_setopt);
    Resolve(library, "curl_easy_perform", entries.easy_perform);
    Resolve(library, "curl_easy_getinfo", entries.easy_getinfo);
    Resolve(library, "curl_easy_cleanup", entries.easy_cleanup);
    Resolve(library, "curl_easy_reset", entries.easy_reset);
    Resolve(library, "curl_easy_strerror", entries.easy_strerror);
    Resolve(library, "curl_slist_append", entries.slist_append);
    Resolve(library, "curl_slist_free_all", entries.slist_free_all);
    Resolve(library, "curl_strnequal", entries.strnequal);
    Resolve(library, "curl_url", entries.url);
    Resolve(library, "curl_url_set", entries.url_set);
    Resolve(library, "curl_url_get", entries.url_get);
    Resolve(library, "curl_url_cleanup", entries.url_cleanup);
    Resolve(library, "curl_free", entries.free);
    Resolve(library, "curl_multi_init", entries.multi_init);
    Resolve(library, "curl_multi_add_handle", entries.multi_add_handle);
    Resolve(library, "curl_multi_remove_handle", entries.multi_remove_handle);
    Resolve(library, "curl_multi_perform", entries.multi_perform);
    Resolve(library, "curl_multi_poll", entries.multi_poll);
    Resolve(library, "curl_multi_info_read", entries.multi_info_read);
    Resolve(library, "curl_multi_cleanup", entries.multi_cleanup);
  });
  return entries;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return Curl().global_init(flags); }
CURL* curl_easy_init() { return Curl().easy_init(); }
CURLcode curl_easy_perform(CURL* handle) { return Curl().easy_perform(handle); }
void curl_easy_cleanup(CURL* handle) { Curl().easy_cleanup(handle); }
void curl_easy_reset(CURL* handle) { Curl().easy_reset(handle); }
const char* curl_easy_strerror(CURLcode code) { return Curl().easy_strerror(code); }
curl_slist* curl_slist_append(curl_slist* list, const char* data) { return Curl().slist_append(list, data); }
void curl_slist_free_all(curl_slist* list) { Curl().slist_free_all(list); }
int curl_strnequal(const char* a, const char* b, size_t n) { return Curl().strnequal(a, b, n); }
CURLU* curl_url() { return Curl().url(); }
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  return Curl().url_set(url, part, content, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  return Curl().url_get(url, part, content, flags);
}
void curl_url_cleanup(CURLU* url) { Curl().url_cleanup(url); }
void curl_free(void* p) { Curl().free(p); }
CURLM* curl_multi_init() { return Curl().multi_init(); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) { return Curl().multi_add_handle(multi, handle); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) { return Curl().multi_remove_handle(multi, handle); }
CURLMcode curl_multi_perform(CURLM* multi, int* running) { return Curl().multi_perform(multi, running); }
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready) {
  return Curl().multi_poll(multi, extra, count, timeoutMs, ready);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) { return Curl().multi_info_read(multi, queued); }
CURLMcode curl_multi_cleanup(CURLM* multi) { return Curl().multi_cleanup(multi); }

// Every option takes exactly one argument whose type follows from the option's number range, the
// same rule libcurl applies when it reads the argument back.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = Curl().easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = Curl().easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = Curl().easy_setopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = Curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    code = Curl().easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

// Every information item is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return Curl().easy_getinfo(handle, info, out);
}

}  // extern "C"
