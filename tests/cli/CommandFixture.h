#pragma once
// What the terminal commands' tests share: a command context with its settings in a throwaway
// directory, its output and errors captured, a fake keyring, and the store's roles on a fake server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "settings/SettingsFile.h"
#include "support/FakeServer.h"
#include "support/FakeVault.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace ravo::test {

class CommandFixture : public ::testing::Test {
 protected:
  TrustedTestCa trustedCa;

  void SetUp() override {
    context.settingsPath = dir / "config.ini";
    context.out = &out;
    context.err = &err;
    context.vault = &vault;
    context.stop = &stop;
    context.pollPeriod = std::chrono::milliseconds(5);
  }

  // Every store role on this server.
  void UseStore(const FakeServer& server) {
    for (HostRole role : {HostRole::PassportHost, HostRole::QrLoginHost, HostRole::HomeHost, HostRole::MainSiteHost,
                          HostRole::ShopGiftHost, HostRole::MallHost})
      ASSERT_TRUE(context.hosts.Set(role, server.HostPort()));
  }
  // The account jd_nick remembered, its login `session` in the keyring.
  void Remember(const std::string& session) {
    vault.Store("jd_nick", "", session);
    SaveRememberedAccount(context.settingsPath, "jd_nick");
  }
  int Run(std::vector<std::string> args) {
    out.str({});
    err.str({});
    return RunCommand(args, context);
  }
  std::filesystem::path WriteShops(const std::string& text) {
    std::ofstream(dir / "shops.txt", std::ios::binary) << text;
    return dir / "shops.txt";
  }

  TempDir dir;
  std::ostringstream out, err;
  FakeVault vault;
  BusyFlag stop;
  CommandContext context;
};

}  // namespace ravo::test
