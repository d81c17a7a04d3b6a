// The terminal commands against a fake store and publisher, with the keyring replaced by a map:
// argument handling, the QR login through its poll states, the status check, a sign-in and a gift
// pass, a pass stopped by a signal, and no trace of the session outside the keyring.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "QrPictures.h"
#include "cli/Commands.h"
#include "cli/Progress.h"
#include "http/HttpTransport.h"
#include "records/RecordStores.h"
#include "settings/SettingsFile.h"
#include "support/FakeServer.h"
#include "support/FakeShopStore.h"
#include "support/FakeTrialStore.h"
#include "support/FakeVault.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using test::RecordedRequest;
using test::Reply;

constexpr char kSession[] = "pt_key=SESSION-SECRET";

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The store's login pages: each QR code a real one, polls answered from a script.
class LoginStore {
 public:
  explicit LoginStore(test::FakeServer& server) {
    server.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
  }
  void ScriptPolls(std::vector<std::string> answers) {
    std::lock_guard lock(mutex_);
    polls_.insert(polls_.end(), answers.begin(), answers.end());
  }

 private:
  Reply Answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string path = request.Path();
    if (path == "/show") {
      ++codes_;
      return Reply::Ok(test::Picture(test::Encode(("code " + std::to_string(codes_)).c_str()), 3, 6))
          .AddHeader("Set-Cookie", "wlfstk_smdl=" + std::string(31, 'a') + std::to_string(codes_ % 10) + "; Path=/");
    }
    if (path == "/check") {
      std::string answer = R"(jQuery1({"code":201,"msg":"二维码未扫描"}))";
      if (!polls_.empty()) {
        answer = polls_.front();
        polls_.pop_front();
      }
      return Reply::Ok(answer);
    }
    if (path == "/uc/qrCodeTicketValidation")
      return Reply::Ok(R"({"returnCode":0,"url":"/"})").AddHeader("Set-Cookie", std::string(kSession) + "; Path=/");
    if (path == "/user/petName/getUserInfoForMiniJd.action")
      return Reply::Ok(R"(jsonpUserinfo({"nickName":"jd_nick","realName":"qinghe","imgUrl":""}))");
    if (path == "/2014/data/account/profile.action") return Reply::Ok(R"({"jingdou":"128"})");
    return Reply::Ok();
  }

  std::mutex mutex_;
  std::deque<std::string> polls_;
  int codes_ = 0;
};

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTrustedCertificates(test::TestCa::CertificatePem());
    context.settingsPath = dir / "config.ini";
    context.out = &out;
    context.err = &err;
    context.vault = &vault;
    context.stop = &stop;
    context.pollPeriod = std::chrono::milliseconds(5);
  }
  void TearDown() override { SetTrustedCertificates(""); }

  // Every store role on this server.
  void UseStore(const test::FakeServer& server) {
    for (HostRole role : {HostRole::PassportHost, HostRole::QrLoginHost, HostRole::HomeHost, HostRole::MainSiteHost,
                          HostRole::ShopGiftHost, HostRole::MallHost})
      ASSERT_TRUE(context.hosts.Set(role, server.HostPort()));
  }
  void Remember() {
    vault.Store("jd_nick", "", kSession);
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

  test::TempDir dir;
  std::ostringstream out, err;
  test::FakeVault vault;
  BusyFlag stop;
  CommandContext context;
};

TEST_F(CommandsTest, ArgumentsAreCheckedBeforeAnythingHappens) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* inOut;  // in the standard output, or for usage errors in the one error line
  };
  const Case cases[] = {
      {{"--help"}, kExitDone, "用法: ravo [命令]"},
      {{"--version"}, kExitDone, "ravo 2.5"},
      {{"run", "--help"}, kExitDone, "ravo run signin FILE"},
      {{"status", "--help"}, kExitDone, "用法: ravo status"},
      {{"bogus"}, kExitUsage, "未知命令 bogus"},
      {{"run"}, kExitUsage, "run 需要说明做什么"},
      {{"run", "signin"}, kExitUsage, "run signin 需要一个店铺文件"},
      {{"run", "gifts", "--exhaustive", "x", "3"}, kExitUsage, "--exhaustive 需要两个数字"},
      {{"run", "gifts", "--exhaustive", "1", "3", "more.txt"}, kExitUsage, "不能同时给出店铺文件"},
      {{"run", "gifts", "--fast", "a.txt"}, kExitUsage, "未知选项 --fast"},
      {{"login", "now"}, kExitUsage, "login 不带参数"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(c.code, Run(c.args));
    if (c.code == kExitUsage) {
      EXPECT_EQ("", out.str());
      const std::string line = err.str();
      EXPECT_EQ(1, std::count(line.begin(), line.end(), '\n')) << line;
      EXPECT_NE(std::string::npos, line.find(c.inOut)) << line;
    } else {
      EXPECT_NE(std::string::npos, out.str().find(c.inOut)) << out.str();
    }
  }
  EXPECT_TRUE(IsTerminalCommand({"run", "gifts"}));
  EXPECT_TRUE(IsTerminalCommand({"--bogus"}));
  EXPECT_FALSE(IsTerminalCommand({}));
  EXPECT_FALSE(std::filesystem::exists(context.settingsPath)) << "a bad command line wrote settings";
}

