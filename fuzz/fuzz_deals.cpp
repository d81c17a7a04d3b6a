// The deals feed: the body is decoded with whatever charset a meta tag in it declares (any charset
// iconv knows, else GBK), then read as a JSON array. Each element gives a row with a date, whatever
// its members hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "deals/DealsFeed.h"
#include "text/Gbk.h"
#include "http/PageText.h"

using ravo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string text = ravo::PageBodyText(body);
  Require(ravo::IsValidUtf8(text), "the decoded feed is valid UTF-8");

  const std::vector<ravo::DealRow> rows = ravo::ParseDeals(text);
  Require(rows.size() <= text.size(), "no more rows than the feed has bytes");
  for (const ravo::DealRow& row : rows) {
    Require(ravo::IsValidUtf8(row.title), "a title is valid UTF-8");
    Require(!row.published.empty(), "every row has a date");
  }
  return 0;
}
