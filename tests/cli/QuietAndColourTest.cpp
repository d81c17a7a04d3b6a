// What the terminal leaves out when asked to: a quiet pass prints its summary alone, and NO_COLOR
// draws the login's code in blocks instead of coloured cells.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandFixture.h"
#include "QrPictures.h"
#include "cli/Commands.h"
#include "cli/QrTerminal.h"
#include "settings/SettingsFile.h"
#include "support/FakeServer.h"
#include "support/FakeShopStore.h"
#include "support/FakeVault.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using test::RecordedRequest;
using test::Reply;

class QuietAndColourTest : public test::CommandFixture {
 protected:
  void Remember() { CommandFixture::Remember("pt_key=SESSION"); }
};

// The same sign-in pass, once plain and once quiet, in a file and on a terminal: quiet, only the
// summary line is left of what it prints, and what went wrong is still told on stderr.
TEST_F(QuietAndColourTest, AQuietPassPrintsItsSummaryAloneAndStillItsFailures) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  Remember();
  shops.SetSignInPage("2", "<div class=\"big\">获得5京豆</div>");
  shops.SetSignInReply("3", Reply::WithStatus(502));
  const std::string host = context.hosts.Host(HostRole::MallHost);
  const std::filesystem::path file = dir / "shops.txt";
  std::ofstream(file) << "https://" << host << "/shopSign-1.html\nhttps://" << host << "/shopSign-2.html\nhttps://"
                      << host << "/shopSign-3.html\n";
  const std::string summary = "jd_nick：签到完成：3/3 家店铺，1 家有收获，1 家失败\n";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    context.terminal = terminal;
    ASSERT_EQ(kExitDone, Run({"run", "signin", file.string()}));
    EXPECT_NE(out.str(), summary) << "the plain pass shows no progress to leave out";

    ASSERT_EQ(kExitDone, Run({"run", "signin", "--quiet", file.string()}));
    EXPECT_EQ(summary, out.str());
  }
  // A login the store has ended is told on stderr, quiet or not.
  shops.SetSessionValid(false);
  ASSERT_EQ(kExitLoginNeeded, Run({"run", "signin", file.string()}));
  const std::string plainErr = err.str();
  EXPECT_NE(std::string::npos, plainErr.find("ravo login")) << plainErr;
  ASSERT_EQ(kExitLoginNeeded, Run({"run", "signin", "--quiet", file.string()}));
  EXPECT_EQ(plainErr, err.str());
  shops.SetSessionValid(true);
  // The option is the command's: the next command without it shows its progress again.
  context.terminal = false;
  ASSERT_EQ(kExitDone, Run({"run", "signin", file.string()}));
  EXPECT_NE(std::string::npos, out.str().find("2/3 2 获得5京豆\n")) << out.str();
}

// A quiet gift pass keeps every line of its summary, the exhaustive pass's next shop included.
TEST_F(QuietAndColourTest, AQuietExhaustivePassKeepsWhereTheNextOneStarts) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  Remember();
  context.terminal = true;
  ASSERT_EQ(kExitDone, Run({"run", "gifts", "--quiet", "--exhaustive", "100", "20"}));
  EXPECT_EQ("jd_nick：领取完毕：20/20 家店铺，领取 0 个礼包，京豆 0，0 家失败；今日共得京豆 0\n下次从店铺 ID 120 继续\n", out.str());
}

TEST(NoColour, AnyTextButTheEmptyOneAsksForNoColour) {
  EXPECT_FALSE(NoColourAsked(nullptr));
  EXPECT_FALSE(NoColourAsked(""));
  for (const char* value : {"1", "0", "false", " "}) EXPECT_TRUE(NoColourAsked(value)) << "'" << value << "'";
}

// The store's login pages, down to one code: every poll says it expired, and one code is all the
// command may show.
class OneCodeStore {
 public:
  explicit OneCodeStore(test::FakeServer& server) {
    server.SetHandler([](const RecordedRequest& r) {
      if (r.Path() == "/show")
        return Reply::Ok(test::Picture(test::Encode("code"), 3, 6))
            .AddHeader("Set-Cookie", "wlfstk_smdl=" + std::string(32, 'a') + "; Path=/");
      if (r.Path() == "/check") return Reply::Ok(R"(jQuery1({"msg":"二维码过期"}))");
      return Reply::Ok();
    });
  }
};

// On a terminal the code is drawn in coloured cells; with NO_COLOR it is the block code, on the
// terminal as in a file.
TEST_F(QuietAndColourTest, NoColourDrawsTheLoginCodeInBlocksOnATerminal) {
  test::FakeServer server(test::FakeServer::Transport::Tls);
  OneCodeStore store(server);
  UseStore(server);
  context.maxCodes = 1;
  context.terminal = true;
  const struct {
    bool noColour;
    bool coloured;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noColour ? "NO_COLOR" : "colour");
    context.noColour = c.noColour;
    EXPECT_EQ(kExitFailed, Run({"login"}));
    const std::string shown = out.str();
    ASSERT_NE(std::string::npos, shown.find("请用京东 App 扫描二维码登陆")) << shown << err.str();
    EXPECT_EQ(c.coloured, shown.find("\x1b[48;5;16m") != std::string::npos);
    EXPECT_EQ(c.coloured, shown.find("\x1b") != std::string::npos);
    EXPECT_EQ(!c.coloured, shown.find("\u2588") != std::string::npos);
  }
}

}  // namespace
}  // namespace ravo
