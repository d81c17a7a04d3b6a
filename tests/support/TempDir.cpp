/*
 * Creates a uniquely named directory for a test and removes it with its contents.
 */
#include "support/TempDir.h"

#include <stdexcept>
#include <string>
#include <cstdlib>

namespace ravo::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ravo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace ravo::test
