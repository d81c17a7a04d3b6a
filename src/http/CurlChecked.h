#pragma once
// <curl/curl.h> with the argument of every curl_easy_setopt and curl_easy_getinfo call checked at
// compile time. libcurl's own checks (typecheck-gcc.h) are compiled for C only, so a C++ caller gets
// none: an int where libcurl reads a long, a std::string where it reads a char*, or a callback of
// the wrong signature goes through the variadic call unnoticed and fails at run time, if at all.
// Include this header instead of <curl/curl.h>; both calls then refuse to compile with an argument
// of the wrong kind, by the same rules as libcurl's C checks, and an integer for a long option is
// passed on as the long libcurl reads. The option or information item must be a constant.
#include <curl/curl.h>

#include <cstdio>
#include <type_traits>

namespace ravo::curlcheck {

// What an option's argument is, as libcurl reads it back.
enum class Kind {
  Long,          // a long; any integer type is converted to one
  OffT,          // exactly a curl_off_t
  String,        // a char array or pointer (or null)
  Slist,         // a curl_slist* (or null)
  Data,          // any object pointer, handed back to callbacks or kept for the caller
  PostFields,    // the request body: a void* or char* (or null)
  ErrorBuffer,   // a writable char buffer (or null)
  File,          // a FILE* (or null)
  Share,         // a CURLSH* (or null)
  Easy,          // a CURL* (or null)
  Mime,          // a curl_mime* (or null)
  Url,           // a CURLU* (or null)
  Function,      // a function pointer of the option's callback type (or null)
  Blob,          // a curl_blob* (or null)
  Unknown,       // an option this table does not know: refused until it is added
};

constexpr Kind KindOf(CURLoption option) {
  if (option < CURLOPTTYPE_OBJECTPOINT) return Kind::Long;
  if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    switch (option) {
      case CURLOPT_HTTPHEADER: case CURLOPT_QUOTE: case CURLOPT_POSTQUOTE: case CURLOPT_TELNETOPTIONS:
      case CURLOPT_PREQUOTE: case CURLOPT_HTTP200ALIASES: case CURLOPT_MAIL_RCPT: case CURLOPT_RESOLVE:
      case CURLOPT_PROXYHEADER: case CURLOPT_CONNECT_TO:
        return Kind::Slist;
      case CURLOPT_WRITEDATA: case CURLOPT_READDATA: case CURLOPT_HEADERDATA: case CURLOPT_XFERINFODATA:
      case CURLOPT_DEBUGDATA: case CURLOPT_SSL_CTX_DATA: case CURLOPT_SOCKOPTDATA: case CURLOPT_OPENSOCKETDATA:
      case CURLOPT_SEEKDATA: case CURLOPT_SSH_KEYDATA: case CURLOPT_INTERLEAVEDATA: case CURLOPT_CHUNK_DATA:
      case CURLOPT_FNMATCH_DATA: case CURLOPT_CLOSESOCKETDATA: case CURLOPT_RESOLVER_START_DATA:
      case CURLOPT_TRAILERDATA: case CURLOPT_HSTSREADDATA: case CURLOPT_HSTSWRITEDATA: case CURLOPT_PREREQDATA:
      case CURLOPT_SSH_HOSTKEYDATA: case CURLOPT_PRIVATE:
      // Two deprecated options, by number so that naming them warns nowhere: CURLOPT_HTTPPOST and
      // CURLOPT_IOCTLDATA.
      case static_cast<CURLoption>(CURLOPTTYPE_OBJECTPOINT + 24):
      case static_cast<CURLoption>(CURLOPTTYPE_CBPOINT + 131):
        return Kind::Data;
      case CURLOPT_POSTFIELDS: case CURLOPT_COPYPOSTFIELDS:
        return Kind::PostFields;
      case CURLOPT_ERRORBUFFER:
        return Kind::ErrorBuffer;
      case CURLOPT_STDERR:
        return Kind::File;
      case CURLOPT_SHARE:
        return Kind::Share;
      case CURLOPT_STREAM_DEPENDS: case CURLOPT_STREAM_DEPENDS_E:
        return Kind::Easy;
      case CURLOPT_MIMEPOST:
        return Kind::Mime;
      case CURLOPT_CURLU:
        return Kind::Url;
      case CURLOPT_OBSOLETE40:
        return Kind::Unknown;
      default:
        // Every other option of this range takes a string (the headers declare them so).
        return Kind::String;
    }
  }
  if (option < CURLOPTTYPE_OFF_T) return Kind::Function;
  if (option < CURLOPTTYPE_BLOB) return Kind::OffT;
  return Kind::Blob;
}

// The callback type of a function option; void for those not listed, which take any function.
template <CURLoption Option> struct Callback { using type = void; };
template <> struct Callback<CURLOPT_WRITEFUNCTION> { using type = curl_write_callback; };
template <> struct Callback<CURLOPT_HEADERFUNCTION> { using type = curl_write_callback; };
template <> struct Callback<CURLOPT_READFUNCTION> { using type = curl_read_callback; };
template <> struct Callback<CURLOPT_XFERINFOFUNCTION> { using type = curl_xferinfo_callback; };
template <> struct Callback<CURLOPT_DEBUGFUNCTION> { using type = curl_debug_callback; };
template <> struct Callback<CURLOPT_SSL_CTX_FUNCTION> { using type = curl_ssl_ctx_callback; };
template <> struct Callback<CURLOPT_SOCKOPTFUNCTION> { using type = curl_sockopt_callback; };
template <> struct Callback<CURLOPT_OPENSOCKETFUNCTION> { using type = curl_opensocket_callback; };
template <> struct Callback<CURLOPT_CLOSESOCKETFUNCTION> { using type = curl_closesocket_callback; };
template <> struct Callback<CURLOPT_SEEKFUNCTION> { using type = curl_seek_callback; };
template <> struct Callback<CURLOPT_RESOLVER_START_FUNCTION> { using type = curl_resolver_start_callback; };
template <> struct Callback<CURLOPT_PREREQFUNCTION> { using type = curl_prereq_callback; };
template <> struct Callback<CURLOPT_TRAILERFUNCTION> { using type = curl_trailer_callback; };

