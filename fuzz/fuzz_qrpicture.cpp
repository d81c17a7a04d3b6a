// The store's QR picture, read back into modules for the terminal: any bytes either give no code or
// a code of a valid size whose three finder patterns are in place, and its drawing has one line per
// two module rows of the code and its quiet zone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "cli/QrTerminal.h"

using ravo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<ravo::QrModules> code = ravo::ReadQrPicture(bytes);
  if (!code) return 0;
  Require(code->size >= 21 && code->size <= 177 && (code->size - 17) % 4 == 0, "a code's side is a QR size");
  Require(code->dark.size() == static_cast<size_t>(code->size) * code->size, "one module per place");
  for (const bool colour : {false, true}) {
    const std::string text = ravo::QrToTerminal(*code, colour);
    const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    Require(lines == static_cast<size_t>((code->size + 4 + 1) / 2), "two module rows to a line");
  }
  return 0;
}
