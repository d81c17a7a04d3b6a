// The sign-in pass against a fake store and publisher, and the page text rules: the result block
// as a browser's outer text, blank lines and blanks removed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "text/Gbk.h"
#include "http/HttpTransport.h"
#include "records/RecordStores.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"
#include "signin/SignInApi.h"
#include "signin/SignInRun.h"
#include "support/FakePauseClock.h"
#include "support/FakeShopStore.h"
#include "support/LedgerRows.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

TEST(HtmlToPlainText, GivesTheOuterTextOfAFragment) {
  struct Case {
    const char* html;
    const char* text;
  };
  // Neighbouring blocks are parted by one line break however deeply they nest, paragraphs by an
  // empty line, cells by a tab and rows by a line break. Runs of blanks shrink to one except in
  // pre, and scripts, styles, comments and images leave no text.
  const Case cases[] = {
      {"plain", "plain"},
      {"<b>a</b>  <i>b</i>\n c", "a b c"},
      {"&lt;5&gt; &amp; &quot;q&quot; &#20140;&#x8C46;", "<5> & \"q\" 京豆"},
      {"<div>one</div><div>two</div>", "one\r\ntwo"},
      {"  <div> one </div>  <div><div>two</div></div>  ", "one\r\ntwo"},
      {"<p>one</p><p>two</p>", "one\r\n\r\ntwo"},
      {"a<br>b<br/><br>c", "a\r\nb\r\n\r\nc"},
      {"<br>a", "\r\na"},
      {"a<script>var x = '<b>';</script><style>b{}</style>b", "ab"},
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1\t2\r\n3"},
      {"<pre>a  b\n c</pre>", "a  b\r\n c"},
      {"a&nbsp;b", "a b"},
      {"<span></span><img src=x>", ""},
      {"<!-- note -->x", "x"},
      {"unclosed <b>bold", "unclosed bold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(c.text, HtmlToPlainText(c.html));
  }
  // A numeric reference beyond Unicode reads as the replacement character, never as a stray byte.
  for (const char* html : {"a&#xAAAAAAAAAA;b", "a&#x80000000;b", "a&#1114112;b"}) {
    // The three numbers fail differently: the first does not fit in 32 bits, the second sets the
    // top bit of a 32-bit value, and 1114112 is 0x110000, one past the last code point.
    const std::string text = HtmlToPlainText(html);
    EXPECT_TRUE(IsValidUtf8(text)) << html;
    EXPECT_EQ('a', text.front());
  }
}

TEST(RemoveBlankLines, DropsOneOuterBreakEachAndEveryBlankLine) {
  struct Case {
    // The function has two results: out is what it returns, changed is what it leaves in its
    // argument.
    std::string in, out, changed;
  };
  // The argument loses at most one break at each end, while blank lines between texts go only from
  // the returned copy. In the second row two breaks on each side become one in both results, so a
  // remaining outer break is not taken for a blank line.
  const Case cases[] = {
      {"x\r\n  \r\ny", "x\r\ny", "x\r\n  \r\ny"},
      {"\r\n\r\nx\r\n\r\n", "\r\nx\r\n", "\r\nx\r\n"},
      {"a\r\n\r\n\t\r\n \r\nb", "a\r\nb", "a\r\n\r\n\t\r\n \r\nb"},
      {"a\r\nb", "a\r\nb", "a\r\nb"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // A copy, because the call changes its argument; that is also why the argument is checked
    // after the returned text.
    std::string text = c.in;
    EXPECT_EQ(c.out, RemoveBlankLines(text));
    EXPECT_EQ(c.changed, text);
  }
}

TEST(SignInResultOfPage, TakesTheFirstResultBlockUpToItsFirstClosingDiv) {
  // Blanks within a line go as well, including the ideographic space before the break, and the
  // second block is not read.
  EXPECT_EQ("获得5京豆\r\n积分10",
            SignInResultOfPage("<div class=\"big\"> 获得 5 京豆　<br>\r\n  <br> 积分 10 </div><div class=\"big\">x</div>"));
  // The cut is made at the first closing div in the text, not at the one that matches: the inner
  // div ends the block, so "ignored" is lost although it still lies inside the outer one.
  EXPECT_EQ("恭\r\n喜", SignInResultOfPage("<div class=\"big\"><span>恭</span><div>喜</div>ignored</div>"));
  EXPECT_EQ(kNoPrize, SignInResultOfPage("<div class=\"big\"> <span>&nbsp;</span>\r\n<img src=\"a.png\"> </div>"));
  // The class name has to match in case, and on the next line a block that is not closed does not
  // count even though it names a prize.
  EXPECT_EQ(kNoPrize, SignInResultOfPage("<div class=\"BIG\">5京豆</div>"));
  EXPECT_EQ(kNoPrize, SignInResultOfPage("<div class=\"big\">5京豆"));
  EXPECT_EQ(kNoPrize, SignInResultOfPage(""));
}

class SignInPassTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    HostRoles hosts;
    ASSERT_TRUE(hosts.Set(HostRole::MallHost, shops.store.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
    session = std::make_shared<StoreSession>(hosts);
    session->Cookies().Merge("pt_key=k1");
  }

  void Run(int shopCount, const StopToken& stop = {}) {
    for (int i = 1; i <= shopCount; ++i) input.shopIds.push_back(std::to_string(i));
    SignInPass(*session, input, stop, sink);
  }
  // The last text each row was given.
  std::vector<std::string> Results() const {
    std::vector<std::string> results(input.shopIds.size());
    for (const auto& change : sink.Changes()) results.at(change.index) = SignInRowText(change.row);
    return results;
  }

  test::FakeShopStore shops;
  std::shared_ptr<StoreSession> session;
  SignInInput input;
  test::RecordingSink<SignInRow> sink;
};

TEST_F(SignInPassTest, AnEmptyListEndsAtOnceAskingForShops) {
  Run(0);
  ASSERT_TRUE(sink.Outcome());
  EXPECT_EQ(std::optional<std::string>(kSignInNothingImported), sink.Outcome()->message);
  EXPECT_TRUE(shops.QueriedShops().empty());
}

TEST_F(SignInPassTest, EachShopsResultIsWrittenAndOnlyRealYieldsAreReported) {
  shops.SetSignInPage("1", "<html><body><div class=\"big\">\r\n  获得 5 京豆<br><br>\r\n 积分 10 \r\n</div></body></html>");
  shops.SetSignInPage("2", "<div class=\"big\"> <span>  </span>&nbsp;<img src=\"x.png\"></div>");
  // A page that never came is a failure, not a sign-in without a prize, and is not reported.
  shops.SetSignInReply("4", test::Reply::WithStatus(502, "<div class=\"big\">网关错误</div>"));
  shops.SetSignInReply("5", test::Reply::Reset());
  Run(5);
  EXPECT_EQ((std::vector<std::string>{"获得5京豆\r\n积分10", "未中奖", "未中奖", "签到失败", "签到失败"}), Results());
  // Each row says it is being signed in before its result comes.
  const auto changes = sink.Changes();
  ASSERT_EQ(10u, changes.size());
  EXPECT_EQ("正在签到", SignInRowText(changes[0].row));
  EXPECT_EQ(0, changes[1].index);
  auto reports = shops.Reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_NE(std::string::npos, reports[0].find("type=1&"));
  EXPECT_NE(std::string::npos, reports[0].find("shopid=1&"));
  ASSERT_TRUE(sink.Outcome());
  EXPECT_EQ(RunOutcome::End::Completed, sink.Outcome()->end);
  EXPECT_FALSE(sink.Outcome()->message);
  // Every page is requested with the session.
  for (const auto& r : shops.store.Requests())
    if (r.Path().rfind("/shopSign-", 0) == 0) {
      EXPECT_EQ(std::optional<std::string>("pt_key=k1"), r.Header("Cookie"));
    }
}

// The pass goes into the ledger with its shops counted by how they ended; a yield is words on a
// page, so no gift with beans is made of it.
TEST_F(SignInPassTest, ThePassIsRecordedWithItsCountsAndNoGifts) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  input.records = &records;
  shops.SetSignInPage("1", "<div class=\"big\">获得 5 京豆</div>");
  shops.SetSignInReply("3", test::Reply::WithStatus(502));
  Run(4);
  EXPECT_EQ(std::vector<std::string>{"2|1|2|0|1|0|0|"},
            test::LedgerRows(dir / "records.sqlite", "SELECT kind, gained, empty, skipped, failed, beans, end_kind, why FROM pass"));
  EXPECT_EQ(std::vector<std::string>{"0"}, test::LedgerRows(dir / "records.sqlite", "SELECT COUNT(*) FROM gift"));
}

// A store that throttles from the second shop on, in each of its forms: the page is asked for again
// after each pause, and the fifth refusal in a row ends the pass with the shop not signed in.
TEST_F(SignInPassTest, AThrottledPageIsAskedAgainUntilThePassStops) {
  for (const test::ThrottleForm& form : test::ThrottleForms()) {
    SCOPED_TRACE(form.name);
    shops.ThrottleFrom("2", form.reply);
    test::FakePauseClock pauses;
    SignInInput pass{{"1", "2", "3", "4"}, &pauses};
    test::RecordingSink<SignInRow> rows;
    const size_t queried = shops.QueriedShops().size();
    SignInPass(*session, pass, {}, rows);

    const std::vector<std::string> all = shops.QueriedShops();
    EXPECT_EQ((std::vector<std::string>{"1", "2", "2", "2", "2", "2"}), std::vector<std::string>(all.begin() + queried, all.end()));
    EXPECT_EQ(4u, pauses.Pauses().size());
    std::vector<std::string> results(4);
    for (const auto& change : rows.Changes()) results.at(change.index) = SignInRowText(change.row);
    EXPECT_EQ((std::vector<std::string>{"未中奖", "未签到", "", ""}), results);
    ASSERT_TRUE(rows.Outcome());
    EXPECT_EQ(RunOutcome::End::Stopped, rows.Outcome()->end);
    EXPECT_EQ("京东暂时限制了请求，已暂停：完成 1/4，稍后再试", rows.Outcome()->message.value_or(""));
    ASSERT_TRUE(rows.Outcome()->throttled);
    EXPECT_EQ(1, rows.Outcome()->throttled->done);
  }
  // Once the store lets up, the same shop is signed in and the pass goes on.
  shops.ThrottleFrom("2", test::Reply::WithStatus(429), 1);
  test::FakePauseClock pauses;
  SignInInput pass{{"1", "2", "3"}, &pauses};
  test::RecordingSink<SignInRow> rows;
  const size_t queried = shops.QueriedShops().size();
  SignInPass(*session, pass, {}, rows);
  const std::vector<std::string> all = shops.QueriedShops();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "2", "3"}), std::vector<std::string>(all.begin() + queried, all.end()));
  EXPECT_EQ(RunOutcome::End::Completed, rows.Outcome()->end);
  EXPECT_FALSE(rows.Outcome()->throttled);
}

