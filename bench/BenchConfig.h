#pragma once
// The settings file beside a program under measure: the program finds it there (its own directory
// is writable) and reads its host roles from it. The file found there before is put back afterwards.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "http/HostRoles.h"

namespace ravo::bench {

class BenchConfig {
 public:
  // Every host role at hostOf(role).
  BenchConfig(const std::filesystem::path& program, const std::function<std::string(HostRole)>& hostOf)
      : config_(program.parent_path() / "config.ini"), saved_(config_.string() + ".bench-saved") {
    hadConfig_ = std::filesystem::exists(config_);
    if (hadConfig_) std::filesystem::rename(config_, saved_);
    std::ofstream out(config_, std::ios::binary);
    out << "[hosts]\r\n";
    for (size_t i = 0; i < kHostRoleCount; ++i) {
      const auto role = static_cast<HostRole>(i);
      out << HostRoles::RoleName(role) << "=" << hostOf(role) << "\r\n";
    }
  }
  ~BenchConfig() {
    std::filesystem::remove(config_);
    if (hadConfig_) std::filesystem::rename(saved_, config_);
  }
  BenchConfig(const BenchConfig&) = delete;
  BenchConfig& operator=(const BenchConfig&) = delete;

  const std::filesystem::path& Path() const { return config_; }

 private:
  std::filesystem::path config_, saved_;
  bool hadConfig_ = false;
};

}  // namespace ravo::bench