template <typename T> using Plain = std::remove_cv_t<std::decay_t<T>>;
template <typename T> constexpr bool kIsNull = std::is_same_v<Plain<T>, std::nullptr_t>;
// A pointer to one of the given pointee types, const or not, or null.
template <typename T, typename... Pointees>
constexpr bool kPointsTo = kIsNull<T> ||
                           (std::is_pointer_v<Plain<T>> &&
                            (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Plain<T>>>, Pointees> || ...));

template <CURLoption Option, typename T>
constexpr bool Accepts() {
  using P = Plain<T>;
  constexpr Kind kind = KindOf(Option);
  if constexpr (kind == Kind::Long) return std::is_integral_v<P> && !std::is_same_v<P, bool>;
  else if constexpr (kind == Kind::OffT) return std::is_same_v<P, curl_off_t>;
  else if constexpr (kind == Kind::String) return kPointsTo<T, char, signed char, unsigned char>;
  else if constexpr (kind == Kind::Slist) return kPointsTo<T, curl_slist>;
  else if constexpr (kind == Kind::Data) return kIsNull<T> || (std::is_pointer_v<P> && std::is_object_v<std::remove_pointer_t<P>>) ||
                                                std::is_same_v<P, void*> || std::is_same_v<P, const void*>;
  else if constexpr (kind == Kind::PostFields) return kPointsTo<T, void, char, unsigned char>;
  else if constexpr (kind == Kind::ErrorBuffer) return kIsNull<T> || std::is_same_v<P, char*>;
  else if constexpr (kind == Kind::File) return kPointsTo<T, FILE>;
  else if constexpr (kind == Kind::Share) return kPointsTo<T, CURLSH>;
  else if constexpr (kind == Kind::Easy) return kPointsTo<T, CURL>;
  else if constexpr (kind == Kind::Mime) return kPointsTo<T, curl_mime>;
  else if constexpr (kind == Kind::Url) return kPointsTo<T, CURLU>;
  else if constexpr (kind == Kind::Blob) return kPointsTo<T, curl_blob>;
  else if constexpr (kind == Kind::Function) {
    using Expected = typename Callback<Option>::type;
    if constexpr (std::is_void_v<Expected>)
      return kIsNull<T> || (std::is_pointer_v<P> && std::is_function_v<std::remove_pointer_t<P>>);
    else
      return kIsNull<T> || std::is_same_v<P, Expected>;
  } else {
    return false;
  }
}

template <CURLoption Option, typename T>
CURLcode SetOption(CURL* handle, T&& value) {
  constexpr bool accepted = Accepts<Option, T>();
  static_assert(accepted, "curl_easy_setopt: the argument does not have the type this option takes");
  if constexpr (!accepted)
    return CURLE_BAD_FUNCTION_ARGUMENT;
  else if constexpr (KindOf(Option) == Kind::Long)
    return (curl_easy_setopt)(handle, Option, static_cast<long>(value));
  else
    return (curl_easy_setopt)(handle, Option, value);
}

// What an information item is written to.
template <CURLINFO Info, typename T>
constexpr bool AcceptsInfo() {
  if constexpr (!std::is_pointer_v<T>) {
    return false;
  } else {
    using Target = std::remove_pointer_t<T>;
    if constexpr (std::is_const_v<Target>) return false;
    if constexpr (Info == CURLINFO_PRIVATE) return std::is_pointer_v<Target>;
    if constexpr (Info == CURLINFO_TLS_SSL_PTR || Info == static_cast<CURLINFO>(CURLINFO_PTR + 43))
      return std::is_same_v<Target, curl_tlssessioninfo*>;
    if constexpr (Info == CURLINFO_CERTINFO) return std::is_same_v<Target, curl_certinfo*>;
    switch (Info & CURLINFO_TYPEMASK) {
      case CURLINFO_STRING: return std::is_same_v<Target, char*> || std::is_same_v<Target, const char*>;
      case CURLINFO_LONG: return std::is_same_v<Target, long>;
      case CURLINFO_DOUBLE: return std::is_same_v<Target, double>;
      case CURLINFO_SLIST: return std::is_same_v<Target, curl_slist*>;
      case CURLINFO_SOCKET: return std::is_same_v<Target, curl_socket_t>;
      case CURLINFO_OFF_T: return std::is_same_v<Target, curl_off_t>;
      default: return false;
    }
  }
}

template <CURLINFO Info, typename T>
CURLcode GetInfo(CURL* handle, T* out) {
  static_assert(AcceptsInfo<Info, T*>(), "curl_easy_getinfo: the argument does not point to the type this item is");
  return (curl_easy_getinfo)(handle, Info, out);
}

}  // namespace ravo::curlcheck

#undef curl_easy_setopt
#define curl_easy_setopt(handle, option, value) ::ravo::curlcheck::SetOption<(option)>((handle), (value))
#undef curl_easy_getinfo
#define curl_easy_getinfo(handle, info, out) ::ravo::curlcheck::GetInfo<(info)>((handle), (out))
