// The pass's regular-expression work, timed in a process of its own, so that one copy can run with
// machine code and one where the system refuses it (as in the daily service). Each line read
// names a task; the answer is one line with the seconds it took, or "error" when its result is
// not what the input holds.
//
//   list    the shop ids of a 10,000-shop list file, as a pass reads its list (once per pass)
//   signin  the result text of 200 sign-in pages, as a pass reads each shop's answer
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "gifts/ShopImport.h"
#include "signin/SignInApi.h"

namespace {

constexpr int kShops = 10'000;
constexpr int kSignInPages = 200;

std::string ShopList() {
  std::string list;
  for (int i = 0; i < kShops; ++i)
    list += "店铺 " + std::to_string(i) + "\thttps://mall.jd.com/index-" + std::to_string(1'000'000 + i) + ".html\r\n";
  return list;
}

// A sign-in answer as the store sends it: a page with the result block among its scripts and text.
std::string SignInPage() {
  std::string page = "<html><head><meta charset=\"utf-8\"><title>店铺签到</title><script>var a = 1;</script></head><body>";
  for (int i = 0; i < 40; ++i) page += "<div class=\"item\"><a href=\"https://mall.jd.com/index-1000.html\">店铺 " + std::to_string(i) + "</a></div>\n";
  page += "<div class=\"big\">\r\n  <p>签到成功</p>\r\n  \r\n\t<p>获得 <b>5</b> 京豆</p>\r\n  \r\n  <span>明天再来</span>\r\n</div>";
  page += "<footer>京东</footer></body></html>";
  return page;
}

}  // namespace

int main() {
  const std::string list = ShopList();
  const std::string page = SignInPage();
  std::string task;
  while (std::getline(std::cin, task)) {
    const auto start = std::chrono::steady_clock::now();
    bool right = true;
    if (task == "list") {
      right = ravo::ShopIdsInText(ravo::kGiftShops, "mall.jd.com", list).ids.size() == static_cast<size_t>(kShops);
    } else if (task == "signin") {
      for (int i = 0; i < kSignInPages; ++i) right = right && ravo::SignInResultOfPage(page).find("签到成功") != std::string::npos;
    } else {
      right = false;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (right) std::printf("%.9f\n", seconds);
    else std::printf("error\n");
    std::fflush(stdout);
  }
  return 0;
}
