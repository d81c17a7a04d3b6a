#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/HostRoles.h"

namespace ravo {
namespace {

TEST(HostRoles, TheStoreScopeIsTheStoreRolesAndTheNamesUnderThem) {
  HostRoles hosts;
  ASSERT_TRUE(hosts.Set(HostRole::PriceHost, "127.0.0.1:8443"));
  const HostScope scope = hosts.StoreScope();
  struct Case {
    const char* host;
    bool covered;
  };
  const Case cases[] = {
      {"passport.jd.com", true},
      {"PASSPORT.JD.COM", true},
      {"a.passport.jd.com", true},   // under a role's host
      {"x.qr.m.jd.com", true},
      {"sso.jd.com", false},         // beside the roles' hosts, not under one
      {"jd.com", false},
      {"evilpassport.jd.com", false},
      {"passport.jd.com.evil.test", false},
      {"127.0.0.1", true},           // an address role: only that address, whatever the port
      {"1.127.0.0.1", false},
      {"p.3.cn", false},             // the role's built-in host was replaced
      {"360buyimg.com", false},      // the picture host gets no session
      {"img10.360buyimg.com", false},
      {"api.qinghefang.example", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.covered, scope.Covers(c.host)) << c.host;
  EXPECT_TRUE(HostScope().Empty());
  EXPECT_FALSE(HostScope().Covers("jd.com"));
}

TEST(HostRoles, APictureIsFetchedOnlyFromTheImageHostOverHttps) {
  HostRoles hosts;
  HostRoles local;
  ASSERT_TRUE(local.Set(HostRole::ImageHost, "127.0.0.1:8443"));
  struct Case {
    const HostRoles& roles;
    const char* url;
    std::optional<std::string> fetched;
  };
  const Case cases[] = {
      {hosts, "https://img14.360buyimg.com/n1/jfs/t1/a.jpg", "https://img14.360buyimg.com:443/n1/jfs/t1/a.jpg"},
      {hosts, "https://360buyimg.com/a.jpg?x=1", "https://360buyimg.com:443/a.jpg?x=1"},
      {hosts, "HTTPS://IMG.360BUYIMG.COM/a.jpg", "https://img.360buyimg.com:443/a.jpg"},
      {hosts, "http://img14.360buyimg.com/a.jpg", std::nullopt},          // in the clear
      {hosts, "https://img14.360buyimg.com:8443/a.jpg", std::nullopt},    // another port
      {hosts, "https://img14.360buyimg.com.evil.test/a.jpg", std::nullopt},
      {hosts, "https://evil360buyimg.com/a.jpg", std::nullopt},
      {hosts, "https://img14.360buyimg.com@evil.test/a.jpg", std::nullopt},  // the host is evil.test
      {hosts, "https://evil.test/img14.360buyimg.com/a.jpg", std::nullopt},
      {hosts, "https://item.jd.com/a.jpg", std::nullopt},                 // a store host, but no picture host
      {hosts, "https:", std::nullopt},                                    // a detail without a picture
      {hosts, "//img14.360buyimg.com/a.jpg", std::nullopt},
      {local, "https://127.0.0.1:8443/img/1.png", "https://127.0.0.1:8443/img/1.png"},
      {local, "https://127.0.0.1/img/1.png", std::nullopt},
      {local, "https://localhost:8443/img/1.png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fetched, StoreImageUrl(c.roles, c.url)) << c.url;
}

}  // namespace
}  // namespace ravo
