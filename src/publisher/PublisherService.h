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

// 1 when the published version is this one (or none could be read), 0 when another one is
// published. `data` receives the reply's "data" text.
// A set `cancel` flag ends any of these requests at once (the program is closing); `limits` bound
// each request's time (the publisher's replies are small: 60 seconds in all).
inline constexpr RequestLimits kPublisherLimits = kPlainLimits;
int VersionQuery(const HostRoles& hosts, std::string* data = nullptr, const std::atomic<bool>* cancel = nullptr,
                 const RequestLimits& limits = kPublisherLimits);
// The same reading of the reply (the program's text), apart from the request.
int ParseVersionReply(std::string_view text, std::string* data = nullptr);

// The reply text of one report page, or nothing when the reply does not contain "success".
std::optional<std::string> ReportPageQuery(const HostRoles& hosts, std::string_view page,
                                           std::string_view keyword, const std::atomic<bool>* cancel = nullptr,
                                           const RequestLimits& limits = kPublisherLimits);

// Reports a found shop gift (type 0) or a rewarded sign-in (any other type). Returns the reply text,
// empty when none came. A report is sent at most once: one that got no reply is not repeated.
std::string PublisherAdd(const HostRoles& hosts, int type, std::string_view shopId, std::string_view prize,
                         const std::atomic<bool>* cancel = nullptr, const RequestLimits& limits = kPublisherLimits);

}  // namespace ravo
