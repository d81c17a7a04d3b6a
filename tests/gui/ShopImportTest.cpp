// Filling the gift and sign-in lists in the real window: URLs picked out of any text, the quick
// tests and their messages, the packaged shop list, clearing, the column widths and opening a row.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>

#include <fstream>

#include "GiftFakeStore.h"
#include "ui/GiftTab.h"
#include "gifts/ShopImport.h"
#include "text/Gbk.h"
#include "ui/SignInTab.h"

namespace ravo {
namespace {

using test::U;

// The character before an address decides whether it counts. A blank, a comma or a line break will
// do, while the last letter of a preceding address will not, and neither will the start of the
// text.
TEST(ShopUrls, PatternTakesOnlyUrlsWithAForeignCharacterBeforeThem) {
  const std::string mall = "mall.jd.com";
  // The kind selects the page name, index for gift shops and shopSign for sign-in shops. The ids
  // are expected in the order of the text, repeats included.
  struct Case {
    const char* name;
    int kind;
    std::string text;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"href and visible text give one row", kGiftShops,
       R"(<a href="https://mall.jd.com/index-11.html">https://mall.jd.com/index-11.html</a>)", {"11"}},
      {"two URLs back to back give the first", kGiftShops,
       " http://mall.jd.com/index-1.htmlhttps://mall.jd.com/index-2.html", {"1"}},
      {"a URL at the very start is not taken", kGiftShops,
       "https://mall.jd.com/index-3.html\r\nhttps://mall.jd.com/index-4.html", {"4"}},
      {"repeats stay, letter case is ignored", kGiftShops,
       " HTTPS://MALL.JD.COM/INDEX-5.HTML,https://mall.jd.com/index-5.html", {"5", "5"}},
      {"dots of the host are literal", kGiftShops, " https://mallxjd.com/index-6.html", {}},
      {"the other kind's pages are not taken", kGiftShops, " https://mall.jd.com/shopSign-7.html", {}},
      {"sign-in pages", kSignInShops, "签到 https://mall.jd.com/shopSign-8.html 与 https://mall.jd.com/index-9.html",
       {"8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ids, ShopIdsInText(c.kind, mall, c.text).ids);
  }
  // A host with a port or in brackets is taken literally too.
  EXPECT_EQ(std::vector<std::string>{"12"}, ShopIdsInText(kGiftShops, "[::1]:8443", " https://[::1]:8443/index-12.html").ids);
  // The quick test and the pattern differ in both directions. The quick test passes a bare prefix
  // without an id, but it minds letter case, which the pattern ignores. A text can therefore pass
  // one and yield nothing in the other.
  EXPECT_TRUE(ShopQuickTest(kGiftShops, mall, "x mall.jd.com/index-"));
  EXPECT_FALSE(ShopQuickTest(kGiftShops, mall, "x MALL.JD.COM/INDEX-1.html"));
  EXPECT_FALSE(ShopQuickTest(kSignInShops, mall, "x mall.jd.com/index-1.html"));
}

class ShopImportTest : public test::StoreWindowTest {
 protected:
  GiftTab& Gift() { return *window->giftTab; }
  SignInTab& SignIn() { return *window->signInTab; }
  // Built on the fake store's own host, because the import looks for addresses of the host the
  // window is set to, not for a fixed one.
  std::string Url(const char* page, int id) const {
    return "https://" + Mall() + "/" + page + "-" + std::to_string(id) + ".html";
  }
  // A text with `count` shop URLs of the kind, each inside an href and as the link's text.
  std::string Links(const char* page, int first, int count) const {
    // Every address appears twice, but a link gives one row, so `count` is also the number of rows
    // to expect. The quote after href supplies the character that the pattern needs before an
    // address.
    std::string text = "<html>";
    for (int i = first; i < first + count; ++i)
      text += "<a href=\"" + Url(page, i) + "\">" + Url(page, i) + "</a>\r\n";
    return text + "</html>";
  }
};

TEST_F(ShopImportTest, ClipboardImportReplacesTheGiftListAndReportsTheCount) {
  // An old row and a start row of 7 are planted to show that the import removes the one and resets
  // the other.
  Gift().超级列表框_京豆->Model()->AddRow({"1", "999"});
  Gift().progress().resumeRow = 7;
  fakes.clipboard->SetText(QString::fromStdString(Links("index", 100, 3)));
  Gift().按钮_剪辑板导入->click();

  ReportListView* list = Gift().超级列表框_京豆;
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Column(list, 0));
  // The text holds six addresses, two for each of the shops 100 to 102, and gives three rows
  // numbered from 1.
  EXPECT_EQ((std::vector<std::string>{"100", "101", "102"}), Column(list, 1));
  EXPECT_EQ((std::vector<std::string>{"等待获取", "等待获取", "等待获取"}), Column(list, 3));
  // The start row counts from 1, so this means the top of the list.
  EXPECT_EQ(1, Gift().progress().resumeRow.load());
  auto shown = fakes.messages->Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(U("数据处理完毕，共插入3条有效数据"), shown[0].text);
  EXPECT_EQ(U("信息："), shown[0].title);
  // The success message has no parent, unlike the messages about a failed quick test, which belong
  // to the window.
  EXPECT_EQ(nullptr, shown[0].parent);
}

TEST_F(ShopImportTest, AnIdTooLongForTheRecordsIsLeftOutAndTheMessageSaysSo) {
  // The second id has 24 digits, more than a 64-bit number can hold (at most 20). The blank in
  // front lets the first address count although it opens the text.
  fakes.clipboard->SetText(QString::fromStdString(" " + Url("index", 5) + " https://" + Mall() +
                                                  "/index-123456789012345678901234.html"));
  Gift().按钮_剪辑板导入->click();
  EXPECT_EQ(std::vector<std::string>{"5"}, Column(Gift().超级列表框_京豆, 1));
  // Skipped ids are counted apart from inserted ones, and that part is missing from the message
  // when nothing was skipped, as in the test above.
  EXPECT_EQ(std::vector<std::string>{"数据处理完毕，共插入1条有效数据，跳过1个不是数字的店铺ID"}, Messages());
}

TEST_F(ShopImportTest, QuickTestFailuresLeaveTheListsAlone) {
  // Each list starts with a row of its own, which must still be there after all four refused
  // imports.
  Gift().超级列表框_京豆->Model()->AddRow({"1", "999"});
  SignIn().超级列表框_签到->Model()->AddRow({"1", "888"});
  // Gift pages do not pass the sign-in list's quick test, and the other way round.
  fakes.clipboard->SetText(QString::fromStdString(Links("shopSign", 1, 2)));
  Gift().按钮_剪辑板导入->click();
  fakes.clipboard->SetText(QString::fromStdString(Links("index", 1, 2)));
  SignIn().按钮_签到剪辑板导入->click();
  const std::string file = (dir / "shops.txt").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before an
  // import reads it.
  std::ofstream(file) << "nothing here";
  fakes.files->SetPath(QString::fromStdString(file));
  Gift().按钮_文件导入->click();
  SignIn().按钮_签到文件导入->click();

  EXPECT_EQ(std::vector<std::string>{"999"}, Column(Gift().超级列表框_京豆, 1));
  EXPECT_EQ(std::vector<std::string>{"888"}, Column(SignIn().超级列表框_签到, 1));
  // The messages follow the order of the four presses: both clipboard imports, then both file
  // imports.
  EXPECT_EQ((std::vector<std::string>{"剪辑板内未发现有效京东店铺地址", "剪辑板内未发现有效京东店铺地址",
                                      "文件内未发现有效京东店铺地址", "文件内未发现有效京东店铺地址"}),
            Messages());
  for (const auto& m : fakes.messages->Shown()) {
    EXPECT_EQ(U("提示信息"), m.title);
    EXPECT_EQ(window.get(), m.parent);
  }

  // A text that passes the quick test without a URL the pattern takes still clears the gift list.
  fakes.messages->Clear();
  // The address sits at the very start of the text. The quick test finds it, but the pattern wants
  // a character before it, so no id comes out.
  fakes.clipboard->SetText(QString::fromStdString(Url("index", 5)));
  Gift().按钮_剪辑板导入->click();
  EXPECT_EQ(0, Gift().超级列表框_京豆->Model()->RowCount());
  // With nothing inserted there is no message at all, not even one with a count of 0.
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ShopImportTest, FileImportReadsGbkAndUtf8FilesAndACancelDoesNothing) {
  const std::string gbk = (dir / "gbk.txt").string();
  // Binary mode keeps the GBK bytes and the line ends as they are. One file serves both lists: it
  // has one gift page and two sign-in pages, and each import must take only its own kind.
  std::ofstream(gbk, std::ios::binary) << Utf8ToGbk("店铺：" + Links("index", 7, 1) + " 签到：" + Links("shopSign", 8, 2));
  fakes.files->SetPath(QString::fromStdString(gbk));
  Gift().按钮_文件导入->click();
  SignIn().按钮_签到文件导入->click();
  EXPECT_EQ(std::vector<std::string>{"7"}, Column(Gift().超级列表框_京豆, 1));
  EXPECT_EQ((std::vector<std::string>{"8", "9"}), Column(SignIn().超级列表框_签到, 1));
  ASSERT_EQ(2u, fakes.files->Requests().size());
  EXPECT_TRUE(fakes.files->Requests()[0].filter.startsWith(U("文本文件（*.txt）")));
  EXPECT_TRUE(fakes.files->Requests()[0].filter.contains(U("(*.txt)")));

  fakes.messages->Clear();
  // An empty path is what the file dialog gives when it is cancelled.
  fakes.files->SetPath({});
  Gift().按钮_文件导入->click();
  EXPECT_EQ(std::vector<std::string>{"7"}, Column(Gift().超级列表框_京豆, 1));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ShopImportTest, ColumnWidthsFollowTheRowCountAndClearing) {
  ReportListView* gift = Gift().超级列表框_京豆;
  fakes.clipboard->SetText(QString::fromStdString(Links("index", 1, 23)));
  Gift().按钮_剪辑板导入->click();
  // The limit lies between 23 and 24 rows: with one row more, the time column gives up 20 pixels.
  EXPECT_EQ(158, gift->header()->sectionSize(4));
  fakes.clipboard->SetText(QString::fromStdString(Links("index", 1, 24)));
  Gift().按钮_剪辑板导入->click();
  EXPECT_EQ(138, gift->header()->sectionSize(4));
  Gift().progress().resumeRow = 5;
  // Clearing also undoes what a long list changed: the column is back at 158 and the start row at
  // 1.
  Gift().按钮_清空列表->click();
  EXPECT_EQ(0, gift->Model()->RowCount());
  EXPECT_EQ(158, gift->header()->sectionSize(4));
  EXPECT_EQ(1, Gift().progress().resumeRow.load());

  // The sign-in list keeps what it has and grows.
  ReportListView* signIn = SignIn().超级列表框_签到;
  fakes.clipboard->SetText(QString::fromStdString(Links("shopSign", 1, 20)));
  SignIn().按钮_签到剪辑板导入->click();
  EXPECT_EQ(388, signIn->header()->sectionSize(2));
  // The clipboard still holds the same 20 shops. They are added again rather than dropped as
  // repeats, which makes 40 rows.
  SignIn().按钮_签到剪辑板导入->click();
  EXPECT_EQ(40, signIn->Model()->RowCount());
  // Numbering goes on across imports, so the last row, index 39, is number 40. At this length the
  // result column is 18 pixels narrower.
  EXPECT_EQ("40", signIn->Model()->CellText(39, 0).toStdString());
  EXPECT_EQ(370, signIn->header()->sectionSize(2));
  SignIn().按钮_签到清空列表->click();
  EXPECT_EQ(0, signIn->Model()->RowCount());
  EXPECT_EQ(388, signIn->header()->sectionSize(2));
}

TEST_F(ShopImportTest, PackagedImportTwiceContinuesTheNumbering) {
  // Set to 3 because a reset would give 1; finding 3 afterwards shows that the import left it
  // alone.
  Gift().progress().resumeRow = 3;
  Gift().按钮_导入本地封装数据->click();
  Gift().按钮_导入本地封装数据->click();
  ReportListModel* model = Gift().超级列表框_京豆->Model();
  ASSERT_EQ(2, model->RowCount());
  // Both imports bring the same single shop, so the two rows differ in their number alone.
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(std::to_string(r + 1), model->CellText(r, 0).toStdString());
    EXPECT_EQ("1000003886", model->CellText(r, 1).toStdString());
    EXPECT_EQ("京豆【1】", model->CellText(r, 2).toStdString());
    // The packaged data carries its own state text, which is not the 等待获取 that a clipboard import
    // writes.
    EXPECT_EQ("等待领取", model->CellText(r, 3).toStdString());
    EXPECT_EQ("2018-06-11 13:41:33", model->CellText(r, 4).toStdString());
  }
  // Neither the start row nor the time column changes.
  EXPECT_EQ(3, Gift().progress().resumeRow.load());
  EXPECT_EQ(158, Gift().超级列表框_京豆->header()->sectionSize(4));
  EXPECT_EQ((std::vector<std::string>{"本地数据导入成功", "本地数据导入成功"}), Messages());
  EXPECT_EQ(U("提示信息"), fakes.messages->Shown()[0].title);
}

TEST_F(ShopImportTest, DoubleClickOpensTheSelectedRowsPage) {
  ReportListView* gift = Gift().超级列表框_京豆;
  ReportListView* signIn = SignIn().超级列表框_签到;
  gift->Model()->AddRows({{"1", "11"}, {"2", "22"}});
  signIn->Model()->AddRows({{"1", "33"}});
  // The signal names row 1, yet nothing may open: the handler goes by the selection, not by the
  // index it is given.
  emit gift->doubleClicked(gift->Model()->index(1, 1));
  EXPECT_TRUE(fakes.urls->Opened().empty()) << "nothing is selected";

  gift->selectRow(1);
  emit gift->doubleClicked(gift->Model()->index(1, 1));
  signIn->selectRow(0);
  emit signIn->doubleClicked(signIn->Model()->index(0, 0));
  // Row 1 of the gift list holds shop 22, and the sign-in list's single row holds shop 33. Each
  // list opens its own kind of page.
  EXPECT_EQ((std::vector<QString>{QString::fromStdString(Url("index", 22)), QString::fromStdString(Url("shopSign", 33))}),
            fakes.urls->Opened());
}

}  // namespace
}  // namespace ravo
