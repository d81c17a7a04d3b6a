// The terminal commands against a fake store and publisher, with the keyring replaced by a map:
// argument handling, the QR login through its poll states, the status check, a sign-in and a gift
// pass, a pass stopped by a signal, and no trace of the session outside the keyring.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QrPictures.h"
#include "cli/Commands.h"
#include "cli/Passes.h"
#include "cli/Progress.h"
#include "cli/StoredLogin.h"
#include "text/Gbk.h"
#include "http/HttpTransport.h"
#include "notify/Notices.h"
#include "records/RecordStores.h"
#include "session/PassLock.h"
#include "settings/SettingsFile.h"
#include "cli/CommandFixture.h"
#include "support/FakeNotifier.h"
#include "support/FakeServer.h"
#include "support/FakePauseClock.h"
#include "support/FakeShopStore.h"
#include "support/LedgerRows.h"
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

class CommandsTest : public test::CommandFixture {
 protected:
  void Remember() { CommandFixture::Remember(kSession); }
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
      {{"--bogus"}, kExitUsage, "未知选项 --bogus"},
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
  // A word that is no command gets its line and then the usage, for the next try.
  EXPECT_EQ(kExitUsage, Run({"stauts"}));
  EXPECT_EQ("", out.str());
  EXPECT_EQ(0u, err.str().find("ravo: 未知命令 stauts")) << err.str();
  EXPECT_NE(std::string::npos, err.str().find("用法: ravo [命令]")) << err.str();
  EXPECT_TRUE(IsTerminalCommand({"run", "gifts"}));
  EXPECT_TRUE(IsTerminalCommand({"--bogus"}));
  EXPECT_FALSE(IsTerminalCommand({}));
  EXPECT_FALSE(IsTerminalCommand({"--scan"}));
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
  const LoginHealth health = LoadLoginHealth(context.settingsPath, "jd_nick");
  EXPECT_TRUE(health.made && health.made == health.confirmed) << "the login's making is not kept";
  // The balance the login read is in the account's ledger.
  EXPECT_EQ(std::vector<std::string>{"jd_nick|128"},
            test::LedgerRows(dir / kRecordsFileName, "SELECT account, beans FROM balance"));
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
// Whatever a page's result block says is that shop's yield, also when it reads like the line of a
// failed request: the shop counts as a yield, as the publisher hears of it, not as a failure.
TEST_F(CommandsTest, ASignInIsCountedByHowItEndedNotByItsText) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  shops.SetSignInPage("1", "<div class=\"big\">签到失败</div>");
  shops.SetSignInReply("2", Reply::WithStatus(502));
  const std::string host = context.hosts.Host(HostRole::MallHost);
  const auto file = WriteShops("https://" + host + "/shopSign-1.html\nhttps://" + host + "/shopSign-2.html");
  EXPECT_EQ(kExitDone, Run({"run", "signin", file.string()}));
  EXPECT_NE(std::string::npos, out.str().find("签到完成：2/2 家店铺，1 家有收获，1 家失败")) << out.str();
  EXPECT_EQ(1u, shops.Reports().size());
}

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

// A store that throttles from the third shop on stops the pass with its own words and exit code 1;
// the shops it did not finish stay unrecorded, so the next pass asks for them again.
TEST_F(CommandsTest, AThrottlingStorePausesThePassWhichSaysSoAndFails) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  test::FakePauseClock pauses;
  context.pauses = &pauses;
  const std::string package =
      R"({"giftList":[{"prizeType":"4","discount":"5","quota":"0","activityId":"act"}],"jshop_token":"tok"})";
  const std::string host = context.hosts.Host(HostRole::MallHost);
  std::string list;
  for (const char* id : {"1", "2", "3", "4"}) {
    shops.SetGift(id, package);
    list += "https://" + host + "/index-" + id + ".html\n";
  }
  const auto file = WriteShops(list);
  shops.ThrottleFrom("3", Reply::Ok(R"({"code":"1","msg":"活动太火爆，请稍后再试"})"));

  test::FakeNotifier told;
  context.notifier = &told;
  EXPECT_EQ(kExitFailed, Run({"run", "gifts", "--notify", file.string()}));
  EXPECT_NE(std::string::npos, out.str().find("京东暂时限制了请求，已暂停：完成 2/4，稍后再试\n")) << out.str();
  // The person hears of the pause, and the account's health keeps it as a throttled pass.
  ASSERT_FALSE(told.Sent().empty());
  EXPECT_EQ("青禾坊ravo：京东暂时限制了请求", told.Sent()[0].summary);
  EXPECT_NE(std::string::npos, told.Sent()[0].body.find("完成 2/4")) << told.Sent()[0].body;
  const std::optional<PassHealth> kept = LoadLoginHealth(context.settingsPath, "jd_nick").passes[1];
  ASSERT_TRUE(kept);
  EXPECT_EQ(PassResult::Throttled, kept->result);
  context.notifier = nullptr;
  EXPECT_NE(std::string::npos, out.str().find("已暂停：2/4 家店铺，领取 2 个礼包，京豆 10")) << out.str();
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), shops.DrawnShops());
  EXPECT_EQ(4u, pauses.Pauses().size());

  shops.ThrottleFrom("", Reply(), 0);
  EXPECT_EQ(kExitDone, Run({"run", "gifts", file.string()}));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), shops.DrawnShops());
  const std::vector<std::string> queried = shops.QueriedShops();
  EXPECT_EQ((std::vector<std::string>{"3", "4"}), std::vector<std::string>(queried.end() - 2, queried.end()))
      << "the recorded shops are skipped, the unfinished one is asked again";
}

// The summary's beans are those of the drawn packages' bean prizes, all of them, and a beans-only
// pass tells a bean prize from another prize whose text names beans.
TEST_F(CommandsTest, TheSummaryCountsTheBeanPrizesOfTheDrawnPackages) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  const auto prize = [](const char* type, const char* discount, const char* quota) {
    return std::string(R"({"prizeType":")") + type + R"(","discount":")" + discount + R"(","quota":")" + quota +
           R"(","activityId":"act"})";
  };
  const auto package = [](const std::string& prizes) { return R"({"giftList":[)" + prizes + R"(],"jshop_token":"tok"})"; };
  shops.SetGift("1", package(prize("4", "5", "0") + "," + prize("0", "10", "99")));
  shops.SetGift("2", package(prize("0", "1", "京豆【50】")));
  shops.SetGift("3", package(prize("6", "100", "0") + "," + prize("4", "2", "0") + "," + prize("4", "3", "0")));
  EXPECT_EQ(kExitDone, Run({"run", "gifts", "--exhaustive", "1", "3"}));
  EXPECT_EQ((std::vector<std::string>{"1", "3"}), shops.DrawnShops());
  EXPECT_NE(std::string::npos, out.str().find("京券【京豆【50】-1】 无京豆跳过")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find("3/3 家店铺，领取 2 个礼包，京豆 10")) << out.str();
}

