#pragma once
// The store's QR code on a terminal: the picture it sends (a PNG) read back into its modules, and
// the modules drawn with block characters, two module rows to a text line, for a phone to scan.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

struct QrModules {
  int size = 0;             // modules per side: 21, 25, ... 177
  std::vector<bool> dark;   // row by row

  bool Dark(int row, int column) const { return dark[static_cast<size_t>(row * size + column)]; }
};

// The modules of a QR code picture: a PNG of the code in dark on light, upright, at any scale of at
// least two pixels a module, with any margin. Nothing when the bytes are not such a picture (its
// three finder patterns are not where they belong).
std::optional<QrModules> ReadQrPicture(std::string_view png);

// The code as terminal text with a quiet zone of two modules, lines ending in "\n". With colour,
// each module is two blanks on a black or white background, one line per module row: whatever the
// terminal's own colours and font, nothing but background is drawn, so no glyph can leave seams
// between cells. Without colour, dark modules are the printed ones ("█", "▀", "▄"), two module rows
// to a line, for a terminal that shows dark text on a light background.
std::string QrToTerminal(const QrModules& code, bool colour);

// The value of NO_COLOR asks for no colour: any text but the empty one does.
inline bool NoColourAsked(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace ravo
