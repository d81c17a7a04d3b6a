#include "http/HostRoles.h"

#include <cctype>
#include <strings.h>

namespace ravo {
namespace {

struct RoleEntry {
  std::string_view name;
  std::string_view builtIn;
};

constexpr std::array<RoleEntry, kHostRoleCount> kRoles{{
    {"PassportHost", "passport.jd.com"},
    {"QrLoginHost", "qr.m.jd.com"},
    {"HomeHost", "home.jd.com"},
    {"MainSiteHost", "www.jd.com"},
    {"MallHost", "mall.jd.com"},
    {"ShopGiftHost", "f-mall.jd.com"},
    {"TryHost", "try.jd.com"},
    {"ItemHost", "item.jd.com"},
    {"PriceHost", "p.3.cn"},
    {"FollowHost", "t.jd.com"},
    {"FollowSoaHost", "follow-soa.jd.com"},
    {"PublisherApiHost", "api.qinghefang.example"},
    {"PublisherSiteHost", "www.qinghefang.example"},
}};

bool IsHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool IsValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

HostRoles::HostRoles() {
  for (size_t i = 0; i < kHostRoleCount; ++i) hosts_[i] = std::string(kRoles[i].builtIn);
}

bool HostRoles::IsValidHost(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  if (!value.empty() && value.front() == '[') {
    size_t close = value.find(']');
    if (close == std::string_view::npos || close < 3) return false;
    for (char c : value.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    std::string_view rest = value.substr(close + 1);
    if (rest.empty()) return true;
    return rest.front() == ':' && IsValidPort(rest.substr(1));
  }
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
    if (name.size() == kRoles[i].name.size() &&
        strncasecmp(name.data(), kRoles[i].name.data(), name.size()) == 0)
      return static_cast<HostRole>(i);
  }
  return std::nullopt;
}

}  // namespace ravo