// An id that is not a number would be recorded as some other shop's number ("1001x" as 1001,
// "abc" as 0) and make the pass skip that real shop; such ids never reach the pass.
TEST_F(CommandsTest, APackagedListsIdsThatAreNotNumbersAreSkippedAndCounted) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  const auto file = WriteShops(R"([{"shopid":"1001x","prize":"","dateline":"1"},{"shopid":"abc","prize":"","dateline":"1"},)"
                               R"({"shopid":"1001","prize":"","dateline":"1"},{"shopid":"7","prize":"","dateline":"1"},)"
                               R"({"shopid":"x7","prize":"","dateline":"1"}])");
  EXPECT_EQ(kExitDone, Run({"run", "gifts", file.string()}));
  EXPECT_EQ((std::vector<std::string>{"1001", "7"}), shops.QueriedShops());
  EXPECT_NE(std::string::npos, err.str().find("跳过 3 个不是数字的店铺 ID")) << err.str();
  EXPECT_NE(std::string::npos, out.str().find("2/2 家店铺")) << out.str();
}

// Records that cannot be opened leave the pass to run without them, and the line says why.
TEST_F(CommandsTest, RecordsThatCannotBeOpenedAreNamedWithTheReason) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  std::filesystem::create_directory(dir / kRecordsFileName);
  const auto file = WriteShops("\nhttps://" + context.hosts.Host(HostRole::MallHost) + "/index-7.html\n");
  EXPECT_EQ(kExitDone, Run({"run", "gifts", file.string()}));
  EXPECT_NE(std::string::npos, err.str().find("无法打开本地记录文件（这是一个目录），本次不记录已领取的店铺")) << err.str();
  EXPECT_EQ((std::vector<std::string>{"7"}), shops.QueriedShops());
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
  const size_t summary = shown.find("jd_nick：领取完毕：300/300");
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

// Outside text never reaches the terminal with a control character: a sign-in page's character
// references that decode to ESC and BEL (a title change, a clipboard write), an account name with a
// raw ESC, a file name the user typed. The program's own redraws stay.
TEST_F(CommandsTest, OutsideTextReachesTheTerminalWithoutControls) {
  const auto controls = [](std::string text) {
    // The bar's own redraw is the one control sequence allowed.
    for (size_t at; (at = text.find("\r\x1b[K")) != std::string::npos;) text.erase(at, 4);
    return std::count_if(text.begin(), text.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return (byte < 0x20 && c != '\n') || byte == 0x7f;
    }) + static_cast<long>(text.find("\xc2\x9b") != std::string::npos);
  };
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  shops.SetSignInPage("1", "<div class=\"big\">获得&#27;]0;pwned&#7;5京豆&#x1b;]52;c;aGk=&#x07;&#x9b;2J</div>");
  const std::string host = context.hosts.Host(HostRole::MallHost);
  const auto file = WriteShops("x https://" + host + "/shopSign-1.html");
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "lines");
    context.terminal = terminal;
    ASSERT_EQ(kExitDone, Run({"run", "signin", file.string()}));
    EXPECT_EQ(0, controls(out.str())) << testing::PrintToString(out.str());
    EXPECT_NE(std::string::npos, out.str().find("]0;pwned5京豆]52;c;aGk=")) << out.str();
  }
  context.terminal = false;

  EXPECT_EQ(kExitFailed, Run({"run", "signin", (dir / "list\x1b]0;x\x07.txt").string()}));
  EXPECT_EQ(0, controls(err.str())) << testing::PrintToString(err.str());
  EXPECT_NE(std::string::npos, err.str().find("list]0;x.txt")) << err.str();

  test::FakeServer account(test::FakeServer::Transport::Tls);
  account.SetHandler([](const RecordedRequest& r) {
    if (r.Path() == "/user/petName/getUserInfoForMiniJd.action")
      return Reply::Ok("jsonpUserinfo({\"nickName\":\"jd_nick\",\"realName\":\"qing\x1b]2;owned\x07he\",\"imgUrl\":\"\"})");
    return Reply::Ok(R"({"jingdou":"128"})");
  });
  UseStore(account);
  ASSERT_EQ(kExitDone, Run({"status"}));
  EXPECT_EQ(0, controls(out.str())) << testing::PrintToString(out.str());
  EXPECT_NE(std::string::npos, out.str().find("登陆有效：qing]2;ownedhe（jd_nick）")) << out.str();
}

// A gift pass's summary line ends with the day from the ledger: the beans of the day's gifts so
// far, and the balance the terminal saw last once one was seen.
TEST_F(CommandsTest, AGiftPassSummaryTellsTheDaysBeansAndTheLastBalanceSeen) {
  test::FakeShopStore shops;
  shops.store.Route("/2014/data/account/profile.action", Reply::Ok(R"({"jingdou":"128"})"));
  shops.SetGift("7", R"({"giftList":[{"prizeType":"4","discount":"5","quota":"0","activityId":"a"}],"jshop_token":"t"})");
  UseStore(shops.store);
  Remember();
  ASSERT_EQ(kExitDone, Run({"run", "gifts", "--exhaustive", "7", "1"})) << err.str();
  EXPECT_NE(std::string::npos, out.str().find("京豆 5，0 家失败；今日共得京豆 5\n")) << out.str();
  ASSERT_EQ(kExitDone, Run({"status"})) << err.str();
  ASSERT_EQ(kExitDone, Run({"run", "gifts", "--exhaustive", "7", "1"})) << err.str();
  const std::string shown = out.str();
  const std::size_t at = shown.find("；今日共得京豆 10，余额 128（");
  ASSERT_NE(std::string::npos, at) << shown;
  // The time it was seen: "09:30 查得）".
  const std::string when = shown.substr(at + std::string("；今日共得京豆 10，余额 128（").size());
  EXPECT_TRUE(when.size() > 5 && when[2] == ':' && when.compare(5, std::string::npos, " 查得）\n下次从店铺 ID 8 继续\n") == 0)
      << shown;
}

