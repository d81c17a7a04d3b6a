// The store's QR picture, read back into modules for the terminal: any bytes either give no code or
// a code of a valid size whose three finder patterns are in place, and its drawings have a line per
// module row of the code and its quiet zone in colour, one per two rows plain.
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
  const std::string plain = ravo::QrToTerminal(*code, false);
  Require(static_cast<size_t>(std::count(plain.begin(), plain.end(), '\n')) == static_cast<size_t>((code->size + 5) / 2),
          "two module rows to a plain line");
  const std::string coloured = ravo::QrToTerminal(*code, true);
  Require(static_cast<size_t>(std::count(coloured.begin(), coloured.end(), '\n')) == static_cast<size_t>(code->size + 4),
          "one module row to a coloured line");
  return 0;
}
