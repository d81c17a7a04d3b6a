// The window that a login notice's "扫码登陆" opens: started on a new code, and under the timer's
// unit handed to the user manager, so that it outlives the unit.
#include "cli/LoginWindow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempDir.h"

namespace ravo::cli {
namespace {

// A program that writes its arguments, one a line, to `record` and ends.
std::filesystem::path Recorder(const test::TempDir& dir, const std::string& name, const std::filesystem::path& record) {
  const std::filesystem::path program = dir / name;
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                         << ".part'\nmv '" << record.string() << ".part' '" << record.string() << "'\n";
  chmod(program.c_str(), 0700);
  return program;
}

// What the recorder wrote, once it has (within a few seconds).
std::string Recorded(const std::filesystem::path& record) {
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LoginWindowTest, TheWindowOpensOnANewCodeAndUnderAUnitTheUserManagerStartsIt) {
  test::TempDir dir;
  LoginWindowLaunch launch;
  launch.window = Recorder(dir, "window", dir / "window.args");
  EXPECT_TRUE(OpenLoginWindow(launch));
  EXPECT_EQ("--scan\n", Recorded(dir / "window.args"));

  launch.underUnit = true;
  launch.systemdRun = Recorder(dir, "systemd-run", dir / "manager.args").string();
  EXPECT_TRUE(OpenLoginWindow(launch));
  const std::string args = Recorded(dir / "manager.args");
  EXPECT_EQ(0u, args.find("--user\n")) << args;
  EXPECT_NE(std::string::npos, args.find("--\n" + launch.window.string() + "\n--scan\n")) << args;
  EXPECT_FALSE(std::filesystem::exists(dir / "window.args.part"));

  launch.systemdRun = (dir / "absent").string();
  EXPECT_FALSE(OpenLoginWindow(launch)) << "a manager that cannot be asked is said to have failed";
}

}  // namespace
}  // namespace ravo::cli