// An exhaustive pass's range is bounded before anything happens: the count up to ten million, every
// id it would probe (and the next start) still a shop id. Within the bounds the bar counts true.
TEST_F(CommandsTest, AnExhaustiveRangeStaysWithinItsBounds) {
  struct Case {
    const char* from;
    const char* count;
    const char* problem;
  };
  const Case refused[] = {
      {"1", "10000001", "1 到 10000000"},
      {"1", "1000000000000000000", "需要两个数字"},  // 19 digits: no number here
      {"1", "0", "1 到 10000000"},
      {"0", "5", "至少是 1"},
      {"999999999999999990", "10", "超出范围"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.from) + " " + c.count);
    EXPECT_EQ(kExitUsage, Run({"run", "gifts", "--exhaustive", c.from, c.count}));
    EXPECT_EQ("", out.str());
    EXPECT_NE(std::string::npos, err.str().find(c.problem)) << err.str();
  }
  test::FakeShopStore shops;
  UseStore(shops.store);
  Remember();
  ASSERT_EQ(kExitDone, Run({"run", "gifts", "--exhaustive", "999999999999999989", "10"}));
  EXPECT_NE(std::string::npos, out.str().find("10/10 999999999999999998 ")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find("下次从店铺 ID 999999999999999999 继续")) << out.str();
}

// A list that is no regular file, or one too big, is refused for what it is; a stop that came before
// the pass (even before the pass took its token) means it never starts.
TEST_F(CommandsTest, AListFileIsARegularFileAndAnEarlyStopKeepsThePassFromStarting) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  Remember();
  std::filesystem::create_directory(dir / "lists");
  struct Case {
    std::string path;
    const char* said;
  };
  const Case cases[] = {
      {(dir / "lists").string(), " 是一个目录"},
      {"/dev/zero", " 不是普通文件"},
  };
  for (const Case& c : cases)
    for (const char* kind : {"signin", "gifts"}) {
      SCOPED_TRACE(c.path + " " + kind);
      EXPECT_EQ(kExitFailed, Run({"run", kind, c.path}));
      EXPECT_NE(std::string::npos, err.str().find(c.path + c.said)) << err.str();
    }

  const std::string host = context.hosts.Host(HostRole::MallHost);
  const auto file = WriteShops("x https://" + host + "/index-1.html https://" + host + "/shopSign-1.html");
  context.stopToken = stop.TryAcquire();
  stop.RequestStop();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run", "signin", file.string()},
                                               {"run", "gifts", file.string()},
                                               {"run", "gifts", "--exhaustive", "1", "5"}}) {
    SCOPED_TRACE(args[1] + " " + args[2]);
    EXPECT_EQ(kExitFailed, Run(args));
    EXPECT_NE(std::string::npos, (out.str() + err.str()).find("已中止")) << out.str() << err.str();
  }
  EXPECT_TRUE(shops.QueriedShops().empty());
}

// A code the terminal cannot draw goes to the image viewer; when none could be started the login
// says so instead of sending the user to look for it there.
TEST_F(CommandsTest, ACodeForTheViewerIsOnlySaidToBeThereWhenAViewerStarted) {
  test::FakeServer server(test::FakeServer::Transport::Tls);
  server.SetHandler([](const RecordedRequest& r) {
    if (r.Path() == "/show")
      return Reply::Ok("no picture a terminal can draw")
          .AddHeader("Set-Cookie", "wlfstk_smdl=" + std::string(32, 'a') + "; Path=/");
    return Reply::Ok(R"(jQuery1({"msg":"二维码过期"}))");
  });
  UseStore(server);
  context.maxCodes = 2;
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "started" : "no viewer");
    std::vector<std::string> shown;
    context.showPicture = [&](const std::string& png) {
      shown.push_back(png);
      return started;
    };
    EXPECT_EQ(kExitFailed, Run({"login"}));
    EXPECT_EQ(2u, shown.size());
    const bool said = out.str().find("二维码已在看图程序中打开") != std::string::npos;
    EXPECT_EQ(started, said) << out.str();
    if (!started) {
      EXPECT_NE(std::string::npos, out.str().find("无法打开看图程序，二维码无法显示")) << out.str();
    }
  }
}

// A store failure's line, printed by the pass's thread while the bar is drawn, never lands on the
// bar's end: on the same terminal the bar's line is cleared, the failure printed, the bar drawn
// again; where stderr shows elsewhere it is just a line of its own there.
TEST_F(CommandsTest, FailureLinesDuringAPassAreNotPrintedOntoTheBar) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  shops.SetSignInReply("2", Reply::Reset());
  const std::string host = context.hosts.Host(HostRole::MallHost);
  const auto file = WriteShops("x https://" + host + "/shopSign-1.html https://" + host + "/shopSign-2.html " +
                               "https://" + host + "/shopSign-3.html");
  context.terminal = true;

  std::ostringstream screen;
  context.err = &screen;
  context.out = &screen;
  context.errSharesTerminal = true;
  ASSERT_EQ(kExitDone, RunCommand({"run", "signin", file.string()}, context));
  const std::string shown = screen.str();
  const size_t failure = shown.find("ravo: store request");
  ASSERT_NE(std::string::npos, failure) << shown;
  EXPECT_EQ("\r\x1b[K", shown.substr(failure - 4, 4)) << testing::PrintToString(shown);
  const size_t lineEnd = shown.find('\n', failure);
  ASSERT_NE(std::string::npos, lineEnd);
  EXPECT_EQ('[', shown[lineEnd + 1]) << "the bar is not drawn again: " << testing::PrintToString(shown);

  // stderr elsewhere: nothing cleared on the bar's terminal, the failure a whole line of its own.
  std::ostringstream bar, log;
  context.out = &bar;
  context.err = &log;
  context.errSharesTerminal = false;
  ASSERT_EQ(kExitDone, RunCommand({"run", "signin", file.string()}, context));
  EXPECT_EQ(0, log.str().find("ravo: store request")) << log.str();
  EXPECT_EQ('\n', log.str().back());
  EXPECT_EQ(std::string::npos, bar.str().find("ravo:")) << bar.str();
  context.out = &out;
  context.err = &err;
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

