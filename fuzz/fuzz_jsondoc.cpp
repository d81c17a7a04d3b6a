// Any bytes as a reply: reading them must never crash, and what a document writes back must read
// back to the same text.
#include "data/JsonDoc.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Touch(const ravo::JsonDoc& doc, std::string_view path) {
  std::string text = doc.GetText(path);
  std::string json = doc.GetText(path, true);
  int count = doc.Count(path);
  int type = doc.TypeOf(path);
  // Only an absent value has no JSON (null reads as absent but writes "null"), and only containers
  // count members.
  if (json.empty() && type != ravo::JsonDoc::kAbsent) std::abort();
  if (type == ravo::JsonDoc::kAbsent && !json.empty() && json != "null") std::abort();
  if (count != 0 && type != ravo::JsonDoc::kObject && type != ravo::JsonDoc::kArray) std::abort();
  (void)text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ravo::JsonDoc doc;
  bool ok = doc.Parse(input);

  Touch(doc, "");
  Touch(doc, "[0]");
  Touch(doc, "data[1].skuName");
  // The input's first line also serves as a path, so malformed paths get tried too.
  Touch(doc, input.substr(0, std::min(input.find('\n'), size_t{64})));

  std::vector<std::string> names;
  int members = doc.MemberNames(names);
  for (int i = 0; i < members && i < 8; ++i) {
    Touch(doc, names[static_cast<size_t>(i)]);
    Touch(doc, names[static_cast<size_t>(i)] + "[0]");
    Touch(doc, "[" + names[static_cast<size_t>(i)] + "].id");
  }

  std::string text = doc.ToText();
  if (ok) {
    // An infinite number is written as null, so a root of 1e400 reads back as a failed parse.
    ravo::JsonDoc again;
    bool readBack = again.Parse(text);
    if ((!readBack && text != "null") || again.ToText() != text) std::abort();
  }

  // The same bytes as a value written below the root.
  doc.Clear();
  doc.SetJson("v", input);
  doc.Append(input, "list", true);
  Touch(doc, "v");
  Touch(doc, "list[0]");
  return 0;
}
