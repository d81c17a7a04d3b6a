#pragma once
// QR pictures for the tests: codes the reference encoder builds, drawn as PNG at a given scale.
#include <png.h>
#include <qrencode.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cli/QrTerminal.h"

namespace ravo::test {

inline ravo::QrModules Encode(const char* text) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeString(text, 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                     &QRcode_free);
  ravo::QrModules code;
  code.size = qr->width;
  for (int i = 0; i < qr->width * qr->width; ++i) code.dark.push_back(qr->data[i] & 1);
  return code;
}

// The code drawn at `scale` pixels a module (need not be whole) inside `margin` light pixels, as a
// grey PNG; with alpha, the light pixels are transparent instead.
inline std::string Picture(const ravo::QrModules& code, double scale, int margin, bool alpha = false) {
  const int side = static_cast<int>(std::ceil(code.size * scale)) + 2 * margin;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY;
  const int channels = alpha ? 2 : 1;
  std::vector<png_byte> pixels(static_cast<size_t>(side) * side * channels);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int r = static_cast<int>(std::floor((y - margin) / scale));
      const int c = static_cast<int>(std::floor((x - margin) / scale));
      const bool dark = y >= margin && x >= margin && r < code.size && c < code.size && code.Dark(r, c);
      png_byte* at = &pixels[(static_cast<size_t>(y) * side + x) * channels];
      at[0] = dark ? 20 : 240;
      if (alpha) at[1] = dark ? 255 : 0;
    }
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace ravo::test