// A pass of an account while another pass of it holds the account's lock (the window, the timer
// or another terminal): it stops at once, says why and asks nothing of the store, whichever kind
// either pass is. Another account's pass does not hold it up.
TEST_F(CommandsTest, APassOfAnAccountWhoseOtherPassRunsStopsAtOnce) {
  test::FakeShopStore shops;
  for (size_t role = 0; role < kHostRoleCount; ++role)
    ASSERT_TRUE(context.hosts.Set(static_cast<HostRole>(role), shops.store.HostPort()));
  Remember();
  const std::string host = context.hosts.Host(HostRole::MallHost);
  const auto file = WriteShops("https://" + host + "/index-1.html\nhttps://" + host + "/shopSign-1.html\n");
  const std::vector<std::vector<std::string>> passes = {
      {"run", "gifts", file.string()},
      {"run", "gifts", "--exhaustive", "1", "3"},
      {"run", "signin", file.string()},
      {"run", "trials"},
  };

  PassLock other = PassLock::Take(dir.path(), "jd_nick");
  ASSERT_TRUE(other.Held());
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass[1]);
    EXPECT_EQ(kExitFailed, Run(pass));
    EXPECT_NE(std::string::npos, err.str().find("ravo: 账号 jd_nick 的另一个任务正在运行")) << err.str();
    EXPECT_TRUE(shops.store.Requests().empty()) << "asked the store";
  }
  // A pass of another account runs beside it.
  PassLock foreign = PassLock::Take(dir.path(), "jd_other");
  other.Release();
  EXPECT_EQ(kExitDone, Run({"run", "gifts", file.string()})) << err.str();
  EXPECT_EQ(std::vector<std::string>{"1"}, shops.QueriedShops());
  EXPECT_EQ("", err.str());
  // The finished pass let go of the lock.
  EXPECT_TRUE(PassLock::Take(dir.path(), "jd_nick").Held());
}

// The nick name comes from the store; its control characters never reach the terminal.
TEST_F(CommandsTest, TheBusyAccountIsNamedWithoutItsControlCharacters) {
  vault.Store(RememberedAccountKey("jd\x1b[2J\u0085x"), "", kSession);
  SaveRememberedAccount(context.settingsPath, "jd\x1b[2J\u0085x");
  PassLock other = PassLock::Take(dir.path(), "jd\x1b[2J\u0085x");
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(kExitFailed, Run({"run", "gifts", "--exhaustive", "1", "3"}));
  EXPECT_NE(std::string::npos, err.str().find("账号 jd[2Jx 的另一个任务正在运行")) << err.str();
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

// A login of another account joins those kept before it; an item no remembered account names is
// ended, at the store and in the keyring; a file and an item from before the key was written are
// still read. The same account again replaces its item, keeps its place and ends nothing.
TEST_F(CommandsTest, ALoginAddsItsAccountAndEndsOnlyLoginsNoAccountNames) {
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
  EXPECT_NE(std::string::npos, out.str().find("已登陆：qinghe（jd_nick）")) << out.str();
  EXPECT_TRUE(vault.Holds("jd_nick"));
  EXPECT_TRUE(vault.Holds("jd_old"));
  EXPECT_EQ(2u, vault.Size());
  EXPECT_EQ(0, LogoutsWith(server, "pt_key=OLD"));
  EXPECT_EQ(1, LogoutsWith(server, "pt_key=ORPHAN"));
  EXPECT_EQ(LoginHealth{}, LoadLoginHealth(context.settingsPath, "left%20behind"));
  const std::vector<RememberedAccount> both{{"jd_old", "jd_old"}, {"jd_nick", "jd_nick"}};
  EXPECT_EQ(both, LoadRememberedAccounts(context.settingsPath));
  // Both are checked, in turn.
  ASSERT_EQ(kExitDone, Run({"status", "--json"})) << err.str();
  const nlohmann::ordered_json listed = nlohmann::ordered_json::parse(out.str());
  ASSERT_EQ(2u, listed["accounts"].size());
  EXPECT_EQ("jd_old", listed["accounts"][0]["account"]);
  EXPECT_EQ("jd_nick", listed["accounts"][1]["account"]);

  // The first again: its item replaced, its place kept, nothing ended.
  store.ReportNickName("jd_old");
  store.ScriptPolls({kConfirmed});
  ASSERT_EQ(kExitDone, Run({"login"})) << err.str();
  EXPECT_NE(std::string::npos, out.str().find("已重新登陆：qinghe（jd_old）")) << out.str();
  EXPECT_NE(std::string::npos, vault.Item("jd_old").find(kSession)) << "the item was not replaced";
  EXPECT_EQ(both, LoadRememberedAccounts(context.settingsPath));
  EXPECT_EQ(0, LogoutsWith(server, "pt_key=OLD"));
  EXPECT_EQ(2u, vault.Size());
}

// ---- Several remembered accounts.

class AccountsTest : public CommandsTest {
 protected:
  struct Account {
    const char* nick;
    const char* cookie;
  };
  static constexpr Account kEnded{"jd_ended", "pt_key=ENDED"}, kBusy{"jd_busy", "pt_key=BUSY"},
      kFine{"jd_fine", "pt_key=FINE"};

  void SetUp() override {
    CommandsTest::SetUp();
    UseStore(shops.store);
    ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
    context.pauses = &pauses;
    for (const Account& account : {kEnded, kBusy, kFine}) {
      vault.Store(RememberedAccountKey(account.nick), account.nick, account.cookie);
      ASSERT_EQ(RememberOutcome::Added, AddRememberedAccount(context.settingsPath, account.nick));
      shops.SetSessionValid(account.cookie, true);
    }
    const std::string host = context.hosts.Host(HostRole::MallHost);
    std::string list;
    for (const char* id : {"1", "2", "3", "4"}) {
      shops.SetGift(id, R"({"giftList":[{"prizeType":"4","discount":"5","quota":"0","activityId":"act"}],"jshop_token":"tok"})");
      list += "https://" + host + "/index-" + id + ".html\n";
    }
    file = WriteShops(list).string();
  }
  // The sessions of the store's account checks, in the order they came.
  std::vector<std::string> CheckedSessions() const {
    std::vector<std::string> sessions;
    for (const RecordedRequest& r : shops.store.Requests())
      if (r.Path() == "/user/petName/getUserInfoForMiniJd.action") sessions.push_back(shops.SessionOf(r));
    return sessions;
  }
  std::vector<std::int64_t> RecordedShops(const char* nick) {
    RecordStores records;
    records.Open(dir / kRecordsFileName, nick);
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= 4; ++id)
      if (records.HasShop(id)) ids.push_back(id);
    return ids;
  }

  test::FakeShopStore shops;
  test::FakePauseClock pauses;
  std::string file;
};

