#include "cli/QrTerminal.h"

#include <png.h>

#include <cmath>
#include <cstdint>

namespace ravo {
namespace {

struct Gray {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool Dark(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] < 128; }
};

// A store's code is a few hundred pixels a side; anything much larger is not one.
constexpr std::uint32_t kMaxSide = 4096;

std::optional<Gray> DecodePng(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_GRAY;
  Gray gray;
  gray.width = static_cast<int>(image.width);
  gray.height = static_cast<int>(image.height);
  gray.pixels.resize(PNG_IMAGE_SIZE(image));
  // Transparent pixels count as the light background.
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, gray.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return gray;
}

// True when the 7x7 block at (row, column) is a finder pattern: a dark ring, a light ring and a dark
// 3x3 centre.
bool IsFinder(const QrModules& code, int row, int column) {
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
      if (code.Dark(row + r, column + c) != (ring != 2)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<QrModules> ReadQrPicture(std::string_view png) {
  const std::optional<Gray> gray = DecodePng(png);
  if (!gray) return std::nullopt;

  // The top-left corner of the code is the first dark pixel of the first row that has one; the top
  // edge of the upper finders spans the code's whole width.
  int top = -1, left = -1, right = -1;
  for (int y = 0; y < gray->height && top < 0; ++y) {
    for (int x = 0; x < gray->width; ++x) {
      if (!gray->Dark(x, y)) continue;
      if (left < 0) left = x;
      right = x;
    }
    if (left >= 0) top = y;
  }
  if (top < 0) return std::nullopt;
  // The finder's top edge is seven modules of dark.
  int run = 0;
  while (left + run < gray->width && gray->Dark(left + run, top)) ++run;
  const double width = right - left + 1;
  const double guess = run / 7.0;
  if (guess < 2.0) return std::nullopt;
  // Sides come in steps of four modules from 21; the nearest one fixes the module's exact size.
  const int version = static_cast<int>(std::lround((width / guess - 17) / 4));
  if (version < 1 || version > 40) return std::nullopt;
  QrModules code;
  code.size = 17 + 4 * version;
  const double module = width / code.size;
  if (top + module * code.size > gray->height + module / 2) return std::nullopt;

  code.dark.resize(static_cast<size_t>(code.size) * code.size);
  for (int r = 0; r < code.size; ++r) {
    const int y = std::min(gray->height - 1, static_cast<int>(top + (r + 0.5) * module));
    for (int c = 0; c < code.size; ++c) {
      const int x = std::min(gray->width - 1, static_cast<int>(left + (c + 0.5) * module));
      code.dark[static_cast<size_t>(r) * code.size + c] = gray->Dark(x, y);
    }
  }
  const int far = code.size - 7;
  if (!IsFinder(code, 0, 0) || !IsFinder(code, 0, far) || !IsFinder(code, far, 0)) return std::nullopt;
  return code;
}

std::string QrToTerminal(const QrModules& code, bool colour) {
  constexpr int kQuiet = 2;
  const int side = code.size + 2 * kQuiet;
  const auto dark = [&](int row, int column) {
    row -= kQuiet;
    column -= kQuiet;
    return row >= 0 && column >= 0 && row < code.size && column < code.size && code.Dark(row, column);
  };
  std::string text;
  if (colour) {
    for (int row = 0; row < side; ++row) {
      bool last = false;
      for (int column = 0; column < side; ++column) {
        const bool now = dark(row, column);
        // 256-colour black (16) and white (231): the terminal's palette cannot soften them.
        if (column == 0 || now != last) text += now ? "\x1b[48;5;16m" : "\x1b[48;5;231m";
        text += "  ";
        last = now;
      }
      text += "\x1b[0m\n";
    }
    return text;
  }
  for (int row = 0; row < side; row += 2) {
    for (int column = 0; column < side; ++column) {
      const bool upper = dark(row, column);
      const bool lower = row + 1 < side && dark(row + 1, column);
      text += upper ? (lower ? "\u2588" : "\u2580") : (lower ? "\u2584" : " ");
    }
    text += '\n';
  }
  return text;
}

}  // namespace ravo
