#pragma once
// The publisher's web service: the version check, the trial report search and the reports of found
// shop gifts and sign-ins. Every request is a form POST to one endpoint; the report and add
// requests carry an MD5 sign over their values.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "http/HostRoles.h"
#include "http/WebRequest.h"

namespace ravo {

inline constexpr std::string_view kRunningVersion = "2.5";
inline constexpr std::string_view kPublisherPath = "/jingdong/get.php";

// 32 lower-case hexadecimal digits of the MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);

// The bodies, with the timestamp `t` given so they can be checked.
std::string ReportPageBody(std::string_view page, std::string_view keyword, std::string_view t);
std::string PublisherAddBody(int type, std::string_view shopId, std::string_view prize, std::string_view t);

// What the publisher said to the version question. `NoVersion` covers every answer that names no
// version (none came, it was empty or no JSON): the check is a courtesy, so that counts as current.
// Versions compare as texts, exactly: a published 2.4 and a published 3.0 are both another version.
struct VersionAnswer {
  enum class Says { NoVersion, Current, Other };
  Says says = Says::NoVersion;
  std::string version;  // the published version's text; empty for NoVersion
  std::string data;     // the reply's "data" text, which nothing shows
  bool OffersUpdate() const { return says == Says::Other; }
};

// A set `cancel` flag ends any of these requests at once (the program is closing); `limits` bound
// each request's time (the publisher's replies are small: 60 seconds in all).
inline constexpr RequestLimits kPublisherLimits = kPlainLimits;
VersionAnswer VersionQuery(const HostRoles& hosts, const std::atomic<bool>* cancel = nullptr,
                           const RequestLimits& limits = kPublisherLimits);
// The same reading of the reply (the program's text), apart from the request.
VersionAnswer ParseVersionReply(std::string_view text);

// The reply text of one report page, or nothing when the reply does not contain "success".
std::optional<std::string> ReportPageQuery(const HostRoles& hosts, std::string_view page,
                                           std::string_view keyword, const std::atomic<bool>* cancel = nullptr,
                                           const RequestLimits& limits = kPublisherLimits);

// Reports a found shop gift (type 0) or a rewarded sign-in (any other type). Returns the reply text,
// empty when none came. A report is sent at most once: one that got no reply is not repeated.
std::string PublisherAdd(const HostRoles& hosts, int type, std::string_view shopId, std::string_view prize,
                         const std::atomic<bool>* cancel = nullptr, const RequestLimits& limits = kPublisherLimits);

}  // namespace ravo