// One account whose login the store ended, one whose store throttles, one fine: each gets its own
// check, pass and records in the list's order, neither of the first two stops the next, every
// account has its summary line, the total and the one notice cover all three, and the exit code
// follows the rule.
TEST_F(AccountsTest, APassRunsForEveryAccountInTurnAndOneThatFailsStopsNoOther) {
  shops.SetSessionValid(kEnded.cookie, false);
  shops.ThrottleSessionFrom(kBusy.cookie, "3", Reply::Ok(R"({"code":"1","msg":"活动太火爆，请稍后再试"})"));
  test::FakeNotifier told;
  context.notifier = &told;
  EXPECT_EQ(kExitFailed, Run({"run", "gifts", "--notify", file}));
  EXPECT_EQ((std::vector<std::string>{kEnded.cookie, kBusy.cookie, kFine.cookie}), CheckedSessions());
  EXPECT_TRUE(shops.QueriedShopsOf(kEnded.cookie).empty());
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "3", "3", "3", "3"}), shops.QueriedShopsOf(kBusy.cookie));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), shops.QueriedShopsOf(kFine.cookie));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "1", "2", "3", "4"}), shops.DrawnShops()) << "not in turn";
  EXPECT_EQ(std::vector<std::int64_t>{}, RecordedShops(kEnded.nick));
  EXPECT_EQ((std::vector<std::int64_t>{1, 2}), RecordedShops(kBusy.nick));
  EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3, 4}), RecordedShops(kFine.nick));
  const std::string shown = out.str();
  for (const char* line : {"账号 1/3：jd_ended\njd_ended：需要登陆，未运行\n", "账号 2/3：jd_busy\n",
                           "\njd_busy：已暂停：2/4 家店铺，领取 2 个礼包，京豆 10，0 家失败；今日共得京豆 10\n",
                           "\njd_fine：领取完毕：4/4 家店铺，领取 4 个礼包，京豆 20，0 家失败；今日共得京豆 20\n",
                           "\n合计 3 个账号：1 个完成，1 个需要登陆，1 个未完成；礼包 6/12 家店铺，领取 6 个，京豆 30\n"})
    EXPECT_NE(std::string::npos, shown.find(line)) << line << "\n---\n" << shown;
  EXPECT_NE(std::string::npos, err.str().find("账号 jd_ended 的登陆已失效")) << err.str();
  std::vector<std::string> summaries;
  for (const Notification& n : told.Sent()) summaries.push_back(n.summary);
  EXPECT_EQ((std::vector<std::string>{"青禾坊ravo：登陆已失效", "青禾坊ravo：京东暂时限制了请求", "青禾坊ravo：任务完成，京豆 +30"}),
            summaries);
  EXPECT_EQ("jd_ended：礼包 0/4 家店铺，领取 0 个，京豆 0（登陆已失效）\n"
            "jd_busy：礼包 2/4 家店铺，领取 2 个，京豆 10（京东限制了请求）；今日共得京豆 10\n"
            "jd_fine：礼包 4/4 家店铺，领取 4 个，京豆 20；今日共得京豆 20",
            told.Sent().back().body);
  context.notifier = nullptr;

  // The store lets up: the ended login alone is left, so the run asks for a login.
  shops.ThrottleSessionFrom(kBusy.cookie, "", Reply());
  EXPECT_EQ(kExitLoginNeeded, Run({"run", "gifts", file}));
  EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3, 4}), RecordedShops(kBusy.nick));
  // One account by its name; a name nobody logged in as is a bad argument.
  EXPECT_EQ(kExitDone, Run({"run", "gifts", "--account", "jd_fine", file}));
  EXPECT_EQ(std::string::npos, out.str().find("合计")) << "a total line for one account";
  EXPECT_EQ(kFine.cookie, CheckedSessions().back());
  const size_t requests = shops.store.Requests().size();
  EXPECT_EQ(kExitUsage, Run({"run", "gifts", file, "--account", "jd_\x1b[2Jnobody"}));
  EXPECT_NE(std::string::npos, err.str().find("没有记住账号 jd_[2Jnobody")) << err.str();
  EXPECT_EQ(kExitUsage, Run({"run", "gifts", file, "--account"}));
  EXPECT_EQ(requests, shops.store.Requests().size());
}

// The daily timer's run: its passes go over every account, and its last step gathers them into one
// notice with a line per account.
TEST_F(AccountsTest, TheTimersSummaryHasALinePerAccount) {
  shops.SetSessionValid(kEnded.cookie, false);
  test::FakeNotifier told;
  context.notifier = &told;
  context.timerRun = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(kExitLoginNeeded, Run({"run", "gifts", "--timer", file}));
  std::vector<std::string> summaries;
  for (const Notification& n : told.Sent()) summaries.push_back(n.summary);
  EXPECT_EQ(std::vector<std::string>{"青禾坊ravo：登陆已失效"}, summaries) << "a pass of the timer sent a summary";
  ASSERT_EQ(kExitDone, Run({"summary"})) << err.str();
  ASSERT_EQ(2u, told.Sent().size());
  EXPECT_EQ("青禾坊ravo：任务完成，京豆 +40", told.Sent()[1].summary);
  // The day's line comes from each account's ledger: the ended login's has nothing in it.
  EXPECT_EQ("jd_ended：礼包 0/4 家店铺，领取 0 个，京豆 0（登陆已失效）；今日共得京豆 0\n"
            "jd_busy：礼包 4/4 家店铺，领取 4 个，京豆 20；今日共得京豆 20\n"
            "jd_fine：礼包 4/4 家店铺，领取 4 个，京豆 20；今日共得京豆 20",
            told.Sent()[1].body);
}

