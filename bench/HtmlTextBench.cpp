// The text of a page, as the sign-in pass reads its result block: a page nested 100,000 levels deep
// against a flat page of the same size.
#include "Bench.h"

#include "signin/SignInApi.h"

#include <cstdio>
#include <string>

namespace {

constexpr size_t kPageBytes = 4'000'000;
constexpr int kLevels = 100'000;

// A shop page as it might be: blocks of a few elements with Chinese and ASCII text, nested three
// or four deep.
std::string FlatPage() {
  const std::string block =
      "<div class=\"item\"><p>店铺签到 <a href=\"https://mall.jd.com/index-1000.html\">获得京豆</a> "
      "<b>12</b> 积分</p><span>签到成功，明天再来</span><br><img src=\"a.png\"></div>\n";
  std::string page;
  page.reserve(kPageBytes + block.size());
  while (page.size() < kPageBytes) page += block;
  return page;
}

// Each level an unclosed div holding a short span of text, as a hostile result block could be.
std::string NestedPage() {
  const size_t levelBytes = kPageBytes / kLevels;
  std::string level = "<div><span>签到 5 京豆</span>";
  level.append(levelBytes - level.size(), 'x');
  std::string page;
  page.reserve(kPageBytes);
  for (int i = 0; i < kLevels; ++i) page += level;
  return page;
}

}  // namespace

// Nanoseconds per byte of the page turned into text, for the flat page and the nested one; and the
// nested page's time per byte over the flat page's, from side-by-side pairs.
RAVO_BENCH(html_text_ns_per_byte) {
  const std::string flat = FlatPage();
  const std::string nested = NestedPage();
  if (ravo::HtmlToPlainText(flat).find("签到成功") == std::string::npos ||
      ravo::HtmlToPlainText(nested).find("签到 5 京豆") == std::string::npos) {
    std::fprintf(stderr, "html_text_ns_per_byte: the generated pages did not read back\n");
    return;
  }
  size_t checksum = 0;
  auto read = [&](const std::string& page) {
    return [&] {
      checksum += ravo::HtmlToPlainText(page).size();
      ravo::bench::Keep(&checksum);
    };
  };
  const double flatSeconds = ravo::bench::MedianSeconds(5, read(flat));
  const double nestedSeconds = ravo::bench::MedianSeconds(5, read(nested));
  ravo::bench::Report("html_text_ns_per_byte_flat", flatSeconds * 1e9 / static_cast<double>(flat.size()));
  ravo::bench::Report("html_text_ns_per_byte_nested", nestedSeconds * 1e9 / static_cast<double>(nested.size()));

  ravo::bench::PairRatios ratios = ravo::bench::RatiosOfPairs(9, read(nested), read(flat));
  const double perByte = static_cast<double>(flat.size()) / static_cast<double>(nested.size());
  ratios.median *= perByte;
  ratios.min *= perByte;
  ratios.max *= perByte;
  ravo::bench::ReportRatios("html_nested_vs_flat", ratios);
}
