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
#include "http/Gbk.h"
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
  // The account the store reports, as a JSON string's content.
  void ReportNickName(std::string json) {
    std::lock_guard lock(mutex_);
    nickJson_ = std::move(json);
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
      return Reply::Ok(Utf8ToGbk(R"(jsonpUserinfo({"nickName":")" + nickJson_ + R"(","realName":"qinghe","imgUrl":""}))"));
    if (path == "/2014/data/account/profile.action") return Reply::Ok(R"({"jingdou":"128"})");
    return Reply::Ok();
  }

  std::mutex mutex_;
  std::deque<std::string> polls_;
  std::string nickJson_ = "jd_nick";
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

// ---- The kept login: a keyring that is locked or absent, nick names the settings file changes,
// and one account kept at a time.

constexpr char kConfirmed[] = R"(jQuery1({"code":200,"ticket" : "T-1"}))";
constexpr char kLockedMessage[] = "桌面密钥环已锁定，请先解锁";

// The store's logout requests that carried this cookie.
int LogoutsWith(const test::FakeServer& server, const std::string& cookie) {
  int count = 0;
  for (const RecordedRequest& request : server.Requests())
    if (request.Path() == "/uc/login" && request.raw.find(cookie) != std::string::npos) ++count;
  return count;
}

TEST_F(CommandsTest, ALockedKeyringIsToldAsSuchAndTheLoginStaysKept) {
  test::FakeServer server(test::FakeServer::Transport::Tls);
  LoginStore store(server);
  UseStore(server);
  const std::string file = WriteShops("https://" + context.hosts.Host(HostRole::MallHost) + "/shopSign-1.html").string();
  using test::FakeVault;
  struct Case {
    const char* what;
    FakeVault::Call locked;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"status", FakeVault::kLoad, {"status"}},
      {"pass", FakeVault::kLoad, {"run", "signin", file}},
      {"logout, unreadable", FakeVault::kLoad, {"logout"}},
      {"logout, not deletable", FakeVault::kDelete, {"logout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vault.RefuseAll(KeyringStatus::Ok);
    Remember();
    vault.Refuse(c.locked, KeyringStatus::Locked);
    EXPECT_EQ(kExitFailed, Run(c.args));
    EXPECT_NE(std::string::npos, err.str().find(kLockedMessage)) << err.str();
    EXPECT_EQ(std::string::npos, err.str().find("ravo login")) << "a locked keyring is no missing login";
    EXPECT_TRUE(vault.Holds("jd_nick"));
    EXPECT_TRUE(LoadRememberedAccount(context.settingsPath)) << "remember=1 went while the item stayed";
  }

  // A login is refused before any code is shown, so nobody scans in vain.
  vault.RefuseAll(KeyringStatus::Locked);
  const size_t requestsBefore = server.Requests().size();
  const int storesBefore = vault.Stores();
  for (const KeyringStatus status : {KeyringStatus::Locked, KeyringStatus::NoService}) {
    vault.Refuse(FakeVault::kCheck, status);
    store.ScriptPolls({kConfirmed});
    EXPECT_EQ(kExitFailed, Run({"login"}));
    EXPECT_NE(std::string::npos, err.str().find(KeyringMessage({status, {}}))) << err.str();
    EXPECT_EQ(std::string::npos, out.str().find("\u2588")) << "a code was shown";
  }
  EXPECT_EQ(requestsBefore, server.Requests().size()) << "the store was asked for a code";
  EXPECT_EQ(storesBefore, vault.Stores());
}

// The keyring looked usable, then refused the new item: the new store session is ended, as
// nothing can use it again.
TEST_F(CommandsTest, ALoginThatCannotBeKeptIsEndedAtTheStore) {
  test::FakeServer server(test::FakeServer::Transport::Tls);
  LoginStore store(server);
  UseStore(server);
  for (const KeyringStatus status : {KeyringStatus::Locked, KeyringStatus::NoService, KeyringStatus::Failed}) {
    vault.Refuse(test::FakeVault::kStore, status);
    store.ScriptPolls({kConfirmed});
    const size_t before = server.Requests().size();
    EXPECT_EQ(kExitFailed, Run({"login"}));
    EXPECT_NE(std::string::npos, err.str().find(KeyringMessage({status, "refused"}))) << err.str();
    EXPECT_EQ(std::string::npos, out.str().find("已登陆"));
    const std::vector<RecordedRequest> requests = server.Requests();
    EXPECT_TRUE(std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [](const RecordedRequest& r) {
                              return r.Path() == "/uc/login" && r.raw.find(kSession) != std::string::npos;
                            }))
        << "the new session was left valid at the store";
    EXPECT_EQ(std::nullopt, LoadRememberedAccount(context.settingsPath));
  }
  EXPECT_EQ(0u, vault.Size());
}