// `ravo accounts` lists what the file keeps without asking the keyring or the store; status checks
// every account; logout ends the one it names, or all of them, at the store and in the keyring.
TEST_F(AccountsTest, AccountsAreListedCheckedAndLoggedOutOneOrAll) {
  const auto logouts = [this](const char* cookie) {
    int n = 0;
    for (const RecordedRequest& r : shops.store.Requests()) n += r.Path() == "/uc/login" && shops.SessionOf(r) == cookie;
    return n;
  };
  const auto names = [this] {
    std::vector<std::string> listed;
    const nlohmann::ordered_json all = nlohmann::ordered_json::parse(out.str());
    for (const auto& account : all["accounts"]) listed.push_back(account["account"]);
    return listed;
  };
  shops.SetSessionValid(kEnded.cookie, false);
  EXPECT_EQ(kExitLoginNeeded, Run({"status"}));
  EXPECT_NE(std::string::npos, out.str().find("登陆有效：nick（jd_busy）")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find("登陆有效：nick（jd_fine）")) << out.str();
  const size_t requests = shops.store.Requests().size();
  vault.RefuseAll(KeyringStatus::NoService);
  ASSERT_EQ(kExitDone, Run({"accounts", "--json"})) << err.str();
  EXPECT_EQ((std::vector<std::string>{"jd_ended", "jd_busy", "jd_fine"}), names());
  const nlohmann::ordered_json listed = nlohmann::ordered_json::parse(out.str());
  EXPECT_EQ("ended", listed["accounts"][0]["login"]);
  EXPECT_EQ("unchecked", listed["accounts"][1]["login"]);
  EXPECT_EQ(nullptr, listed["accounts"][1]["name"]);
  EXPECT_FALSE(listed["accounts"][2]["confirmed"].is_null());
  ASSERT_EQ(kExitDone, Run({"accounts"}));
  EXPECT_EQ(0u, out.str().find("账号 jd_ended：登陆已失效\n  登陆于：")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find("\n账号 jd_busy\n")) << out.str();
  EXPECT_EQ(requests, shops.store.Requests().size()) << "accounts asked the store";
  vault.RefuseAll(KeyringStatus::Ok);

  EXPECT_EQ(kExitUsage, Run({"logout"})) << "which of three";
  EXPECT_NE(std::string::npos, err.str().find("logout 需要账号名或 --all")) << err.str();
  EXPECT_EQ(kExitUsage, Run({"logout", "nobody"}));
  EXPECT_EQ(kExitUsage, Run({"logout", "--every"}));
  EXPECT_EQ(3u, vault.Size());
  ASSERT_EQ(kExitDone, Run({"logout", "jd_busy"})) << err.str();
  EXPECT_EQ(1, logouts(kBusy.cookie));
  EXPECT_FALSE(vault.Holds("jd_busy"));
  EXPECT_EQ(LoginHealth{}, LoadLoginHealth(context.settingsPath, "jd_busy"));
  ASSERT_EQ(kExitDone, Run({"accounts", "--json"}));
  EXPECT_EQ((std::vector<std::string>{"jd_ended", "jd_fine"}), names());

  vault.Store("forgotten", "forgotten", "pt_key=FORGOTTEN");
  ASSERT_EQ(kExitDone, Run({"logout", "--all"})) << err.str();
  EXPECT_EQ(1, logouts(kEnded.cookie));
  EXPECT_EQ(1, logouts(kFine.cookie));
  EXPECT_EQ(0u, vault.Size()) << "an item stayed behind";
  EXPECT_EQ(std::string::npos, ReadAll(context.settingsPath).find("health")) << ReadAll(context.settingsPath);
  EXPECT_EQ(kExitLoginNeeded, Run({"accounts", "--json"}));
  EXPECT_EQ("{\"accounts\":[]}\n", out.str());
}

// A login the store ends during its account's pass stops that pass alone; the accounts after it
// still run to their end, and the run asks for a login.
TEST_F(AccountsTest, ALoginThatEndsMidPassEndsOnlyItsAccountsPass) {
  const std::string host = context.hosts.Host(HostRole::MallHost);
  std::string list;
  for (int id = 1; id <= 6; ++id) list += "https://" + host + "/shopSign-" + std::to_string(id) + ".html\n";
  const std::string signin = WriteShops(list).string();
  for (const char* id : {"3", "4", "5", "6"}) shops.SetSignInReply(id, Reply::WithStatus(502));
  shops.OnShop([this](const std::string& id) {
    if (id == "3") shops.SetSessionValid(kEnded.cookie, false);
  });
  EXPECT_EQ(kExitLoginNeeded, Run({"run", "signin", signin}));
  const std::vector<std::string> all{"1", "2", "3", "4", "5", "6"};
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), shops.QueriedShopsOf(kEnded.cookie));
  EXPECT_EQ(all, shops.QueriedShopsOf(kBusy.cookie));
  EXPECT_EQ(all, shops.QueriedShopsOf(kFine.cookie));
  EXPECT_NE(std::string::npos, out.str().find("jd_ended：已中止：5/6 家店铺")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find("jd_fine：签到完成：6/6 家店铺，0 家有收获，4 家失败")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find("合计 3 个账号：2 个完成，1 个需要登陆；")) << out.str();
}

