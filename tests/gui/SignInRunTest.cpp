// The sign-in run in the real window against a fake store and publisher, and the page text rules:
// the result block as a browser's outer text, blank lines and blanks removed.
#include <gtest/gtest.h>

#include <QPushButton>

#include "GiftFakeStore.h"
#include "signin/SignInApi.h"
#include "signin/SignInTab.h"

namespace ravo {
namespace {

using test::U;

TEST(HtmlToPlainText, GivesTheOuterTextOfAFragment) {
  struct Case {
    const char* html;
    const char* text;
  };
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
}

TEST(RemoveBlankLines, DropsOneOuterBreakEachAndEveryBlankLine) {
  struct Case {
    std::string in, out, changed;
  };
  const Case cases[] = {
      {"x\r\n  \r\ny", "x\r\ny", "x\r\n  \r\ny"},
      {"\r\n\r\nx\r\n\r\n", "\r\nx\r\n", "\r\nx\r\n"},
      {"a\r\n\r\n\t\r\n \r\nb", "a\r\nb", "a\r\n\r\n\t\r\n \r\nb"},
      {"a\r\nb", "a\r\nb", "a\r\nb"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    EXPECT_EQ(c.out, RemoveBlankLines(text));
    EXPECT_EQ(c.changed, text);
  }
}

TEST(SignInResultOfPage, TakesTheFirstResultBlockUpToItsFirstClosingDiv) {
  EXPECT_EQ("获得5京豆\r\n积分10",
            SignInResultOfPage("<div class=\"big\"> 获得 5 京豆　<br>\r\n  <br> 积分 10 </div><div class=\"big\">x</div>"));
  EXPECT_EQ("恭\r\n喜", SignInResultOfPage("<div class=\"big\"><span>恭</span><div>喜</div>ignored</div>"));
  EXPECT_EQ(kNoPrize, SignInResultOfPage("<div class=\"big\"> <span>&nbsp;</span>\r\n<img src=\"a.png\"> </div>"));
  EXPECT_EQ(kNoPrize, SignInResultOfPage("<div class=\"BIG\">5京豆</div>"));
  EXPECT_EQ(kNoPrize, SignInResultOfPage("<div class=\"big\">5京豆"));
  EXPECT_EQ(kNoPrize, SignInResultOfPage(""));
}

class SignInRunTest : public test::StoreWindowTest {
 protected:
  SignInTab& Tab() { return *window->signInTab; }
  ReportListModel* Model() { return Tab().超级列表框_签到->Model(); }
  void AddShops(int count) {
    for (int i = 1; i <= count; ++i) Model()->AddRow({QString::number(i), QString::number(i)});
  }
  void Run() { RunToEnd(Tab().按钮_签到开始领取); }
};

TEST_F(SignInRunTest, EmptyListAndStartChecks) {
  LoggedIn = 0;
  Tab().按钮_签到开始领取->click();
  LoggedIn = 1;
  Run();
  EXPECT_EQ((std::vector<std::string>{"请先登陆京东账号", "请先导入签到店铺数据"}), Messages());
  for (const auto& m : fakes.messages->Shown()) EXPECT_EQ(U("提示信息"), m.title);
  EXPECT_EQ(window.get(), fakes.messages->Shown()[1].parent);
}

TEST_F(SignInRunTest, EachShopsResultIsWrittenAndOnlyRealYieldsAreReported) {
  shops.SetSignInPage("1", "<html><body><div class=\"big\">\r\n  获得 5 京豆<br><br>\r\n 积分 10 \r\n</div></body></html>");
  shops.SetSignInPage("2", "<div class=\"big\"> <span>  </span>&nbsp;<img src=\"x.png\"></div>");
  AddShops(3);
  Run();
  EXPECT_EQ((std::vector<std::string>{"获得5京豆\r\n积分10", "未中奖", "未中奖"}), Column(Tab().超级列表框_签到, 2));
  auto reports = shops.Reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_NE(std::string::npos, reports[0].find("type=1&"));
  EXPECT_NE(std::string::npos, reports[0].find("shopid=1&"));
  EXPECT_EQ(std::vector<std::string>{"全部签到完成，请刷新京豆数据"}, Messages());
  // Every page is requested with the session.
  for (const auto& r : shops.store.Requests()) {
    if (r.Path().rfind("/shopSign-", 0) == 0) {
      EXPECT_TRUE(r.Header("Cookie").has_value());
    }
  }
}

TEST_F(SignInRunTest, StopAfterTheThirdShopLeavesTheRestUntouched) {
  AddShops(10);
  shops.OnShop([this](const std::string& id) {
    if (id != "3") return;
    QPushButton* button = Tab().按钮_签到开始领取;
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::BlockingQueuedConnection);
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), shops.QueriedShops());
  const auto results = Column(Tab().超级列表框_签到, 2);
  EXPECT_EQ((std::vector<std::string>{"未中奖", "未中奖", "未中奖", "", "", "", "", "", "", ""}), results);
  EXPECT_EQ(std::vector<std::string>{"全部签到完成，请刷新京豆数据"}, Messages());
}

}  // namespace
}  // namespace ravo
