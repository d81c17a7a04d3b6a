#include "publisher/PublisherService.h"

#include <openssl/evp.h>

#include "data/JsonDoc.h"
#include "data/TimeText.h"
#include "text/Encoding.h"
#include "http/WebRequest.h"
#include "http/SessionRequest.h"

namespace ravo {
namespace {

std::string Endpoint(const HostRoles& hosts) { return hosts.Url("http", HostRole::PublisherApiHost, kPublisherPath); }

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

std::string ReportPageBody(std::string_view page, std::string_view keyword, std::string_view t) {
  std::string k = UrlEncode(std::string(keyword), true, true);
  std::string sign = Md5Hex(Concat({"keyword", k, "timestamp", t, "page", page}));
  return Concat({"function=getreport&page=", page, "&keyword=", k, "&sign=", sign, "&t=", t});
}

std::string PublisherAddBody(int type, std::string_view shopId, std::string_view prize, std::string_view t) {
  std::string p = UrlEncode(std::string(prize), true, true);
  // Shop ids come from imported lists; one that is not plain digits must not add fields of its own.
  // The sign is over the id as the service decodes it.
  std::string id = UrlValue(shopId);
  if (type != 0) {
    std::string sign = Md5Hex(Concat({"shopid", shopId, "timestamp", t}));
    return Concat({"function=add&type=1&t=", t, "&shopid=", id, "&prize=", p, "&sign=", sign});
  }
  std::string_view gift = prize.find("京豆") != std::string_view::npos ? "0" : "1";
  std::string sign = Md5Hex(Concat({"gift", gift, "shopid", shopId, "timestamp", t, "prize", p}));
  return Concat({"function=add&type=0&t=", t, "&shopid=", id, "&prize=", p, "&gift=", gift, "&sign=", sign});
}

VersionAnswer VersionQuery(const HostRoles& hosts, const std::atomic<bool>* cancel, const RequestLimits& limits) {
  const WebReply reply = Fetch({.url = Endpoint(hosts),
                                .method = kPost,
                                .body = "function=version",
                                .defaults = HeaderSet::Plain,
                                .limits = limits,
                                .cancel = cancel});
  return ParseVersionReply(Utf8ToAnsi(reply.body));
}

VersionAnswer ParseVersionReply(std::string_view text) {
  JsonDoc doc;
  doc.Parse(text);
  VersionAnswer answer;
  answer.version = doc.GetText("version");
  answer.data = doc.GetText("data");
  if (!answer.version.empty())
    answer.says = answer.version == kRunningVersion ? VersionAnswer::Says::Current : VersionAnswer::Says::Other;
  return answer;
}

std::optional<std::string> ReportPageQuery(const HostRoles& hosts, std::string_view page,
                                           std::string_view keyword, const std::atomic<bool>* cancel,
                                           const RequestLimits& limits) {
  std::string reply = Utf8ToAnsi(Fetch({.url = Endpoint(hosts),
                                        .method = kPost,
                                        .body = ReportPageBody(page, keyword, TimestampText()),
                                        .defaults = HeaderSet::Plain,
                                        .limits = limits,
                                        .cancel = cancel})
                                      .body);
  if (reply.find("success") == std::string::npos) return std::nullopt;
  return reply;
}

std::string PublisherAdd(const HostRoles& hosts, int type, std::string_view shopId, std::string_view prize,
                         const std::atomic<bool>* cancel, const RequestLimits& limits) {
  std::string body = PublisherAddBody(type, shopId, prize, TimestampText());
  return Utf8ToAnsi(
      Fetch({.url = Endpoint(hosts), .method = kPost, .body = body, .sendOnce = true, .limits = limits, .cancel = cancel})
          .body);
}

}  // namespace ravo