TEST(AccountsExitCode, ZeroWhenAllCompletedTwoWhenTheRestNeedALoginElseOne) {
  struct Case {
    std::vector<int> codes;
    int code;
  };
  const Case cases[] = {
      {{kExitDone}, kExitDone},
      {{kExitDone, kExitDone, kExitDone}, kExitDone},
      {{kExitLoginNeeded}, kExitLoginNeeded},
      {{kExitDone, kExitLoginNeeded, kExitLoginNeeded}, kExitLoginNeeded},
      {{kExitLoginNeeded, kExitFailed, kExitDone}, kExitFailed},
      {{kExitDone, kExitFailed}, kExitFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, cli::CombinedExitCode(c.codes)) << testing::PrintToString(c.codes);
}

// A stop during one account's pass ends the whole run: the accounts after it are not begun.
TEST_F(AccountsTest, AStopEndsTheWholeRun) {
  shops.OnShop([this](const std::string& id) {
    if (id == "2") stop.RequestStop();
  });
  EXPECT_EQ(kExitFailed, Run({"run", "gifts", file}));
  EXPECT_EQ((std::vector<std::string>{kEnded.cookie}), CheckedSessions());
  EXPECT_NE(std::string::npos, out.str().find("jd_ended：已中止：2/4 家店铺")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find("合计 3 个账号：0 个完成，1 个未完成，2 个因中止未运行")) << out.str();
}

// ---- The login's health, and the notices of unattended passes.

using std::chrono::sys_days;
using std::chrono::sys_seconds;
using namespace std::chrono_literals;

// UTC+8 without the time-zone database: a local day is not a UTC day, on every machine.
class HealthTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    if (const char* old = std::getenv("TZ")) oldZone_ = old;
    setenv("TZ", "CST-8", 1);
    tzset();
    context.clock = [this] { return now; };
    context.notifier = &notifier;
    context.openLoginWindow = [this] { ++windowsOpened; };
  }
  void TearDown() override {
    if (oldZone_) setenv("TZ", oldZone_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // The daily timer's start on day `day` of January 2027 at local `time`: both passes and the last
  // step, as the unit runs them. Returns the passes' exit codes.
  std::pair<int, int> TimerRun(int day, std::chrono::minutes time, const std::string& signinFile,
                               const std::string& giftFile) {
    now = sys_days(std::chrono::year(2027) / 1 / day) + time - 8h;
    context.timerRun = "0123456789abcdef0123456789abcd" + std::to_string(10 + day);
    const int signin = Run({"run", "signin", "--timer", signinFile});
    const int gifts = Run({"run", "gifts", "--timer", giftFile});
    EXPECT_EQ(kExitDone, Run({"summary"})) << err.str();
    return {signin, gifts};
  }

  std::chrono::system_clock::time_point now = sys_days(std::chrono::year(2027) / 1 / 4) + 2h;  // 10:00 local
  test::FakeNotifier notifier;
  int windowsOpened = 0;

 private:
  std::optional<std::string> oldZone_;
};

// `ravo status` on a fixed settings file: the check's line, then the health the file keeps; the
// same as one JSON object. The check itself is noted: confirmed now, or found ended now.
TEST_F(HealthTest, StatusPrintsTheLoginsHealthAndTheSameAsJson) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  vault.Store("jd_nick", "", kSession);
  std::ofstream(context.settingsPath, std::ios::binary)
      << "[登陆信息]\r\nremember=1\r\naccount=jd_nick\r\naccountkey=jd_nick\r\n"
         "[health jd_nick]\r\nmade=2027-01-02T21:00:00+08:00\r\nconfirmed=2027-01-03T08:00:00+08:00\r\n"
         "signin=2027-01-03T08:01:00+08:00 completed 3/3 gained=1 beans=0 failed=1\r\n"
         "gifts=2027-01-03T08:02:00+08:00 throttled 12/300 gained=4 beans=40 failed=0 run=abc1\r\n";

  ASSERT_EQ(kExitDone, Run({"status"})) << err.str();
  EXPECT_EQ("登陆有效：nick（jd_nick），京豆 查询失败\n"
            "  登陆于：2027-01-02 21:00:00\n"
            "  京东最近确认：2027-01-04 10:00:00\n"
            "  最近签到：2027-01-03 08:01:00，签到 3/3 家店铺，1 家有收获，1 家失败\n"
            "  最近领取礼包：2027-01-03 08:02:00，礼包 12/300 家店铺，领取 4 个，京豆 40（京东限制了请求）\n"
            "  最近申请试用：没有记录\n",
            out.str());

  ASSERT_EQ(kExitDone, Run({"status", "--json"})) << err.str();
  const nlohmann::ordered_json valid = nlohmann::ordered_json::parse(out.str());
  ASSERT_EQ(1u, valid["accounts"].size());
  const auto& account = valid["accounts"][0];
  EXPECT_EQ("jd_nick", account["account"]);
  EXPECT_EQ("valid", account["login"]);
  EXPECT_EQ("nick", account["name"]);
  EXPECT_EQ("查询失败", account["beans"]);
  EXPECT_EQ("2027-01-02T21:00:00+08:00", account["made"]);
  EXPECT_EQ("2027-01-04T10:00:00+08:00", account["confirmed"]);
  EXPECT_EQ(nullptr, account["ended"]);
  EXPECT_EQ(nlohmann::ordered_json::parse(R"({"at":"2027-01-03T08:02:00+08:00","result":"throttled","done":12,)"
                                          R"("total":300,"gained":4,"beans":40,"failed":0,"run":"abc1"})"),
            account["passes"]["gifts"]);
  EXPECT_EQ(nullptr, account["passes"]["trials"]);

  // Ended: the exit code says so as before, and the block still shows what the file knows.
  shops.SetSessionValid(false);
  now += 1h;
  EXPECT_EQ(kExitLoginNeeded, Run({"status", "--json"}));
  const nlohmann::ordered_json ended = nlohmann::ordered_json::parse(out.str());
  EXPECT_EQ("ended", ended["accounts"][0]["login"]);
  EXPECT_EQ(nullptr, ended["accounts"][0]["name"]);
  EXPECT_EQ("2027-01-04T11:00:00+08:00", ended["accounts"][0]["ended"]);
  EXPECT_EQ("2027-01-04T10:00:00+08:00", ended["accounts"][0]["confirmed"]);
  EXPECT_NE(std::string::npos, err.str().find("ravo login")) << err.str();
  EXPECT_EQ(kExitLoginNeeded, Run({"status"}));
  EXPECT_EQ(0u, out.str().find("账号 jd_nick：登陆已失效\n  登陆于：2027-01-02 21:00:00\n")) << out.str();
  EXPECT_TRUE(notifier.Sent().empty()) << "status is no pass of the timer";

  EXPECT_EQ(kExitUsage, Run({"status", "--yaml"}));
  // Logging out forgets the account's health with it; nothing remembered is an empty list.
  shops.SetSessionValid(true);
  ASSERT_EQ(kExitDone, Run({"logout"})) << err.str();
  EXPECT_EQ(std::string::npos, ReadAll(context.settingsPath).find("health")) << ReadAll(context.settingsPath);
  EXPECT_EQ(kExitLoginNeeded, Run({"status", "--json"}));
  EXPECT_EQ("{\"accounts\":[]}\n", out.str());
}

// A login the store has ended, across three timer runs on one day: one notification with its
// action, not one per run or per pass, and no summary of runs that could do nothing; the next day
// one more. Choosing the action opens the window on its QR code.
TEST_F(HealthTest, AnEndedLoginIsToldOnceADayAcrossTimerRuns) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  Remember();
  shops.SetSessionValid(false);
  const std::string host = context.hosts.Host(HostRole::MallHost);
  const std::string signin = WriteShops("https://" + host + "/shopSign-1.html").string();
  const std::string gifts = (dir / "gifts.txt").string();
  std::ofstream(gifts) << "https://" + host + "/index-1.html\n";

  notifier.AnswerWaitsWith(std::string(kLoginActionKey));
  for (const auto time : {8h + 5min, 12h + 0min, 23h + 50min})
    EXPECT_EQ(std::make_pair(int(kExitLoginNeeded), int(kExitLoginNeeded)), TimerRun(4, time, signin, gifts));
  std::vector<Notification> sent = notifier.Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(LoginEndedNotice("jd_nick").body, sent[0].body);
  ASSERT_EQ(1u, sent[0].actions.size());
  EXPECT_EQ("default", sent[0].actions[0].key);
  EXPECT_EQ("扫码登陆", sent[0].actions[0].label);
  EXPECT_EQ(1, windowsOpened);

  // Just past local midnight (the same UTC day): the next day's reminder.
  notifier.AnswerWaitsWith(std::nullopt);
  TimerRun(5, 0h + 10min, signin, gifts);
  TimerRun(5, 9h, signin, gifts);
  sent = notifier.Sent();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(sent[0].body, sent[1].body);
  EXPECT_EQ(1, windowsOpened) << "the window opened without the action";
  EXPECT_TRUE(shops.QueriedShops().empty());
  const LoginHealth health = LoadLoginHealth(context.settingsPath, "jd_nick");
  ASSERT_TRUE(health.passes[static_cast<size_t>(PassKind::Gifts)]);
  EXPECT_EQ(PassResult::LoginEnded, health.passes[static_cast<size_t>(PassKind::Gifts)]->result);
}