TEST_F(CommandsTest, LoginShowsTheCodeFollowsThePollAndKeepsTheSessionInTheVaultOnly) {
  test::FakeServer server(test::FakeServer::Transport::Tls);
  LoginStore store(server);
  UseStore(server);
  store.ScriptPolls({R"(jQuery1({"msg":"二维码未扫描"}))", R"(jQuery1({"msg":"请在手机上确认登录"}))",
                     R"(jQuery1({"msg":"二维码过期"}))", R"(jQuery1({"code":200,"ticket" : "T-1"}))"});
  ASSERT_EQ(kExitDone, Run({"login"}));
  const std::string shown = out.str();
  EXPECT_NE(std::string::npos, shown.find("\u2588")) << "no code drawn";
  EXPECT_NE(std::string::npos, shown.find("已扫码，请在手机上确认登陆"));
  EXPECT_NE(std::string::npos, shown.find("二维码已过期"));
  EXPECT_NE(std::string::npos, shown.find("已登陆：qinghe（jd_nick）"));
  ASSERT_TRUE(vault.Holds("jd_nick"));
  EXPECT_NE(std::string::npos, vault.Item("jd_nick").find(kSession));
  EXPECT_EQ((RememberedAccount{"jd_nick", "jd_nick"}), LoadRememberedAccount(context.settingsPath));
  // The session is in the vault and nowhere else the program writes.
  EXPECT_EQ(std::string::npos, ReadAll(context.settingsPath).find("SESSION-SECRET"));
  EXPECT_EQ(std::string::npos, (out.str() + err.str()).find("SESSION-SECRET"));
}

TEST_F(CommandsTest, StatusAndPassesNeedALoginTheStoreStillKnows) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  const std::string file = WriteShops("https://" + context.hosts.Host(HostRole::MallHost) + "/shopSign-1.html").string();
  // Nothing remembered yet; then a login the store has forgotten.
  for (const bool remembered : {false, true}) {
    if (remembered) {
      Remember();
      shops.SetSessionValid(false);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"}, {"run", "signin", file}, {"run", "gifts", "--exhaustive", "1", "2"}}) {
      SCOPED_TRACE(args[0] + (remembered ? " forgotten" : " none"));
      EXPECT_EQ(kExitLoginNeeded, Run(args));
      EXPECT_NE(std::string::npos, err.str().find("ravo login")) << err.str();
    }
  }
  EXPECT_TRUE(shops.QueriedShops().empty());

  shops.SetSessionValid(true);
  EXPECT_EQ(kExitDone, Run({"status"}));
  EXPECT_NE(std::string::npos, out.str().find("登陆有效")) << out.str();

  // A store that does not answer says nothing about the login: no call to log in again.
  test::FakeServer down(test::FakeServer::Transport::Tls);
  down.SetHandler([](const RecordedRequest&) { return Reply::WithStatus(503); });
  UseStore(down);
  EXPECT_EQ(kExitFailed, Run({"status"}));
  EXPECT_NE(std::string::npos, err.str().find("京东没有应答")) << err.str();
  EXPECT_EQ(std::string::npos, err.str().find("ravo login")) << err.str();
}

