// JsonDoc against the plain nlohmann parser, on data shaped like the packaged shop list, and the
// reader's speed on script-literal text.
#include "Bench.h"

#include "data/JsonDoc.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <string>

namespace {

// A prize text as the packaged data writes it: 京豆【n】 in \u escapes.
std::string PrizeEscaped(int beans) {
  return "\\u4eac\\u8c46\\u3010" + std::to_string(beans) + "\\u3011";
}

// 702 records, newest first, like the packaged shop list (about 93 KB of ASCII).
std::string ShopListJson() {
  std::mt19937 random(20180611);
  std::uniform_int_distribution<int> beans(1, 200);
  std::uniform_int_distribution<long long> shop(10000, 1000099999);
  std::string text = "[";
  long long dateline = 1528695693;
  for (int i = 0; i < 702; ++i) {
    if (i) text += ',';
    text += "{\"id\":\"" + std::to_string(25440 - i) + "\",\"dateline\":\"" + std::to_string(dateline) +
            "\",\"shopid\":\"" + std::to_string(shop(random)) + "\",\"prize\":\"" +
            PrizeEscaped(beans(random)) + "\",\"gifttype\":\"0\",\"status\":\"0\"}";
    dateline -= 600 + beans(random) * 7;
  }
  return text + "]";
}

// At least 1 MiB of an array of objects with unquoted names and single-quoted strings.
std::string ShopListLiteral() {
  std::mt19937 random(7);
  std::uniform_int_distribution<long long> shop(10000, 1000099999);
  std::string text = "[";
  for (int i = 0; text.size() < (1u << 20); ++i) {
    if (i) text += ",\n";
    text += "{id:'" + std::to_string(i + 1) + "',dateline:'" + std::to_string(1528695693 - i * 611) +
            "',shopid:'" + std::to_string(shop(random)) + "',prize:'" + PrizeEscaped(i % 50 + 1) +
            "',gifttype:'0',status:'0'}";
  }
  return text + "]";
}

}  // namespace

// JsonDoc::Parse plus the reads of a packaged import (Count, then shopid, prize, dateline and id of
// every record by computed path), over nlohmann::json::parse alone on the same bytes.
RAVO_BENCH(jsondoc_parse_vs_nlohmann) {
  const std::string text = ShopListJson();
  size_t checksum = 0;
  auto ours = [&] {
    ravo::JsonDoc doc;
    doc.Parse(text);
    int count = doc.Count();
    for (int i = 0; i < count; ++i) {
      std::string at(1, '[');
      at += std::to_string(i);
      at += ']';
      std::string shopid = doc.GetText(at + ".shopid");
      std::string prize = doc.GetText(at + ".prize");
      std::string dateline = doc.GetText(at + ".dateline");
      std::string id = doc.GetText(at + ".id");
      checksum += shopid.size() + prize.size() + dateline.size() + id.size();
    }
    ravo::bench::Keep(&checksum);
  };
  auto theirs = [&] {
    nlohmann::json tree = nlohmann::json::parse(text);
    checksum += tree.size();
    ravo::bench::Keep(&tree);
  };
  ravo::JsonDoc check;
  if (!check.Parse(text) || check.Count() != 702 || check.GetText("[0].prize").empty()) {
    std::fprintf(stderr, "jsondoc_parse_vs_nlohmann: the generated data did not read back\n");
    return;
  }
  ravo::bench::Report("jsondoc_parse_vs_nlohmann", ravo::bench::MedianRatio(101, ours, theirs));
}

// Parse throughput on script-literal text, in MB (10^6 bytes) per second.
RAVO_BENCH(jsondoc_literal_mb_per_s) {
  const std::string text = ShopListLiteral();
  ravo::JsonDoc doc;
  if (!doc.Parse(text) || doc.Count() < 1000) {
    std::fprintf(stderr, "jsondoc_literal_mb_per_s: the generated text did not parse\n");
    return;
  }
  double seconds = ravo::bench::MedianSeconds(21, [&] {
    ravo::JsonDoc fresh;
    bool ok = fresh.Parse(text);
    ravo::bench::Keep(&ok);
  });
  ravo::bench::Report("jsondoc_literal_mb_per_s", static_cast<double>(text.size()) / 1e6 / seconds);
}

namespace {

// A gift reply of about `bytes` bytes: half of it other members of the root object, half the
// record array read in a loop, as the shop gift code reads it.
std::string GiftReply(size_t bytes) {
  std::string text = "{";
  for (int i = 0; text.size() < bytes / 2; ++i) text += "\"g" + std::to_string(1000000 + i) + "\":0,";
  text += "\"giftList\":[";
  for (int i = 0; text.size() < bytes; ++i)
    text += std::string(i ? "," : "") + R"({"prizeType":"4","discount":")" + std::to_string(i % 100) +
            R"(","quota":"1"})";
  return text + "]}";
}

// Reads every record of a parsed gift reply by path and returns how many bytes of text it got.
size_t ReadGiftRecords(const ravo::JsonDoc& doc) {
  size_t read = 0;
  const int count = doc.Count("giftList");
  for (int n = 0; n < count; ++n) {
    const std::string entry = "giftList[" + std::to_string(n) + "]";
    read += doc.GetText(entry + ".prizeType").size() + doc.GetText(entry + ".discount").size() +
            doc.GetText(entry + ".quota").size();
  }
  return read;
}

}  // namespace

// Reading every record of a parsed gift reply by path: time per byte of a 5 MB reply over that of
// a 50 KB one (read 100 times, so that both sides read about as many bytes). Near 1 when a
// look-up costs the same whatever the size of the object it looks into; what remains above 1 is
// the larger document missing the processor's caches.
RAVO_BENCH(jsondoc_record_reads_5mb_vs_50kb_per_byte) {
  const std::string largeText = GiftReply(5'000'000);
  const std::string smallText = GiftReply(50'000);
  ravo::JsonDoc large, small;
  if (!large.Parse(largeText) || !small.Parse(smallText) || ReadGiftRecords(small) == 0) {
    std::fprintf(stderr, "jsondoc_record_reads_5mb_vs_50kb_per_byte: the generated replies did not read back\n");
    return;
  }
  const int repeats = static_cast<int>(largeText.size() / smallText.size());
  size_t checksum = 0;
  auto readLarge = [&] {
    checksum += ReadGiftRecords(large);
    ravo::bench::Keep(&checksum);
  };
  auto readSmall = [&] {
    for (int i = 0; i < repeats; ++i) checksum += ReadGiftRecords(small);
    ravo::bench::Keep(&checksum);
  };
  ravo::bench::PairRatios ratios = ravo::bench::RatiosOfPairs(7, readLarge, readSmall);
  const double bytesRatio = static_cast<double>(repeats) * static_cast<double>(smallText.size()) /
                            static_cast<double>(largeText.size());
  ratios.median *= bytesRatio;
  ratios.min *= bytesRatio;
  ratios.max *= bytesRatio;
  ravo::bench::ReportRatios("jsondoc_record_reads_5mb_vs_50kb_per_byte", ratios);
}
