#pragma once
// Every URL the program builds is a scheme, a host role and a path. The roles default to the store's
// public host names; the publisher's two roles default to reserved ".example" names so that nothing
// reaches a third party until the real hosts are configured.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo {

enum class HostRole {
  PassportHost,
  QrLoginHost,
  HomeHost,
  MainSiteHost,
  MallHost,
  ShopGiftHost,
  TryHost,
  ItemHost,
  ImageHost,
  PriceHost,
  FollowHost,
  FollowSoaHost,
  PublisherApiHost,
  PublisherSiteHost,
};

inline constexpr size_t kHostRoleCount = 14;

// Host names and the names under them: "jd.com" covers "jd.com" and "a.b.jd.com". A port given
// with a name is ignored, as cookies ignore ports; an IP address covers only itself.
class HostScope {
 public:
  HostScope() = default;
  explicit HostScope(const std::vector<std::string>& hosts);
  // `host` as a URL names it, any case, without its port.
  bool Covers(std::string_view host) const;
  bool Empty() const { return names_.empty(); }

 private:
  std::vector<std::string> names_;  // lower case
};

class HostRoles {
 public:
  // Every role at its built-in host.
  HostRoles();

  // "host" or "host:port".
  const std::string& Host(HostRole role) const { return hosts_[static_cast<size_t>(role)]; }

  // Replaces a role's host. Only a plain host name, an IPv4 address or a bracketed IPv6 address,
  // optionally followed by ":port", is taken: a value that could change the path or the user part
  // of a URL is refused and the role keeps its host.
  bool Set(HostRole role, std::string_view value);

  // Applies "role name = host" pairs, such as the [hosts] section of the settings file. Unknown
  // names and refused values are skipped.
  void ApplyOverrides(const std::vector<std::pair<std::string, std::string>>& pairs);

  // scheme "://" host path; path starts with "/".
  std::string Url(std::string_view scheme, HostRole role, std::string_view path) const;

  // The store's own hosts, the ones a store session belongs to: every store role's host and the
  // names under it. Not the image host (a picture server gets no session) nor the publisher's.
  HostScope StoreScope() const;

  static std::string_view RoleName(HostRole role);
  static std::optional<HostRole> RoleByName(std::string_view name);
  static bool IsValidHost(std::string_view value);

 private:
  std::array<std::string, kHostRoleCount> hosts_;
};

// The URL a product picture may be fetched from: https, on the image host or a name under it, at
// the image host's port (443 when it names none). The URL comes back rebuilt from its parsed parts,
// so what is fetched is what was checked; nothing for any other URL.
std::optional<std::string> StoreImageUrl(const HostRoles& hosts, std::string_view url);

}  // namespace ravo