TEST_F(CommandsTest, SignInPassReportsEachShopAndSumsUp) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  shops.SetSignInPage("2", "<div class=\"big\">获得5京豆</div>");
  shops.SetSignInReply("3", Reply::WithStatus(502));
  const std::string host = context.hosts.Host(HostRole::MallHost);
  const auto file = WriteShops("签到 https://" + host + "/shopSign-1.html\nhttps://" + host + "/shopSign-2.html " +
                               "https://" + host + "/shopSign-3.html");
  ASSERT_EQ(kExitDone, Run({"run", "signin", file.string()}));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), shops.QueriedShops());
  const std::string shown = out.str();
  EXPECT_NE(std::string::npos, shown.find("1/3 1 未中奖\n")) << shown;
  EXPECT_NE(std::string::npos, shown.find("2/3 2 获得5京豆\n")) << shown;
  EXPECT_NE(std::string::npos, shown.find("3/3 3 签到失败\n")) << shown;
  EXPECT_NE(std::string::npos, shown.find("签到完成：3/3 家店铺，1 家有收获，1 家失败")) << shown;
  EXPECT_EQ(1u, shops.Reports().size());
  for (const auto& r : shops.store.Requests())
    if (r.Path().rfind("/shopSign-", 0) == 0) {
      EXPECT_EQ(std::optional<std::string>(kSession), r.Header("Cookie"));
    }

  EXPECT_EQ(kExitFailed, Run({"run", "signin", (dir / "missing.txt").string()}));
  EXPECT_NE(std::string::npos, err.str().find("无法读取")) << err.str();
}

// A signal during a gift pass stops it after the shop under way; what was collected is recorded, so
// the next pass skips it.
// A session that ends during a pass: a run of failures makes the command ask the store, which no
// longer knows the session, so the pass stops there and asks for a login. Failures the store
// explains otherwise (the session still known) let the pass go to its end.
TEST_F(CommandsTest, ASessionThatEndsMidPassStopsItAndAsksForALogin) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  const std::string host = context.hosts.Host(HostRole::MallHost);
  std::string list;
  for (int id = 1; id <= 10; ++id) list += "https://" + host + "/shopSign-" + std::to_string(id) + ".html\n";
  const auto file = WriteShops(list);
  for (int id = 3; id <= 10; ++id) shops.SetSignInReply(std::to_string(id), Reply::WithStatus(502));
  const auto accountChecks = [&shops] {
    size_t n = 0;
    for (const auto& r : shops.store.Requests()) n += r.Path() == "/user/petName/getUserInfoForMiniJd.action";
    return n;
  };

  // The store fails shops 3 to 10 but still knows the session: the pass goes on to its end.
  EXPECT_EQ(kExitDone, Run({"run", "signin", file.string()}));
  EXPECT_EQ(10u, shops.QueriedShops().size());
  EXPECT_NE(std::string::npos, out.str().find("签到完成：10/10 家店铺，0 家有收获，8 家失败")) << out.str();
  EXPECT_LE(accountChecks(), 4u) << "the store is asked again after every few failures";

  // From shop 3 on the store has forgotten the session.
  const size_t queriedBefore = shops.QueriedShops().size();
  shops.OnShop([&shops](const std::string& id) {
    if (id == "3") shops.SetSessionValid(false);
  });
  EXPECT_EQ(kExitLoginNeeded, Run({"run", "signin", file.string()}));
  const std::vector<std::string> queried = shops.QueriedShops();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}),
            std::vector<std::string>(queried.begin() + static_cast<long>(queriedBefore), queried.end()));
  EXPECT_NE(std::string::npos, out.str().find("已中止：5/10 家店铺")) << out.str();
  EXPECT_NE(std::string::npos, err.str().find("的登陆已失效，请运行 ravo login")) << err.str();
}

TEST_F(CommandsTest, AStoppedGiftPassKeepsItsRecords) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  const std::string package =
      R"({"giftList":[{"prizeType":"4","discount":"5","quota":"0","activityId":"act"}],"jshop_token":"tok"})";
  for (const char* id : {"1", "2", "3", "4"}) shops.SetGift(id, package);
  shops.OnShop([this](const std::string& id) {
    if (id == "2") stop.RequestStop();
  });
  const std::string host = context.hosts.Host(HostRole::MallHost);
  std::string list;
  for (int id = 1; id <= 4; ++id) list += "https://" + host + "/index-" + std::to_string(id) + ".html\n";
  const auto file = WriteShops(list);

  EXPECT_EQ(kExitFailed, Run({"run", "gifts", file.string()}));
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), shops.QueriedShops());
  EXPECT_NE(std::string::npos, out.str().find("已中止：2/4 家店铺，领取 2 个礼包，京豆 10")) << out.str();

  shops.OnShop({});
  EXPECT_EQ(kExitDone, Run({"run", "gifts", file.string()}));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), shops.QueriedShops()) << "recorded shops are skipped";
  EXPECT_NE(std::string::npos, out.str().find("领取完毕：4/4 家店铺，领取 2 个礼包，京豆 10")) << out.str();
  EXPECT_EQ(std::string::npos, (ReadAll(context.settingsPath) + out.str() + err.str()).find("SESSION-SECRET"));
}

