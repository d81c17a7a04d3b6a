// The store's QR picture read back into modules and drawn for a terminal. The pictures are made
// here from codes the reference encoder builds, at the scales and margins a store may use.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cli/QrTerminal.h"
#include "QrPictures.h"

namespace ravo {
namespace {

using test::Encode;
using test::Picture;

TEST(ReadQrPicture, GivesBackTheModulesAtAnyScaleAndMargin) {
  struct Case {
    const char* text;
    double scale;
    int margin;
    bool alpha;
  };
  const Case cases[] = {
      {"https://qr.m.jd.com/p?k=AAEAIDh3", 3, 10, false},
      {"https://qr.m.jd.com/p?k=AAEAIDh3", 4, 0, false},
      {"https://qr.m.jd.com/p?k=AAEAIDh3", 3.6, 7, false},
      {"https://qr.m.jd.com/p?k=AAEAIDh3", 5, 12, true},
      {"a longer text that needs a larger code version, with more modules per side than the first", 2, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.scale));
    const QrModules code = Encode(c.text);
    const std::optional<QrModules> read = ReadQrPicture(Picture(code, c.scale, c.margin, c.alpha));
    ASSERT_TRUE(read);
    EXPECT_EQ(code.size, read->size);
    EXPECT_EQ(code.dark, read->dark);
  }
}

TEST(ReadQrPicture, RefusesWhatIsNoCode) {
  QrModules blank;
  blank.size = 21;
  blank.dark.assign(21 * 21, false);
  QrModules full = blank;
  full.dark.assign(21 * 21, true);
  const std::string pictures[] = {
      "", "not a picture", Picture(blank, 4, 4), Picture(full, 4, 4),
      // One pixel a module is too fine to sample.
      Picture(Encode("x"), 1, 2),
  };
  for (const std::string& picture : pictures) EXPECT_FALSE(ReadQrPicture(picture)) << picture.size();
}

// The plain drawing read back cell by cell gives the code within its quiet zone.
TEST(QrToTerminal, DrawsTwoModuleRowsALineWithAQuietZone) {
  const QrModules code = Encode("https://qr.m.jd.com/p?k=1");
  const std::string text = QrToTerminal(code, false);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  const int side = code.size + 4;
  ASSERT_EQ(static_cast<size_t>((side + 1) / 2), lines.size());
  for (int row = 0; row < side; ++row) {
    const std::string& line = lines[static_cast<size_t>(row / 2)];
    int column = 0;
    for (size_t at = 0; at < line.size(); ++column) {
      const bool wide = static_cast<unsigned char>(line[at]) >= 0x80;
      const std::string cell = line.substr(at, wide ? 3 : 1);
      at += cell.size();
      const bool upper = cell == "\u2588" || cell == "\u2580";
      const bool lower = cell == "\u2588" || cell == "\u2584";
      const int r = row - 2, c = column - 2;
      const bool expected = r >= 0 && c >= 0 && r < code.size && c < code.size && code.Dark(r, c);
      ASSERT_EQ(expected, row % 2 == 0 ? upper : lower) << row << "," << column;
    }
    ASSERT_EQ(side, column);
  }
  // In colour each module is two blanks on its own background, one line per module row: read back,
  // the backgrounds give the code again.
  const std::string coloured = QrToTerminal(code, true);
  std::vector<std::vector<bool>> read;
  bool background = false;
  for (size_t at = 0; at < coloured.size();) {
    if (coloured.compare(at, 2, "\x1b[") == 0) {
      const size_t end = coloured.find('m', at);
      const std::string escape = coloured.substr(at, end + 1 - at);
      if (escape == "\x1b[48;5;16m") background = true;
      if (escape == "\x1b[48;5;231m") background = false;
      at = end + 1;
    } else if (coloured[at] == '\n') {
      read.emplace_back();
      ++at;
    } else {
      ASSERT_EQ(0, coloured.compare(at, 2, "  "));
      if (read.empty()) read.emplace_back();
      read.back().push_back(background);
      at += 2;
    }
  }
  if (!read.empty() && read.back().empty()) read.pop_back();
  ASSERT_EQ(static_cast<size_t>(side), read.size());
  for (int row = 0; row < side; ++row) {
    ASSERT_EQ(static_cast<size_t>(side), read[static_cast<size_t>(row)].size());
    for (int column = 0; column < side; ++column) {
      const int r = row - 2, c = column - 2;
      const bool expected = r >= 0 && c >= 0 && r < code.size && c < code.size && code.Dark(r, c);
      ASSERT_EQ(expected, read[static_cast<size_t>(row)][static_cast<size_t>(column)]) << row << "," << column;
    }
  }
}

}  // namespace
}  // namespace ravo
