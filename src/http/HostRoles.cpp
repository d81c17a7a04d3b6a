/*
 * Maps a fixed set of roles to host names, builds URLs from them and decides which hosts fall
 * within a set of names. The constructor fills one slot per role from a constant table, and
 * overrides look up a role by name and pass through the same syntax check before they replace a
 * slot. Scopes and picture URLs are worked out from the slots as they stand at the time of the
 * call, so overrides have to be applied first to count. A scope already built keeps its own copies
 * and doesn't follow later changes.
 */
#include "http/HostRoles.h"

#include <cctype>
#include <strings.h>

#include "http/HttpTransport.h"
#include "text/TextHelpers.h"

namespace ravo {
namespace {

struct RoleEntry {
  std::string_view name;
  std::string_view builtIn;
};

// Indexed by the numeric value of HostRole, so the rows must stay in the order of the enum. Two
// swapped rows would still compile but give both roles the wrong host.
constexpr std::array<RoleEntry, kHostRoleCount> kRoles{{
    {"PassportHost", "passport.jd.com"},
    {"QrLoginHost", "qr.m.jd.com"},
    {"HomeHost", "home.jd.com"},
    {"MainSiteHost", "www.jd.com"},
    {"MallHost", "mall.jd.com"},
    {"ShopGiftHost", "f-mall.jd.com"},
    {"TryHost", "try.jd.com"},
    {"ItemHost", "item.jd.com"},
    {"ImageHost", "360buyimg.com"},
    {"PriceHost", "p.3.cn"},
    {"FollowHost", "t.jd.com"},
    {"FollowSoaHost", "follow-soa.jd.com"},
    {"PublisherApiHost", "api.qinghefang.example"},
    {"PublisherSiteHost", "www.qinghefang.example"},
}};

bool IsHostNameChar(char c) {
  // The cast matters: a negative char passed to isalnum is undefined behaviour.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool IsValidPort(std::string_view port) {
  // Five digits at most keep the sum below 100000, so it can't overflow before the range check;
  // "65536" and "0" both fail there.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// The host part of "host" or "host:port" (an IPv6 address keeps its brackets).
std::string_view HostName(std::string_view value) {
  // Without a closing bracket, find gives npos and npos + 1 wraps to 0, so the result is empty and
  // HostScope drops the entry.
  if (!value.empty() && value.front() == '[') return value.substr(0, value.find(']') + 1);
  return value.substr(0, value.find(':'));
}

// Port of "host:port"; 0 when none is named.
long HostPort(std::string_view value) {
  // For "p.3.cn:8443" the rest is ":8443", giving 8443; a lone trailing colon gives 0.
  std::string_view rest = value.substr(HostName(value).size());
  return rest.size() > 1 && rest.front() == ':' ? std::atol(std::string(rest.substr(1)).c_str()) : 0;
}

bool IsAddress(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  for (char c : host)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return true;
}

}  // namespace

HostScope::HostScope(const std::vector<std::string>& hosts) {
  for (const std::string& host : hosts) {
    std::string name = AsciiLower(HostName(host));
    if (!name.empty()) names_.push_back(std::move(name));
  }
}

bool HostScope::Covers(std::string_view host) const {
  // With "jd.com" stored, "a.jd.com" passes: 8 > 7 and the character at index 1 is a dot.
  // ".jd.com" fails the length test, as nothing stands before its dot.
  const std::string lower = AsciiLower(host);
  for (const std::string& name : names_) {
    if (lower == name) return true;
    // "evil-jd.com" is not under "jd.com", and nothing is under an address.
    if (!IsAddress(name) && lower.size() > name.size() + 1 && lower.ends_with(name) &&
        lower[lower.size() - name.size() - 1] == '.')
      return true;
  }
  return false;
}

HostScope HostRoles::StoreScope() const {
  std::vector<std::string> hosts;
  for (size_t i = 0; i < kHostRoleCount; ++i) {
    const auto role = static_cast<HostRole>(i);
    // Exclusion is by name, so a role added to the enum joins the store scope unless it is listed
    // here.
    if (role == HostRole::ImageHost || role == HostRole::PublisherApiHost || role == HostRole::PublisherSiteHost)
      continue;
    hosts.push_back(hosts_[i]);
  }
  return HostScope(hosts);
}

std::optional<std::string> StoreImageUrl(const HostRoles& hosts, std::string_view url) {
  const std::string& imageHost = hosts.Host(HostRole::ImageHost);
  std::optional<UrlParts> parts = ParseUrl(url);
  if (!parts) return std::nullopt;
  const UrlOrigin& origin = parts->origin;
  if (origin.scheme != "https" || !HostRoles::IsValidHost(origin.host)) return std::nullopt;
  // The scope drops the image host's port, which is why the port is compared separately below.
  if (!HostScope({imageHost}).Covers(origin.host)) return std::nullopt;
  const long port = HostPort(imageHost);
  if (origin.port != (port != 0 ? port : 443)) return std::nullopt;
  // Rebuilt from the parts the transport read, so that what is checked here is what gets asked.
  std::string rebuilt = "https://" + origin.host + ":" + std::to_string(origin.port) + parts->path;
  if (parts->query) rebuilt.append("?").append(*parts->query);
  return rebuilt;
}

HostRoles::HostRoles() {
  for (size_t i = 0; i < kHostRoleCount; ++i) hosts_[i] = std::string(kRoles[i].builtIn);
}

bool HostRoles::IsValidHost(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  if (!value.empty() && value.front() == '[') {
    size_t close = value.find(']');
    // At least two characters must stand between the brackets: "[::]" has its close at 3 and
    // passes, "[]" doesn't.
    if (close == std::string_view::npos || close < 3) return false;
    for (char c : value.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    std::string_view rest = value.substr(close + 1);
    if (rest.empty()) return true;
    return rest.front() == ':' && IsValidPort(rest.substr(1));
  }
  // Splitting at the first colon makes an unbracketed IPv6 address fail, since the remainder isn't
  // a number.
  size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (!IsValidPort(port)) return false;
  }
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  for (char c : host)
    if (!IsHostNameChar(c)) return false;
  return true;
}

bool HostRoles::Set(HostRole role, std::string_view value) {
  if (!IsValidHost(value)) return false;
  hosts_[static_cast<size_t>(role)] = std::string(value);
  return true;
}

void HostRoles::ApplyOverrides(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Pairs are applied in order, so the last accepted value for a repeated role wins.
  for (const auto& [name, value] : pairs) {
    if (auto role = RoleByName(name)) Set(*role, value);
  }
}

std::string HostRoles::Url(std::string_view scheme, HostRole role, std::string_view path) const {
  std::string url;
  const std::string& host = Host(role);
  url.reserve(scheme.size() + 3 + host.size() + path.size());
  url.append(scheme).append("://").append(host).append(path);
  return url;
}

std::string_view HostRoles::RoleName(HostRole role) { return kRoles[static_cast<size_t>(role)].name; }

std::optional<HostRole> HostRoles::RoleByName(std::string_view name) {
  // Profile keys are matched without regard to letter case, as in the rest of the settings file.
  for (size_t i = 0; i < kHostRoleCount; ++i) {
    // Equal lengths are required first; otherwise strncasecmp would accept a mere prefix of a role
    // name.
    if (name.size() == kRoles[i].name.size() &&
        strncasecmp(name.data(), kRoles[i].name.data(), name.size()) == 0)
      return static_cast<HostRole>(i);
  }
  return std::nullopt;
}

}  // namespace ravo