// On a terminal the bar is redrawn a few times a second, not once per shop, and its last state
// (every shop done) stays on its own line above the summary.
TEST_F(CommandsTest, OnATerminalTheBarIsRedrawnAtAReadablePaceAndEndsComplete) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  Remember();
  context.terminal = true;
  constexpr int kShops = 300;
  ASSERT_EQ(kExitDone, Run({"run", "gifts", "--exhaustive", "1000", std::to_string(kShops)}));
  const std::string shown = out.str();
  size_t redraws = 0;
  for (size_t at = shown.find("\r\x1b[K"); at != std::string::npos; at = shown.find("\r\x1b[K", at + 1)) ++redraws;
  EXPECT_GE(redraws, 1u);
  EXPECT_LT(redraws, static_cast<size_t>(kShops) / 2) << "a write per shop";
  const size_t summary = shown.find("领取完毕：300/300");
  ASSERT_NE(std::string::npos, summary) << shown;
  const size_t lastBar = shown.rfind("\r\x1b[K", summary);
  ASSERT_NE(std::string::npos, lastBar);
  const std::string barLine = shown.substr(lastBar, summary - lastBar);
  EXPECT_NE(std::string::npos, barLine.find("]  300/300  1299 ")) << barLine;
  EXPECT_EQ('\n', barLine.back()) << barLine;

  // On a narrow terminal each redraw fits in its width, so it never wraps.
  context.terminalColumns = [] { return 40; };
  ASSERT_EQ(kExitDone, Run({"run", "gifts", "--exhaustive", "2000", "50"}));
  const std::string narrow = out.str();
  const size_t summaryAt = narrow.find("领取完毕");
  ASSERT_NE(std::string::npos, summaryAt) << narrow;
  for (size_t at = narrow.find("\r\x1b[K"); at != std::string::npos && at < summaryAt;) {
    const size_t next = narrow.find_first_of("\r\n", at + 4);
    const std::string drawn = narrow.substr(at + 4, next - at - 4);
    EXPECT_LE(TerminalColumns(drawn), 39) << drawn;
    at = narrow.find("\r\x1b[K", at + 1);
  }
}

// The trials: the filters keep one offer, its application is recorded, and the next run finds it
// applied for already.
TEST_F(CommandsTest, TrialPassAppliesForWhatTheFiltersKeepOnce) {
  test::FakeShopStore shops;  // the account check
  test::FakeTrialStore trials;
  UseStore(shops.store);
  for (HostRole role : {HostRole::TryHost, HostRole::PriceHost, HostRole::FollowSoaHost, HostRole::FollowHost})
    ASSERT_TRUE(context.hosts.Set(role, trials.tls.HostPort()));
  Remember();
  trials.OnePageOf(3);
  trials.SetApplyReply(R"({"success":true,"message":"申请成功！"})");

  EXPECT_EQ(kExitUsage, Run({"run", "trials", "--type", "2"}));
  EXPECT_EQ(kExitUsage, Run({"run", "trials", "--keep", "a", "--drop", "b"}));
  EXPECT_TRUE(trials.AppliedIds().empty());

  ASSERT_EQ(kExitDone, Run({"run", "trials", "--keep", "商品2", "--category", "3"}));
  EXPECT_EQ(std::vector<std::string>{"2"}, trials.AppliedIds());
  EXPECT_NE(std::string::npos, out.str().find("获取 3 件试用商品，筛选去除 2 件，已申请过 0 件，待申请 1 件")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find("申请完毕：1/1 件，申请成功 1 件")) << out.str();
  for (const std::string& target : trials.ListTargets()) EXPECT_NE(std::string::npos, target.find("670")) << target;

  ASSERT_EQ(kExitDone, Run({"run", "trials", "--keep", "商品2"}));
  EXPECT_EQ(std::vector<std::string>{"2"}, trials.AppliedIds()) << "applied for twice";
  EXPECT_NE(std::string::npos, out.str().find("已申请过 1 件，待申请 0 件")) << out.str();
}

}  // namespace
}  // namespace ravo
