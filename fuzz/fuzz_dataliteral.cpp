// The data routines that take outside text. The first byte picks one:
//   0  a data literal (the JavaScript-style configuration that replies embed): a text that reads
//      gives a tree within the depth cap whose JSON reads back to the same tree;
//   1  a subject for each regular expression the program runs over outside text: matches lie in
//      the subject in order without overlapping, and replacing them removes exactly their bytes;
//   2  a text for the gift token script: "0x" and the text's UTF-16 code units in hexadecimal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "data/JsonLiteral.h"
#include "data/RegexObject.h"
#include "gifts/GiftApi.h"
#include "gifts/ShopImport.h"
#include "text/Gbk.h"

using ravo::fuzz::Require;

namespace {

void CheckLiteral(std::string_view text) {
  const std::string valid = ravo::SanitizeUtf8(text);
  Require(ravo::IsValidUtf8(valid), "SanitizeUtf8 gives valid UTF-8");
  if (ravo::IsValidUtf8(text)) Require(valid == text, "valid UTF-8 stays as it is");

  nlohmann::ordered_json tree = "untouched";
  int depth = -1;
  if (!ravo::ReadJsonLiteral(text, tree, &depth)) {
    Require(tree == "untouched", "a failed read leaves the tree alone");
    return;
  }
  Require(depth >= 0 && depth <= ravo::kMaxJsonDepth, "the depth is within the cap");
  std::string json;
  try {
    json = tree.dump();
  } catch (const nlohmann::json::exception&) {
    Require(false, "a tree that was read can be written (its strings are valid UTF-8)");
  }
  nlohmann::ordered_json again;
  int againDepth = -1;
  Require(ravo::ReadJsonLiteral(json, again, &againDepth), "written JSON reads back");
  Require(again.dump() == json, "written JSON reads back to the same tree");
  // A repeated key's earlier, deeper member is nested in the text but not in the tree.
  Require(againDepth >= 0 && againDepth <= depth, "the tree is no deeper than the text said");
}

void CheckMatches(const std::string& pattern, const std::string& subject) {
  ravo::RegexObject regex;
  Require(regex.Create(pattern, subject), "the program's patterns compile");
  size_t end = 0;
  size_t removed = 0;
  for (int m = 1; m <= regex.MatchCount(); ++m) {
    std::ptrdiff_t at = -1;
    const std::string text = regex.MatchText(m, &at);
    Require(at >= 0 && static_cast<size_t>(at) >= end && static_cast<size_t>(at) + text.size() <= subject.size(),
            "matches lie in the subject, in order, without overlapping");
    Require(subject.compare(static_cast<size_t>(at), text.size(), text) == 0, "a match is the subject's text");
    for (int g = 1; g <= regex.SubMatchCount(); ++g) {
      std::ptrdiff_t groupAt = -1;
      const std::string group = regex.SubMatchText(m, g, &groupAt);
      if (groupAt < 0) continue;
      Require(groupAt >= at && static_cast<size_t>(groupAt) + group.size() <= static_cast<size_t>(at) + text.size(),
              "a group lies in its match");
    }
    end = static_cast<size_t>(at) + text.size();
    removed += text.size();
  }
  Require(regex.Replace("").size() == subject.size() - removed, "replacing the matches removes their bytes");
}

// The code units a script sees of valid UTF-8 text, each in lower-case hexadecimal without padding.
std::string ExpectedToken(std::string_view text) {
  if (text.empty()) return {};
  std::string token = "0x";
  char hex[8];
  auto unit = [&](unsigned value) {
    std::snprintf(hex, sizeof hex, "%x", value);
    token += hex;
  };
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    unsigned cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
    i += n;
  }
  return token;
}

void CheckToken(std::string_view text) {
  static ravo::GiftTokenEngine engine;
  const std::string token = engine.Token(text);
  if (ravo::IsValidUtf8(text)) {
    Require(token == ExpectedToken(text), "the token is the text's code units in hexadecimal");
  } else {
    Require(token.starts_with("0x") && token.find_first_not_of("0123456789abcdef", 2) == std::string::npos,
            "the token of any bytes is hexadecimal");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ravo::fuzz::Routed in = ravo::fuzz::Route(data, size, 3);
  switch (in.route) {
    case 0:
      CheckLiteral(in.rest);
      break;
    case 1: {
      const std::string subject(in.rest);
      CheckMatches("\\n\\s*\\r", subject);
      CheckMatches("<meta.+?charset=[^\\w]?([-\\w]+)", subject);
      CheckMatches(ravo::ShopUrlPattern(ravo::kGiftShops, "mall.jd.com"), subject);
      CheckMatches(ravo::ShopUrlPattern(ravo::kSignInShops, "[::1]:8443"), subject);
      break;
    }
    default:
      CheckToken(in.rest);
      break;
  }
  return 0;
}