// A stop request and a logout both end the pass before the next shop.
TEST(SignInPassStop, AStopOrALogoutAtTheThirdShopLeavesTheRestUntouched) {
  test::TrustedTestCa trustedCa;
  for (const bool logout : {false, true}) {
    SCOPED_TRACE(logout ? "logout" : "stop");
    test::FakeShopStore shops;
    HostRoles hosts;
    ASSERT_TRUE(hosts.Set(HostRole::MallHost, shops.store.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
    auto session = std::make_shared<StoreSession>(hosts);
    BusyFlag flag;
    const BusyFlag::Token token = flag.TryAcquire();
    shops.OnShop([&](const std::string& id) {
      if (id != "3") return;
      if (logout)
        session->End();
      else
        flag.RequestStop();
    });
    SignInInput input;
    for (int i = 1; i <= 10; ++i) input.shopIds.push_back(std::to_string(i));
    test::RecordingSink<SignInRow> sink;
    SignInPass(*session, input, StopToken(&flag, token, session, nullptr), sink);

    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), shops.QueriedShops());
    std::vector<std::string> results(10);
    for (const auto& change : sink.Changes()) results.at(change.index) = SignInRowText(change.row);
    // A logout also cancels the third shop's request, whose sign-in is then unknown.
    const std::string third = logout ? kSignInFailed : kNoPrize;
    EXPECT_EQ((std::vector<std::string>{"未中奖", "未中奖", third, "", "", "", "", "", "", ""}), results);
    ASSERT_TRUE(sink.Outcome());
    EXPECT_EQ(RunOutcome::End::Stopped, sink.Outcome()->end);
  }
}

}  // namespace
}  // namespace ravo