// Nick names the settings file would change on its way through (blanks at the ends, quotes, a line
// break, INI syntax, characters GBK lacks): each logs in, is found again and is logged out whole.
TEST_F(CommandsTest, EveryNickNameIsFoundAgainAndLoggedOutWhole) {
  test::FakeServer server(test::FakeServer::Transport::Tls);
  LoginStore store(server);
  UseStore(server);
  struct Case {
    const char* nick;
    const char* json;
  };
  const Case cases[] = {
      {"  青禾 ", "  青禾 "},
      {"\"quoted\"", R"(\"quoted\")"},
      {"'single'", "'single'"},
      {"two\nlines", R"(two\nlines)"},
      {"a;b=c", "a;b=c"},
      {"[登陆信息]", "[登陆信息]"},
      {"; comment", "; comment"},
      {"%41%", "%41%"},
      {"𠀀ß한", "𠀀ß한"},
      {"jd_🍚", R"(jd_\ud83c\udf5a)"},
      {"\x1b[2Jbell\a", R"(\u001b[2Jbell\u0007)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    store.ReportNickName(c.json);
    store.ScriptPolls({kConfirmed});
    ASSERT_EQ(kExitDone, Run({"login"})) << err.str();
    const std::string key = RememberedAccountKey(c.nick);
    EXPECT_EQ(1u, vault.Size());
    EXPECT_EQ(c.nick, vault.Label(key));
    EXPECT_EQ((RememberedAccount{c.nick, key}), LoadRememberedAccount(context.settingsPath));
    const std::string shown = out.str();
    const std::string line = shown.substr(std::min(shown.size(), shown.find("已登陆：")));
    EXPECT_NE(std::string::npos, line.substr(0, line.find('\n')).find("）")) << "the name broke the line: " << line;
    EXPECT_EQ(std::string::npos, shown.find('\x1b')) << "a control character reached the terminal";

    EXPECT_EQ(kExitDone, Run({"status"})) << err.str();
    EXPECT_EQ(kExitDone, Run({"logout"})) << err.str();
    EXPECT_EQ(0u, vault.Size()) << "the item stayed behind";
    EXPECT_EQ(std::nullopt, LoadRememberedAccount(context.settingsPath));
    EXPECT_EQ(kExitLoginNeeded, Run({"status"}));
  }
}

// A login of another account ends what was kept before it, at the store and in the keyring; a file
// and an item from before the key was written are still read.
TEST_F(CommandsTest, ANewLoginEndsTheLoginsKeptBeforeIt) {
  test::FakeServer server(test::FakeServer::Transport::Tls);
  LoginStore store(server);
  UseStore(server);
  std::ofstream(context.settingsPath, std::ios::binary) << "[登陆信息]\r\nremember=1\r\naccount=jd_old\r\n";
  vault.Store("jd_old", "jd_old", "pt_key=OLD");
  vault.Store("left%20behind", "left behind", "pt_key=ORPHAN");
  store.ReportNickName("jd_old");
  ASSERT_EQ(kExitDone, Run({"status"})) << err.str();

  store.ReportNickName("jd_nick");
  store.ScriptPolls({kConfirmed});
  ASSERT_EQ(kExitDone, Run({"login"})) << err.str();
  EXPECT_TRUE(vault.Holds("jd_nick"));
  EXPECT_EQ(1u, vault.Size());
  EXPECT_EQ(1, LogoutsWith(server, "pt_key=OLD"));
  EXPECT_EQ(1, LogoutsWith(server, "pt_key=ORPHAN"));
  EXPECT_EQ(0, LogoutsWith(server, kSession));
  // The same account again replaces its item and ends nothing.
  store.ScriptPolls({kConfirmed});
  ASSERT_EQ(kExitDone, Run({"login"})) << err.str();
  EXPECT_EQ(1u, vault.Size());
  EXPECT_EQ(0, LogoutsWith(server, kSession));
}

}  // namespace
}  // namespace ravo
