// Decoding GBK replies: a reply made of invalid bytes against a valid one of the same length.
#include "Bench.h"

#include "text/Gbk.h"

#include <cstdio>
#include <string>

namespace {

constexpr size_t kReplyBytes = size_t{32} << 20;

// Chinese text with ASCII between, as the account reply and the deals feed have it.
std::string ValidGbk() {
  const std::string piece = ravo::Utf8ToGbk("京豆【20】 店铺签到 获得积分 ") + "<td>123</td>";
  std::string text;
  text.reserve(kReplyBytes + piece.size());
  while (text.size() < kReplyBytes) text += piece;
  text.resize(kReplyBytes);
  return text;
}

}  // namespace

// Time to decode 32 MiB where every byte is invalid (0x80 starts no GBK character) over 32 MiB of
// valid GBK.
RAVO_BENCH(gbk_invalid_vs_valid) {
  const std::string invalid(kReplyBytes, '\x80');
  const std::string valid = ValidGbk();
  if (ravo::GbkToUtf8(invalid.substr(0, 4)) != "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" ||
      ravo::GbkToUtf8(valid).find("\xEF\xBF\xBD") != std::string::npos) {
    std::fprintf(stderr, "gbk_invalid_vs_valid: the generated replies do not decode as meant\n");
    return;
  }
  size_t checksum = 0;
  auto decode = [&](const std::string& bytes) {
    return [&] {
      std::string text = ravo::GbkToUtf8(bytes);
      checksum += text.size();
      ravo::bench::Keep(&checksum);
    };
  };
  ravo::bench::ReportRatios("gbk_invalid_vs_valid", ravo::bench::RatiosOfPairs(7, decode(invalid), decode(valid)));
}