// A timer run's summary is one notification covering the sign-in and the gift pass, sent by the
// run's last step; a pass with --notify sends its own; without either nothing is sent, whatever
// happens; and each notice's switch in [notify] turns it off.
TEST_F(HealthTest, OneSummaryPerTimerRunAndNoNoticeUnlessAsked) {
  test::FakeShopStore shops;
  UseStore(shops.store);
  ASSERT_TRUE(context.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
  Remember();
  shops.SetSignInPage("2", "<div class=\"big\">获得5京豆</div>");
  shops.SetGift("7", R"({"giftList":[{"prizeType":"4","discount":"5","quota":"0","activityId":"act"}],"jshop_token":"tok"})");
  const std::string host = context.hosts.Host(HostRole::MallHost);
  const std::string signin = WriteShops("https://" + host + "/shopSign-1.html https://" + host + "/shopSign-2.html").string();
  const std::string gifts = (dir / "gifts.txt").string();
  std::ofstream(gifts) << "https://" + host + "/index-7.html https://" + host + "/index-8.html\n";

  EXPECT_EQ(std::make_pair(int(kExitDone), int(kExitDone)), TimerRun(4, 8h, signin, gifts));
  std::vector<Notification> sent = notifier.Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("青禾坊ravo：任务完成，京豆 +5", sent[0].summary);
  EXPECT_EQ("jd_nick：签到 2/2 家店铺，1 家有收获；礼包 2/2 家店铺，领取 1 个，京豆 5；今日共得京豆 5", sent[0].body);
  EXPECT_TRUE(sent[0].actions.empty());
  // The summary step of a run whose passes were not its own tells nothing.
  context.timerRun = "feed";
  EXPECT_EQ(kExitDone, Run({"summary"}));
  context.timerRun.clear();
  EXPECT_EQ(kExitUsage, Run({"summary"})) << "outside the timer";
  EXPECT_EQ(1u, notifier.Sent().size());

  // A pass of its own with --notify; --timer outside a unit is the same.
  for (const char* option : {"--notify", "--timer"}) {
    ASSERT_EQ(kExitDone, Run({"run", "signin", option, signin})) << err.str();
    ASSERT_EQ(kExitDone, Run({"run", "gifts", "--exhaustive", "7", "1", option})) << err.str();
  }
  sent = notifier.Sent();
  ASSERT_EQ(5u, sent.size());
  EXPECT_EQ("jd_nick：签到 2/2 家店铺，1 家有收获", sent[1].body);
  // The day has both gift passes in it by now.
  EXPECT_EQ("jd_nick：礼包 1/1 家店铺，领取 1 个，京豆 5；今日共得京豆 10", sent[2].body);

  // Without --notify or the timer: nothing, a pass that ends on its login included.
  ASSERT_EQ(kExitDone, Run({"run", "signin", signin}));
  shops.SetSessionValid(false);
  EXPECT_EQ(kExitLoginNeeded, Run({"run", "signin", signin}));
  EXPECT_EQ(5u, notifier.Sent().size());

  // The switches: neither the reminder nor a summary.
  std::ofstream(context.settingsPath, std::ios::app) << "[notify]\r\nlogin=0\r\nsummary=0\r\n";
  TimerRun(5, 8h, signin, gifts);
  shops.SetSessionValid(true);
  TimerRun(5, 9h, signin, gifts);
  EXPECT_EQ(5u, notifier.Sent().size());
  EXPECT_EQ(PassResult::Completed, LoadLoginHealth(context.settingsPath, "jd_nick").passes[0]->result);
}

// A pass the store's throttling paused leaves "throttled" in the health, and, when the command
// notifies, a notice of how far it got and when to try again; the switch turns that notice off. The
// summary is the run's, told once for all its accounts, not the pass's.
TEST_F(HealthTest, APausedPassIsNotedAndToldOnce) {
  PassHealth pass;
  pass.done = 12;
  pass.total = 300;
  const PausedPass paused{PassKind::Gifts, 12, 300, std::chrono::floor<std::chrono::seconds>(now) + 40min};
  struct Case {
    NoticeMode mode;
    const char* switches;
    std::vector<std::string> summaries;
  };
  const Case cases[] = {
      {NoticeMode::Off, "", {}},
      {NoticeMode::TimerRun, "", {"青禾坊ravo：京东暂时限制了请求"}},
      {NoticeMode::Pass, "", {"青禾坊ravo：京东暂时限制了请求"}},
      {NoticeMode::Pass, "[notify]\r\nthrottle=0\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " " << c.switches);
    std::ofstream(context.settingsPath, std::ios::binary) << c.switches;
    test::FakeNotifier told;
    context.notifier = &told;
    context.notices = c.mode;
    context.timerRun = "abc1";
    EXPECT_EQ(PassResult::Throttled, cli::PassEnded(context, "jd_nick", PassKind::Gifts, pass, paused).result);
    std::vector<std::string> summaries;
    for (const Notification& n : told.Sent()) summaries.push_back(n.summary);
    EXPECT_EQ(c.summaries, summaries);
    if (!told.Sent().empty() && c.summaries[0] == "青禾坊ravo：京东暂时限制了请求") {
      EXPECT_EQ("领取礼包已暂停：完成 12/300，10:40 以后可以再试。", told.Sent()[0].body);
    }
    const std::optional<PassHealth> kept = LoadLoginHealth(context.settingsPath, "jd_nick").passes[1];
    ASSERT_TRUE(kept);
    EXPECT_EQ(PassResult::Throttled, kept->result);
    EXPECT_EQ(c.mode == NoticeMode::TimerRun ? "abc1" : "", kept->run);
  }
}

// The wait for the login notice's action ends on a signal within about a second, also after the
// pass itself was stopped by the login that ended, instead of holding the unit for its whole bound.
TEST_F(HealthTest, ASignalEndsTheWaitForTheLoginNoticesAction) {
  // A notification service that keeps the notice open until the wait's bound.
  class Patient : public Notifier {
   public:
    NotifySent Send(const Notification&) override { return {true, 1}; }
    void SetActionHandler(ActionHandler) override {}
    std::optional<std::string> WaitForAction(std::uint32_t, std::chrono::milliseconds bound) override {
      std::this_thread::sleep_for(bound);
      return std::nullopt;
    }
  } patient;
  test::FakeShopStore shops;
  UseStore(shops.store);
  Remember();
  shops.SetSessionValid(false);
  const std::string signin = WriteShops("https://" + context.hosts.Host(HostRole::MallHost) + "/shopSign-1.html").string();
  context.notifier = &patient;
  context.stopToken = stop.TryAcquire();  // as the program takes it at its start
  std::thread signal([this] {
    std::this_thread::sleep_for(300ms);
    stop.RequestStop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kExitLoginNeeded, Run({"run", "signin", "--notify", signin}));
  const auto waited = std::chrono::steady_clock::now() - start;
  signal.join();
  EXPECT_LT(waited, 5s);
  EXPECT_GE(waited, 300ms) << "the notice's action was not waited for";
  EXPECT_EQ(0, windowsOpened);
}

}  // namespace
}  // namespace ravo
